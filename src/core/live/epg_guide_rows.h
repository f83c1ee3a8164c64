#pragma once

#include "core/live/epg_guide_layout.h"

#include <QList>
#include <QObject>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace vyl {

// Where the guide gets a channel's programmes (the programme repository by
// default; tests hand in their own).
using EpgFetch = std::function<QCoro::Task<EpgEntryList>(int channelId)>;
EpgFetch repositoryFetch();

// The rows of the programme guide, without widgets: one per channel of the
// (rotated) list. A row asks for its programmes only when the grid shows it
// (ensureLoaded with the visible rows), once for the page's lifetime; the
// repository keeps the lists and shares loads in progress. UI thread only.
class EpgGuideRows : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Loading, Ready };

    EpgGuideRows(LiveChannelList channels, epg_guide::Window window, EpgFetch fetch = {}, QObject *parent = nullptr);

    const LiveChannelList &channels() const { return m_channels; }
    const epg_guide::Window &window() const { return m_window; }
    int count() const { return int(m_channels.size()); }
    State state(int row) const;
    // The laid-out blocks of a ready row (empty otherwise).
    const QList<epg_guide::Block> &blocks(int row) const;
    // Starts the loads of the rows first..last (clamped) that never asked.
    void ensureLoaded(int first, int last);
    // How many rows have asked for their programmes so far.
    int requested() const { return m_requested; }

Q_SIGNALS:
    void rowReady(int row);

private:
    struct Row {
        State state = State::Idle;
        QList<epg_guide::Block> blocks;
    };
    void apply(int row, const EpgEntryList &entries);

    LiveChannelList m_channels;
    epg_guide::Window m_window;
    EpgFetch m_fetch;
    QList<Row> m_rows;
    int m_requested = 0;
};

// The title search through the programmes of every listed channel: batches
// of eight channels asked side by side; the next batch starts when the whole
// batch answered. cancel() is read between batches, so a running batch
// always completes.
class EpgTitleSearch {
public:
    struct Control {
        bool cancelled = false;
        // Called after each batch with the channels done and the total.
        std::function<void(int done, int total)> onProgress;
    };

    // The hits sorted by start time; none when cancelled. Hits are not
    // limited to the guide's window.
    static QCoro::Task<std::optional<QList<epg_guide::Hit>>> run(LiveChannelList channels, QString query, QDateTime now,
                                                                 EpgFetch fetch, std::shared_ptr<Control> control);
};

} // namespace vyl
