/*
 * Keeps the listed entries and read problems of each source under its id, while m_order alone
 * decides in which sequence they are given out. A scan starts with begin, since sourceRead accepts
 * only ids of the order set there.
 */
#include "core/library/category_listing.h"

namespace vyl {

void CategoryListing::begin(const QList<LibrarySource> &sources)
{
    m_order.clear();
    for (const LibrarySource &s : sources)
        m_order.append(s.id);
    const QSet<QString> ids(m_order.cbegin(), m_order.cend());
    m_entries.removeIf([&ids](const auto &it) { return !ids.contains(it.key()); });
    m_problems.removeIf([&ids](const auto &it) { return !ids.contains(it.key()); });
    m_readNow.clear();
}

void CategoryListing::sourceRead(const LibraryScanner::SourceScan &read)
{
    // A read that ends after its source was dropped must not bring the source's entries back.
    if (!m_order.contains(read.sourceId))
        return;
    m_readNow.insert(read.sourceId);
    m_entries.insert(read.sourceId, read.entries);
    if (read.problem)
        m_problems.insert(read.sourceId, *read.problem);
    else
        m_problems.remove(read.sourceId);
}

QList<MediaEntry> CategoryListing::all() const
{
    QList<MediaEntry> out;
    // A source without entries so far gives an empty list here and adds nothing.
    for (const QString &id : m_order)
        out.append(m_entries.value(id));
    return out;
}

QList<SourceProblem> CategoryListing::problems() const
{
    QList<SourceProblem> out;
    for (const QString &id : m_order)
        if (m_problems.contains(id))
            out.append(m_problems.value(id));
    return out;
}

QSet<QString> CategoryListing::olderSources() const
{
    QSet<QString> out;
    for (auto it = m_problems.cbegin(); it != m_problems.cend(); ++it)
        if (it->kept)
            out.insert(it.key());
    return out;
}

} // namespace vyl
