#pragma once

// Cutting a playlist into entries: the byte-level scan of its lines.

#include "core/text/white_space.h"

#include <QByteArray>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <QString>
#include <cstring>
#include <string_view>

namespace vyl::m3u {

// trim() for a text that starts or ends with a byte of possible white space.
std::string_view trimSlow(std::string_view s);

// A text without white space at its ends (text::isTrimSpace).
[[gnu::always_inline]] inline std::string_view trim(std::string_view s)
{
    if (s.empty() || (!text::maySpaceByte(s.front()) && !text::maySpaceByte(s.back()))) [[likely]]
        return s; // the usual case
    return trimSlow(s);
}

// A line without white space at its ends. Lines end in a carriage return
// or not in no order a branch could learn, so one is taken off without a
// branch first (trim would take it off the same).
[[gnu::always_inline]] inline std::string_view trimLine(const char *p, const char *end)
{
    size_t n = size_t(end - p);
    if (n)
        n -= size_t(p[n - 1] == '\r');
    return trim(std::string_view(p, n));
}

// The first '\n' in [p, end), null when there is none. Most lines after an
// #EXTINF line are short addresses: their first 64 bytes are looked at here,
// 16 at a time, before a call to memchr.
inline const char *findNewline(const char *p, const char *end)
{
#if defined(__SSE2__)
    const __m128i nl = _mm_set1_epi8('\n');
    for (int k = 0; k < 4 && end - p >= 16; ++k, p += 16) {
        const unsigned bits = unsigned(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), nl)));
        if (bits)
            return p + __builtin_ctz(bits);
    }
#endif
    return static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
}

struct RawEntry {
    std::string_view title, url, logo, group, description; // data() == nullptr: absent
};

// Reads one trimmed #EXTINF line into e (its title and attributes). The line
// lies in memory that ends at bufferEnd.
void readExtinf(std::string_view line, const char *bufferEnd, RawEntry &e);
// The same for the #EXTINF line that starts at p (p[0] is its '#'), whose
// end is found on the way: returns that end (its '\n' or bufferEnd), null
// when the line is too long for this (read it with readExtinf then).
const char *readExtinfAt(const char *p, const char *bufferEnd, RawEntry &e);

// Cuts the playlist into entries, calling onEntry for each (views into text).
template<typename OnEntry>
void scanEntries(const QByteArray &text, OnEntry onEntry)
{
    const char *p = text.constData();
    const char *const end = p + text.size();
    bool pending = false;
    RawEntry e;
    while (p < end) {
        // An #EXTINF line right at the line's start: its end is found while
        // it is read.
        if (end - p >= 7 && std::memcmp(p, "#EXTINF", 7) == 0) {
            if (const char *lineEnd = readExtinfAt(p, end, e)) {
                pending = true;
                p = lineEnd < end ? lineEnd + 1 : end;
                continue;
            }
        }
        const char *nl = findNewline(p, end);
        const char *lineEnd = nl ? nl : end;
        const std::string_view line = trimLine(p, lineEnd);
        p = nl ? nl + 1 : end;
        if (line.empty())
            continue;
        if (line.size() >= 7 && std::memcmp(line.data(), "#EXTINF", 7) == 0) {
            readExtinf(line, end, e);
            pending = true;
            continue;
        }
        if (line.front() == '#')
            continue; // the header, player options: the entry stays open
        if (pending && !e.title.empty()) {
            e.url = line;
            if (e.group.data()) {
                e.group = trim(e.group);
                if (e.group.empty())
                    e.group = std::string_view();
            }
            onEntry(e);
        }
        pending = false;
    }
}

inline QString toQString(std::string_view v)
{
    return v.data() ? QString::fromUtf8(v.data(), qsizetype(v.size())) : QString();
}

} // namespace vyl::m3u
