#pragma once

#include "core/live/live_stream_retry.h"
#include "core/models/epg_entry.h"
#include "core/models/live_channel.h"
#include "core/playback/address_resolver.h"
#include "core/player/player_meter_readings.h"
#include "core/utils/app_lifecycle.h"
#include "core/utils/clock.h"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

class BufferTuner;

// What the live session needs of a player: the engine calls of the live
// screen, so the session runs against a stand-in in tests.
class LivePlayerEngine {
public:
    virtual ~LivePlayerEngine();
    virtual QCoro::Task<void> init() = 0;
    virtual QCoro::Task<void> open(QString url) = 0;
    virtual QCoro::Task<void> setVolume(double volume) = 0;
    virtual QCoro::Task<void> setBufferSecs(int seconds) = 0;
    virtual QCoro::Task<void> setDeinterlace(bool on) = 0;
    virtual QCoro::Task<std::optional<bool>> isInterlaced() = 0;
    virtual QCoro::Task<std::optional<PlayerVideoInfo>> videoInfo() = 0;
    virtual bool videoBottleneck() const = 0;
    // The read-ahead in seconds the engine works with.
    virtual int bufferSecs() = 0;
};

// The state and the automatics of the live player screen without its
// widgets: tuning and zapping through a channel list, the programme guide
// lines, and keeping a channel playing (watchdog, failover to another
// quality variant, reconnect, retrying a channel that does not answer,
// stall handling, down- and up-switching, remembering the calm variant,
// measuring, deinterlacing). All times come
// from the application clock. The screen feeds the player's four reports
// into on...() and rebuilds on changed().
class LivePlayerSession : public QObject, public AppLifecycleObserver {
    Q_OBJECT
public:
    using EpgLoader = std::function<QCoro::Task<EpgEntryList>(int streamId, int limit)>;

    static constexpr qint64 ZapDebounceMs = 180;
    static constexpr qint64 WatchdogMs = LiveStreamRetry::PictureWaitMs;
    static constexpr qint64 FailoverGapMs = 3000;
    static constexpr qint64 ReconnectGapMs = LiveStreamRetry::GapMs;
    static constexpr qint64 TuneQuietMs = 12000;
    static constexpr qint64 StallWindowMs = 45000;
    static constexpr qint64 StallSeriesMs = 60000;
    static constexpr qint64 UpgradeStallMs = 90000;
    static constexpr qint64 UpgradeBlockMs = 600000;
    static constexpr qint64 UpgradeTickMs = 30000;
    static constexpr qint64 UpgradeCalmMs = 240000;
    static constexpr qint64 CalmMs = 180000;
    static constexpr qint64 MeasureMs = 8000;
    static constexpr qint64 DeinterlaceStepMs = 400;
    static constexpr int DeinterlaceTries = 6;
    static constexpr int SingleVariantBufferSecs = 8;

    // engine must outlive the session. Registers as lifecycle observer and
    // sets the upgrade clock; _start() begins playing.
    LivePlayerSession(LiveChannelList channels, int index, LiveChannelList allChannels, LivePlayerEngine *engine,
                      EpgLoader epgLoader, QObject *parent = nullptr);
    ~LivePlayerSession() override;

    // The list and the channel.
    const LiveChannelList &channels() const { return m_channels; }
    int index() const { return m_index; }
    LiveChannelPtr _channel() const;
    LiveChannelList _variants() const;
    LiveChannelPtr _archiveVariant() const;
    bool _hasArchive() const { return _archiveVariant() != nullptr; }
    LiveChannelPtr variantOverride() const { return m_override; }

    // View state.
    bool buffering() const { return m_buffering; }
    bool playing() const { return m_playing; }
    // The error line, in the current language.
    std::optional<QString> errorText() const;
    // Why the picture does not come (none while it plays or is awaited).
    LiveFailure failure() const { return m_failure; }
    const EpgEntryList &programmes() const { return m_programmes; }
    bool autoSwitched() const { return m_autoSwitched; }
    bool pictureSeen() const { return m_pictureSeen; }
    bool leaving() const { return m_leaving; }
    bool inBackground() const { return m_inBackground; }
    std::optional<qint64> timeshiftFrom() const { return m_timeshiftFrom; }
    bool paused() const { return m_paused; }
    BufferTuner &tuner();

    // Marks the screen as closing: timers and late answers do nothing.
    void setLeaving();

    // Timeshift playback reports here what plays: the shifted start (none
    // while live) and the pause, so the automatics leave a shifted stream
    // alone. A tuning clears both.
    void setTimeshiftFrom(std::optional<qint64> fromMs);
    void setPaused(bool paused);
    // Clears the error line (a new stream is about to open).
    void clearError();
    // Replaces the way _goLive returns to the live picture (timeshift
    // playback ends its shifted stream there).
    void setGoLiveHandler(std::function<void()> handler) { m_goLiveHandler = std::move(handler); }
    // Opens a stream of the current channel in the player (failures reach
    // the error line); the live address, or a shifted one.
    void openStream(const QString &url) { openUrl(url, false); }

    // Init the player, choose the remembered variant and tune.
    QCoro::Task<void> _start();
    // Opens the current channel (start and every zap).
    void _tune();
    // One step through the list; the tuning follows after 180 ms of quiet.
    void _zap(int step);
    void _loadEpg();
    // Sets auto-switched and plays the chosen variant (the quality menu).
    void chooseVariant(const LiveChannelPtr &variant);

    // The player's reports.
    void onBuffering(bool buffering);
    void onPlaying(bool playing);
    void onError(const QString &text);
    void onCompleted(bool completed);
    // The picture moved on (the player's position advanced with a new
    // frame): a stream that should play and whose picture stops coming for
    // the time a picture is given is said and tried again, or falls back to
    // another variant, as one whose picture never came.
    void onPicture();

    // The automatics.
    void _armWatchdog();
    void _startWatchdog();
    void _failover();
    // The variant becomes the one played (its stall count and picture settings begin anew); not opened yet.
    void _takeVariant(const LiveChannelPtr &variant);
    void _openVariant(const LiveChannelPtr &variant);
    void _switchVariant(const LiveChannelPtr &variant, const QString &grund = QStringLiteral("?"));
    QCoro::Task<void> _reconnect();
    void _onBufferEvent();
    void _tryOtherVariant();
    void _adaptiveUhrStellen();
    void _maybeUpgrade();
    void _armCalmTimer();
    void _scheduleMeasure();
    QCoro::Task<void> _measureNow();
    QCoro::Task<void> _applyDeinterlace();
    // Back to the live picture: reopens the channel. Timeshift playback
    // extends this (it ends the shifted stream here).
    void _goLive();

    void didChangeAppLifecycleState(AppLifecycleState state) override;

Q_SIGNALS:
    // Something shown changed (channel, spinner, error line, guide lines,
    // measurements).
    void changed();
    // A tuning began: the screen shows its overlay.
    void tuning();
    // The viewer stepped to another channel; its tuning follows.
    void zapped();
    // A short message for the viewer (shown for 2 s).
    void notice(const QString &text);

private:
    QCoro::Task<void> openUrl(QString url, bool noteTiming);
    // The error line says that the channel (or none of its variants)
    // answers; while that holds on the live picture of the open screen, the
    // channel is opened again (retryAttempt), until a picture comes.
    void showNotAnswering();
    void attemptFailed();
    // Whether the picture of the live stream is to keep coming now (it is
    // neither paused nor shifted, and the screen is shown).
    bool pictureExpected() const;
    void watchPicture();
    void pictureStopped();
    void setFailure(LiveFailure failure);
    bool retryWanted() const;
    void retryAttempt();
    int rankOf(const LiveChannelPtr &channel) const;
    void armUpgradeTick();
    qint64 now() const { return Clock::instance().nowMs(); }

    LiveChannelList m_channels;
    LiveChannelList m_allChannels;
    LivePlayerEngine *m_engine;
    AddressResolver m_addresses;
    EpgLoader m_epgLoader;
    std::unique_ptr<BufferTuner> m_tuner;

    int m_index = 0;
    bool m_inBackground = false;
    bool m_buffering = false;
    bool m_playing = false;
    LiveFailure m_failure = LiveFailure::none;
    QString m_startError; // the player's own words when it could not start
    EpgEntryList m_programmes;
    int m_guideGeneration = 0;
    LiveChannelPtr m_override;
    QList<qint64> m_stallTimes;
    qint64 m_tunedAt = 0;
    bool m_autoSwitched = false;
    qint64 m_variantOpenedAt = 0;
    std::optional<qint64> m_upgradedAt;
    std::optional<qint64> m_lastStallAt;
    std::optional<qint64> m_noUpgradeUntil;
    ClockTimer m_upgradeClock;
    QSet<int> m_failoverTried;
    ClockTimer m_watchdog;
    bool m_pictureSeen = false;
    qint64 m_lastFailoverAt = 0;
    std::optional<qint64> m_timeshiftFrom;
    bool m_paused = false;
    ClockTimer m_measureTimer;
    std::optional<qint64> m_zapStartedAt;
    qint64 m_lastReconnectAt = 0;
    LiveStreamRetry m_retry{[this] { return retryWanted(); }, [this] { retryAttempt(); }};
    // The variant the tuning or the viewer chose; a bundle that answers in
    // no quality is retried from it.
    int m_chosenId = 0;
    std::optional<int> m_bundleRetryLast;
    bool m_bufferRaisedOnce = false;
    ClockTimer m_zapTimer;
    std::optional<qint64> m_stallSeriesStart;
    ClockTimer m_calmTimer;
    QSet<int> m_downSwitchTried;
    bool m_leaving = false;
    bool m_deinterlaceDone = false;
    std::function<void()> m_goLiveHandler;
    LivePictureWatch m_pictureWatch{[this] { pictureStopped(); }};
    // The picture stopped coming and the channel was said not to answer:
    // the words stay until its picture keeps coming again.
    bool m_stallSaid = false;
};

} // namespace vyl
