#include "core/source/m3u_titles.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <cstring>

namespace vyl::m3u {

qsizetype cleanCopy(char16_t *dst, const char16_t *src, qsizetype n)
{
    qsizetype b = 0, e = n;
    // Printable ASCII at both ends (most titles): nothing to trim.
    const auto printable = [](char16_t c) { return c > u' ' && c < 0x7F; };
    if (n == 0 || !printable(src[0]) || !printable(src[n - 1])) {
        while (b < e && text::isTrimSpace(src[b]))
            ++b;
        while (e > b && text::isTrimSpace(src[e - 1]))
            --e;
        if (b == e)
            return 0;
    }
    // One look at the text: blanks, dots or underscores, and whether it is
    // already clean (no white space but single blanks, no two blanks in a
    // row; the ends are trimmed), which most titles are. Controls, U+00A0
    // and everything from U+1680 on count as possible white space.
    bool blank = false, dotOrUnderscore = false, irregular = false;
    qsizetype i = b;
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi16(' '), dot = _mm_set1_epi16('.'), underscore = _mm_set1_epi16('_');
    const __m128i low = _mm_set1_epi16(0x20), noBreak = _mm_set1_epi16(0xA0), high = _mm_set1_epi16(0x167F);
    unsigned blanks = 0, previousBlank = 0, doubleBlank = 0, dots = 0, odd = 0;
    for (; i < e && e - b >= 8; i += 8) {
        // The last eight units, overlapping what is done: what they add
        // to the flags is the same, and a blank pair across the overlap
        // lies within them.
        if (e - i < 8) {
            i = e - 8;
            previousBlank = 0;
        }
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        const __m128i sp = _mm_cmpeq_epi16(x, space);
        // Signed compares: units from 0x8000 on count as below 0x20.
        const __m128i other = _mm_or_si128(_mm_or_si128(_mm_cmplt_epi16(x, low), _mm_cmpgt_epi16(x, high)),
                                           _mm_cmpeq_epi16(x, noBreak));
        const unsigned b8 = unsigned(_mm_movemask_epi8(_mm_packs_epi16(sp, _mm_setzero_si128()))) & 0xFF;
        doubleBlank |= b8 & ((b8 << 1) | previousBlank);
        previousBlank = b8 >> 7;
        blanks |= b8;
        dots |= unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(x, dot), _mm_cmpeq_epi16(x, underscore))));
        odd |= unsigned(_mm_movemask_epi8(other));
    }
    blank = blanks != 0;
    dotOrUnderscore = dots != 0;
    irregular = odd != 0 || doubleBlank != 0;
    bool afterBlank = previousBlank != 0;
#else
    bool afterBlank = false;
#endif
    for (; i < e; ++i) {
        const char16_t c = src[i];
        blank |= c == u' ';
        dotOrUnderscore |= c == u'.' || c == u'_';
        irregular |= c < 0x20 || c == 0xA0 || c >= 0x1680 || (c == u' ' && afterBlank);
        afterBlank = c == u' ';
    }
    const bool splitDots = !blank && dotOrUnderscore;
    if (!irregular && !splitDots) {
        if (dst != src + b)
            std::memmove(dst, src + b, size_t(e - b) * sizeof(char16_t));
        return e - b;
    }
    qsizetype out = 0;
    bool inSpace = false;
    for (i = b; i < e; ++i) {
        const char16_t c = src[i];
        // Printable ASCII first: only dots and underscores can be spaces there.
        const bool space = c > u' ' && c < 0x7F ? splitDots && (c == u'.' || c == u'_') : text::isPatternSpace(c);
        if (space) {
            inSpace = true;
            continue;
        }
        if (inSpace && out > 0)
            dst[out++] = u' ';
        inSpace = false;
        dst[out++] = c;
    }
    return out;
}

bool isCleanAscii(const char *s, size_t n)
{
    const auto printable = [](char c) { return c > ' ' && c < 0x7F; };
    if (n == 0 || !printable(s[0]) || !printable(s[n - 1]))
        return false;
#if defined(__SSE2__)
    if (n >= 8) {
        // Signed compares: bytes from 0x80 on count as below 0x20.
        const __m128i space = _mm_set1_epi8(' '), low = _mm_set1_epi8(0x20);
        const __m128i dot = _mm_set1_epi8('.'), underscore = _mm_set1_epi8('_');
        unsigned blanks = 0, dots = 0, odd = 0, previousBlank = 0;
        auto look = [&](__m128i x, unsigned pairs) {
            const unsigned sp = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(x, space)));
            odd |= unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(x, low))) | (sp & ((sp << 1) | previousBlank) & pairs);
            blanks |= sp;
            dots |= unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, dot), _mm_cmpeq_epi8(x, underscore))));
            previousBlank = (sp >> 15) & 1;
        };
        if (n < 16) {
            // The first and the last eight, overlapping: every pair of
            // neighbours lies within one of them.
            const __m128i x = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(s)),
                                                 _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s + n - 8)));
            look(x, 0xFEFF); // not the pair across the halves
        } else {
            size_t i = 0;
            for (; i + 16 <= n; i += 16)
                look(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i)), 0xFFFF);
            if (i < n) {
                // The last 16, overlapping: a pair across the overlap lies within them.
                previousBlank = 0;
                look(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + n - 16)), 0xFFFF);
            }
        }
        return !odd && (blanks || !dots);
    }
#endif
    bool blank = false, dotOrUnderscore = false, afterBlank = false;
    for (size_t i = 0; i < n; ++i) {
        const char c = s[i];
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x80 || (c == ' ' && afterBlank))
            return false;
        blank |= c == ' ';
        dotOrUnderscore |= c == '.' || c == '_';
        afterBlank = c == ' ';
    }
    return blank || !dotOrUnderscore;
}

namespace {

inline bool isDigit16(char16_t c) { return c >= u'0' && c <= u'9'; }

int smallNumber(const char16_t *s, qsizetype n)
{
    int v = 0;
    for (qsizetype i = 0; i < n; ++i)
        v = v * 10 + (s[i] - u'0');
    return v;
}

bool restIsOneLine(const char16_t *s, qsizetype from, qsizetype n)
{
    for (qsizetype i = from; i < n; ++i)
        if (text::isLineTerminator(s[i]))
            return false;
    return true;
}

// How many digits (at most `most`) start at s[at].
qsizetype digitsAt(const char16_t *s, qsizetype at, qsizetype n, qsizetype most)
{
    qsizetype d = 0;
    while (at + d < n && d < most && isDigit16(s[at + d]))
        ++d;
    return d;
}

// The end of both episode patterns: one to three episode digits at
// episodeAt, then the rest of the title on one line. Fills m on a match.
bool takeEpisode(const char16_t *s, qsizetype n, qsizetype showEnd, qsizetype seasonAt, qsizetype seasonDigits,
                 qsizetype episodeAt, EpisodeMatch &m)
{
    const qsizetype d = digitsAt(s, episodeAt, n, 3);
    if (d == 0 || !restIsOneLine(s, episodeAt + d, n))
        return false;
    m.showEnd = showEnd;
    m.season = smallNumber(s + seasonAt, seasonDigits);
    m.episode = smallNumber(s + episodeAt, d);
    m.restStart = episodeAt + d;
    return true;
}

} // namespace

// "(.*?)[\s._-]*[sS](\d{1,2})[\s._-]*[eE](\d{1,3})(.*)$"
bool matchEpisodeTag(const char16_t *s, qsizetype n, EpisodeMatch &m, qsizetype from)
{
    // The pattern tried from every start of group 1 finds the first "s"/"S"
    // with a digit after it that goes on to a match; group 1 then ends at
    // the run of separators before that letter. So only those letters are
    // looked at, in order. Group 1 cannot cross a line end: a line
    // terminator before the group's end ends the search.
    qsizetype clearTo = 0; // no line terminator in [0, clearTo)
    for (qsizetype q = std::max<qsizetype>(from - 1, 0); q + 1 < n; ++q) {
        if ((s[q] | 0x20) != u's' || !isDigit16(s[q + 1]))
            continue;
        qsizetype p = q;
        while (p > 0 && isSep16(s[p - 1]))
            --p;
        for (; clearTo < p; ++clearTo)
            if (text::isLineTerminator(s[clearTo]))
                return false;
        const qsizetype i = q + 1;
        for (qsizetype k = digitsAt(s, i, n, 2); k >= 1; --k) {
            qsizetype j = i + k;
            while (j < n && isSep16(s[j]))
                ++j;
            if (j < n && (s[j] == u'e' || s[j] == u'E') && takeEpisode(s, n, p, i, k, j + 1, m))
                return true;
        }
    }
    return false;
}

// "(.*?)[\s._-]+(\d{1,2})x(\d{1,3})(.*)$"
bool matchEpisodeX(const char16_t *s, qsizetype n, EpisodeMatch &m)
{
    for (qsizetype p = 0; p < n; ++p) {
        if (p > 0 && text::isLineTerminator(s[p - 1]))
            return false;
        if (!isSep16(s[p]))
            continue;
        qsizetype i = p;
        while (i < n && isSep16(s[i]))
            ++i;
        for (qsizetype k = digitsAt(s, i, n, 2); k >= 1; --k) {
            const qsizetype j = i + k;
            if (j < n && s[j] == u'x' && takeEpisode(s, n, p, i, k, j + 1, m))
                return true;
        }
    }
    return false;
}

// Whether a title can match either episode pattern, and from where the
// tag pattern needs to look (see the header).
qsizetype episodeHint(const char16_t *s, qsizetype n)
{
#if defined(__SSE2__)
    // Eight units at a time, the last eight overlapping the ones before (no
    // unit by unit tail): a digit with an "s" or "S" before it, or with an
    // "x" before it that has a digit before it.
    if (n >= 9) {
        const __m128i zero = _mm_set1_epi16('0'), nine = _mm_set1_epi16('9'), lowS = _mm_set1_epi16('s'),
                      lowX = _mm_set1_epi16('x'), lowerBit = _mm_set1_epi16(0x20);
        for (qsizetype i = 1;; i += 8) {
            if (i + 8 > n)
                i = n - 8;
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
            const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i - 1));
            // Signed compares: units from 0x8000 on are no digits either way.
            const __m128i digit = _mm_andnot_si128(_mm_or_si128(_mm_cmplt_epi16(x, zero), _mm_cmpgt_epi16(x, nine)),
                                                   _mm_set1_epi16(-1));
            const unsigned afterS =
                unsigned(_mm_movemask_epi8(_mm_and_si128(digit, _mm_cmpeq_epi16(_mm_or_si128(before, lowerBit), lowS))));
            const unsigned anyX = unsigned(_mm_movemask_epi8(_mm_and_si128(digit, _mm_cmpeq_epi16(before, lowX))));
            // The first candidate of the block is no later than the first
            // hit (earlier blocks had none).
            const qsizetype first = i + qsizetype(__builtin_ctz(afterS | anyX | 0x10000) / 2);
            if (afterS)
                return first;
            for (unsigned afterX = anyX; afterX;) {
                const qsizetype at = i + qsizetype(__builtin_ctz(afterX) / 2);
                if (at >= 2 && isDigit16(s[at - 2]))
                    return first;
                afterX &= afterX - 1;
                afterX &= afterX - 1; // both bits of the unit
            }
            if (i + 8 >= n)
                return -1;
        }
    }
#endif
    for (qsizetype i = 1; i < n; ++i) {
        if (!isDigit16(s[i]))
            continue;
        const char16_t before = s[i - 1];
        if ((before | 0x20) == u's' || (before == u'x' && i >= 2 && isDigit16(s[i - 2])))
            return i;
    }
    return -1;
}

// The first "(dddd)" of the title, when 1900 < year < 2100.
std::optional<int> titleYear(const char16_t *s, qsizetype n)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    // Eight starts at a time: a "(" with a ")" five units on.
    const __m128i open = _mm_set1_epi16('('), close = _mm_set1_epi16(')');
    for (; i + 13 <= n; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 5));
        unsigned starts = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, open), _mm_cmpeq_epi16(b, close))));
        while (starts) {
            const qsizetype at = i + qsizetype(__builtin_ctz(starts) / 2);
            if (isDigit16(s[at + 1]) && isDigit16(s[at + 2]) && isDigit16(s[at + 3]) && isDigit16(s[at + 4])) {
                const int y = smallNumber(s + at + 1, 4);
                return y > 1900 && y < 2100 ? std::optional<int>(y) : std::nullopt;
            }
            starts &= starts - 1;
            starts &= starts - 1; // both bits of the unit
        }
    }
#endif
    for (; i + 6 <= n; ++i) {
        if (s[i] != u'(' || s[i + 5] != u')')
            continue;
        if (!isDigit16(s[i + 1]) || !isDigit16(s[i + 2]) || !isDigit16(s[i + 3]) || !isDigit16(s[i + 4]))
            continue;
        const int y = smallNumber(s + i + 1, 4);
        return y > 1900 && y < 2100 ? std::optional<int>(y) : std::nullopt;
    }
    return std::nullopt;
}


} // namespace vyl::m3u
