#include "player/mpv_player_controller.h"

#include "core/config/app_settings.h"
#include "core/diagnostics/resident_memory.h"
#include "core/net/user_agent.h"
#include "core/player/hardware_decoder_memory.h"
#include "core/player/sound_output_memory.h"
#include "core/utils/redact.h"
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

// Shared with libmpv's wake-up callback, which runs on mpv's threads. The
// target is cleared under the lock before the engine goes away, so a late
// callback never reaches a destroyed player.
struct MpvWakeup {
    std::mutex lock;
    MpvPlayerController *target = nullptr;
    std::atomic<bool> scheduled{false};
    std::function<void()> drain;
};

namespace {

constexpr qint64 PositionThrottleMs = 250;
// Marks the reply of a reload issued without waiting; the rest is the
// generation it belongs to.
constexpr uint64_t ReloadReply = uint64_t(1) << 63;
// Marks the answer whether the stream held for its first frame shows a
// picture at all; the rest is the generation it belongs to.
constexpr uint64_t PictureReply = uint64_t(1) << 62;
constexpr uint64_t GenerationBits = PictureReply - 1;
constexpr qint64 ErrorDelayMs = 1200;
// How long a video decoder's failure before the first picture waits for
// that picture.
constexpr qint64 DecoderGraceMs = 10000;

enum Observed : uint64_t {
    ObsPause = 1,
    ObsTimePos,
    ObsDuration,
    ObsCoreIdle,
    ObsPausedForCache,
    ObsIdleActive,
    ObsEof,
    ObsSeekable,
    ObsTrackList,
    ObsMetadata,
    ObsCurrentAo,
    ObsVideoFormat,
    ObsHwdecCurrent,
    ObsPixelFormat,
};

// The protocols lavf may open inside a stream (HLS segments, keys, nested
// playlists). Local files, descriptors and content URIs are deliberately
// absent: a provider's playlist must not reach into the local disk. Local
// recordings still play through the engine's own file stream.
const char *const ProtocolWhitelist[] = {"udp", "rtp", "tcp", "tls", "data", "http", "https", "crypto", "ftp"};

// The engine's report that the sound output did not open ("Could not
// open/initialize audio device -> no sound."): the picture plays on.
bool isSoundOutputFailure(const QString &text)
{
    return text.contains(QLatin1String("audio device"), Qt::CaseInsensitive)
           || text.contains(QLatin1String("audio output"), Qt::CaseInsensitive);
}

QMap<QString, QString> &engineOverrides()
{
    static QMap<QString, QString> o;
    return o;
}

void onWakeup(void *ctx)
{
    auto *w = static_cast<MpvWakeup *>(ctx);
    std::lock_guard guard(w->lock);
    if (!w->target || w->scheduled.exchange(true))
        return;
    QMetaObject::invokeMethod(w->target, w->drain, Qt::QueuedConnection);
}

std::optional<QString> trimmedOrNone(const char *s)
{
    if (!s)
        return std::nullopt;
    const QString t = QString::fromUtf8(s).trimmed();
    if (t.isEmpty())
        return std::nullopt;
    return t;
}

const mpv_node *mapValue(const mpv_node &map, const char *key)
{
    if (map.format != MPV_FORMAT_NODE_MAP || !map.u.list)
        return nullptr;
    for (int i = 0; i < map.u.list->num; ++i)
        if (qstrcmp(map.u.list->keys[i], key) == 0)
            return &map.u.list->values[i];
    return nullptr;
}

std::optional<QString> nodeText(const mpv_node *n)
{
    if (!n)
        return std::nullopt;
    switch (n->format) {
    case MPV_FORMAT_STRING: return QString::fromUtf8(n->u.string);
    case MPV_FORMAT_INT64: return QString::number(n->u.int64);
    case MPV_FORMAT_DOUBLE: return QString::number(n->u.double_);
    case MPV_FORMAT_FLAG: return n->u.flag ? QStringLiteral("yes") : QStringLiteral("no");
    default: return std::nullopt;
    }
}

std::optional<int> nodeInt(const mpv_node *n)
{
    if (!n)
        return std::nullopt;
    if (n->format == MPV_FORMAT_INT64)
        return int(n->u.int64);
    if (n->format == MPV_FORMAT_DOUBLE)
        return int(n->u.double_);
    return std::nullopt;
}

bool nodeFlag(const mpv_node *n) { return n && n->format == MPV_FORMAT_FLAG && n->u.flag; }

} // namespace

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
    return std::clamp<qint64>(qint64(secs) * 1048576, 16777216, 201326592);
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

namespace {

// A command's arguments as the engine takes them: UTF-8 texts and a
// null-ended list of pointers to them, valid while this lives.
class EngineArgs {
public:
    explicit EngineArgs(const QStringList &args)
    {
        m_bytes.reserve(args.size());
        for (const QString &a : args)
            m_bytes.push_back(a.toUtf8());
        for (const QByteArray &b : m_bytes)
            m_argv.push_back(b.constData());
        m_argv.push_back(nullptr);
    }
    const char **data() { return m_argv.data(); }

private:
    std::vector<QByteArray> m_bytes;
    std::vector<const char *> m_argv;
};

} // namespace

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
    const qint64 bufferBytes = bufferBytesFor(bufferSecs());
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
        // A sound device that cannot open costs the sound, never the picture:
        // the engine then plays as with the null output.
        {"audio-fallback-to-null", "yes"},
    };
    for (const auto &[k, v] : fixed)
        opt(k, QString::fromLatin1(v));
    opt("demuxer-max-bytes", QString::number(bufferBytes));
    opt("demuxer-max-back-bytes", QString::number(bufferBytes));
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

    if (const int rc = mpv_initialize(h); rc < 0) {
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

// --- engine events ----------------------------------------------------------

void MpvPlayerController::drainEvents()
{
    QPointer<MpvPlayerController> self(this);
    while (self && m_mpv) {
        mpv_event *ev = mpv_wait_event(m_mpv, 0);
        if (!ev || ev->event_id == MPV_EVENT_NONE)
            break;
        handleEvent(ev);
    }
}

void MpvPlayerController::handlePropertyChange(quint64 id, mpv_event_property *p)
{
    const bool has = p->format != MPV_FORMAT_NONE && p->data;
    auto flag = [&](bool fallback) { return has && p->format == MPV_FORMAT_FLAG ? *static_cast<int *>(p->data) != 0 : fallback; };
    switch (id) {
    case ObsPause: m_pause = flag(false); updateStates(); break;
    case ObsCoreIdle: m_coreIdle = flag(true); updateStates(); break;
    case ObsPausedForCache: m_pausedForCache = flag(false); updateStates(); break;
    case ObsIdleActive: m_idleActive = flag(false); updateStates(); break;
    case ObsSeekable:
        m_seekable = has && p->format == MPV_FORMAT_FLAG ? std::optional<bool>(flag(false)) : std::nullopt;
        break;
    case ObsEof: {
        m_eof = flag(false);
        if (m_completedEmitted != m_eof) {
            m_completedEmitted = m_eof;
            Q_EMIT completedChanged(m_eof);
        }
        break;
    }
    case ObsTimePos:
        // Late positions of the file that open() replaced are not news.
        if (has && p->format == MPV_FORMAT_DOUBLE && !m_awaitingStart)
            emitPosition(qint64(std::llround(*static_cast<double *>(p->data) * 1000.0)), false);
        break;
    case ObsDuration:
        if (has && p->format == MPV_FORMAT_DOUBLE && !m_awaitingStart) {
            const qint64 ms = qint64(std::llround(*static_cast<double *>(p->data) * 1000.0));
            if (m_durationEmitted != ms) {
                m_durationEmitted = ms;
                Q_EMIT durationChanged(ms);
            }
        }
        break;
    case ObsTrackList:
        if (has && p->format == MPV_FORMAT_NODE)
            publishTracks(*static_cast<mpv_node *>(p->data));
        break;
    case ObsMetadata: readTitle(); break;
    case ObsVideoFormat:
    case ObsHwdecCurrent:
    case ObsPixelFormat: {
        const QString value =
            has && p->format == MPV_FORMAT_STRING ? QString::fromUtf8(*static_cast<char **>(p->data)) : QString();
        (id == ObsVideoFormat      ? m_videoFormat
         : id == ObsHwdecCurrent ? m_hwdecCurrent
                                                 : m_pixelFormat) = value;
        learnHardwareDecoder();
        break;
    }
    case ObsCurrentAo:
        // The output this engine opened ("null": no device opened).
        if (has && p->format == MPV_FORMAT_STRING)
            SoundOutputMemory::instance().learn(QString::fromUtf8(*static_cast<char **>(p->data)),
                                                Clock::instance().nowMs());
        break;
    default: break;
    }
}

void MpvPlayerController::handleLogMessage(mpv_event_log_message *m)
{
    const QString prefix = QString::fromUtf8(m->prefix);
    const QString text = QString::fromUtf8(m->text).trimmed();
    static const QStringList fatalPrefixes = {QStringLiteral("file"), QStringLiteral("vd"), QStringLiteral("ad"),
                                              QStringLiteral("cplayer"), QStringLiteral("stream")};
    if (isSoundOutputFailure(text)) {
        // Playback goes on without sound: a warning, never a failed open.
        qCWarning(lcPlayer).noquote() << "no sound:" << text;
        return;
    }
    if (fatalPrefixes.contains(prefix) || (prefix == QLatin1String("ffmpeg") && text.startsWith(QLatin1String("tcp:"))))
        queueError(text, prefix == QLatin1String("vd"));
}

void MpvPlayerController::handleEvent(mpv_event *ev)
{
    switch (ev->event_id) {
    case MPV_EVENT_PROPERTY_CHANGE:
        handlePropertyChange(ev->reply_userdata, static_cast<mpv_event_property *>(ev->data));
        break;
    case MPV_EVENT_LOG_MESSAGE:
        handleLogMessage(static_cast<mpv_event_log_message *>(ev->data));
        break;
    case MPV_EVENT_GET_PROPERTY_REPLY:
        // No video track: nothing will be on screen, the stream runs.
        if ((ev->reply_userdata & PictureReply) && ev->error < 0 && m_heldForFrame
            && (ev->reply_userdata & GenerationBits) == (m_generation & GenerationBits))
            releaseFrameHold();
        break;
    case MPV_EVENT_COMMAND_REPLY:
        if ((ev->reply_userdata & ReloadReply) && ev->error < 0
            && (ev->reply_userdata & ~ReloadReply) == (m_generation & ~ReloadReply)) {
            m_awaitingStart = false;
            queueError(Redact::text(QStringLiteral("Stream konnte nicht geladen werden (%1): %2")
                                        .arg(QString::fromUtf8(mpv_error_string(ev->error)), m_openedTarget)));
            updateStates();
        }
        break;
    case MPV_EVENT_START_FILE:
        m_awaitingStart = false;
        m_seekable.reset();
        m_durationEmitted.reset(); // every file tells its length
        m_restarted = false;
        m_eof = false;
        updateStates();
        break;
    case MPV_EVENT_PLAYBACK_RESTART:
        m_restarted = true;
        ++m_restarts;
        if (m_heldForFrame)
            awaitShownFrame();
        updateStates();
        break;
    case MPV_EVENT_END_FILE:
        m_restarted = false;
        updateStates();
        break;
    case MPV_EVENT_SHUTDOWN:
        break;
    default: break;
    }
}

void MpvPlayerController::updateStates()
{
    // Plays: a file shows its picture (the first frame after opening or
    // seeking is out) and nobody paused it.
    const bool playing = !m_pause && !m_idleActive && m_restarted && !m_heldForFrame;
    // Waits for data: the cache pause, or an idle core that nobody asked to
    // pause or stop.
    // A stream waiting for its picture output, or for its first frame on
    // screen, waits as well.
    const bool buffering = m_loadOnPicture || m_heldForFrame || m_pausedForCache
                           || (m_coreIdle && !m_pause && !m_idleActive);
    if (m_bufferingEmitted != buffering) {
        m_bufferingEmitted = buffering;
        Q_EMIT bufferingChanged(buffering);
    }
    if (m_playingEmitted != playing) {
        m_playingEmitted = playing;
        if (playing)
            m_measureCycle.start();
        else
            m_measureCycle.stop();
        Q_EMIT playingChanged(playing);
    }
}

void MpvPlayerController::emitPosition(qint64 ms, bool force)
{
    // Screens need a few position updates per second, not one per frame.
    const qint64 now = Clock::instance().nowMs();
    if (force || now - m_lastPositionAt >= PositionThrottleMs) {
        m_lastPositionAt = now;
        m_pendingPosition.reset();
        m_positionTimer.stop();
        Q_EMIT positionChanged(ms);
        return;
    }
    m_pendingPosition = ms;
    if (!m_positionTimer.isActive()) {
        m_positionTimer.start(PositionThrottleMs - (now - m_lastPositionAt), [this] {
            if (m_pendingPosition)
                emitPosition(*m_pendingPosition, true);
        });
    }
}

// --- tracks -----------------------------------------------------------------

void MpvPlayerController::refreshTracks()
{
    if (!m_mpv || m_broadcastsClosed)
        return;
    mpv_node list;
    if (mpv_get_property(m_mpv, "track-list", MPV_FORMAT_NODE, &list) < 0)
        return;
    publishTracks(list);
    mpv_free_node_contents(&list);
}

void MpvPlayerController::publishTracks(const mpv_node &list)
{
    if (!m_mpv || m_broadcastsClosed)
        return;
    PlayerTracks t;
    QStringList audioIds, subIds;
    if (list.format == MPV_FORMAT_NODE_ARRAY && list.u.list) {
        for (int i = 0; i < list.u.list->num; ++i) {
            const mpv_node &tr = list.u.list->values[i];
            const auto type = nodeText(mapValue(tr, "type"));
            const auto id = nodeText(mapValue(tr, "id"));
            if (!type || !id)
                continue;
            const bool selected = nodeFlag(mapValue(tr, "selected"));
            if (*type == QLatin1String("audio"))
                audioIds << *id;
            else if (*type == QLatin1String("sub"))
                subIds << *id;
            else
                continue;
            if (*id == QLatin1String("auto") || *id == QLatin1String("no"))
                continue;
            MediaTrackInfo info;
            info.id = *id;
            info.title = nodeText(mapValue(tr, "title"));
            info.language = nodeText(mapValue(tr, "lang"));
            if (*type == QLatin1String("audio")) {
                info.codec = nodeText(mapValue(tr, "codec"));
                info.channels = nodeText(mapValue(tr, "demux-channels"));
                info.channelsCount = nodeInt(mapValue(tr, "demux-channel-count"));
                if (!info.channelsCount)
                    info.channelsCount = nodeInt(mapValue(tr, "audio-channels"));
                t.audio << info;
                if (selected)
                    t.currentAudio = *id;
            } else {
                t.subtitles << info;
                if (selected)
                    t.currentSubtitle = *id;
            }
        }
    }
    const QString signature = audioIds.join(QLatin1Char(',')) + QLatin1Char('|') + subIds.join(QLatin1Char(','))
                              + QLatin1Char('|') + t.currentAudio.value_or(QStringLiteral("no")) + QLatin1Char(',')
                              + t.currentSubtitle.value_or(QStringLiteral("no"));
    if (m_trackSignature == signature)
        return;
    m_trackSignature = signature;
    m_tracks = t;
    Q_EMIT tracksChanged(m_tracks);
}

// --- fatal-error filter -----------------------------------------------------

void MpvPlayerController::queueError(const QString &text, bool fromDecoder)
{
    m_errors.append({Redact::text(text), m_generation, Clock::instance().nowMs(), m_restarts, fromDecoder});
    pumpErrors();
}

void MpvPlayerController::pumpErrors()
{
    if (m_errorWaiting || m_errors.isEmpty())
        return;
    m_errorWaiting = true;
    // Each message waits 1.2 s; only a picture that still plays by then
    // proves the message harmless.
    m_errorTimer.start(ErrorDelayMs, [this] {
        m_errorWaiting = false;
        if (!m_mpv || m_errors.isEmpty())
            return;
        const PendingError e = m_errors.takeFirst();
        const bool playsOn = isPlaying() && !isBuffering();
        if (e.generation != m_generation) {
            qCDebug(lcPlayer) << "error of a replaced stream dropped:" << e.text;
        } else if (playsOn) {
            qCDebug(lcPlayer) << "error while playing dropped:" << e.text;
        } else if (m_eof && m_restarted) {
            // The picture played to the end of the stream: the end of a film
            // is no error, nor is what the engine says around it (a decoder
            // set up again just before the end).
            qCDebug(lcPlayer) << "error at the end of the stream dropped:" << e.text;
        } else if (m_restarts > e.restartsBefore) {
            // The picture started after the message (a hardware decoder
            // that failed before the software one took over): survived,
            // also when the file has ended or is paused by the time the
            // message is looked at.
            qCDebug(lcPlayer) << "error before a picture that then played dropped:" << e.text;
        } else if (e.fromDecoder && !m_restarted && !m_idleActive
                   && Clock::instance().nowMs() - e.arrivedAt < DecoderGraceMs) {
            // A video decoder that failed before the first picture (a
            // hardware decoder that cannot open this stream; the software
            // one takes over): judged once that picture had its time, which
            // on a busy box is more than the usual wait.
            m_errors.prepend(e);
        } else if (m_lastEmitted && m_lastEmitted->generation == e.generation
                   && e.arrivedAt - m_lastEmitted->arrivedAt <= ErrorDelayMs) {
            // The same failure told in several messages (connection, stream,
            // player) is one error for the screens.
            qCDebug(lcPlayer) << "follow-up error dropped:" << e.text;
        } else {
            m_lastEmitted = e;
            Q_EMIT errorOccurred(e.text);
        }
        pumpErrors();
    });
}

// --- title observation --------------------------------------------------------

void MpvPlayerController::readTitle()
{
    if (m_broadcastsClosed)
        return;
    const std::optional<QString> t = prop("metadata/by-key/icy-title");
    const QString title = t.value_or(QString());
    if (title.isNull() == m_lastTitle.isNull() && title == m_lastTitle)
        return;
    m_lastTitle = title;
    Q_EMIT nowPlayingChanged(m_lastTitle);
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

bool MpvPlayerController::holdForFrame()
{
    // The engine would otherwise run its clock and sound from the moment
    // its first frame is handed to the picture output, which may show it
    // only much later (a busy window, a frame thread still starting): the
    // viewer would first see a later frame, and the clock ahead of it.
    m_heldForFrame = m_flags.startsWithShownFrame && m_pictureOn && m_surface && m_surface->canShowPicture();
    if (m_heldForFrame)
        setPropQueued("pause", QStringLiteral("yes"));
    return m_heldForFrame;
}

void MpvPlayerController::awaitShownFrame()
{
    if (!m_mpv || !m_surface) {
        releaseFrameHold();
        return;
    }
    // A stream without a video track (sound only) has no frame to wait for.
    mpv_get_property_async(m_mpv, PictureReply | (m_generation & GenerationBits), "current-tracks/video/id",
                           MPV_FORMAT_INT64);
    m_surface->watchForShownFrame();
}

void MpvPlayerController::frameShown()
{
    if (m_heldForFrame && m_restarted)
        releaseFrameHold();
}

void MpvPlayerController::releaseFrameHold()
{
    if (!m_heldForFrame)
        return;
    m_heldForFrame = false;
    setPropQueued("pause", QStringLiteral("no"));
    updateStates();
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

QWidget *MpvPlayerController::buildVideo(bool showControls)
{
    requireEngine();
    if (!m_surface) {
        m_surface = new MpvVideoSurface(this, showControls);
        applyPictureScale();
    } else {
        m_surface->setControlsVisible(showControls);
    }
    return m_surface;
}

void MpvPlayerController::applyPictureScale()
{
    // Live TV on the safe picture path draws at the scale step (the chosen
    // video scale, or what the automatic measured); other players at full size.
    if (m_surface)
        m_surface->setPictureScale(m_flags.live && m_flags.reliableDecode ? m_meter.currentStep() : 1.0);
}

void MpvPlayerController::surfaceAttached()
{
    if (!m_mpv)
        return;
    // Nothing here waits for the engine's core, which may be busy for a
    // while (decoding, or closing a stream): every setting is queued to it
    // in order, and the end of the file is the last one the engine reported
    // (its reports waiting in the queue are taken first).
    drainEvents();
    if (!m_mpv)
        return;
    const bool endedUnseen = m_openedWithoutPicture && !m_openedTarget.isEmpty() && m_eof;
    setPropQueued("vo", QStringLiteral("libmpv"));
    setPropQueued("hwdec", engineOverrides().value(QStringLiteral("hwdec"), QStringLiteral("auto")));
    m_hardwareSearch = true;
    applyHardwareCodecs();
    // The engine draws the subtitles into the picture: white text of size
    // 32 on a translucent black box, centred, 16 from the sides, 24 from
    // the bottom.
    setPropQueued("sub-font-size", QStringLiteral("32"));
    setPropQueued("sub-bold", QStringLiteral("no"));
    setPropQueued("sub-color", QStringLiteral("#FFFFFFFF"));
    setPropQueued("sub-back-color", QStringLiteral("#AA000000"));
    setPropQueued("sub-border-size", QStringLiteral("0"));
    setPropQueued("sub-shadow-offset", QStringLiteral("0"));
    setPropQueued("sub-spacing", QStringLiteral("0"));
    setPropQueued("sub-justify", QStringLiteral("center"));
    setPropQueued("sub-align-x", QStringLiteral("center"));
    setPropQueued("sub-align-y", QStringLiteral("bottom"));
    setPropQueued("sub-margin-x", QStringLiteral("16"));
    setPropQueued("sub-margin-y", QStringLiteral("24"));
    setPropQueued("sub-visibility", QStringLiteral("yes"));
    setPropQueued("vid", QStringLiteral("auto"));
    m_pictureOn = true;
    if (m_loadOnPicture) {
        // The stream that waited for its picture starts now, with it.
        startWaiting();
        return;
    }
    if (m_heldForFrame && m_restarted)
        m_surface->watchForShownFrame(); // a new surface shows the held frame
    // A file begun without a picture shows it only after the engine reads
    // it again from the current place; a stream that cannot seek there
    // would stay black with its clock stopped, so it is loaded anew (also
    // while the engine does not know yet whether it can seek). A file that
    // played to its end before the picture came (a slow window) was never
    // seen: it starts again and plays, though its end paused the engine.
    if (m_openedWithoutPicture && !m_openedTarget.isEmpty()) {
        m_openedWithoutPicture = false;
        if (endedUnseen || m_seekable != true)
            reloadQueued();
        if (endedUnseen)
            setPropQueued("pause", QStringLiteral("no"));
    }
}

void MpvPlayerController::applyHardwareCodecs()
{
    // Codecs known to have no hardware decoder here are not searched again
    // at every file (the search costs each channel change up to 25 ms).
    if (!m_learnHardwareDecoder || !m_hardwareSearch)
        return;
    const QString codecs =
        HardwareDecoderMemory::instance().codecsAt(m_hardwareCodecsDefault, Clock::instance().nowMs());
    if (codecs == m_hardwareCodecs)
        return;
    setPropQueued("hwdec-codecs", codecs);
    m_hardwareCodecs = codecs;
}

void MpvPlayerController::learnHardwareDecoder()
{
    // Only a codec that was searched for teaches anything; the answer is
    // complete once the decoder delivered its first picture.
    if (!m_learnHardwareDecoder || !m_hardwareSearch || m_videoFormat.isEmpty() || m_pixelFormat.isEmpty()
        || !m_hardwareCodecs.split(QLatin1Char(',')).contains(m_videoFormat))
        return;
    HardwareDecoderMemory::instance().learn(m_videoFormat, m_hwdecCurrent, m_pixelFormat, Clock::instance().nowMs());
}

void MpvPlayerController::surfaceUnavailable()
{
    // No picture output will come: a waiting stream plays without a picture
    // rather than never.
    releaseFrameHold();
    if (!m_loadOnPicture || !m_mpv)
        return;
    m_openedWithoutPicture =
        engineOverrides().value(QStringLiteral("vid"), QStringLiteral("no")) == QLatin1String("no");
    startWaiting();
}

void MpvPlayerController::surfaceDetached()
{
    if (!m_mpv)
        return;
    // Without its picture output a stream has no frame to wait for.
    releaseFrameHold();
    m_hardwareSearch = false;
    m_pictureOn = false;
    setPropQueued("vid", engineOverrides().value(QStringLiteral("vid"), QStringLiteral("no")));
    setPropQueued("sub-visibility", QStringLiteral("no"));
    setPropQueued("vo", QStringLiteral("null"));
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
        QThreadPool::globalInstance()->start([h, keep] {
            mpv_terminate_destroy(h);
            ResidentMemory::returnFreed();
        });
    };
    if (surface)
        surface->releaseEngine(end);
    else
        end();
}

} // namespace vyl
