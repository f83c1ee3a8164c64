#include "core/search/lowered_titles.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vyl {

namespace {

// Units read past the last title by one block compare.
constexpr qsizetype Padding = 16;

} // namespace

void LoweredTitles::reserve(qsizetype count, qsizetype units)
{
    m_starts.reserve(size_t(count) + 1);
    if (units > 0)
        m_text.reserve(units + count + Padding);
}

void LoweredTitles::append(const QString &title)
{
    // The block compares below read up to Padding units past the last
    // title; zeros never match a needle without the separator.
    m_text.chop(m_text.isEmpty() ? 0 : Padding);
    m_text.append(title.toLower());
    m_text.append(QChar(u'\0'));
    m_starts.push_back(m_text.size());
    m_text.resize(m_text.size() + Padding, QChar(u'\0'));
}

QStringView LoweredTitles::at(qsizetype i) const
{
    const qsizetype from = m_starts[size_t(i)];
    return QStringView(m_text).mid(from, m_starts[size_t(i) + 1] - 1 - from);
}

QList<qsizetype> LoweredTitles::findEach(QStringView needle) const
{
    QList<qsizetype> out;
    for (qsizetype i = 0; i < size(); ++i)
        if (at(i).contains(needle))
            out.append(i);
    return out;
}

QList<qsizetype> LoweredTitles::find(QStringView needle) const
{
    // A needle that holds the separator (or is too short to scan for by its
    // first two units) is looked for title by title.
    if (needle.size() < 2 || needle.contains(QChar(u'\0')) || size() == 0)
        return findEach(needle);
    QList<qsizetype> out;
    const char16_t *text = reinterpret_cast<const char16_t *>(m_text.constData());
    const qsizetype n = m_text.size() - Padding; // the titles and their separators
    const char16_t *pattern = reinterpret_cast<const char16_t *>(needle.utf16());
    const qsizetype m = needle.size();
    const size_t restBytes = size_t(m - 2) * sizeof(char16_t);
    size_t title = 0; // the title the last match lay in, and where the search goes on
    qsizetype i = 0;
    // A match at p: the title it lies in is recorded once, and the search
    // goes on behind that title's end.
    auto take = [&](qsizetype p) {
        if (p + m > n || std::memcmp(text + p + 2, pattern + 2, restBytes) != 0)
            return false;
        const auto next = std::upper_bound(m_starts.begin() + qsizetype(title), m_starts.end(), p);
        title = size_t(next - m_starts.begin()) - 1;
        out.append(qsizetype(title));
        i = m_starts[title + 1];
        return true;
    };
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi16(short(pattern[0]));
    const __m128i second = _mm_set1_epi16(short(pattern[1]));
    while (i + 8 < n) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(text + i + 1));
        unsigned mask = unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(a, first), _mm_cmpeq_epi16(b, second))));
        const qsizetype block = i;
        bool moved = false;
        while (mask) {
            const qsizetype p = block + qsizetype(__builtin_ctz(mask)) / 2;
            mask &= mask - 1;
            mask &= mask - 1; // the two bytes of one unit
            if (take(p)) {
                moved = true;
                break;
            }
        }
        if (!moved)
            i = block + 8;
    }
#endif
    while (i + m <= n) {
        if (!(text[i] == pattern[0] && text[i + 1] == pattern[1] && take(i)))
            ++i;
    }
    return out;
}

} // namespace vyl
