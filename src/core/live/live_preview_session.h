#pragma once

#include "core/live/live_stream_retry.h"
#include "core/models/live_channel.h"
#include "core/playback/address_resolver.h"
#include "core/utils/clock.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// One player of the live preview, so the session runs against a stand-in in
// tests.
class LivePreviewEngine {
public:
    virtual ~LivePreviewEngine();
    virtual QCoro::Task<void> init() = 0;
    virtual QCoro::Task<void> setBufferSecs(int seconds) = 0;
    virtual QCoro::Task<void> open(QString url) = 0;
    virtual QCoro::Task<void> stop() = 0;
    virtual QCoro::Task<void> dispose() = 0;
};

// The playback of the live preview pane without its widgets: the chosen
// channel plays small (the bundle's lowest variant, 4 s read-ahead, one
// engine reused across channels, made on the first start and released when
// the preview stops). Starts wait 750 ms, so moving quickly through channels
// opens no stream; one start runs at a time, and a generation counter makes
// a start that a stop overtook release what it made instead of keeping it.
// A portal's pseudo-address is resolved before the engine opens it. A
// channel that does not answer (its open refused, its stream failing or
// ending without coming back) is opened again by the live retry rule, as the
// full-screen player does, until its picture comes or the pane moves on; so
// is one that opens and brings no picture in the time a picture is given, and
// one whose picture stops coming for that time after it came. The
// pane rebuilds on changed() and shows the engine's picture from
// engineInstalled() until engineReleased().
class LivePreviewSession : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 StartDelayMs = 750;
    static constexpr int ReadAheadSecs = 4;

    using EngineFactory = std::function<std::shared_ptr<LivePreviewEngine>()>;

    explicit LivePreviewSession(EngineFactory factory, QObject *parent = nullptr);
    // Releases the engine without waiting for it.
    ~LivePreviewSession() override;

    // The pane's values. A change of the channel id, the lowest id or active
    // synchronises the playback; true when something changed.
    bool setParams(LiveChannelPtr channel, LiveChannelPtr lowest, bool active);

    LiveChannelPtr channel() const { return m_channel; }
    LiveChannelPtr lowest() const { return m_lowest; }
    bool active() const { return m_active; }
    std::optional<int> playingId() const { return m_playingId; }
    bool busy() const { return m_busy; }
    bool startPending() const { return m_delay.isActive(); }
    // Why the shown channel has no picture (none while it plays or starts);
    // error() is the failure's own text, for the log.
    LiveFailure failure() const { return m_failure; }
    QString error() const { return m_error; }
    int generation() const { return m_generation; }
    const std::shared_ptr<LivePreviewEngine> &engine() const { return m_engine; }
    // The shown channel plays.
    bool showsChannel() const
    {
        return m_channel && m_playingId && *m_playingId == m_channel->id && m_failure == LiveFailure::none;
    }

    // The engine's word that the stream it opened last did not load after
    // all (it tells fatal errors only while no picture plays): the channel
    // does not answer. The engine stays for the next attempt.
    void onLoadFailed(const LivePreviewEngine *from, const QString &text);
    // The engine's picture runs (or stopped running).
    void onPlaying(const LivePreviewEngine *from, bool playing);
    // The engine's stream came to its end (the last picture stays).
    void onEnded(const LivePreviewEngine *from);
    // The engine's picture moved on (its position advanced with a new
    // frame). A picture that stops coming for the time a picture is given
    // after it came is said and tried again, as one that never came.
    void onPicture(const LivePreviewEngine *from);

Q_SIGNALS:
    void changed();
    // An engine became the session's: its picture can be shown.
    void engineInstalled();
    // The session let go of its engine (it is stopped and disposed of next).
    void engineReleased();

private:
    static QCoro::Task<void> runStart(QPointer<LivePreviewSession> self, LiveChannelPtr channel,
                                      LiveChannelPtr lowest);
    static QCoro::Task<std::shared_ptr<LivePreviewEngine>> freshEngine(QPointer<LivePreviewSession> self,
                                                                        int generation);
    void sync();
    void scheduleStart();
    void stop();
    void startEnded(int channelId);
    void startFailed(LiveFailure failure, const QString &text);
    void setFailure(LiveFailure failure);
    // The attempts at the channel end, and its failure is no longer said.
    void forgetFailure();
    bool retryWanted() const;
    void retryAttempt();
    void pictureStopped();
    // The variant whose stream plays: the lowest when given, else (and after
    // a bundle's stall took the other one) the channel itself.
    LiveChannelPtr playedVariant() const;

    EngineFactory m_factory;
    LiveChannelPtr m_channel;
    LiveChannelPtr m_lowest;
    bool m_active = false;
    std::shared_ptr<LivePreviewEngine> m_engine;
    ClockTimer m_delay;
    std::optional<int> m_playingId;
    bool m_busy = false;
    LiveFailure m_failure = LiveFailure::none;
    QString m_error;
    int m_generation = 0;
    int m_reopensSinceEnd = 0;
    // The shown channel's stream opened and its picture has not come yet.
    bool m_pictureAwaited = false;
    // A bundle's stall moved the preview to its other variant.
    bool m_otherVariant = false;
    // The picture stopped coming and the channel was said not to answer:
    // the words stay until its picture keeps coming again.
    bool m_stallSaid = false;
    AddressResolver m_addresses;
    LiveStreamRetry m_retry{[this] { return retryWanted(); }, [this] { retryAttempt(); }};
    LivePictureWatch m_pictureWatch{[this] { pictureStopped(); }};
};

} // namespace vyl
