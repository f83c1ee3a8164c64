#pragma once

#include "core/live/epg_guide_rows.h"
#include "core/recording/recording_service.h"
#include "features/shared/section_page.h"

#include <QPointer>
#include <optional>
#include <qcoro/qcorotask.h>

class QToolButton;

namespace vyl {

class AppDialog;
class EpgGuideGrid;
class EpgGuideNames;

// The full-page programme guide: one row per channel over a fixed window of
// 27 hours, a programme sheet to watch the channel or record the programme,
// and a title search through the programmes of all listed channels. The
// rows, their layout and the search live in core (EpgGuideRows,
// epg_guide::*, EpgTitleSearch); this page shows them.
class EpgGuideScreen : public SectionPage {
    Q_OBJECT
public:
    // The focus channel (when a channel has that id) is listed first.
    EpgGuideScreen(LiveChannelList channels, std::optional<int> focusChannelId, QWidget *parent = nullptr);
    // The same with another source of programmes (tests, benchmarks).
    EpgGuideScreen(LiveChannelList channels, std::optional<int> focusChannelId, EpgFetch fetch,
                   QWidget *parent = nullptr);
    ~EpgGuideScreen() override;

    // The channels as the guide lists them (rotated to the focus channel).
    const LiveChannelList &channels() const { return m_channels; }
    const epg_guide::Window &window() const { return m_rows->window(); }
    EpgGuideGrid *grid() const { return m_grid; }
    EpgGuideNames *names() const { return m_names; }
    QToolButton *searchButton() const { return m_search; }
    // For a guide opened from a player: "Watch channel" closes the guide
    // with the chosen channel's id (that player switches to it) instead of
    // opening another player over it.
    void setWatchReturnsChannel(bool on) { m_watchReturnsChannel = on; }

    // The programme sheet of one programme of a row.
    QCoro::Task<void> _openProgramme(int row, EpgEntryPtr entry);
    // The title search: the question, the progress, the hits.
    QCoro::Task<void> _searchProgrammes();

private:
    void build();
    // The search dialog: the text typed, none when cancelled.
    QCoro::Task<std::optional<QString>> askSearchText();
    QCoro::Task<void> recordFromSheet(QPointer<AppDialog> sheet, LiveChannelPtr channel, EpgEntryPtr entry);
    void sayRecordingEnd(const RecordingTaskPtr &task);
    QCoro::Task<void> showHits(QList<epg_guide::Hit> hits);

    LiveChannelList m_channels;
    EpgFetch m_fetch;
    EpgGuideRows *m_rows = nullptr;
    EpgGuideGrid *m_grid = nullptr;
    EpgGuideNames *m_names = nullptr;
    QToolButton *m_search = nullptr;
    bool m_watchReturnsChannel = false;

public:
    // How long a notice of a recording that did not end cleanly stays.
    static constexpr int RecordingEndNoticeMs = 12000;
};

} // namespace vyl
