#pragma once

#include "core/library/category_listing.h"
#include "core/library/library_card_model.h"
#include "core/library/library_scanner.h"
#include "core/library/library_types.h"
#include "core/library/library_view_rules.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>

namespace vyl {

class L;

// A category page's content as it is shown: its videos or photos in the
// shown order, or its series folders; a card for each, and how the cards
// shown before become these.
struct CategoryArrangement {
    QList<MediaEntry> entries;
    QList<MediaFolder> folders;
    QList<LibraryCard> cards;
    CardChanges changes;
};

namespace libview {

// One source's entries on a page (those of the page's folder when it shows
// one), sorted by lower-cased name (stable), each with its card (none for a
// folder list).
struct SortedSource {
    Body body = Body::Videos;
    QList<MediaEntry> entries;
    QStringList keys; // the lower-cased names
    QList<LibraryCard> cards;
};
SortedSource sortSource(const QList<MediaEntry> &entries, Body body, const std::optional<QString> &folder,
                        const L &tx);

// What arranging a page takes: its sources in the category's order, each
// with what is listed of it and, once sorted, its sorted list; and the
// cards the page shows now.
struct SourcePart {
    QList<MediaEntry> entries;
    std::shared_ptr<const SortedSource> sorted; // empty: not sorted yet
    bool older = false; // its list is that of an earlier read
    QString sourceId;
};
struct ArrangeInput {
    Body body = Body::Videos;
    std::optional<QString> folder;
    QList<SourcePart> sources;
    QList<LibraryCard> shown;
    std::shared_ptr<const L> tx;
};
struct Arranged {
    CategoryArrangement arrangement;
    QList<std::shared_ptr<const SortedSource>> sorted; // of each source, in order
};
// Sorts the sources not sorted yet and merges them into the sorted whole
// (a name of several sources in the sources' order), groups it by folder
// for a folder list, and tells the changes from the cards shown. The same
// order and groups as sorting and grouping all entries at once.
Arranged arrangeCategory(ArrangeInput input);

} // namespace libview

// Arranges a category page's listing off the UI thread as its sources are
// read: each source's entries are sorted, and their cards made, once per
// read, then merged into the sorted whole; the page is handed the changes
// of its cards. One arrangement runs at a time; reads that end meanwhile
// are arranged together next.
class CategoryArranger : public QObject {
    Q_OBJECT
public:
    // folder: the page's folder (only its entries are listed).
    explicit CategoryArranger(std::optional<QString> folder, QObject *parent = nullptr);

    const CategoryListing &listing() const { return m_listing; }
    // A scan of these sources begins (see CategoryListing::begin), for a
    // body of this kind.
    void begin(const QList<LibrarySource> &sources, libview::Body body);
    // A source's read ended: what is listed is arranged again.
    void sourceRead(const LibraryScanner::SourceScan &read);
    // Arranges what is listed for a body of this kind.
    void arrange(libview::Body body);

    // An arrangement runs or waits to be handed out.
    bool busy() const { return m_busy; }
    // Ends once the arrangement under way is handed out (or dropped with
    // this arranger); then the next may run.
    QFuture<void> handedOut() const { return m_running; }
    // The arrangement handed out last.
    const QList<MediaEntry> &entries() const { return m_entries; }
    const QList<MediaFolder> &folders() const { return m_folders; }

Q_SIGNALS:
    // A new arrangement: the page changes its cards by its changes.
    void arranged(const CategoryArrangement &arrangement);

private:
    void run();
    void take(libview::Arranged done, const QList<std::pair<QString, quint64>> &serials);

    CategoryListing m_listing;
    std::optional<QString> m_folder;
    libview::Body m_body = libview::Body::Videos;
    quint64 m_nextSerial = 0;
    QHash<QString, quint64> m_serials; // of each source's last read
    struct Sorted {
        quint64 serial = 0;
        std::shared_ptr<const libview::SortedSource> source;
    };
    QHash<QString, Sorted> m_sorted;
    QList<LibraryCard> m_shown;
    QList<MediaEntry> m_entries;
    QList<MediaFolder> m_folders;
    QFuture<void> m_running;
    bool m_busy = false;
    bool m_wanted = false;
};

} // namespace vyl
