#pragma once

#include "core/live/live_preview_session.h"
#include "core/models/epg_entry.h"
#include "core/models/live_channel.h"
#include "core/utils/clock.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace vyl {

class PlayerController;
class PlayerFactory;

// The right-hand pane of the live list on wide windows: plays the chosen
// channel small through its preview session (LivePreviewSession: the
// bundle's lowest variant, 4 s read-ahead, one player reused across
// channels, starts after 750 ms), and shows its current programme with
// progress, the remaining minutes and what follows. A channel that does not
// answer (refused, failing after it was opened, or ending) is said in words
// over the picture and tried again until its picture comes. The
// player counts as a running playback for background work from its init to
// its disposal (the player registry reports it).
class LivePreviewPane : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 StartDelayMs = LivePreviewSession::StartDelayMs;
    static constexpr qint64 RefreshMs = 60'000;
    static constexpr int ReadAheadSecs = LivePreviewSession::ReadAheadSecs;

    // The pane's players come from players.
    explicit LivePreviewPane(std::shared_ptr<PlayerFactory> players, QWidget *parent = nullptr);
    ~LivePreviewPane() override;

    // The owner's values; a change of the channel id, the lowest id or
    // active synchronises the playback.
    void setParams(LiveChannelPtr channel, LiveChannelPtr lowest, bool active);
    void setOnOpen(std::function<void()> onOpen) { m_onOpen = std::move(onOpen); }
    // What is on now changed (the clock of the list's "Now" lines): the
    // programme shown moves on at once, not at the next minute's refresh.
    void programmeTurned();

    // View state, for the page and tests.
    LiveChannelPtr channel() const { return m_session->channel(); }
    LiveChannelPtr lowest() const { return m_session->lowest(); }
    bool active() const { return m_session->active(); }
    std::optional<int> playingId() const { return m_session->playingId(); }
    bool busy() const { return m_session->busy(); }
    bool startPending() const { return m_session->startPending(); }
    QString error() const { return m_session->error(); }
    LiveFailure failure() const { return m_session->failure(); }
    // The words over the picture (empty while none show).
    QString pictureMessage() const;
    int generation() const { return m_session->generation(); }
    PlayerController *player() const;
    bool fullscreenPillShown() const;
    QWidget *pictureArea() const { return m_picture; }
    QWidget *videoSurface() const { return m_video; }
    // The texts of the information area, top to bottom.
    QStringList infoTexts() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::shared_ptr<LivePreviewEngine> makeEngine();
    void showEngine();
    void hideEngine();
    void rebuild();
    void rebuildPicture();
    QWidget *buildPicture();
    QWidget *buildInfoArea();
    void rebuildInfo();
    void showInfo();
    void askProgramme();
    void addCurrentProgramme(QVBoxLayout *col, const QDateTime &now);
    void addUpcoming(QVBoxLayout *col, const QDateTime &now);
    void layoutPicture();
    void armRefresh();

    std::function<void()> m_onOpen;
    std::shared_ptr<PlayerFactory> m_players;
    std::unique_ptr<LivePreviewSession> m_session;
    ClockTimer m_refresh;

    // The programme of the shown channel, once the guide answered.
    std::optional<EpgEntryList> m_entries;
    std::pair<int, int> m_entriesKey{0, 0};
    int m_infoRequest = 0;

    QLabel *m_hint = nullptr;
    QWidget *m_body = nullptr;
    QWidget *m_picture = nullptr;
    QPointer<QWidget> m_video;
    QLabel *m_logo = nullptr;
    QLabel *m_message = nullptr;
    QProgressBar *m_spinner = nullptr;
    QLabel *m_livePill = nullptr;
    QLabel *m_okPill = nullptr;
    QWidget *m_info = nullptr;
    QVBoxLayout *m_infoColumn = nullptr;
    QPointer<QWidget> m_infoContent;
};

} // namespace vyl
