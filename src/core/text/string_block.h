#pragma once

#include <QString>
#include <QStringDecoder>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vyl {

// Packs the texts of one record into a single Qt string allocation: every
// QString handed out refers to its own part of the shared block (each part
// zero-terminated), and the block goes away with the last of them. A large
// catalogue then costs one allocation per record for all its texts instead
// of one per text. The strings behave as any other QString: changing one
// detaches it first.
class StringBlock {
public:
    // capacity: the UTF-16 units of all parts (the terminators are added).
    // parts: how many strings will be taken; their references are counted
    // in one step up front (each reference count change is an atomic
    // operation), the ones not taken are given back when the block goes.
    // Taking more is allowed and counted one by one.
    StringBlock(qsizetype capacity, int parts);
    ~StringBlock();
    StringBlock(const StringBlock &) = delete;
    StringBlock &operator=(const StringBlock &) = delete;

    // Starts a part; write into it through cursor(), then finish it.
    char16_t *cursor() { return m_cursor; }
    // UTF-16 units still free (terminators included).
    qsizetype room() const { return m_end - m_cursor; }
    // Strings that can still be taken with the references counted up front.
    int partsLeft() const { return m_parts - m_taken; }
    void advance(qsizetype n) { m_cursor += n; }
    void appendUtf8(std::string_view utf8)
    {
        // Most catalogue texts are plain ASCII or accented Latin: widen them
        // directly, and hand the rest (from the first non-ASCII byte on) to
        // the decoder.
        Q_ASSERT(qsizetype(utf8.size()) <= m_end - m_cursor);
        const char *p = utf8.data();
        const char *const end = p + utf8.size();
        widenAscii(p, end, m_cursor);
        if (p < end && !widenTwoByte(p, end, m_cursor))
            decodeRest(p, end);
    }
    void appendLatin1(std::string_view latin1);
    void append(QStringView text);
    // The string of [from, to), a range of what was written (zero-terminated
    // at `to`; when `to` is the cursor the terminator takes one unit).
    QString take(char16_t *from, char16_t *to);
    // The same, set into a null string (say a field of a new record) field
    // by field: assigning a returned string reads back what was just
    // stored in pieces, which stalls; this only writes.
    void takeInto(QString &null, char16_t *from, char16_t *to);
    // Sets a null string to size units at data, one reference of header
    // already counted for it: field by field, only writes (see takeInto).
    static void setInto(QString &null, QTypedArrayData<char16_t> *header, char16_t *data, qsizetype size);
    // Narrows [from, to) to leave out leading and trailing white space
    // (text::isTrimSpace).
    static void trim(char16_t *&from, char16_t *&to);

    // Widens the plain ASCII bytes from p on into out, advancing both, up to
    // end or the first byte >= 0x80.
    static inline void widenAscii(const char *&p, const char *end, char16_t *&out);
    // The same one step at a time (after the blocks of 16).
    static inline void widenAsciiTail(const char *&p, const char *end, char16_t *&out);
    // Widens the eight bytes at p when they are all ASCII (the caller has
    // eight); false, and nothing written, when one is not.
    static inline bool widenEightAscii(const char *p, char16_t *out);
    // Widens [p, end) into out, advancing out, when it holds only ASCII and
    // two-byte sequences (U+0080 to U+07FF: the accented letters of most
    // titles), which decode the same whatever comes before them. False
    // (out where it was, what lies after it undefined) for anything else:
    // the text is then for the full decoder.
    static inline bool widenTwoByte(const char *p, const char *end, char16_t *&out);

    // Upper bound of UTF-16 units for UTF-8 input of n bytes.
    static qsizetype unitsForUtf8(qsizetype n) { return n; }

private:
    void decodeRest(const char *p, const char *end);
    // Ends the part [from, to) (its terminator, its reference): the block's header.
    QTypedArrayData<char16_t> *endPart(char16_t *from, char16_t *to);

    QTypedArrayData<char16_t> *m_header = nullptr;
    char16_t *m_begin = nullptr;
    char16_t *m_cursor = nullptr;
    char16_t *m_end = nullptr;
    int m_parts = 0;
    int m_taken = 0;
    // Every part is decoded on its own: a U+FEFF at the start of one is text
    // like any other, not a byte-order mark to drop.
    QStringDecoder m_utf8{QStringDecoder::Utf8,
                          QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};
};

inline QTypedArrayData<char16_t> *StringBlock::endPart(char16_t *from, char16_t *to)
{
    Q_ASSERT(from >= m_begin && from <= to && to <= m_cursor);
    Q_UNUSED(from);
    if (to == m_cursor) {
        Q_ASSERT(m_cursor < m_end);
        *m_cursor++ = u'\0';
    } else {
        *to = u'\0';
    }
    if (m_taken < m_parts)
        ++m_taken; // counted up front
    else
        m_header->ref();
    return m_header;
}

inline QString StringBlock::take(char16_t *from, char16_t *to)
{
    return QString(QString::DataPointer(endPart(from, to), from, to - from));
}

inline void StringBlock::takeInto(QString &null, char16_t *from, char16_t *to)
{
    setInto(null, endPart(from, to), from, to - from);
}

inline void StringBlock::setInto(QString &null, QTypedArrayData<char16_t> *header, char16_t *data, qsizetype size)
{
    QString::DataPointer &d = null.data_ptr();
    Q_ASSERT(!d.d && !d.ptr);
    d.d = header;
    d.ptr = data;
    d.size = size;
}

inline bool StringBlock::widenTwoByte(const char *p, const char *end, char16_t *&out)
{
    char16_t *o = out;
    while (p < end) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c < 0x80) {
            // The ASCII between the accented letters eight at a time.
            if (end - p >= 8 && widenEightAscii(p, o)) {
                p += 8;
                o += 8;
                continue;
            }
            *o++ = char16_t(c);
            ++p;
        } else if (c >= 0xC2 && c <= 0xDF && end - p >= 2 && (static_cast<unsigned char>(p[1]) & 0xC0) == 0x80) {
            *o++ = char16_t(((c & 0x1F) << 6) | (static_cast<unsigned char>(p[1]) & 0x3F));
            p += 2;
        } else {
            return false;
        }
    }
    out = o;
    return true;
}

inline void StringBlock::widenAscii(const char *&p, const char *end, char16_t *&out)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    if (end - p >= 16) {
        do {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            if (_mm_movemask_epi8(x))
                return widenAsciiTail(p, end, out);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(x, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(x, zero));
            p += 16;
            out += 16;
        } while (end - p >= 16);
        if (p == end)
            return;
        // The last 16 bytes, overlapping what is done, in one step when
        // they are all ASCII.
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(end - 16));
        if (!_mm_movemask_epi8(x)) {
            char16_t *const o = out - (p - (end - 16));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_unpacklo_epi8(x, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 8), _mm_unpackhi_epi8(x, zero));
            out += end - p;
            p = end;
            return;
        }
    } else if (end - p >= 8) {
        // 8 to 15 bytes: the first and the last eight (overlapping).
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(end - 8));
        if (!(_mm_movemask_epi8(_mm_or_si128(a, b)) & 0xFF)) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + (end - p) - 8), _mm_unpacklo_epi8(b, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(a, zero));
            out += end - p;
            p = end;
            return;
        }
    }
#endif
    widenAsciiTail(p, end, out);
}

inline bool StringBlock::widenEightAscii(const char *p, char16_t *out)
{
#if defined(__SSE2__)
    const __m128i x = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
    if (_mm_movemask_epi8(x) & 0xFF)
        return false;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(x, _mm_setzero_si128()));
    return true;
#else
    Q_UNUSED(p);
    Q_UNUSED(out);
    return false;
#endif
}

inline void StringBlock::widenAsciiTail(const char *&p, const char *end, char16_t *&out)
{
    if (end - p >= 8 && widenEightAscii(p, out)) {
        p += 8;
        out += 8;
    }
    while (p < end && static_cast<unsigned char>(*p) < 0x80)
        *out++ = char16_t(*p++);
}

} // namespace vyl
