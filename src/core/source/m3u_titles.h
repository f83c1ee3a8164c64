#pragma once

// The title rules of playlist entries: cleaning, episode tags and years.

#include "core/text/white_space.h"

#include <QtGlobal>
#include <optional>

namespace vyl::m3u {

// The separators of the episode patterns: "[\\s._-]".
inline bool isSep16(char16_t c) { return text::isPatternSpace(c) || c == u'.' || c == u'_' || c == u'-'; }

// Cleans src[0, n) into dst (which may be src itself) and returns the new
// length (see _clean).
qsizetype cleanCopy(char16_t *dst, const char16_t *src, qsizetype n);
inline qsizetype cleanInPlace(char16_t *s, qsizetype n) { return cleanCopy(s, s, n); }
// Whether the UTF-8 text s[0, n) is plain ASCII that cleaning leaves as it
// is (most titles): printable at both ends, no control characters, no two
// blanks in a row, and no dots or underscores without a blank. False also
// for many a text that cleaning leaves alone: it is a quick look, on the
// bytes, before they are widened.
bool isCleanAscii(const char *s, size_t n);

struct EpisodeMatch {
    qsizetype showEnd = 0;     // group 1: [0, showEnd)
    int season = 1;
    int episode = 0;
    qsizetype restStart = 0;   // group 4: [restStart, n)
};

// "(.*?)[\\s._-]*[sS](\\d{1,2})[\\s._-]*[eE](\\d{1,3})(.*)$". from: no "s"/"S"
// with a digit after it has that digit before from (see episodeHint).
bool matchEpisodeTag(const char16_t *s, qsizetype n, EpisodeMatch &m, qsizetype from = 0);
// "(.*?)[\\s._-]+(\\d{1,2})x(\\d{1,3})(.*)$"
bool matchEpisodeX(const char16_t *s, qsizetype n, EpisodeMatch &m);
// Whether a title can match either episode pattern: both need a digit
// right after an "s"/"S", or digits on both sides of an "x". Most titles
// have neither, and this one look saves both pattern searches. -1 when it
// cannot; else a position no later than the digit after the first
// "s"/"S" that has one (where matchEpisodeTag can start looking).
qsizetype episodeHint(const char16_t *s, qsizetype n);
// The first "(dddd)" of the title, when 1900 < year < 2100.
std::optional<int> titleYear(const char16_t *s, qsizetype n);

} // namespace vyl::m3u
