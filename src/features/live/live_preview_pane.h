#pragma once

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

// The right-hand pane of the live list on wide windows: plays the chosen
// channel small (the bundle's lowest variant, 4 s read-ahead, one player
// reused across channels), and shows its current programme with progress,
// the remaining minutes and what follows. Starts wait 750 ms, so moving
// quickly through channels opens no stream; a generation counter makes a
// start that a stop overtook release what it created. A stream the engine
// fails to load after it was opened (no answer in time, refused) counts
// as a failed start: the pane says so instead of showing a black picture. The player counts as
// a running playback for background work from its init to its disposal
// (the player registry reports it).
class LivePreviewPane : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 StartDelayMs = 750;
    static constexpr qint64 RefreshMs = 60'000;
    static constexpr int ReadAheadSecs = 4;

    using PlayerFactory = std::function<std::shared_ptr<PlayerController>()>;
    // Test hook: how the pane makes its player (unset: a plain libmpv player).
    static void setPlayerFactory(PlayerFactory factory);

    explicit LivePreviewPane(QWidget *parent = nullptr);
    ~LivePreviewPane() override;

    // The owner's values; a change of the channel id, the lowest id or
    // active synchronises the playback.
    void setParams(LiveChannelPtr channel, LiveChannelPtr lowest, bool active);
    void setOnOpen(std::function<void()> onOpen) { m_onOpen = std::move(onOpen); }

    // View state, for the page and tests.
    LiveChannelPtr channel() const { return m_channel; }
    LiveChannelPtr lowest() const { return m_lowest; }
    bool active() const { return m_active; }
    std::optional<int> playingId() const { return m_playingId; }
    bool busy() const { return m_busy; }
    bool startPending() const { return m_delay.isActive(); }
    QString error() const { return m_error; }
    int generation() const { return m_generation; }
    PlayerController *player() const { return m_player.get(); }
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
    friend struct PreviewStart;
    void sync();
    void scheduleStart();
    void stop();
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
    void startEnded(int channelId);
    void installPlayer(std::shared_ptr<PlayerController> player);
    void loadFailed(const PlayerController *from, const QString &text);

    LiveChannelPtr m_channel;
    LiveChannelPtr m_lowest;
    bool m_active = false;
    std::function<void()> m_onOpen;

    std::shared_ptr<PlayerController> m_player;
    ClockTimer m_delay;
    ClockTimer m_refresh;
    std::optional<int> m_playingId;
    bool m_busy = false;
    QString m_error;
    int m_generation = 0;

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
