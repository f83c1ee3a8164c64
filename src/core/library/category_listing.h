#pragma once

#include "core/library/library_scanner.h"
#include "core/library/library_types.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace vyl {

// What a category page lists while its sources are read and after: each
// source's entries as its read ends; a source this scan has not read yet
// keeps what the page listed of it, and what is known of the sources that
// could not be read stays until a read of them ends.
class CategoryListing {
public:
    // A scan of these sources begins (the category's sources in order).
    // Sources no longer among them are dropped with their entries.
    void begin(const QList<LibrarySource> &sources);
    // The read of one source ended.
    void sourceRead(const LibraryScanner::SourceScan &read);

    // The sources of this scan in the category's order, and what is listed
    // of one.
    const QStringList &order() const { return m_order; }
    QList<MediaEntry> entriesOf(const QString &sourceId) const { return m_entries.value(sourceId); }
    // Every source's entries as they came (what a source that cannot be
    // read on the next scan keeps).
    QList<MediaEntry> all() const;
    // The sources that could not be read when they were last read, in
    // the category's order.
    QList<SourceProblem> problems() const;
    // The sources whose listed entries are those of an earlier read,
    // because their last read failed.
    QSet<QString> olderSources() const;
    // Sources read in this scan so far, of how many.
    int readCount() const { return int(m_readNow.size()); }
    int sourceCount() const { return int(m_order.size()); }

private:
    QStringList m_order;
    QHash<QString, QList<MediaEntry>> m_entries;
    QHash<QString, SourceProblem> m_problems;
    QSet<QString> m_readNow;
};

} // namespace vyl
