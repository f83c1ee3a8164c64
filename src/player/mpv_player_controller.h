#pragma once

#include "core/player/player_meter_readings.h"
#include "core/player/player_meter.h"
#include "core/utils/clock.h"
#include "player/player_controller.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <memory>
#include <optional>

struct mpv_handle;
struct mpv_event;
struct mpv_node;
struct mpv_event_property;
struct mpv_event_log_message;

namespace vyl {

class MpvVideoSurface;
struct MpvWakeup;

// The construction flags of a player, e.g. MpvPlayerController({.live = true}).
struct MpvPlayerFlags {
    bool live = false;            // short probing, live buffer bucket, stopped by the registry
    bool reliableDecode = false;  // learned pixel-rate bucket "copy" (else "direct")
    bool titelBeobachten = false; // publish the stream title (radio)
    bool holdsGate = true;        // background work waits while it is open (not for the radio)
    // With a picture, a loaded stream stays paused until its first frame is
    // on screen, then runs: its clock and sound start with that frame (films).
    bool startsWithShownFrame = false;
};

// The player over one libmpv engine. Engine events arrive on mpv's threads
// through the wake-up callback, which only queues a drain on the UI thread;
// everything else runs on the UI thread.
class MpvPlayerController final : public PlayerController {
    Q_OBJECT
public:
    using Flags = MpvPlayerFlags;

    explicit MpvPlayerController(Flags flags = {}, QObject *parent = nullptr);
    ~MpvPlayerController() override;

    QCoro::Task<void> init() override;
    // Makes the engine now, idle and with every option of init, without
    // counting as a running player yet: a screen about to open builds its
    // picture on it ahead. The later init only registers the player.
    // Throws when the engine cannot start.
    void prepare() override;
    QCoro::Task<void> open(QString url, std::optional<Headers> headers = std::nullopt,
                           std::optional<std::chrono::microseconds> startAt = std::nullopt) override;
    QCoro::Task<void> play() override;
    QCoro::Task<void> pause() override;
    QCoro::Task<void> playOrPause() override;
    QCoro::Task<void> stop() override;
    QCoro::Task<void> seek(std::chrono::microseconds position) override;
    QCoro::Task<void> setVolume(double volume) override;
    QCoro::Task<void> setAudioTrack(QString id) override;
    QCoro::Task<void> setSubtitleTrack(std::optional<QString> id) override;
    QCoro::Task<void> setBufferSecs(int seconds) override;
    QCoro::Task<void> setDeinterlace(bool on) override;
    QCoro::Task<std::optional<bool>> isInterlaced() override;
    QCoro::Task<std::optional<VideoInfo>> videoInfo() override;
    QWidget *buildVideo(bool showControls = true) override;
    QCoro::Task<void> dispose() override;
    bool isLive() const override { return m_flags.live; }
    PlayerTracks tracks() const override { return m_tracks; }

    const Flags &flags() const { return m_flags; }
    bool reliableDecode() const { return m_flags.reliableDecode; }
    bool hasEngine() const { return m_mpv != nullptr; }
    bool isPlaying() const { return m_playingEmitted.value_or(false); }
    bool isBuffering() const { return m_bufferingEmitted.value_or(false); }
    // Waiting for data is waiting for the next picture.
    bool awaitsPicture() const override { return isBuffering(); }
    // Frames are dropped while more than 2 s are buffered: the picture path,
    // not the network, is the limit.
    bool videoBottleneck() const override { return m_meter.videoBottleneck(); }
    // The last measurement with a drop rate.
    std::optional<PlayerMessung> messung() const { return m_meter.messung(); }
    // Read-ahead seconds applied by init (the settings' value, read once).
    int bufferSecs() override;
    // Forward demuxer memory limit for a read-ahead: secs MiB within
    // 16..192 MiB (the past it keeps: CacheBounds).
    static qint64 bufferBytesFor(int secs);
    // The software decoder's threads: one more than the processor's cores,
    // but at most MaxDecoderThreads. Each thread decodes a frame of its own
    // and keeps pictures of its own; the engine's own choice (about one per
    // core, up to 16) held that many 1080p or 4K pictures on a machine with
    // many cores, while four threads decode a 1080p channel many times
    // faster than it plays.
    static int decoderThreads();
    static constexpr int MaxDecoderThreads = 4;

    // The pixel load (w × h × fps) of the last measurement of any player.
    static double lastLoad() { return PlayerMeter::lastLoad(); }
    static void setLastLoad(double load) { PlayerMeter::setLastLoad(load); }
    // The scale step of the picture for the current load ("Stufe").
    double currentStep() const { return m_meter.currentStep(); }
    // Hands the scale step to the video surface (live TV on the safe path).
    void applyPictureScale();

    // Starts one measurement now (normally the measuring cycle does).
    void measureNow();
    bool measuring() const { return m_measureCycle.isActive(); }
    int measurePasses() const { return m_measureCycle.passes(); }

    // For tests and benchmarks: engine options set after the standard ones
    // (e.g. "ao" = "null", "hwdec" = "no", "vid" = "auto" for a picture
    // without surface). Empty by default.
    static void setEngineOverrides(QMap<QString, QString> options);

    // The engine handle for the video surface (null before init).
    mpv_handle *engine() const { return m_mpv; }
    // Called by the surface once its render context exists / before it goes.
    void surfaceAttached();
    // Loads the current target again (the same headers) from its start
    // position; the screens see a new start.
    void reloadCurrent();
    // Issues the loadfile of m_openedTarget; the engine's answer code.
    int loadOpened();
    void surfaceDetached();
    // Called by the surface when it cannot make a picture output after all.
    void surfaceUnavailable();
    // A stream opened while its picture output is on its way: its load waits
    // for the output (it counts as buffering meanwhile).
    bool waitsForLoad() const { return m_loadOnPicture; }
    // Whether the engine has the first frame of the current stream (or of
    // its last seek) ready; whether that frame is on screen yet is the
    // surface's business.
    bool firstFrameReady() const { return m_restarted; }
    // A loaded stream that waits, paused, until its first frame is on
    // screen (startsWithShownFrame).
    bool waitsForShownFrame() const { return m_heldForFrame; }
    // Called by the surface once a frame drawn after watchForShownFrame is
    // on screen: a stream that waited for it runs now.
    void frameShown();

private:
    void requireEngine() const;
    void drainEvents();
    void handleEvent(mpv_event *event);
    void handlePropertyChange(quint64 id, mpv_event_property *change);
    void handleLogMessage(mpv_event_log_message *message);
    void updateStates();
    void emitPosition(qint64 ms, bool force);
    // Publishes the engine's track list (from its change event), or reads
    // it first (before a selection).
    void publishTracks(const mpv_node &list);
    void refreshTracks();
    void queueError(const QString &text, bool fromDecoder = false);
    void pumpErrors();
    void readTitle();
    std::optional<QString> prop(const char *name) const;
    int setProp(const char *name, const QString &value);
    // Sets a property without waiting for the engine's core.
    void setPropQueued(const char *name, const QString &value);
    // The loadfile command of m_openedTarget, with the state of a new start.
    QStringList beginLoad();
    void reloadQueued();
    void loadQueued();
    // Whether open() leaves the load to the picture output's arrival.
    bool waitsForPicture() const;
    // Sets the request headers of the next open: our agent first, a caller header of the same name replaces it.
    void applyHeaders(const std::optional<Headers> &headers);
    // Loads the stream that waited for its picture output.
    void startWaiting();
    // Before a load: whether the stream is to wait, paused, for its first
    // frame on screen (the pause is queued ahead of the load).
    bool holdForFrame();
    // The engine has its first frame: the surface is asked to report it on
    // screen, unless the stream shows no picture at all.
    void awaitShownFrame();
    void releaseFrameHold();
    int command(const QStringList &args);
    void teardownEngine();
    void createEngine();
    // The engine's options before it starts, and what it reports back after.
    void setEngineOptions(mpv_handle *h);
    void setDemuxerLavfOptions(mpv_handle *h);
    void observeProperties(mpv_handle *h);
    void applyBufferSecs(int seconds);

    Flags m_flags;
    mpv_handle *m_mpv = nullptr;
    std::shared_ptr<MpvWakeup> m_wakeup;
    QPointer<MpvVideoSurface> m_surface;
    std::optional<int> m_bufferSecs;
    bool m_prepared = false; // the engine exists, init has not run yet
    bool m_learnSoundOutput = false; // the engine's sound output teaches the process's memory
    // Hardware decoding: the engine's own codec list, whether the engine
    // searches hardware decoders (the surface is attached), the list it
    // searches now, and what its current video decoder reports (teaches the
    // process's memory).
    void applyHardwareCodecs();
    void learnHardwareDecoder();
    bool m_learnHardwareDecoder = false;
    QString m_hardwareCodecsDefault;
    bool m_hardwareSearch = false;
    QString m_hardwareCodecs;
    QString m_videoFormat;
    QString m_hwdecCurrent;
    QString m_pixelFormat;

    // Engine state as observed.
    bool m_pause = true;
    bool m_coreIdle = true;
    bool m_pausedForCache = false;
    bool m_idleActive = true;
    bool m_eof = false;
    bool m_restarted = false; // the first frame of the current file was shown
    bool m_awaitingStart = false; // open() was called; the engine has not begun the new file
    // The file open() loaded, while it is current, and whether the engine
    // began it without a picture (no surface then): turning the picture on
    // later needs the engine to read the file again from where it is, which
    // a stream that cannot seek (a server that ignores ranges) never does.
    QString m_openedTarget;
    std::optional<std::chrono::microseconds> m_openedStart;
    bool m_openedWithoutPicture = false;
    bool m_pictureOn = false;      // a surface is attached
    bool m_loadOnPicture = false;  // the opened stream loads once the surface is attached
    bool m_heldForFrame = false;   // loaded paused until its first frame is on screen
    std::optional<bool> m_seekable; // of the current file, once the engine knows
    std::optional<bool> m_playingEmitted = false;
    std::optional<bool> m_bufferingEmitted = false;
    std::optional<bool> m_completedEmitted = false;
    std::optional<qint64> m_durationEmitted;

    // Position throttle.
    qint64 m_lastPositionAt = 0;
    std::optional<qint64> m_pendingPosition;
    ClockTimer m_positionTimer;

    // Tracks.
    PlayerTracks m_tracks;
    std::optional<QString> m_trackSignature;
    bool m_broadcastsClosed = false;

    // Fatal-error filter.
    struct PendingError {
        QString text;
        quint64 generation;
        qint64 arrivedAt;
        quint64 restartsBefore; // pictures (re)started before it arrived
        bool fromDecoder = false; // the video decoder's (a hardware decoder that may be replaced)
    };
    // Counts every start of the picture (first frame after opening or
    // seeking): a message followed by one was survived.
    quint64 m_restarts = 0;
    QList<PendingError> m_errors;
    bool m_errorWaiting = false;
    ClockTimer m_errorTimer;
    quint64 m_generation = 0;
    std::optional<PendingError> m_lastEmitted;

    // Title observation.
    QString m_lastTitle; // null: none

    // Measuring.
    PlayerMeter m_meter;
    MeasureCycle m_measureCycle;
};

} // namespace vyl
