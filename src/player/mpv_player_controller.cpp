#include "player/mpv_player_controller.h"

#include "player/mpv_engine_parts.h"

#include "core/config/app_settings.h"
#include "core/diagnostics/resident_memory.h"
#include "core/net/user_agent.h"
#include "core/player/cache_bounds.h"
#include "core/player/hardware_decoder_memory.h"
#include "core/player/sound_output_memory.h"
#include "core/utils/blocking_pool.h"
#include "core/utils/redact.h"
#include "player/media_library_log.h"
#include "player/mpv_video_surface.h"
#include "player/player_registry.h"

#include <QDebug>
#include <QLoggingCategory>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <mutex>
#include <mpv/client.h>
#include <vector>

Q_LOGGING_CATEGORY(lcPlayer, "vyl.player", QtInfoMsg)

namespace vyl {

using namespace mpvparts;

MpvPlayerController::MpvPlayerController(Flags flags, QObject *parent)
    : PlayerController(parent), m_flags(flags), m_meter(flags.reliableDecode), m_measureCycle([this] { measureNow(); })
{}

MpvPlayerController::~MpvPlayerController()
{
    PlayerRegistry::abmelden(this);
    teardownEngine();
}

void MpvPlayerController::setEngineOverrides(QMap<QString, QString> options) { engineOverrides() = std::move(options); }

int MpvPlayerController::bufferSecs()
{
    if (!m_bufferSecs)
        m_bufferSecs = AppSettings::instance().effectiveBufferSecs(m_flags.live);
    return *m_bufferSecs;
}

qint64 MpvPlayerController::bufferBytesFor(int secs)
{
    return CacheBounds::forBuffer(secs, false).forwardBytes;
}

void MpvPlayerController::requireEngine() const
{
    if (!m_mpv)
        throw PlayerStateError();
}

std::optional<QString> MpvPlayerController::prop(const char *name) const
{
    if (!m_mpv)
        return std::nullopt;
    char *v = mpv_get_property_string(m_mpv, name);
    std::optional<QString> result = trimmedOrNone(v);
    mpv_free(v);
    return result;
}

int MpvPlayerController::setProp(const char *name, const QString &value)
{
    if (!m_mpv)
        return MPV_ERROR_UNINITIALIZED;
    const int rc = mpv_set_property_string(m_mpv, name, value.toUtf8().constData());
    if (rc < 0)
        qCDebug(lcPlayer) << "set" << name << "=" << value << "failed:" << mpv_error_string(rc);
    return rc;
}

void MpvPlayerController::setPropQueued(const char *name, const QString &value)
{
    if (!m_mpv)
        return;
    // The engine copies the value; its core applies it in the order of all
    // requests, and the caller does not wait for that.
    const QByteArray text = value.toUtf8();
    const char *data = text.constData();
    mpv_set_property_async(m_mpv, 0, name, MPV_FORMAT_STRING, &data);
}

int MpvPlayerController::command(const QStringList &args)
{
    if (!m_mpv)
        return MPV_ERROR_UNINITIALIZED;
    EngineArgs argv(args);
    return mpv_command(m_mpv, argv.data());
}

// --- init -------------------------------------------------------------------

QCoro::Task<void> MpvPlayerController::init()
{
    if (m_mpv && !m_prepared)
        co_return;
    PlayerRegistry::anmelden(this, m_flags.holdsGate);
    if (m_prepared) {
        m_prepared = false; // the engine was made ahead by prepare()
        co_return;
    }
    createEngine();
}

void MpvPlayerController::prepare()
{
    if (m_mpv)
        return;
    createEngine();
    m_prepared = true;
}

void MpvPlayerController::setEngineOptions(mpv_handle *h)
{
    auto opt = [h](const char *name, const QString &value) {
        const int rc = mpv_set_option_string(h, name, value.toUtf8().constData());
        if (rc < 0)
            qCDebug(lcPlayer) << "option" << name << "=" << value << "refused:" << mpv_error_string(rc);
    };
    opt("vid", QStringLiteral("no"));
    const std::pair<const char *, const char *> fixed[] = {
        {"idle", "yes"},
        {"pause", "yes"},
        {"keep-open", "yes"},
        {"audio-display", "no"},
        {"network-timeout", "5"},
        {"scale", "bilinear"},
        {"dscale", "bilinear"},
        {"dither", "no"},
        {"cache", "yes"},
        {"cache-on-disk", "yes"},
        {"hr-seek", "yes"},
        {"hr-seek-framedrop", "no"},
        {"correct-downscaling", "no"},
        {"linear-downscaling", "no"},
        {"sigmoid-upscaling", "no"},
        {"hdr-compute-peak", "no"},
        {"subs-fallback", "yes"},
        {"subs-with-matching-audio", "yes"},
        {"osc", "no"},
        {"osd-level", "0"},
        {"title", "Vyl"},
        // Nothing of the engine reaches the terminal (its messages quote
        // addresses, access data included).
        {"terminal", "no"},
        // A sound device that cannot open costs the sound, never the picture:
        // the engine then plays as with the null output.
        {"audio-fallback-to-null", "yes"},
    };
    for (const auto &[k, v] : fixed)
        opt(k, QString::fromLatin1(v));
    const CacheBounds cache = CacheBounds::forBuffer(bufferSecs(), m_flags.live);
    opt("demuxer-max-bytes", QString::number(cache.forwardBytes));
    opt("demuxer-max-back-bytes", QString::number(cache.backBytes));
    opt("demuxer-donate-buffer", QString::fromLatin1(cache.lendForward ? "yes" : "no"));
    opt("vo", QStringLiteral("null"));
    opt("vd-lavc-threads", QString::number(decoderThreads()));
    setDemuxerLavfOptions(h);
    // Subtitles are drawn by the engine into the surface's picture; without
    // a surface nothing is drawn.
    opt("sub-ass", QStringLiteral("no"));
    opt("sub-visibility", QStringLiteral("no"));
    opt("secondary-sub-visibility", QStringLiteral("no"));
    // No helper processes and no scripts: a failing provider address must
    // not start a downloader. Nor the built-in statistics and console
    // scripts (nothing reaches them): each starts a script thread, and an
    // engine started without them is ready about 10 ms sooner.
    opt("ytdl", QStringLiteral("no"));
    opt("load-scripts", QStringLiteral("no"));
    opt("load-stats-overlay", QStringLiteral("no"));
    opt("load-osd-console", QStringLiteral("no"));
    // The sound output the process already found, instead of trying every
    // output again (unless the caller chose the output itself).
    m_learnSoundOutput = !engineOverrides().contains(QStringLiteral("ao"));
    if (m_learnSoundOutput) {
        const QString ao = SoundOutputMemory::instance().optionAt(Clock::instance().nowMs());
        if (!ao.isEmpty())
            opt("ao", ao);
    }
    for (auto it = engineOverrides().cbegin(); it != engineOverrides().cend(); ++it)
        opt(it.key().toUtf8().constData(), it.value());
}

int MpvPlayerController::decoderThreads()
{
    return std::clamp(QThread::idealThreadCount() + 1, 1, MaxDecoderThreads);
}

void MpvPlayerController::setDemuxerLavfOptions(mpv_handle *h)
{
    // Set as a map so that the comma-separated whitelist stays one value.
    QByteArray whitelist;
    for (const char *p : ProtocolWhitelist) {
        if (!whitelist.isEmpty())
            whitelist += ',';
        whitelist += p;
    }
    const char *keys[] = {"seg_max_retry", "strict", "allowed_extensions", "protocol_whitelist"};
    const char *values[] = {"5", "experimental", "ALL", whitelist.constData()};
    mpv_node nodes[4];
    for (int i = 0; i < 4; ++i) {
        nodes[i].format = MPV_FORMAT_STRING;
        nodes[i].u.string = const_cast<char *>(values[i]);
    }
    mpv_node_list list{4, nodes, const_cast<char **>(keys)};
    mpv_node map;
    map.format = MPV_FORMAT_NODE_MAP;
    map.u.list = &list;
    const int rc = mpv_set_option(h, "demuxer-lavf-o", MPV_FORMAT_NODE, &map);
    if (rc < 0)
        qCWarning(lcPlayer) << "demuxer-lavf-o refused:" << mpv_error_string(rc);
}

void MpvPlayerController::observeProperties(mpv_handle *h)
{
    mpv_observe_property(h, ObsPause, "pause", MPV_FORMAT_FLAG);
    mpv_observe_property(h, ObsTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(h, ObsDuration, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(h, ObsCoreIdle, "core-idle", MPV_FORMAT_FLAG);
    mpv_observe_property(h, ObsPausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
    mpv_observe_property(h, ObsIdleActive, "idle-active", MPV_FORMAT_FLAG);
    mpv_observe_property(h, ObsEof, "eof-reached", MPV_FORMAT_FLAG);
    mpv_observe_property(h, ObsSeekable, "seekable", MPV_FORMAT_FLAG);
    // The list comes with the change (a read would wait for the engine's
    // core, which is busy while a file loads), and the engine renews it at
    // every change of the current tracks as well (their "selected" flags).
    mpv_observe_property(h, ObsTrackList, "track-list", MPV_FORMAT_NODE);
    if (m_learnSoundOutput)
        mpv_observe_property(h, ObsCurrentAo, "current-ao", MPV_FORMAT_STRING);
    // Which codecs find no hardware decoder (unless the caller chose the
    // decoder itself).
    m_learnHardwareDecoder = !engineOverrides().contains(QStringLiteral("hwdec"));
    if (m_learnHardwareDecoder) {
        m_hardwareCodecsDefault = prop("hwdec-codecs").value_or(QString());
        m_hardwareCodecs = m_hardwareCodecsDefault;
        m_learnHardwareDecoder = !m_hardwareCodecsDefault.isEmpty();
    }
    if (m_learnHardwareDecoder) {
        mpv_observe_property(h, ObsVideoFormat, "video-format", MPV_FORMAT_STRING);
        mpv_observe_property(h, ObsHwdecCurrent, "hwdec-current", MPV_FORMAT_STRING);
        mpv_observe_property(h, ObsPixelFormat, "video-params/pixelformat", MPV_FORMAT_STRING);
    }
}

void MpvPlayerController::createEngine()
{
    // libmpv refuses to start under a numeric locale other than "C".
    std::setlocale(LC_NUMERIC, "C");
    mpv_handle *h = mpv_create();
    if (!h)
        throw std::runtime_error("Die Wiedergabe-Engine konnte nicht gestartet werden.");
    m_mpv = h;

    setEngineOptions(h);

    mpv_request_log_messages(h, "error");
    m_wakeup = std::make_shared<MpvWakeup>();
    m_wakeup->target = this;
    {
        // Queued with this player as context: Qt drops the call when the
        // player is gone, and the wake-up record lives as long as the player.
        MpvWakeup *w = m_wakeup.get();
        m_wakeup->drain = [this, w] {
            w->scheduled = false;
            drainEvents();
        };
    }
    mpv_set_wakeup_callback(h, &onWakeup, m_wakeup.get());

    const int rc = mpv_initialize(h);
    // The first engine to start takes the media libraries' log; the app's
    // own routing takes it back.
    MediaLibraryLog::claim();
    if (rc < 0) {
        teardownEngine();
        throw std::runtime_error(QStringLiteral("Die Wiedergabe-Engine konnte nicht gestartet werden (%1).")
                                     .arg(QString::fromUtf8(mpv_error_string(rc)))
                                     .toStdString());
    }

    observeProperties(h);

    setProp("cache", QStringLiteral("yes"));
    applyBufferSecs(bufferSecs());
    setProp("cache-pause-wait", QStringLiteral("2"));
    if (m_flags.live) {
        setProp("demuxer-lavf-analyzeduration", QStringLiteral("0.2"));
        setProp("demuxer-lavf-probesize", QStringLiteral("600000"));
    }
    if (m_flags.titelBeobachten)
        mpv_observe_property(h, ObsMetadata, "metadata", MPV_FORMAT_NONE);
}

// --- operations ---------------------------------------------------------------

void MpvPlayerController::applyHeaders(const std::optional<Headers> &headers)
{
    // Our agent first; a caller header of the same name replaces it.
    QList<QPair<QString, QString>> fields{{QStringLiteral("User-Agent"), QString::fromLatin1(VylUserAgent)}};
    if (headers) {
        for (auto it = headers->cbegin(); it != headers->cend(); ++it) {
            bool replaced = false;
            for (auto &f : fields)
                if (f.first.compare(it.key(), Qt::CaseInsensitive) == 0) {
                    f = {it.key(), it.value()};
                    replaced = true;
                }
            if (!replaced)
                fields.append({it.key(), it.value()});
        }
    }
    std::vector<QByteArray> lines;
    QString agent;
    for (const auto &f : fields) {
        lines.push_back((f.first + QStringLiteral(": ") + f.second).toUtf8());
        if (f.first.compare(QLatin1String("User-Agent"), Qt::CaseInsensitive) == 0)
            agent = f.second;
    }
    std::vector<mpv_node> items(lines.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        items[i].format = MPV_FORMAT_STRING;
        items[i].u.string = const_cast<char *>(lines[i].constData());
    }
    mpv_node_list list{int(items.size()), items.data(), nullptr};
    mpv_node array;
    array.format = MPV_FORMAT_NODE_ARRAY;
    array.u.list = &list;
    // Set as a list so that commas inside header values stay intact; queued
    // (the engine copies it) like the agent, before the file's load.
    mpv_set_property_async(m_mpv, 0, "http-header-fields", MPV_FORMAT_NODE, &array);
    setPropQueued("user-agent", agent);
}

QCoro::Task<void> MpvPlayerController::open(QString url, std::optional<Headers> headers,
                                            std::optional<std::chrono::microseconds> startAt)
{
    requireEngine();
    m_meter.forgetFacts();
    ++m_generation;
    const QString target = std::move(url);
    applyPictureScale(); // the video scale choice applies from the next picture
    applyHeaders(headers);
    applyHardwareCodecs();

    m_openedTarget = target;
    m_openedStart = startAt;
    m_heldForFrame = false;
    if (waitsForPicture()) {
        // A stream starts with its picture: its clock and sound wait for
        // the picture output, which the surface reports on its own time
        // (surfaceAttached), and it is loaded once, with the picture.
        // Meanwhile it counts as buffering.
        if (!m_idleActive) {
            const char *args[] = {"stop", nullptr};
            mpv_command_async(m_mpv, 0, args);
        }
        m_openedWithoutPicture = false;
        m_loadOnPicture = true;
        m_awaitingStart = true;
        m_restarted = false;
        m_seekable.reset();
        m_pendingPosition.reset();
        m_positionTimer.stop();
        updateStates();
        co_return;
    }
    m_loadOnPicture = false;
    m_openedWithoutPicture =
        !m_pictureOn && engineOverrides().value(QStringLiteral("vid"), QStringLiteral("no")) == QLatin1String("no");
    const bool held = holdForFrame();
    const int rc = loadOpened();
    if (rc < 0) {
        m_openedTarget.clear();
        m_heldForFrame = false;
        throw std::runtime_error(Redact::text(QStringLiteral("Stream konnte nicht geladen werden (%1): %2")
                                                  .arg(QString::fromUtf8(mpv_error_string(rc)), target))
                                     .toStdString());
    }
    if (!held)
        setPropQueued("pause", QStringLiteral("no"));
    // The old picture is gone: nothing plays until the new file's first frame.
    updateStates();
}

bool MpvPlayerController::waitsForPicture() const
{
    // A player with a surface plays nothing before its picture can be seen;
    // a player without one (sound only, tests) plays at once.
    return m_surface && !m_pictureOn && m_surface->canShowPicture();
}

QStringList MpvPlayerController::beginLoad()
{
    QStringList args{QStringLiteral("loadfile"), m_openedTarget, QStringLiteral("replace")};
    if (m_openedStart && m_openedStart->count() >= 1)
        args << QStringLiteral("start=%1").arg(double(m_openedStart->count()) / 1e6, 0, 'f', 6);
    m_restarted = false;
    m_awaitingStart = true;
    m_seekable.reset();
    m_pendingPosition.reset();
    m_positionTimer.stop();
    return args;
}

int MpvPlayerController::loadOpened()
{
    const int rc = command(beginLoad());
    if (rc < 0)
        m_awaitingStart = false;
    return rc;
}

// As reloadCurrent, without waiting for the engine's core: a failure comes
// back as the command's reply (handleEvent).
void MpvPlayerController::reloadQueued()
{
    if (!m_mpv || m_openedTarget.isEmpty())
        return;
    ++m_generation;
    loadQueued();
}

// Loads m_openedTarget for the current generation without waiting for the
// engine's core.
void MpvPlayerController::loadQueued()
{
    EngineArgs argv(beginLoad());
    mpv_command_async(m_mpv, ReloadReply | (m_generation & ~ReloadReply), argv.data());
    updateStates();
}

void MpvPlayerController::startWaiting()
{
    if (!m_loadOnPicture || !m_mpv)
        return;
    m_loadOnPicture = false;
    if (m_openedTarget.isEmpty()) {
        updateStates();
        return;
    }
    const bool held = holdForFrame();
    loadQueued();
    if (!held)
        setPropQueued("pause", QStringLiteral("no"));
}

void MpvPlayerController::reloadCurrent()
{
    if (!m_mpv || m_openedTarget.isEmpty())
        return;
    ++m_generation;
    const int rc = loadOpened();
    if (rc < 0)
        queueError(Redact::text(QStringLiteral("Stream konnte nicht geladen werden (%1): %2")
                                    .arg(QString::fromUtf8(mpv_error_string(rc)), m_openedTarget)));
    updateStates();
}

QCoro::Task<void> MpvPlayerController::play()
{
    requireEngine();
    m_heldForFrame = false;
    setProp("pause", QStringLiteral("no"));
    updateStates();
    co_return;
}

QCoro::Task<void> MpvPlayerController::pause()
{
    requireEngine();
    // A stream waiting for its first frame stays paused after it.
    m_heldForFrame = false;
    setProp("pause", QStringLiteral("yes"));
    updateStates();
    co_return;
}

QCoro::Task<void> MpvPlayerController::playOrPause()
{
    requireEngine();
    if (m_heldForFrame) {
        // It shows as not playing: the press plays.
        co_await play();
        co_return;
    }
    command({QStringLiteral("cycle"), QStringLiteral("pause")});
    co_return;
}

QCoro::Task<void> MpvPlayerController::stop()
{
    requireEngine();
    m_openedTarget.clear();
    m_heldForFrame = false;
    if (m_loadOnPicture) {
        m_loadOnPicture = false;
        m_awaitingStart = false;
        updateStates();
    }
    // Not waited for: the engine's core may be closing a stream that
    // blocks in a network read, and the UI thread has better things to do.
    const char *args[] = {"stop", nullptr};
    mpv_command_async(m_mpv, 0, args);
    co_return;
}

QCoro::Task<void> MpvPlayerController::seek(std::chrono::microseconds position)
{
    requireEngine();
    command({QStringLiteral("seek"), QString::number(double(position.count()) / 1e6, 'f', 6), QStringLiteral("absolute")});
    co_return;
}

QCoro::Task<void> MpvPlayerController::setVolume(double volume)
{
    requireEngine();
    mpv_set_property(m_mpv, "volume", MPV_FORMAT_DOUBLE, &volume);
    co_return;
}

QCoro::Task<void> MpvPlayerController::setAudioTrack(QString id)
{
    requireEngine();
    refreshTracks();
    for (const auto &t : m_tracks.audio)
        if (t.id == id) {
            setProp("aid", id);
            break;
        }
    co_return;
}

QCoro::Task<void> MpvPlayerController::setSubtitleTrack(std::optional<QString> id)
{
    requireEngine();
    if (!id) {
        setProp("sid", QStringLiteral("no"));
        co_return;
    }
    refreshTracks();
    for (const auto &t : m_tracks.subtitles)
        if (t.id == *id) {
            setProp("sid", *id);
            break;
        }
    co_return;
}

QCoro::Task<void> MpvPlayerController::setBufferSecs(int seconds)
{
    requireEngine();
    applyBufferSecs(seconds);
    co_return;
}

void MpvPlayerController::applyBufferSecs(int seconds)
{
    const QString v = QString::number(std::clamp(seconds, 3, 120));
    setProp("demuxer-readahead-secs", v);
    setProp("cache-secs", v);
}

QCoro::Task<void> MpvPlayerController::setDeinterlace(bool on)
{
    requireEngine();
    setProp("deinterlace", on ? QStringLiteral("yes") : QStringLiteral("no"));
    co_return;
}

QCoro::Task<std::optional<bool>> MpvPlayerController::isInterlaced()
{
    requireEngine();
    const std::optional<QString> v = prop("video-frame-info/interlaced");
    if (v == QLatin1String("yes") || v == QLatin1String("true"))
        co_return true;
    if (v == QLatin1String("no") || v == QLatin1String("false"))
        co_return false;
    co_return std::nullopt;
}

QCoro::Task<std::optional<PlayerController::VideoInfo>> MpvPlayerController::videoInfo()
{
    requireEngine();
    const auto w = prop("video-params/w");
    const auto h = prop("video-params/h");
    const auto rate = prop("video-bitrate");
    co_return videoInfoFrom(w, h, rate);
}

// --- measuring ------------------------------------------------------------------

void MpvPlayerController::measureNow()
{
    if (!m_mpv)
        return;
    m_meter.measure([this](const char *name) { return prop(name); });
}

// --- dispose ----------------------------------------------------------------------

QCoro::Task<void> MpvPlayerController::dispose()
{
    PlayerRegistry::abmelden(this);
    m_measureCycle.stop();
    m_errorTimer.stop();
    m_errorWaiting = false;
    m_errors.clear();
    m_positionTimer.stop();
    m_broadcastsClosed = true;
    teardownEngine();
    co_return;
}

void MpvPlayerController::teardownEngine()
{
    if (m_wakeup) {
        std::lock_guard guard(m_wakeup->lock);
        m_wakeup->target = nullptr;
    }
    mpv_handle *h = m_mpv;
    m_mpv = nullptr;
    m_prepared = false;
    m_loadOnPicture = false;
    m_heldForFrame = false;
    QPointer<MpvVideoSurface> surface = m_surface;
    m_surface = nullptr;
    if (!h) {
        if (surface)
            surface->releaseEngine();
        return;
    }
    mpv_set_wakeup_callback(h, nullptr, nullptr);
    // Ending the engine waits for its threads (network reads included), so
    // it happens off the UI thread; nothing of this player is touched there.
    // The render context goes first, and the UI thread waits for neither:
    // an engine busy closing a live stream holds its core for a while.
    std::shared_ptr<MpvWakeup> keep = m_wakeup;
    // Its threads' freed memory goes back to the system once it has ended.
    auto end = [h, keep] {
        blockingPool(BlockingWork::EngineShutdown).start([h, keep] {
            mpv_terminate_destroy(h);
            // An ending engine may hand the media libraries' log to their
            // default writer.
            MediaLibraryLog::claim();
            ResidentMemory::returnFreed();
        });
    };
    if (surface)
        surface->releaseEngine(end);
    else
        end();
}

} // namespace vyl
