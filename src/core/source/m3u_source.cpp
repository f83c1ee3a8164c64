#include "core/source/m3u_source.h"

#include "core/config/app_settings.h"
#include "core/net/http_client.h"
#include "core/source/stable_id.h"
#include "core/utils/clock.h"
#include "core/xtream/string_block.h"

#include <QStringDecoder>
#include <QtConcurrent/QtConcurrentRun>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <cstring>
#include <qcoro/qcorofuture.h>
#include <string>
#include <string_view>
#include <vector>

namespace vyl {

namespace {

// ---- UTF-8 helpers -------------------------------------------------------

// Length of the white-space character (Unicode White_Space or the byte
// order mark) starting at p, 0 when there is none.
inline size_t spaceAt(const char *p, const char *end)
{
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == ' ' || (c >= '\t' && c <= '\r'))
        return 1;
    if (c < 0xC2)
        return 0;
    const size_t left = size_t(end - p);
    const unsigned char c1 = left > 1 ? static_cast<unsigned char>(p[1]) : 0;
    const unsigned char c2 = left > 2 ? static_cast<unsigned char>(p[2]) : 0;
    if (c == 0xC2)
        return c1 == 0x85 || c1 == 0xA0 ? 2 : 0;
    if (c == 0xE1)
        return c1 == 0x9A && c2 == 0x80 ? 3 : 0;
    if (c == 0xE2) {
        if (c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF))
            return 3;
        return c1 == 0x81 && c2 == 0x9F ? 3 : 0;
    }
    if (c == 0xE3)
        return c1 == 0x80 && c2 == 0x80 ? 3 : 0;
    if (c == 0xEF)
        return c1 == 0xBB && c2 == 0xBF ? 3 : 0;
    return 0;
}

// Length of the white-space character ending at end, 0 when there is none.
inline size_t spaceBefore(const char *begin, const char *end)
{
    const unsigned char c = static_cast<unsigned char>(end[-1]);
    if (c == ' ' || (c >= '\t' && c <= '\r'))
        return 1;
    if (c < 0x80)
        return 0;
    if (end - begin >= 2 && spaceAt(end - 2, end) == 2)
        return 2;
    if (end - begin >= 3 && spaceAt(end - 3, end) == 3)
        return 3;
    return 0;
}

// Whether c can start or end a white-space character (all of them are
// ASCII controls, the blank or lie above 0x7F).
inline bool maySpace(char c) { return static_cast<unsigned char>(c) <= ' ' || static_cast<unsigned char>(c) >= 0x80; }

std::string_view trim(std::string_view s)
{
    if (s.empty() || (!maySpace(s.front()) && !maySpace(s.back())))
        return s; // the usual case
    const char *b = s.data();
    const char *e = s.data() + s.size();
    while (b < e) {
        const size_t n = spaceAt(b, e);
        if (!n)
            break;
        b += n;
    }
    while (e > b) {
        const size_t n = spaceBefore(b, e);
        if (!n)
            break;
        e -= n;
    }
    return {b, size_t(e - b)};
}


// Letters, digits and '-'.
constexpr auto NameChars = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[size_t(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    return t;
}();

inline bool isNameChar(char c) { return NameChars[static_cast<unsigned char>(c)]; }

// ---- entries -------------------------------------------------------------

struct RawEntry {
    std::string_view title, url, logo, group, description; // data() == nullptr: absent
};

// The quotes, commas and equals signs of a line as bit masks (64 bytes a
// word), so the searches of an #EXTINF line jump through bits instead of
// calling memchr for every few bytes.
class MaskFind {
public:
    // bufferEnd: the end of the memory the line lies in (blocks may be read
    // past the line's end up to there; what lies beyond the line is masked
    // off).
    MaskFind(std::string_view line, const char *bufferEnd)
    {
        const size_t n = line.size();
        m_words = (n + 63) / 64;
        if (m_words > InlineWords) { // a rare, very long line
            m_heap.resize(3 * m_words);
            m_quote = m_heap.data();
            m_comma = m_quote + m_words;
            m_equals = m_comma + m_words;
        }
        for (size_t w = 0; w < m_words; ++w) {
            const size_t at = w * 64;
            const char *block = line.data() + at;
            alignas(16) char tail[64];
            if (n - at < 64 && bufferEnd - block < 64) { // the last block at the buffer's end: zero padded
                std::memset(tail, 0, sizeof tail);
                std::memcpy(tail, block, n - at);
                block = tail;
            }
            quint64 quote = 0, comma = 0, equals = 0;
#if defined(__SSE2__)
            const __m128i q = _mm_set1_epi8('"'), c = _mm_set1_epi8(','), e = _mm_set1_epi8('=');
            for (int k = 0; k < 4; ++k) {
                const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * k));
                quote |= quint64(quint16(_mm_movemask_epi8(_mm_cmpeq_epi8(x, q)))) << (16 * k);
                comma |= quint64(quint16(_mm_movemask_epi8(_mm_cmpeq_epi8(x, c)))) << (16 * k);
                equals |= quint64(quint16(_mm_movemask_epi8(_mm_cmpeq_epi8(x, e)))) << (16 * k);
            }
#else
            for (int k = 0; k < 64; ++k) {
                quote |= quint64(block[k] == '"') << k;
                comma |= quint64(block[k] == ',') << k;
                equals |= quint64(block[k] == '=') << k;
            }
#endif
            const quint64 inLine = n - at >= 64 ? ~quint64(0) : (quint64(1) << (n - at)) - 1;
            m_quote[w] = quote & inLine;
            m_comma[w] = comma & inLine;
            m_equals[w] = equals & inLine;
        }
    }

    MaskFind(const MaskFind &) = delete; // the mask pointers may point into the object
    MaskFind &operator=(const MaskFind &) = delete;

    // The first C in [from, limit), npos when there is none.
    template<char C>
    size_t next(size_t from, size_t limit) const
    {
        static_assert(C == '"' || C == ',' || C == '=');
        const quint64 *mask = C == '"' ? m_quote : C == ',' ? m_comma : m_equals;
        const size_t last = std::min(m_words, (limit + 63) / 64);
        size_t w = from / 64;
        if (w >= last)
            return std::string_view::npos;
        quint64 bits = mask[w] & (~quint64(0) << (from % 64));
        while (!bits && ++w < last)
            bits = mask[w];
        if (!bits)
            return std::string_view::npos;
        const size_t at = w * 64 + size_t(__builtin_ctzll(bits));
        return at < limit ? at : std::string_view::npos;
    }

    // The separator of the line: the first comma outside double quotes,
    // else the first comma at all (npos when there is none). A comma is
    // outside when an even number of quotes comes before it (the prefix
    // XOR of the quote bits is 0 there); after an unclosed quote every
    // comma is inside.
    size_t separator() const
    {
        size_t firstComma = std::string_view::npos;
        quint64 carry = 0; // all ones when a quote is open at the word's start
        for (size_t w = 0; w < m_words; ++w) {
            quint64 inside = m_quote[w];
            inside ^= inside << 1;
            inside ^= inside << 2;
            inside ^= inside << 4;
            inside ^= inside << 8;
            inside ^= inside << 16;
            inside ^= inside << 32;
            inside ^= carry;
            if (const quint64 outside = m_comma[w] & ~inside)
                return w * 64 + size_t(__builtin_ctzll(outside));
            if (firstComma == std::string_view::npos && m_comma[w])
                firstComma = w * 64 + size_t(__builtin_ctzll(m_comma[w]));
            carry = quint64(0) - (inside >> 63);
        }
        return firstComma;
    }

private:
    static constexpr size_t InlineWords = 32; // lines up to 2 KB
    size_t m_words = 0;
    quint64 m_inline[3 * InlineWords];
    quint64 *m_quote = m_inline;
    quint64 *m_comma = m_inline + InlineWords;
    quint64 *m_equals = m_inline + 2 * InlineWords;
    std::vector<quint64> m_heap;
};

// Which attribute the name="..." whose '=' is at attrs[i] names: the name
// is the run of letters, digits and '-' before the '=', in any case.
enum class Attribute { None, Other, Logo, Group, Name, Description };

struct KnownName {
    std::string_view name; // lower case
    Attribute attribute;
};
constexpr KnownName KnownNames[] = {{"tvg-logo", Attribute::Logo},
                                    {"group-title", Attribute::Group},
                                    {"tvg-name", Attribute::Name},
                                    {"tvg-description", Attribute::Description},
                                    {"tvg-plot", Attribute::Description}};

Attribute attributeAt(std::string_view attrs, size_t i)
{
    if (i == 0 || !isNameChar(attrs[i - 1]))
        return Attribute::None; // no name
    for (const KnownName &k : KnownNames) {
        const size_t n = k.name.size();
        if (i < n || (i > n && isNameChar(attrs[i - n - 1])))
            continue; // the name is shorter or longer
        const char *p = attrs.data() + i - n;
        size_t j = 0;
        for (; j < n; ++j) {
            const char c = p[j];
            if (c != k.name[j] && !(k.name[j] >= 'a' && k.name[j] <= 'z' && c == k.name[j] - 32))
                break;
        }
        if (j == n)
            return k.attribute;
    }
    return Attribute::Other;
}

// The name="value" pairs of attrs (the line before the separator), left to
// right, without overlap.
void readAttributes(std::string_view attrs, const MaskFind &find, RawEntry &e)
{
    constexpr size_t npos = std::string_view::npos;
    size_t i = 0;
    while (i + 1 < attrs.size()) {
        const size_t eq = find.next<'='>(i, attrs.size());
        if (eq == npos || eq + 1 >= attrs.size())
            break;
        i = eq;
        if (attrs[i + 1] != '"') {
            ++i;
            continue;
        }
        const Attribute attribute = attributeAt(attrs, i);
        const size_t close = find.next<'"'>(i + 2, attrs.size());
        if (attribute == Attribute::None || close == npos) {
            ++i;
            continue;
        }
        const std::string_view value = attrs.substr(i + 2, close - i - 2);
        i = close + 1;
        if (value.empty())
            continue;
        switch (attribute) {
        case Attribute::Logo:
            e.logo = value;
            break;
        case Attribute::Group:
            e.group = value;
            break;
        case Attribute::Name:
            if (e.title.empty())
                e.title = value;
            break;
        case Attribute::Description:
            e.description = value;
            break;
        case Attribute::None:
        case Attribute::Other:
            break;
        }
    }
}

void readExtinf(std::string_view line, const MaskFind &find, RawEntry &e)
{
    const size_t sep = find.separator();
    e = RawEntry{};
    e.title = sep == std::string_view::npos ? std::string_view("", 0) : trim(line.substr(sep + 1));
    readAttributes(sep == std::string_view::npos ? line : line.substr(0, sep), find, e);
}

// Cuts the playlist into entries, calling onEntry for each (views into text).
template<typename OnEntry>
void scanEntries(const QByteArray &text, OnEntry onEntry)
{
    const char *p = text.constData();
    const char *const end = p + text.size();
    bool pending = false;
    RawEntry e;
    while (p < end) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        const char *lineEnd = nl ? nl : end;
        const std::string_view line = trim(std::string_view(p, size_t(lineEnd - p)));
        p = nl ? nl + 1 : end;
        if (line.empty())
            continue;
        if (line.size() >= 7 && std::memcmp(line.data(), "#EXTINF", 7) == 0) {
            readExtinf(line, MaskFind(line, end), e);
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

QString toQString(std::string_view v)
{
    return v.data() ? QString::fromUtf8(v.data(), qsizetype(v.size())) : QString();
}

// ---- titles ----------------------------------------------------------------

inline bool isSpace16(char16_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}
inline bool isTrimSpace16(char16_t c) { return isSpace16(c) || c == 0x85; }
inline bool isSep16(char16_t c) { return isSpace16(c) || c == u'.' || c == u'_' || c == u'-'; }
inline bool isDigit16(char16_t c) { return c >= u'0' && c <= u'9'; }
inline bool isLineEnd16(char16_t c) { return c == 0x0A || c == 0x0D || c == 0x2028 || c == 0x2029; }

// Cleans src[0, n) into dst (which may be src itself) and returns the new
// length (see _clean).
qsizetype cleanCopy(char16_t *dst, const char16_t *src, qsizetype n)
{
    qsizetype b = 0, e = n;
    while (b < e && isTrimSpace16(src[b]))
        ++b;
    while (e > b && isTrimSpace16(src[e - 1]))
        --e;
    if (b == e)
        return 0;
    // One look at the text: blanks, dots or underscores, and whether it is
    // already clean (printable ASCII, no two blanks in a row; the ends are
    // trimmed), which most titles are.
    bool blank = false, dotOrUnderscore = false, irregular = false;
    qsizetype i = b;
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi16(' '), dot = _mm_set1_epi16('.'), underscore = _mm_set1_epi16('_');
    const __m128i low = _mm_set1_epi16(0x20), high = _mm_set1_epi16(0x7E);
    unsigned blanks = 0, previousBlank = 0, doubleBlank = 0, dots = 0, odd = 0;
    for (; i + 8 <= e; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        const __m128i sp = _mm_cmpeq_epi16(x, space);
        // Signed compares: units from 0x8000 on count as below 0x20.
        const __m128i other = _mm_or_si128(_mm_cmplt_epi16(x, low), _mm_cmpgt_epi16(x, high));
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
        irregular |= c < 0x20 || c > 0x7E || (c == u' ' && afterBlank);
        afterBlank = c == u' ';
    }
    const bool splitDots = !blank && dotOrUnderscore;
    if (!irregular && !splitDots) {
        std::memmove(dst, src + b, size_t(e - b) * sizeof(char16_t));
        return e - b;
    }
    qsizetype out = 0;
    bool inSpace = false;
    for (i = b; i < e; ++i) {
        const char16_t c = src[i];
        // Printable ASCII first: only dots and underscores can be spaces there.
        const bool space = c > u' ' && c < 0x7F ? splitDots && (c == u'.' || c == u'_') : isSpace16(c);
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

qsizetype cleanInPlace(char16_t *s, qsizetype n) { return cleanCopy(s, s, n); }

struct EpisodeMatch {
    qsizetype showEnd = 0;     // group 1: [0, showEnd)
    int season = 1;
    int episode = 0;
    qsizetype restStart = 0;   // group 4: [restStart, n)
};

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
        if (isLineEnd16(s[i]))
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

// "(.*?)[\s._-]*[sS](\d{1,2})[\s._-]*[eE](\d{1,3})(.*)$"
bool matchEpisodeTag(const char16_t *s, qsizetype n, EpisodeMatch &m)
{
    for (qsizetype p = 0; p < n; ++p) {
        if (p > 0 && isLineEnd16(s[p - 1]))
            return false; // group 1 cannot cross a line end
        qsizetype i = p;
        while (i < n && isSep16(s[i]))
            ++i;
        if (i >= n || (s[i] != u's' && s[i] != u'S'))
            continue;
        ++i;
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
        if (p > 0 && isLineEnd16(s[p - 1]))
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

// Whether a title can match either episode pattern: both need a digit
// right after an "s"/"S", or digits on both sides of an "x". Most titles
// have neither, and this one look saves both pattern searches.
bool mayNameEpisode(const char16_t *s, qsizetype n)
{
    for (qsizetype i = 1; i < n; ++i) {
        if (!isDigit16(s[i]))
            continue;
        const char16_t before = s[i - 1];
        if ((before | 0x20) == u's' || (before == u'x' && i >= 2 && isDigit16(s[i - 2])))
            return true;
    }
    return false;
}

// The first "(dddd)" of the title, when 1900 < year < 2100.
std::optional<int> titleYear(const char16_t *s, qsizetype n)
{
    for (qsizetype i = 0; i + 6 <= n; ++i) {
        if (s[i] != u'(' || s[i + 5] != u')')
            continue;
        if (!isDigit16(s[i + 1]) || !isDigit16(s[i + 2]) || !isDigit16(s[i + 3]) || !isDigit16(s[i + 4]))
            continue;
        const int y = smallNumber(s + i + 1, 4);
        return y > 1900 && y < 2100 ? std::optional<int>(y) : std::nullopt;
    }
    return std::nullopt;
}

// ".mp4", ".mkv", ".avi", ".mov", ".m4v", ".mpg", ".mpeg", "/movie/" or
// "/series/" anywhere in the address, in any case.
bool markAt(std::string_view url, size_t i)
{
    auto is = [&](std::string_view lower) {
        if (i + lower.size() > url.size())
            return false;
        for (size_t k = 1; k < lower.size(); ++k) {
            char c = url[i + k];
            if (c >= 'A' && c <= 'Z')
                c = char(c + 32);
            if (c != lower[k])
                return false;
        }
        return true;
    };
    if (i + 1 >= url.size())
        return false;
    const char next = char(url[i + 1] | 0x20); // a first look; the letters are checked exactly below
    if (url[i] == '.') {
        if (next == 'm')
            return is(".mp4") || is(".mkv") || is(".mov") || is(".m4v") || is(".mpg") || is(".mpeg");
        return next == 'a' && is(".avi");
    }
    if (next == 'm')
        return is("/movie/");
    return next == 's' && is("/series/");
}

bool movieLike(std::string_view url)
{
    const char *p = url.data();
    const size_t n = url.size();
    size_t i = 0;
#if defined(__SSE2__)
    // Only the dots and slashes can start a mark: find them 16 bytes at a time.
    const __m128i dot = _mm_set1_epi8('.');
    const __m128i slash = _mm_set1_epi8('/');
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(x, dot), _mm_cmpeq_epi8(x, slash))));
        while (mask) {
            const size_t at = i + size_t(__builtin_ctz(mask));
            // Every mark goes on with an m, a or s.
            const char next = at + 1 < n ? char(p[at + 1] | 0x20) : 0;
            if ((next == 'm' || next == 'a' || next == 's') && markAt(url, at))
                return true;
            mask &= mask - 1;
        }
    }
#endif
    for (; i < n; ++i)
        if ((p[i] == '.' || p[i] == '/') && markAt(url, i))
            return true;
    return false;
}

// How many units a and b share from their start, looking at n at most.
size_t commonPrefix(const char16_t *a, const char16_t *b, size_t n)
{
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 8 <= n; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
        const unsigned equal = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(x, y)));
        if (equal != 0xFFFF)
            return i + size_t(__builtin_ctz(~equal)) / 2;
    }
#endif
    while (i < n && a[i] == b[i])
        ++i;
    return i;
}

// Decodes UTF-8 into a UTF-16 scratch buffer.
class Utf16Scratch {
public:
    const char16_t *decode(std::string_view utf8, qsizetype &n)
    {
        if (m_buf.size() < utf8.size() + 1)
            m_buf.resize(utf8.size() + 1);
        char16_t *out = m_buf.data();
        const char *p = utf8.data();
        const char *const end = p + utf8.size();
        StringBlock::widenAscii(p, end, out);
        if (p < end)
            out = reinterpret_cast<char16_t *>(
                m_dec.appendToBuffer(reinterpret_cast<QChar *>(out), QByteArrayView(p, end - p)));
        n = out - m_buf.data();
        return m_buf.data();
    }

private:
    std::u16string m_buf;
    QStringDecoder m_dec{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
};

// The texts of many records share one block: a large playlist then costs a
// few thousand allocations for its texts instead of one per record. A text
// kept alive keeps its block (16K units) alive.
class TextChunks {
public:
    // A block with room for `units` (terminators included) and `parts` strings.
    StringBlock &withRoom(qsizetype units, int parts)
    {
        if (!m_block || m_block->room() < units || m_block->partsLeft() < parts) {
            m_block.reset(); // its strings keep their own references
            m_block.emplace(std::max(units, ChunkUnits), ChunkParts);
        }
        return *m_block;
    }

private:
    static constexpr qsizetype ChunkUnits = 16 * 1024;
    static constexpr int ChunkParts = 1024;
    std::optional<StringBlock> m_block;
};

// Records are made in chunks of 256 and handed out as pointers that share
// their chunk's ownership; a chunk never grows past its reserved size, so
// the records never move. They are filled in place.
template<typename T>
class RecordChunks {
public:
    // A new default record; fill it, then hand it out with last().
    T &next()
    {
        if (!m_chunk || m_chunk->size() == m_chunk->capacity()) {
            m_chunk = std::make_shared<std::vector<T>>();
            m_chunk->reserve(ChunkRecords);
        }
        return m_chunk->emplace_back();
    }
    std::shared_ptr<const T> last() const { return std::shared_ptr<const T>(m_chunk, &m_chunk->back()); }

private:
    static constexpr size_t ChunkRecords = 256;
    std::shared_ptr<std::vector<T>> m_chunk;
};

// One text per distinct group title: an open-addressing table over the
// raw bytes (a playlist has a few hundred groups, looked up once an entry).
class GroupTexts {
public:
    GroupTexts() : m_slots(64) {}

    // The number of the text of raw (made on first sight).
    size_t find(std::string_view raw)
    {
        const quint64 h = hashOf(raw);
        const size_t mask = m_slots.size() - 1;
        for (size_t i = size_t(h) & mask;; i = (i + 1) & mask) {
            Slot &slot = m_slots[i];
            if (!slot.raw.data()) {
                if (2 * (m_texts.size() + 1) > m_slots.size()) {
                    grow();
                    return find(raw);
                }
                slot = {raw, h, m_texts.size()};
                m_texts.push_back(toQString(raw));
                return slot.text;
            }
            if (slot.hash == h && slot.raw == raw)
                return slot.text;
        }
    }
    const QString &text(size_t number) const { return m_texts[number]; }

private:
    struct Slot {
        std::string_view raw; // data() == nullptr: free
        quint64 hash = 0;
        size_t text = 0;
    };

    static quint64 hashOf(std::string_view raw)
    {
        // Length, the first and the last eight bytes (or fewer), mixed.
        constexpr quint64 K = 0x9E3779B97F4A7C15ULL;
        quint64 head = 0, tail = 0;
        const size_t n = raw.size();
        std::memcpy(&head, raw.data(), std::min<size_t>(n, 8));
        if (n > 8)
            std::memcpy(&tail, raw.data() + n - std::min<size_t>(n - 8, 8), std::min<size_t>(n - 8, 8));
        quint64 h = (quint64(n) + 1) * K;
        h = (h ^ head) * K;
        h = (h ^ tail) * K;
        return h ^ (h >> 29);
    }

    void grow()
    {
        std::vector<Slot> old(m_slots.size() * 2);
        old.swap(m_slots);
        const size_t mask = m_slots.size() - 1;
        for (Slot &slot : old) {
            if (!slot.raw.data())
                continue;
            size_t i = size_t(slot.hash) & mask;
            while (m_slots[i].raw.data())
                i = (i + 1) & mask;
            m_slots[i] = std::move(slot);
        }
    }

    std::vector<Slot> m_slots;
    std::vector<QString> m_texts;
};

class Builder {
public:
    M3uContent content;

    explicit Builder(qsizetype textSize)
    {
        // Typical entries take 100 to 150 bytes: room for the lists while
        // they grow, so they are not moved again and again.
        const size_t guess = size_t(textSize / 160);
        m_live.reserve(guess);
        m_movieList.reserve(guess / 2);
        m_episodeList.reserve(guess / 4);
    }

    void add(const RawEntry &e)
    {
        if (!movieLike(e.url)) {
            addLive(e);
            return;
        }
        qsizetype tn = 0;
        char16_t *title = const_cast<char16_t *>(m_title.decode(e.title, tn));
        {
            EpisodeMatch m;
            if (mayNameEpisode(title, tn) && (matchEpisodeTag(title, tn, m) || matchEpisodeX(title, tn, m))) {
                // The show: group 1 cleaned (in a copy: the title is needed whole).
                m_show.assign(title, size_t(m.showEnd));
                const qsizetype showLen = cleanInPlace(m_show.data(), qsizetype(m_show.size()));
                if (showLen > 0) {
                    addEpisode(e, title, tn, m, showLen);
                    return;
                }
            }
            addMovie(e, title, tn);
        }
    }

    void finish()
    {
        content.live = LiveChannelList(std::make_move_iterator(m_live.begin()), std::make_move_iterator(m_live.end()));
        content.movies =
            VodItemList(std::make_move_iterator(m_movieList.begin()), std::make_move_iterator(m_movieList.end()));
        // The episodes by series (in playlist order), each series' episodes
        // sorted by season and number unless they already are.
        std::vector<size_t> start(m_seriesIds.size() + 1, 0);
        for (const EpisodeRef &r : m_episodeList)
            ++start[r.series + 1];
        for (size_t i = 1; i < start.size(); ++i)
            start[i] += start[i - 1];
        std::vector<EpisodeRef> grouped(m_episodeList.size());
        std::vector<size_t> at(start.begin(), start.end() - 1);
        for (EpisodeRef &r : m_episodeList)
            grouped[at[r.series]++] = std::move(r);
        const auto order = [](const EpisodeRef &a, const EpisodeRef &b) {
            return a.season != b.season ? a.season < b.season : a.number < b.number;
        };
        content.episodes.reserve(qsizetype(m_seriesIds.size()));
        for (size_t i = 0; i < m_seriesIds.size(); ++i) {
            const auto from = grouped.begin() + qsizetype(start[i]);
            const auto to = grouped.begin() + qsizetype(start[i + 1]);
            if (!std::is_sorted(from, to, order)) // most playlists list them in order
                std::stable_sort(from, to, order);
            EpisodeList list;
            list.reserve(to - from);
            for (auto it = from; it != to; ++it)
                list.append(std::move(it->episode));
            content.episodes.insert(m_seriesIds[i], std::move(list));
        }
    }

private:
    // Group titles repeat from entry to entry: one text per distinct title,
    // and the last one of each kind of entry is checked first.
    struct LastGroup {
        std::string_view raw;
        size_t text = 0;
    };
    QString group(std::string_view g, LastGroup &last)
    {
        if (!g.data())
            return {};
        if (!(last.raw.data() && last.raw == g))
            last = {g, m_groups.find(g)};
        return m_groups.text(last.text);
    }
    // Addresses of one playlist mostly share a long start (host, user,
    // password), so the hash state after every unit of the previous address
    // is kept per kind, and only the part after the shared start is hashed.
    struct UrlHash {
        explicit UrlHash(const char *prefix) : states(1, StableHash().addLatin1(prefix).state()) {}
        const char16_t *previous = nullptr; // the last address (in its record's text block)
        size_t previousSize = 0;
        std::vector<quint32> states; // states[i]: after the prefix and i units
    };

    // The address into the block, and its id under the kind's prefix.
    static QString url(StringBlock &block, std::string_view raw, UrlHash &hash, int &id)
    {
        char16_t *start = block.cursor();
        block.appendUtf8(raw);
        const size_t n = size_t(block.cursor() - start);
        const size_t same = commonPrefix(hash.previous, start, std::min(n, hash.previousSize));
        hash.previous = start;
        hash.previousSize = n;
        hash.states.resize(n + 1);
        quint32 h = hash.states[same];
        for (size_t i = same; i < n; ++i) {
            h = (h ^ start[i]) * StableHash::Prime;
            hash.states[i + 1] = h;
        }
        id = StableHash::idOf(h);
        return block.take(start, block.cursor());
    }

    static QString text(StringBlock &block, std::string_view raw)
    {
        if (!raw.data())
            return {};
        char16_t *start = block.cursor();
        block.appendUtf8(raw);
        return block.take(start, block.cursor());
    }

    static QString cleaned(StringBlock &block, const char16_t *s, qsizetype n)
    {
        char16_t *start = block.cursor();
        block.advance(cleanCopy(start, s, n));
        return block.take(start, block.cursor());
    }

    void addLive(const RawEntry &e)
    {
        StringBlock &block = m_texts.withRoom(qsizetype(e.title.size() + e.url.size() + e.logo.size()) + 3, 3);
        LiveChannel &c = m_channels.next();
        // The title straight into the block, cleaned there.
        char16_t *start = block.cursor();
        block.appendUtf8(e.title);
        const qsizetype raw = block.cursor() - start;
        block.advance(cleanInPlace(start, raw) - raw);
        c.name = block.take(start, block.cursor());
        c.url = url(block, e.url, m_liveUrls, c.id);
        c.logo = text(block, e.logo);
        c.categoryId = group(e.group, m_liveGroup);
        m_live.push_back(m_channels.last());
    }

    void addMovie(const RawEntry &e, const char16_t *title, qsizetype tn)
    {
        StringBlock &block =
            m_texts.withRoom(tn + qsizetype(e.url.size() + e.logo.size() + e.description.size()) + 4, 4);
        VodItem &v = m_movies.next();
        v.year = titleYear(title, tn);
        v.name = cleaned(block, title, tn);
        v.url = url(block, e.url, m_movieUrls, v.streamId);
        v.plot = text(block, e.description);
        v.icon = text(block, e.logo);
        v.categoryId = group(e.group, m_movieGroup);
        m_movieList.push_back(m_movies.last());
    }

    void addSeries(const RawEntry &e, int seriesId, QStringView show, const char16_t *title, qsizetype tn)
    {
        const qsizetype showLen = show.size();
        StringBlock &block = m_texts.withRoom(showLen + qsizetype(e.logo.size() + e.description.size()) + 3, 3);
        SeriesItem &s = m_series.next();
        s.seriesId = seriesId;
        char16_t *start = block.cursor();
        block.append(show);
        s.name = block.take(start, block.cursor());
        s.year = titleYear(title, tn);
        s.cover = text(block, e.logo);
        s.plot = text(block, e.description);
        s.categoryId = group(e.group, m_seriesGroup);
        s.lastModified = QStringLiteral("");
        content.series.append(m_series.last());
        m_lastSeries = m_seriesIds.size();
        m_seriesIndex.insert(seriesId, m_lastSeries);
        m_seriesIds.push_back(seriesId);
    }

    void addEpisode(const RawEntry &e, const char16_t *title, qsizetype tn, const EpisodeMatch &m, qsizetype showLen)
    {
        const QStringView show(m_show.data(), showLen);
        // The key is the show in lower case, hashed as it is lowered. Unit
        // by unit gives what QString::toLower gives, except for surrogate
        // pairs and U+0130 (which lowers to two units): those go through Qt.
        int seriesId = 0;
        {
            quint32 h = m_seriesPrefix;
            bool byUnit = true;
            for (const char16_t *u = show.utf16(), *end = u + show.size(); u < end; ++u) {
                char16_t c = *u;
                if (c < 0x80) {
                    if (c >= u'A' && c <= u'Z')
                        c = char16_t(c + 32);
                } else if (c == 0x130 || (c >= 0xD800 && c <= 0xDFFF)) {
                    byUnit = false;
                    break;
                } else {
                    c = char16_t(QChar::toLower(char32_t(c)));
                }
                h = (h ^ c) * StableHash::Prime;
            }
            seriesId = byUnit ? StableHash::idOf(h)
                              : StableHash().addLatin1("m3u-series:").add(show.toString().toLower()).id();
        }
        // Episodes of one show mostly follow each other.
        if (seriesId != m_lastSeriesId) {
            auto slot = m_seriesIndex.constFind(seriesId);
            if (slot == m_seriesIndex.cend())
                addSeries(e, seriesId, show, title, tn);
            else
                m_lastSeries = *slot;
            m_lastSeriesId = seriesId;
        }
        // Group 4 without one leading run of separators, then cleaned.
        qsizetype r = m.restStart;
        qsizetype q = r;
        while (q < tn && isSpace16(title[q]))
            ++q;
        qsizetype dashes = q;
        while (dashes < tn && (title[dashes] == u'-' || title[dashes] == u'\u2013' || title[dashes] == u'\u2014' ||
                               title[dashes] == u':' || title[dashes] == u'|' || title[dashes] == u'\u00B7'))
            ++dashes;
        if (dashes > q) {
            r = dashes;
            while (r < tn && isSpace16(title[r]))
                ++r;
        }
        constexpr qsizetype FallbackRoom = 12; // "S" + season + " E" + episode
        StringBlock &block = m_texts.withRoom((tn - r) + FallbackRoom + qsizetype(e.url.size()) + 2, 2);
        Episode &ep = m_episodes.next();
        char16_t *start = block.cursor();
        const qsizetype len = cleanCopy(start, title + r, tn - r);
        if (len > 0) {
            block.advance(len);
            ep.title = block.take(start, block.cursor());
        } else {
            char digits[24];
            char *d = digits;
            *d++ = 'S';
            d = std::to_chars(d, digits + sizeof digits, m.season).ptr;
            *d++ = ' ';
            *d++ = 'E';
            d = std::to_chars(d, digits + sizeof digits, m.episode).ptr;
            char16_t *from = block.cursor();
            block.appendLatin1(std::string_view(digits, size_t(d - digits)));
            ep.title = block.take(from, block.cursor());
        }
        ep.season = m.season;
        ep.episodeNum = m.episode;
        ep.url = url(block, e.url, m_episodeUrls, ep.id);
        m_episodeList.push_back({m_lastSeries, ep.season, ep.episodeNum, m_episodes.last()});
    }

    UrlHash m_liveUrls{"m3u-live:"};
    UrlHash m_movieUrls{"m3u-vod:"};
    UrlHash m_episodeUrls{"m3u-ep:"};
    TextChunks m_texts;
    RecordChunks<LiveChannel> m_channels;
    RecordChunks<VodItem> m_movies;
    RecordChunks<SeriesItem> m_series;
    RecordChunks<Episode> m_episodes;
    Utf16Scratch m_title;
    std::u16string m_show;
    GroupTexts m_groups;
    LastGroup m_liveGroup, m_movieGroup, m_seriesGroup;
    std::vector<LiveChannelPtr> m_live;
    std::vector<VodItemPtr> m_movieList;
    struct EpisodeRef {
        size_t series; // index into m_seriesIds
        int season;
        int number;
        EpisodePtr episode;
    };
    std::vector<EpisodeRef> m_episodeList;
    QHash<int, size_t> m_seriesIndex; // series id -> index into m_seriesIds
    int m_lastSeriesId = 0;           // ids are never 0
    size_t m_lastSeries = 0;
    const quint32 m_seriesPrefix = StableHash().addLatin1("m3u-series:").state();
    std::vector<int> m_seriesIds;                  // in the order of each series' first episode
};

} // namespace

QString _clean(const QString &text)
{
    QString s = text;
    const qsizetype len = cleanInPlace(reinterpret_cast<char16_t *>(s.data()), s.size());
    s.truncate(len);
    return s;
}

QList<M3uEntry> parseM3uEntries(const QByteArray &text)
{
    QList<M3uEntry> out;
    scanEntries(text, [&](const RawEntry &e) {
        out.append(M3uEntry{toQString(e.title), toQString(e.url), toQString(e.logo), toQString(e.group),
                            toQString(e.description)});
    });
    return out;
}

M3uContent parseM3u(const QByteArray &text)
{
    Builder b(text.size());
    scanEntries(text, [&](const RawEntry &e) { b.add(e); });
    b.finish();
    return std::move(b.content);
}

// ---- the source ------------------------------------------------------------

struct M3uSource::State {
    XtreamConfig config;
    HttpClient http;
};

namespace {

using ContentPtr = std::shared_ptr<const M3uContent>;
using StatePtr = std::shared_ptr<const M3uSource::State>;

// Process-wide, touched on the UI thread only.
struct Cache {
    QHash<QString, ContentPtr> content;
    QHash<QString, qint64> loadedAt;
    bool hooked = false;
};

Cache &cache()
{
    static Cache c;
    return c;
}

const ContentPtr &emptyContent()
{
    static const ContentPtr empty = std::make_shared<const M3uContent>();
    return empty;
}

QCoro::Task<ContentPtr> content(StatePtr s)
{
    const QString url = s->config.m3uUrl.trimmed();
    if (url.isEmpty())
        co_return emptyContent();
    Cache &c = cache();
    const qint64 now = Clock::instance().nowMs();
    if (c.content.contains(url) && c.loadedAt.contains(url) && now - c.loadedAt.value(url) < M3uSource::CacheMs)
        co_return c.content.value(url);
    const HttpResponse r = co_await s->http.get(url);
    if (!r.ok())
        throw HttpError(r);
    if (r.body.trimmed().isEmpty())
        co_return emptyContent();
    ContentPtr parsed = co_await QtConcurrent::run(
        [](QByteArray text) { return std::make_shared<const M3uContent>(parseM3u(text)); }, r.body);
    if (parsed->live.isEmpty() && parsed->movies.isEmpty() && parsed->series.isEmpty())
        co_return parsed; // nothing usable (a login or error page): asked again next time
    Cache &after = cache();
    if (!after.hooked) {
        // A playlist switch drops every kept playlist.
        AppSettings::registerForgetHook([] { M3uSource::forget(); });
        after.hooked = true;
    }
    after.content.insert(url, parsed);
    after.loadedAt.insert(url, Clock::instance().nowMs());
    co_return parsed;
}

template<typename List>
QCoro::Task<VodCategoryList> categoriesOf(List items)
{
    QHash<QString, int> counts;
    QStringList order;
    for (const auto &item : items) {
        if (item->categoryId.isNull())
            continue;
        auto it = counts.find(item->categoryId);
        if (it == counts.end()) {
            counts.insert(item->categoryId, 1);
            order.append(item->categoryId);
        } else {
            ++*it;
        }
    }
    std::stable_sort(order.begin(), order.end(),
                     [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
    VodCategoryList out;
    for (const QString &id : order)
        out.append(VodCategory::make({.id = id, .name = id, .count = counts.value(id), .isAdult = false}));
    co_return out;
}

QCoro::Task<VodCategoryList> categories(StatePtr s, QString kind)
{
    const ContentPtr c = co_await content(s);
    if (kind == QLatin1String("live"))
        co_return co_await categoriesOf(c->live);
    if (kind == QLatin1String("vod"))
        co_return co_await categoriesOf(c->movies);
    co_return co_await categoriesOf(c->series);
}

QCoro::Task<LiveChannelList> live(StatePtr s) { co_return (co_await content(s))->live; }
QCoro::Task<VodItemList> movies(StatePtr s) { co_return (co_await content(s))->movies; }
QCoro::Task<SeriesItemList> series(StatePtr s) { co_return (co_await content(s))->series; }
QCoro::Task<EpisodeList> episodes(StatePtr s, int seriesId) { co_return (co_await content(s))->episodes.value(seriesId); }

} // namespace

M3uSource::M3uSource(XtreamConfig config)
{
    HttpOptions options;
    options.connectTimeoutMs = ConnectTimeoutMs;
    options.receiveTimeoutMs = ReceiveTimeoutMs;
    options.headers = {{QByteArrayLiteral("User-Agent"), QByteArrayLiteral("Vyl/1.19.213")}};
    m_state = std::make_shared<const State>(State{std::move(config), HttpClient(options)});
}

M3uSource::~M3uSource() = default;

QCoro::Task<VodCategoryList> M3uSource::categoriesFor(QString kind) { return categories(m_state, std::move(kind)); }
QCoro::Task<LiveChannelList> M3uSource::getLiveStreams() { return live(m_state); }
QCoro::Task<VodItemList> M3uSource::getVodStreams() { return movies(m_state); }
QCoro::Task<SeriesItemList> M3uSource::getSeries() { return series(m_state); }
QCoro::Task<EpisodeList> M3uSource::episodesOf(int seriesId) { return episodes(m_state, seriesId); }

void M3uSource::forget()
{
    cache().content.clear();
    cache().loadedAt.clear();
}

} // namespace vyl
