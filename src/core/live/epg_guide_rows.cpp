/*
 * Loads the guide's rows on demand and searches programme titles across channels. ensureLoaded
 * starts a fetch for each idle row in a range; when the entries arrive, apply lays them out as
 * blocks, marks the row ready and emits rowReady. The title search fetches for itself in batches
 * and neither reads nor changes the row states.
 */
#include "core/live/epg_guide_rows.h"

#include "core/epg/epg_repository.h"

#include <QPointer>
#include <vector>

namespace vyl {

EpgFetch repositoryFetch()
{
    return [](int channelId) { return EpgRepository::instance().get(channelId); };
}

namespace {

const QList<epg_guide::Block> &noBlocks()
{
    // Static because blocks() hands out a reference that must outlive the call.
    static const QList<epg_guide::Block> none;
    return none;
}

// The parameters are taken by value so that they live in the coroutine while it waits. The
// QPointer turns null when the rows object is destroyed, and a late answer is then dropped.
QCoro::Task<void> loadRow(QPointer<EpgGuideRows> rows, EpgFetch fetch, int row, int channelId,
                          std::function<void(EpgGuideRows *, const EpgEntryList &)> apply)
{
    EpgEntryList entries = co_await fetch(channelId);
    if (rows)
        apply(rows.data(), entries);
}

} // namespace

EpgGuideRows::EpgGuideRows(LiveChannelList channels, epg_guide::Window window, EpgFetch fetch, QObject *parent)
    : QObject(parent), m_channels(std::move(channels)), m_window(std::move(window)),
      m_fetch(fetch ? std::move(fetch) : repositoryFetch()), m_rows(m_channels.size())
{}

EpgGuideRows::State EpgGuideRows::state(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].state : State::Idle;
}

const QList<epg_guide::Block> &EpgGuideRows::blocks(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows[row].blocks : noBlocks();
}

void EpgGuideRows::ensureLoaded(int first, int last)
{
    first = std::max(first, 0);
    // Clamping lets callers pass a range beyond the list: -2 to 5 with 4 rows loads 0 to 3.
    last = std::min(last, count() - 1);
    for (int row = first; row <= last; ++row) {
        if (m_rows[row].state != State::Idle)
            continue;
        // Set before the call, because a fetch that completes at once runs apply inside loadRow,
        // and its Ready must not be overwritten.
        m_rows[row].state = State::Loading;
        ++m_requested;
        loadRow(QPointer<EpgGuideRows>(this), m_fetch, row, m_channels[row]->id,
                [row](EpgGuideRows *self, const EpgEntryList &entries) { self->apply(row, entries); });
    }
}

void EpgGuideRows::apply(int row, const EpgEntryList &entries)
{
    if (row >= m_rows.size())
        return;
    m_rows[row].blocks = epg_guide::layoutRow(entries, m_window);
    // A row without entries becomes Ready too, so it is not asked for again. State and blocks are
    // in place before the signal, for slots that read them.
    m_rows[row].state = State::Ready;
    Q_EMIT rowReady(row);
}

QCoro::Task<std::optional<QList<epg_guide::Hit>>> EpgTitleSearch::run(LiveChannelList channels, QString query,
                                                                      QDateTime now, EpgFetch fetch,
                                                                      std::shared_ptr<Control> control)
{
    if (!fetch)
        fetch = repositoryFetch();
    const int total = int(channels.size());
    QList<epg_guide::Hit> hits;
    int shown = 0;
    // Cancelling takes effect between batches; one already started is awaited to its end. With 20
    // channels the progress reads 8, 16, 20.
    for (int offset = 0; offset < total && !control->cancelled; offset += epg_guide::SearchBatch) {
        const int end = std::min(offset + epg_guide::SearchBatch, total);
        std::vector<QCoro::Task<EpgEntryList>> asked;
        asked.reserve(end - offset);
        for (int i = offset; i < end; ++i)
            asked.push_back(fetch(channels[i]->id)); // all eight run side by side
        for (int i = offset; i < end; ++i) {
            // Awaiting in channel order keeps the hits in that order, whichever fetch answers
            // first.
            const EpgEntryList entries = co_await std::move(asked[i - offset]);
            hits.append(epg_guide::hitsIn(channels[i], i, entries, query, now));
        }
        const int done = std::min(offset + epg_guide::SearchBatch, total);
        if (done != shown) {
            shown = done;
            if (control->onProgress)
                control->onProgress(done, total);
        }
    }
    // A cancelled search gives nullopt, which sets it apart from a finished one without hits.
    if (control->cancelled)
        co_return std::nullopt;
    epg_guide::sortHits(hits);
    co_return hits;
}

} // namespace vyl
