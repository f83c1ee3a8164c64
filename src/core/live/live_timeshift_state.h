#pragma once

#include "core/live/live_timeshift_rules.h"
#include "core/models/live_channel.h"

#include <QObject>
#include <functional>
#include <optional>

namespace vyl {

// Pause, the catch-up archive and the way back to live of the live player,
// without widgets: the player screen hands in what it owns (the player, the
// watchdog, the buffer tuner, its overlay and notices) as actions.
class LiveTimeshift : public QObject {
    Q_OBJECT
public:
    struct Actions {
        // The channel that plays, and its variant with an archive (or null).
        std::function<LiveChannelPtr()> channel;
        std::function<LiveChannelPtr()> archive;
        std::function<void()> play;
        std::function<void()> pause;
        std::function<void(const QString &url)> open;
        // The catch-up address (XtreamClient::timeshiftUrl).
        std::function<QString(int minutes, const QDateTime &start, int streamId)> timeshiftUrl;
        std::function<void()> showOverlay;
        std::function<void()> clearError;
        std::function<void()> armWatchdog;
        std::function<void()> tunerStarted;
        std::function<void(const QString &text)> notice; // shown for 2 s
    };

    explicit LiveTimeshift(Actions actions, QObject *parent = nullptr);

    // The player tuned (a new channel): timeshift and pause end.
    void reset();

    const std::optional<QDateTime> &timeshiftFrom() const { return m_timeshiftFrom; }
    bool inTimeshift() const { return m_timeshiftFrom.has_value(); }
    bool paused() const { return m_paused; }
    const std::optional<QDateTime> &pausedAt() const { return m_pausedAt; }

    // The pause button: pauses; continuing plays on, or opens the archive
    // from the paused moment when the channel has one.
    void togglePause();
    void openTimeshift(const QDateTime &start, int minutes, int channelId);
    // The restart button: the running programme from its start.
    void restartProgramme(const EpgEntryList &programmes);
    // Back to live (also after a failover or a return from the background).
    void goLive();

Q_SIGNALS:
    void changed();

private:
    LiveChannelPtr archive() const { return m_actions.archive ? m_actions.archive() : nullptr; }

    Actions m_actions;
    std::optional<QDateTime> m_timeshiftFrom;
    std::optional<QDateTime> m_pausedAt;
    bool m_paused = false;
};

} // namespace vyl
