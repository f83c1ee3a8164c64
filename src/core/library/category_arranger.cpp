/*
 * Builds the sorted content of a category page from the entries of its sources, with the sorting,
 * merging and comparing done on a worker thread. A finished read or a call of arrange() asks for
 * an arrangement; run() takes a snapshot of the listing, arrangeCategory() works on that alone,
 * and take() stores the result and signals it. The serial given to each read tells whether a
 * sorted list still belongs to what is listed, so a new read of one source costs one sort and a
 * merge.
 */
#include "core/library/category_arranger.h"

#include "core/library/category_cards.h"
#include "core/library/library_listing.h"
#include "l10n/app_localizations.h"

#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <queue>
#include <tuple>
#include <vector>

namespace vyl {

namespace libview {

// Sorts pairs of lower-cased name and index, so each name is lowered once and no entry moves
// during the sort. In the result entries, keys and, except for a folder list, cards share one
// index, which mergeSources() relies on.
SortedSource sortSource(const QList<MediaEntry> &entries, Body body, const std::optional<QString> &folder,
                        const L &tx)
{
    std::vector<std::pair<QString, qsizetype>> keyed;
    keyed.reserve(size_t(entries.size()));
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (!folder || entries.at(i).folder == *folder)
            keyed.emplace_back(entries.at(i).name.toLower(), i);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    SortedSource out;
    out.body = body;
    out.entries.reserve(qsizetype(keyed.size()));
    out.keys.reserve(qsizetype(keyed.size()));
    for (auto &[key, at] : keyed) {
        out.keys.append(std::move(key));
        out.entries.append(entries.at(at));
        if (body != Body::Folders)
            out.cards.append(entryCard(entries.at(at), body, tx));
    }
    return out;
}

namespace {

// The sources' sorted lists merged: by name, a name of several sources in
// the sources' order (as a stable sort of all entries in that order).
struct Merged {
    QList<MediaEntry> entries;
    QList<LibraryCard> cards;
};

// Merges through a heap that holds one cursor for each source with entries left. Sources [a, c]
// and [a, b] give a of the first, a of the second, b, c.
Merged mergeSources(const QList<std::shared_ptr<const SortedSource>> &sources, const QList<bool> &older,
                    Body body, const L &tx)
{
    struct Cursor {
        int source;
        qsizetype at;
    };
    // priority_queue puts its greatest element on top, so the comparison is reversed to bring the
    // smallest name there. It must order names as sortSource() does, or the merged list is not
    // sorted.
    const auto later = [&sources](const Cursor &a, const Cursor &b) {
        const int c = QString::compare(sources.at(a.source)->keys.at(a.at), sources.at(b.source)->keys.at(b.at));
        return c > 0 || (c == 0 && a.source > b.source);
    };
    std::priority_queue<Cursor, std::vector<Cursor>, decltype(later)> next(later);
    qsizetype total = 0;
    for (int s = 0; s < sources.size(); ++s) {
        total += sources.at(s)->entries.size();
        if (!sources.at(s)->entries.isEmpty())
            next.push({s, 0});
    }
    Merged out;
    out.entries.reserve(total);
    if (body != Body::Folders)
        out.cards.reserve(total);
    while (!next.empty()) {
        Cursor c = next.top();
        next.pop();
        const SortedSource &source = *sources.at(c.source);
        out.entries.append(source.entries.at(c.at));
        if (body != Body::Folders) {
            // The copy is marked, not the source's own card, so the shared sorted list can serve
            // again when the source's older flag has changed.
            out.cards.append(source.cards.at(c.at));
            if (older.at(c.source))
                markOlder(out.cards.last(), body, tx);
        }
        // A cursor goes back only while it points at an entry, so each cursor in the heap has a
        // valid index.
        if (++c.at < source.entries.size())
            next.push(c);
    }
    return out;
}

} // namespace

Arranged arrangeCategory(ArrangeInput input)
{
    const L &tx = *input.tx;
    Arranged out;
    QList<bool> older;
    QSet<QString> olderSources;
    for (const SourcePart &part : std::as_const(input.sources)) {
        std::shared_ptr<const SortedSource> sorted = part.sorted;
        // A list sorted for another body has other cards, or none if it was a folder list, so it
        // is made again even when its entries are the same.
        if (!sorted || sorted->body != input.body)
            sorted = std::make_shared<const SortedSource>(sortSource(part.entries, input.body, input.folder, tx));
        out.sorted.append(std::move(sorted));
        older.append(part.older);
        if (part.older)
            olderSources.insert(part.sourceId);
    }
    Merged merged = mergeSources(out.sorted, older, input.body, tx);
    CategoryArrangement &shown = out.arrangement;
    if (input.body == Body::Folders) {
        shown.folders = liblisting::groupByFolder(merged.entries);
        shown.cards.reserve(shown.folders.size());
        for (const MediaFolder &f : std::as_const(shown.folders))
            shown.cards.append(folderCard(f, olderSources, tx));
    } else {
        shown.entries = std::move(merged.entries);
        shown.cards = std::move(merged.cards);
    }
    // The changes lead from the cards shown when the run began. They still fit when handed out,
    // because m_shown changes only in take() and one run is under way at a time.
    shown.changes = cardChanges(input.shown, shown.cards);
    return out;
}

} // namespace libview

CategoryArranger::CategoryArranger(std::optional<QString> folder, QObject *parent)
    : QObject(parent), m_folder(std::move(folder))
{
}

void CategoryArranger::begin(const QList<LibrarySource> &sources, libview::Body body)
{
    m_body = body;
    m_listing.begin(sources);
    const QStringList &order = m_listing.order();
    const QSet<QString> ids(order.cbegin(), order.cend());
    // Sources that remain keep their serial and sorted list. m_nextSerial is not reset, so a
    // source that leaves and returns gets a new number with its next read.
    m_serials.removeIf([&ids](const auto &it) { return !ids.contains(it.key()); });
    m_sorted.removeIf([&ids](const auto &it) { return !ids.contains(it.key()); });
}

void CategoryArranger::sourceRead(const LibraryScanner::SourceScan &read)
{
    if (!m_listing.order().contains(read.sourceId))
        return;
    m_listing.sourceRead(read);
    m_serials.insert(read.sourceId, ++m_nextSerial);
    arrange(m_body);
}

void CategoryArranger::arrange(libview::Body body)
{
    m_body = body;
    m_wanted = true;
    // While busy, the request is only noted: three reads during one run lead to a single further
    // run from take().
    if (!busy())
        run();
}

// What is listed now goes to a worker thread with the sorted lists of the
// sources not read since they were sorted.
void CategoryArranger::run()
{
    m_busy = true;
    m_wanted = false;
    libview::ArrangeInput input;
    input.body = m_body;
    input.folder = m_folder;
    input.shown = m_shown;
    input.tx = L::of(this);
    const QSet<QString> older = m_listing.olderSources();
    // Filled in the order of input.sources, which is also the order of the sorted lists in the
    // result, so take() can pair them by index.
    QList<std::pair<QString, quint64>> serials;
    for (const QString &id : m_listing.order()) {
        libview::SourcePart part;
        part.sourceId = id;
        part.entries = m_listing.entriesOf(id);
        part.older = older.contains(id);
        const quint64 serial = m_serials.value(id);
        const auto sorted = m_sorted.constFind(id);
        if (sorted != m_sorted.constEnd() && sorted->serial == serial)
            part.sorted = sorted->source;
        input.sources.append(std::move(part));
        serials.append({id, serial});
    }
    // The worker has its own copy of the input and touches no member. The continuation runs in
    // this object's thread and is dropped if the object is destroyed first.
    m_running = QtConcurrent::run([input = std::move(input)]() mutable {
                    return libview::arrangeCategory(std::move(input));
                }).then(this, [this, serials](libview::Arranged done) { take(std::move(done), serials); });
}

void CategoryArranger::take(libview::Arranged done, const QList<std::pair<QString, quint64>> &serials)
{
    // The sorted lists of sources still listed and not read again
    // meanwhile are kept.
    for (qsizetype i = 0; i < done.sorted.size() && i < serials.size(); ++i) {
        // A source with serial 3 at the start of the run and 4 now was read meanwhile: its list is
        // out of date and not stored, and the next run sorts it anew.
        const auto &[id, serial] = serials.at(i);
        if (m_listing.order().contains(id) && m_serials.value(id) == serial)
            m_sorted.insert(id, Sorted{serial, done.sorted.at(i)});
    }
    CategoryArrangement &shown = done.arrangement;
    // What was shown before is freed on a worker thread once the page has
    // let go of it: tens of thousands of cards take milliseconds to free.
    auto before = std::make_shared<std::tuple<QList<LibraryCard>, QList<MediaEntry>, QList<MediaFolder>>>(
        std::move(m_shown), std::move(m_entries), std::move(m_folders));
    // Set before the signal, so that a slot asking entries() or folders() gets the new content.
    m_shown = shown.cards;
    m_entries = shown.entries;
    m_folders = shown.folders;
    Q_EMIT arranged(shown);
    static_cast<void>(QtConcurrent::run([before = std::move(before)]() mutable { before.reset(); }));
    // Cleared only after the signal: an arrange() called from a directly connected slot is noted
    // in m_wanted and starts below, not in the middle of the emission.
    m_busy = false;
    if (m_wanted)
        run();
}

} // namespace vyl
