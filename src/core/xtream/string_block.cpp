/*
 * Packs many texts into one allocation of UTF-16 units and hands them out as QStrings that share
 * it. The append methods write at the cursor, trim narrows a range already written, and take
 * closes that range with a zero and wraps it in a QString that holds its own reference to the
 * block. Room is checked by assertions only, so the caller must size the block beforehand.
 */
#include "core/xtream/string_block.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vyl {

// parts is the number of strings to be taken, as each may need a unit for its closing zero:
// capacity 10 with 3 parts allocates 13.
StringBlock::StringBlock(qsizetype capacity, int parts)
{
    auto [header, data] = QTypedArrayData<char16_t>::allocate(capacity + parts);
    Q_CHECK_PTR(header);
    m_header = header;
    m_begin = m_cursor = data;
    m_end = data + capacity + parts;
}

StringBlock::~StringBlock()
{
    // Our own reference; the strings handed out hold theirs.
    if (m_header && !m_header->deref())
        QTypedArrayData<char16_t>::deallocate(m_header);
}

void StringBlock::appendUtf8(std::string_view utf8)
{
    // Counting bytes is enough, as no UTF-8 sequence decodes to more UTF-16 units than it has
    // bytes.
    Q_ASSERT(qsizetype(utf8.size()) <= m_end - m_cursor);
    // Most catalogue texts are plain ASCII: widen them directly, and hand
    // the rest (from the first non-ASCII byte on) to the decoder.
    const char *p = utf8.data();
    const char *const end = p + utf8.size();
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        if (_mm_movemask_epi8(x))
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(m_cursor), _mm_unpacklo_epi8(x, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(m_cursor + 8), _mm_unpackhi_epi8(x, zero));
        p += 16;
        m_cursor += 16;
    }
#endif
    while (p < end && static_cast<unsigned char>(*p) < 0x80)
        *m_cursor++ = char16_t(*p++);
    if (p < end) {
        QChar *out = m_utf8.appendToBuffer(reinterpret_cast<QChar *>(m_cursor), QByteArrayView(p, end - p));
        m_cursor = reinterpret_cast<char16_t *>(out);
    }
}

void StringBlock::appendLatin1(std::string_view latin1)
{
    Q_ASSERT(qsizetype(latin1.size()) <= m_end - m_cursor);
    for (char c : latin1)
        *m_cursor++ = char16_t(static_cast<unsigned char>(c));
}

void StringBlock::append(QStringView text)
{
    Q_ASSERT(text.size() <= m_end - m_cursor);
    std::memcpy(m_cursor, text.utf16(), size_t(text.size()) * sizeof(char16_t));
    m_cursor += text.size();
}

void StringBlock::trim(char16_t *&from, char16_t *&to)
{
    while (from < to && QChar::isSpace(*from))
        ++from;
    while (to > from && QChar::isSpace(to[-1]))
        --to;
}

QString StringBlock::take(char16_t *from, char16_t *to)
{
    Q_ASSERT(from >= m_begin && from <= to && to <= m_cursor);
    // A range that ends at the cursor uses up a fresh unit for its zero; one shortened by trim
    // gets it over the first character cut off.
    if (to == m_cursor) {
        Q_ASSERT(m_cursor < m_end);
        *m_cursor++ = u'\0';
    } else {
        *to = u'\0';
    }
    m_header->ref();
    return QString(QString::DataPointer(m_header, from, to - from));
}

} // namespace vyl
