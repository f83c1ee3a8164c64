#include "core/source/m3u_scan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <vector>

namespace vyl::m3u {

std::string_view trimSlow(std::string_view s)
{
    const char *b = s.data();
    const char *e = s.data() + s.size();
    while (b < e) {
        const size_t n = text::utf8SpaceAt(b, e);
        if (!n)
            break;
        b += n;
    }
    while (e > b) {
        const size_t n = text::utf8SpaceBefore(b, e);
        if (!n)
            break;
        e -= n;
    }
    return {b, size_t(e - b)};
}

namespace {

// Letters, digits and '-'.
constexpr auto NameChars = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[size_t(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    return t;
}();

inline bool isNameChar(char c) { return NameChars[static_cast<unsigned char>(c)]; }

// The quotes, commas, equals signs and line feeds among 64 bytes, as bits.
struct BlockMarks {
    quint64 quote = 0, comma = 0, equals = 0, newline = 0;
};

inline BlockMarks marksOf(const char *block)
{
    BlockMarks m;
#if defined(__SSE2__)
    const __m128i q = _mm_set1_epi8('"'), c = _mm_set1_epi8(','), e = _mm_set1_epi8('='), nl = _mm_set1_epi8('\n');
    for (int k = 0; k < 4; ++k) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(block + 16 * k));
        m.quote |= quint64(quint16(_mm_movemask_epi8(_mm_cmpeq_epi8(x, q)))) << (16 * k);
        m.comma |= quint64(quint16(_mm_movemask_epi8(_mm_cmpeq_epi8(x, c)))) << (16 * k);
        m.equals |= quint64(quint16(_mm_movemask_epi8(_mm_cmpeq_epi8(x, e)))) << (16 * k);
        m.newline |= quint64(quint16(_mm_movemask_epi8(_mm_cmpeq_epi8(x, nl)))) << (16 * k);
    }
#else
    for (int k = 0; k < 64; ++k) {
        m.quote |= quint64(block[k] == '"') << k;
        m.comma |= quint64(block[k] == ',') << k;
        m.equals |= quint64(block[k] == '=') << k;
        m.newline |= quint64(block[k] == '\n') << k;
    }
#endif
    return m;
}

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define VYL_M3U_AVX2 1
// The same with 32-byte compares, where the processor has them: half the
// steps of the 16-byte form, which was most of the work of reading a line.
__attribute__((target("avx2"))) BlockMarks marksOfAvx2(const char *block)
{
    const __m256i q = _mm256_set1_epi8('"'), c = _mm256_set1_epi8(','), e = _mm256_set1_epi8('='),
                  nl = _mm256_set1_epi8('\n');
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(block));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(block + 32));
    const __m256i chars[4] = {q, c, e, nl};
    quint64 out[4];
    for (int k = 0; k < 4; ++k)
        out[k] = quint64(quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, chars[k])))) |
                 quint64(quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, chars[k])))) << 32;
    BlockMarks m;
    m.quote = out[0];
    m.comma = out[1];
    m.equals = out[2];
    m.newline = out[3];
    return m;
}

// The marks of the whole 64-byte blocks from p on (at most `most`), up to
// and with the first that holds a line feed (its bits in newline, else 0):
// returns how many were filled. One call a line instead of one a block.
__attribute__((target("avx2"))) size_t fullBlockMarksAvx2(const char *p, const char *bufferEnd, size_t most,
                                                          quint64 *quote, quint64 *comma, quint64 *equals,
                                                          quint64 &newline)
{
    const __m256i q = _mm256_set1_epi8('"'), c = _mm256_set1_epi8(','), e = _mm256_set1_epi8('='),
                  nl = _mm256_set1_epi8('\n');
    const __m256i chars[4] = {q, c, e, nl};
    size_t w = 0;
    for (; w < most && bufferEnd - (p + w * 64) >= 64; ++w) {
        const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + w * 64));
        const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + w * 64 + 32));
        quint64 out[4];
        for (int k = 0; k < 4; ++k)
            out[k] = quint64(quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(lo, chars[k])))) |
                     quint64(quint32(_mm256_movemask_epi8(_mm256_cmpeq_epi8(hi, chars[k])))) << 32;
        quote[w] = out[0];
        comma[w] = out[1];
        equals[w] = out[2];
        if (out[3]) {
            newline = out[3];
            return w + 1;
        }
    }
    newline = 0;
    return w;
}

const bool HasAvx2 = __builtin_cpu_supports("avx2");
#endif

inline BlockMarks blockMarks(const char *block)
{
#if defined(VYL_M3U_AVX2)
    if (HasAvx2)
        return marksOfAvx2(block);
#endif
    return marksOf(block);
}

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
            const BlockMarks marks = blockMarks(block);
            const quint64 inLine = n - at >= 64 ? ~quint64(0) : (quint64(1) << (n - at)) - 1;
            m_quote[w] = marks.quote & inLine;
            m_comma[w] = marks.comma & inLine;
            m_equals[w] = marks.equals & inLine;
        }
    }

    // The line that starts at p and ends before the next '\n' (or at
    // bufferEnd), found while its masks are made: lineEnd is set to its
    // end, and the masks cover it all (limit them with limit()). A line
    // longer than the inline words leaves lineEnd null and the masks unusable.
    MaskFind(const char *p, const char *bufferEnd, const char *&lineEnd)
    {
        lineEnd = nullptr;
        size_t w = 0;
#if defined(VYL_M3U_AVX2)
        if (HasAvx2) {
            quint64 newline = 0;
            w = fullBlockMarksAvx2(p, bufferEnd, InlineWords, m_quote, m_comma, m_equals, newline);
            if (newline) {
                lineEnd = std::min(bufferEnd, p + (w - 1) * 64 + size_t(__builtin_ctzll(newline)));
                m_words = w;
                return;
            }
        }
#endif
        for (; w < InlineWords; ++w) {
            const char *block = p + w * 64;
            if (block >= bufferEnd) {
                lineEnd = bufferEnd;
                m_words = w;
                return;
            }
            alignas(16) char tail[64];
            if (bufferEnd - block < 64) { // the last block at the buffer's end: zero padded
                std::memset(tail, 0, sizeof tail);
                std::memcpy(tail, block, size_t(bufferEnd - block));
                block = tail;
            }
            const BlockMarks marks = blockMarks(block);
            m_quote[w] = marks.quote;
            m_comma[w] = marks.comma;
            m_equals[w] = marks.equals;
            if (marks.newline) {
                lineEnd = std::min(bufferEnd, p + w * 64 + size_t(__builtin_ctzll(marks.newline)));
                m_words = w + 1;
                return;
            }
        }
    }

    // Leaves out everything from n on (n within what the masks cover).
    void limit(size_t n)
    {
        m_words = (n + 63) / 64;
        if (n % 64) {
            const quint64 inLine = (quint64(1) << (n % 64)) - 1;
            m_quote[m_words - 1] &= inLine;
            m_comma[m_words - 1] &= inLine;
            m_equals[m_words - 1] &= inLine;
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

// The known names by length, lower case, as little-endian words (the
// first eight letters, then the rest).
constexpr quint64 word(std::string_view s, size_t from)
{
    quint64 w = 0;
    for (size_t i = 0; i < 8 && from + i < s.size(); ++i)
        w |= quint64(static_cast<unsigned char>(s[from + i])) << (8 * i);
    return w;
}

// The bytes of a name of letters, digits and '-' folded to lower case: or-ing
// 0x20 lowers the letters and leaves the digits and '-' as they are.
inline quint64 foldedWord(const char *p, size_t n)
{
    quint64 w = 0;
    std::memcpy(&w, p, std::min<size_t>(n, 8));
    return w | (0x2020202020202020ULL >> (8 * (8 - std::min<size_t>(n, 8))));
}

constexpr quint64 TvgLogo = word("tvg-logo", 0), TvgName = word("tvg-name", 0), TvgPlot = word("tvg-plot", 0);
constexpr quint64 GroupTitle[] = {word("group-title", 0), word("group-title", 8)};
constexpr quint64 TvgDescription[] = {word("tvg-description", 0), word("tvg-description", 8)};

[[gnu::always_inline]] inline Attribute attributeAt(std::string_view attrs, size_t i)
{
    if (i == 0 || !isNameChar(attrs[i - 1]))
        return Attribute::None; // no name
    // A known name of n letters: the n bytes before the '=' match it in any
    // case (or-ing 0x20 also turns a carriage return into '-', so the '-'
    // is checked as it is), and no name character comes before them.
    const char *const end = attrs.data() + i;
    auto exactly = [&](size_t n) { return i >= n && (i == n || !isNameChar(attrs[i - n - 1])); };
    if (exactly(8) && end[-5] == '-') {
        const quint64 w = foldedWord(end - 8, 8);
        if (w == TvgLogo)
            return Attribute::Logo;
        if (w == TvgName)
            return Attribute::Name;
        if (w == TvgPlot)
            return Attribute::Description;
    } else if (exactly(11) && end[-6] == '-') {
        if (foldedWord(end - 11, 8) == GroupTitle[0] && foldedWord(end - 3, 3) == GroupTitle[1])
            return Attribute::Group;
    } else if (exactly(15) && end[-12] == '-') {
        if (foldedWord(end - 15, 8) == TvgDescription[0] && foldedWord(end - 7, 7) == TvgDescription[1])
            return Attribute::Description;
    }
    return Attribute::Other;
}

// The name="value" pairs of attrs (the line before the separator), left to
// right, without overlap.
void readAttributes(std::string_view attrs, const MaskFind &find, RawEntry &e)
{
    constexpr size_t npos = std::string_view::npos;
    std::string_view ignored;
    std::string_view *const targets[] = {&ignored, &ignored, &e.logo, &e.group, &e.title, &e.description};
    static_assert(size_t(Attribute::Description) == 5);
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
        // Where the value goes, without a jump table (the known names take
        // turns line by line): "tvg-name" only while the title is empty,
        // other names nowhere.
        std::string_view *to = targets[size_t(attribute)];
        if (attribute == Attribute::Name && !e.title.empty())
            to = &ignored;
        *to = value;
    }
}


} // namespace

namespace {

[[gnu::always_inline]] inline void readExtinf(std::string_view line, const MaskFind &find, RawEntry &e)
{
    const size_t sep = find.separator();
    e = RawEntry{};
    e.title = sep == std::string_view::npos ? std::string_view("", 0) : trim(line.substr(sep + 1));
    readAttributes(sep == std::string_view::npos ? line : line.substr(0, sep), find, e);
}

#if defined(VYL_M3U_AVX2)
// The line that starts at p, read one 64-byte block at a time: its quotes,
// its marks (quotes, commas and equals signs) and where it ends. Blocks are
// read in whole; a block that would reach past the buffer's end is not read.
class LineBlocks {
public:
    static constexpr size_t npos = std::string_view::npos;

    __attribute__((target("avx2"))) LineBlocks(const char *p, const char *bufferEnd)
        : m_p(p), m_room(size_t(bufferEnd - p))
    {
        m_loaded = m_room >= 64;
        if (m_loaded)
            load();
    }

    bool loaded() const { return m_loaded; }

    // The first mark at or after `at` (a quote only: QuoteOnly) within the
    // line, npos when the line or the whole blocks end first. `at` never
    // lies more than a block past the marks found before.
    template<bool QuoteOnly>
    __attribute__((target("avx2"))) size_t next(size_t at)
    {
        for (;;) {
            if (at - m_base >= 64) {
                if (~m_inLine || m_room - m_base < 128)
                    return npos; // the line ends in this block, or the buffer soon after
                m_base += 64;
                load();
                continue;
            }
            const quint64 bits = (QuoteOnly ? m_quote : m_marks) & (~quint64(0) << (at - m_base));
            if (bits)
                return m_base + size_t(__builtin_ctzll(bits));
            if (~m_inLine)
                return npos;
            at = m_base + 64;
        }
    }

    // Where the line ends: its '\n', else the buffer's end.
    const char *end() const
    {
        if (~m_inLine)
            return m_p + m_base + size_t(__builtin_ctzll(~m_inLine));
        const char *nl = findNewline(m_p + m_base + 64, m_p + m_room);
        return nl ? nl : m_p + m_room;
    }

private:
    __attribute__((target("avx2"))) void load()
    {
        const BlockMarks marks = marksOfAvx2(m_p + m_base);
        m_inLine = (marks.newline & (quint64(0) - marks.newline)) - 1; // all ones without a line feed
        m_quote = marks.quote & m_inLine;
        m_marks = (marks.quote | marks.comma | marks.equals) & m_inLine;
    }

    const char *m_p;
    size_t m_room;
    size_t m_base = 0;
    bool m_loaded = false;
    quint64 m_quote = 0, m_marks = 0; // within the line
    quint64 m_inLine = 0;             // the bits of the block before the line's end
};

// Reads the #EXTINF line at p in one pass that follows its quotes: a value
// in quotes after a name's '=' runs to the next quote, and the first comma
// outside the values ends the attributes. This gives what the masks give
// for every line it reads: each quote before the separator opens such a
// value or closes one, so the commas and '=' inside the values are the ones
// with an odd number of quotes before them. Any other line (a quote that
// opens no value, a value in quotes after no name, an unclosed value, no
// separator, the line's end too close to the buffer's) returns null and is
// read through the masks.
__attribute__((target("avx2"))) const char *readQuotedExtinf(const char *p, const char *bufferEnd, RawEntry &e)
{
    constexpr size_t npos = std::string_view::npos;
    LineBlocks blocks(p, bufferEnd);
    if (!blocks.loaded())
        return nullptr;
    const size_t room = size_t(bufferEnd - p);
    e = RawEntry{};
    std::string_view name;
    size_t at = 0;
    size_t sep = 0;
    for (;;) {
        const size_t mark = blocks.next<false>(at);
        if (mark == npos || p[mark] == '"')
            return nullptr;
        if (p[mark] == ',') {
            sep = mark;
            break;
        }
        at = mark + 1; // an '=': a value in quotes follows, or the '=' is passed by
        if (at >= room || p[at] != '"')
            continue;
        const Attribute attribute = attributeAt(std::string_view(p, at), mark);
        const size_t close = blocks.next<true>(mark + 2);
        if (attribute == Attribute::None || close == npos)
            return nullptr;
        at = close + 1;
        if (close == mark + 2)
            continue;
        const std::string_view value(p + mark + 2, close - mark - 2);
        switch (attribute) {
        case Attribute::Logo:
            e.logo = value;
            break;
        case Attribute::Group:
            e.group = value;
            break;
        case Attribute::Description:
            e.description = value;
            break;
        case Attribute::Name: // counts only while the title is empty: the first one is kept for that
            if (!name.data())
                name = value;
            break;
        default:
            break;
        }
    }
    const char *const lineEnd = blocks.end();
    const std::string_view line = trimLine(p, lineEnd);
    e.title = trim(line.substr(sep + 1));
    if (e.title.empty() && name.data())
        e.title = name;
    return lineEnd;
}
#endif

} // namespace

void readExtinf(std::string_view line, const char *bufferEnd, RawEntry &e)
{
    const MaskFind find(line, bufferEnd);
    readExtinf(line, find, e);
}

namespace {

// readExtinfAt through the masks: any line.
[[gnu::noinline]] const char *readMaskedExtinfAt(const char *p, const char *bufferEnd, RawEntry &e)
{
    const char *lineEnd = nullptr;
    MaskFind find(p, bufferEnd, lineEnd);
    if (!lineEnd)
        return nullptr;
    const std::string_view line = trimLine(p, lineEnd);
    find.limit(line.size());
    readExtinf(line, find, e);
    return lineEnd;
}

} // namespace

const char *readExtinfAt(const char *p, const char *bufferEnd, RawEntry &e)
{
#if defined(VYL_M3U_AVX2)
    if (HasAvx2)
        if (const char *lineEnd = readQuotedExtinf(p, bufferEnd, e))
            return lineEnd;
#endif
    return readMaskedExtinfAt(p, bufferEnd, e);
}

} // namespace vyl::m3u
