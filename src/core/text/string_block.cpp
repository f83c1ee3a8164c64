#include "core/text/string_block.h"

#include "core/text/white_space.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vyl {

StringBlock::StringBlock(qsizetype capacity, int parts)
{
    auto [header, data] = QTypedArrayData<char16_t>::allocate(capacity + parts);
    Q_CHECK_PTR(header);
    m_header = header;
    m_begin = m_cursor = data;
    m_end = data + capacity + parts;
    // Nobody else sees the block yet: our own reference plus one for every
    // part to come.
    m_parts = std::max(parts, 0);
    m_header->ref_.storeRelaxed(1 + m_parts);
}

StringBlock::~StringBlock()
{
    // Our own reference and the ones counted for parts never taken; the
    // strings handed out hold theirs.
    const int release = 1 + m_parts - m_taken;
    if (m_header && m_header->ref_.fetchAndSubOrdered(release) == release)
        QTypedArrayData<char16_t>::deallocate(m_header);
}

void StringBlock::decodeRest(const char *p, const char *end)
{
    QChar *out = m_utf8.appendToBuffer(reinterpret_cast<QChar *>(m_cursor), QByteArrayView(p, end - p));
    m_cursor = reinterpret_cast<char16_t *>(out);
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
    while (from < to && text::isTrimSpace(*from))
        ++from;
    while (to > from && text::isTrimSpace(to[-1]))
        --to;
}

} // namespace vyl
