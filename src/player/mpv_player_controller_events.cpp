#include "player/mpv_player_controller.h"

#include "player/mpv_engine_parts.h"
#include "core/player/hardware_decoder_memory.h"
#include "core/player/sound_output_memory.h"
#include "core/utils/redact.h"

#include <QDebug>
#include <QPointer>
#include <cmath>

namespace vyl {

using namespace mpvparts;

// MpvPlayerController: what the engine reports (its events, the track list, the
// fatal-error filter and the stream title).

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

} // namespace vyl
