/*
 * Runs one film on an engine and turns the player's reports into state, signals and progress
 * saves. init has to succeed before begin accepts an address; open then resolves that address and
 * hands it to the engine. The on...() handlers drop reports until the session is ready and again
 * once it is disposed. open, seeks and the handlers share one picture timer, which ends in an
 * error line when nothing moves. Coroutines hold a QPointer to the session, because it can be
 * destroyed while they wait.
 */
#include "core/vod/film_player_session.h"

#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/player/buffer_tuner.h"
#include "l10n/app_localizations.h"

#include <QPointer>

namespace vyl {

FilmPlayerEngine::~FilmPlayerEngine() = default;

FilmPlayerSession::FilmPlayerSession(FilmPlayerEngine *engine, Setup setup, QObject *parent)
    : QObject(parent), m_engine(engine), m_setup(std::move(setup))
{
}

FilmPlayerSession::~FilmPlayerSession()
{
    dispose();
}

void FilmPlayerSession::dispose()
{
    // Nothing clears this flag again, and the destructor repeats the whole call, so a page may
    // dispose the session before deleting it.
    m_disposed = true;
    m_addresses.drop(); // an address still resolving opens nothing
    m_pictureWatch.stop();
    if (m_tuner)
        m_tuner->dispose();
}

BufferTuner &FilmPlayerSession::tuner()
{
    // Made on first use, so tunerIfCreated() stays null until an open or a stall needs the tuner.
    if (!m_tuner) {
        FilmPlayerEngine *engine = m_engine;
        QPointer<FilmPlayerSession> self = this;
        // The tuner's setter never outlives the session's engine.
        m_tuner = std::make_unique<BufferTuner>(
            [engine, self](int secs) -> QCoro::Task<void> {
                if (self && !self->m_disposed)
                    co_await engine->setBufferSecs(secs);
            },
            false);
    }
    return *m_tuner;
}

QCoro::Task<void> FilmPlayerSession::init()
{
    // Both locals live in the coroutine frame and stay readable after a wait, when the members may
    // be gone.
    QPointer<FilmPlayerSession> self = this;
    FilmPlayerEngine *engine = m_engine;
    try {
        co_await engine->init();
        if (!self)
            co_return;
        co_await engine->setVolume(AppSettings::instance().playerVolume);
    } catch (const std::exception &e) {
        if (!self)
            co_return;
        // Not ready: the view keeps its play control off and shows why.
        const QString message = QString::fromUtf8(e.what());
        CrashLog::note(QStringLiteral("%1: init fehlgeschlagen: %2").arg(m_setup.logName, message));
        setError(message);
        co_return;
    }
    // A dispose during the waits leaves the session not ready, and begin keeps refusing.
    if (!self || m_disposed)
        co_return;
    m_ready = true;
    Q_EMIT readyChanged(true);
}

bool FilmPlayerSession::begin(const QString &url, std::optional<qint64> startAtMs, std::optional<Headers> headers)
{
    if (!m_ready)
        return false;
    m_progress.restart();
    m_url = url;
    m_headers = std::move(headers);
    m_startAt = startAtMs;
    m_started = true;
    setError(std::nullopt);
    return true;
}

void FilmPlayerSession::start(const QString &url, std::optional<qint64> startAtMs, std::optional<Headers> headers)
{
    if (begin(url, startAtMs, std::move(headers)))
        open();
}

// Plays what begin or switchSource stored. Failures end in error() and are not passed to the
// caller, which lets start and switchSource call it without awaiting.
QCoro::Task<void> FilmPlayerSession::open()
{
    QPointer<FilmPlayerSession> self = this;
    tuner().started();
    m_pictureSeen = false;
    m_atEnd = false;
    // Armed before the address is resolved, so a slow source uses up part of the same ten seconds.
    watchPicture();
    Q_EMIT opened();
    try {
        // A pseudo-address becomes the stream's address first; a newer
        // open while the source answers leaves this one unopened.
        const std::optional<QString> target = co_await m_addresses.playable(m_url);
        if (!target || !self || m_disposed)
            co_return;
        // m_startAt stays set after this call: onDuration still has to compare it with the first
        // known length.
        co_await m_engine->open(*target, m_headers, m_startAt);
    } catch (const std::exception &e) {
        // A page left meanwhile waits for nothing: the session may be gone.
        if (!self || m_disposed)
            co_return;
        // Never a player that spins for ever: the error line instead.
        const QString message = QString::fromUtf8(e.what());
        CrashLog::note(QStringLiteral("%1: Öffnen fehlgeschlagen: %2").arg(m_setup.logName, message));
        if (m_buffering) {
            m_buffering = false;
            Q_EMIT bufferingChanged(false);
        }
        setError(message);
    }
}

bool FilmPlayerSession::switchSource(const QString &url)
{
    if (url == m_url)
        return false;
    m_url = url;
    if (m_started) {
        // The new address continues where the old one stood: switched at 600000 ms, open passes
        // 600000 as the start. The headers from begin are kept.
        m_startAt = m_position;
        open();
    }
    return true;
}

QCoro::Task<bool> FilmPlayerSession::stop()
{
    QPointer<FilmPlayerSession> self = this;
    // Saved before the wait, since the session may be gone once the engine has stopped.
    if (m_started)
        if (auto save = m_progress.onPosition(m_position, m_duration); save && m_sink)
            m_sink(save->positionMs, save->durationMs);
    m_pictureWatch.stop();
    co_await m_engine->stop();
    if (!self)
        co_return false;
    const bool wasStarted = m_started;
    m_started = false;
    co_return wasStarted;
}

// Works once. It saves directly instead of asking m_progress, then empties both callbacks, so a
// later stop() has no sink to save to.
void FilmPlayerSession::finish()
{
    if (m_finished)
        return;
    m_finished = true;
    if (m_started && filmplayback::worthKeeping(m_position, m_duration) && m_sink)
        m_sink(m_position, m_duration);
    m_sink = {};
    m_onEnd = {};
    m_pictureWatch.stop();
}

void FilmPlayerSession::seekTo(qint64 ms)
{
    m_atEnd = false;
    // Not awaited, and m_position keeps its old value until the player reports the new one. A
    // negative target such as -5000 becomes 0.
    m_engine->seek(std::max<qint64>(0, ms));
    if (m_started && m_playing) {
        // The picture at the new place is awaited like the first one.
        m_pictureSeen = false;
        watchPicture();
    }
}

void FilmPlayerSession::playOrPause()
{
    m_engine->playOrPause();
}

void FilmPlayerSession::onPlaying(bool playing)
{
    if (!taking())
        return;
    m_playing = playing;
    if (playing) {
        m_atEnd = false;
        m_pictureSeen = true;
        m_noPictureShown = false;
        setError(std::nullopt);
        // From here the watch guards the running clock instead of the first picture. A "not
        // playing" report before that picture leaves the timer alone, so an open that never gets
        // going is still noticed.
        watchPicture();
    } else if (m_pictureSeen) {
        // Paused, or the end: nothing to wait for.
        m_pictureWatch.stop();
    }
    Q_EMIT playingChanged(playing);
}

void FilmPlayerSession::onBuffering(bool buffering)
{
    if (!taking())
        return;
    // Compared before m_buffering is overwritten. The reports true, true, false, true count as two
    // stalls by default and as three with everyBufferingReportStalls.
    if (buffering && (m_setup.everyBufferingReportStalls || !m_buffering))
        tuner().stalled();
    m_buffering = buffering;
    if (m_pictureWatch.isActive())
        watchPicture(); // the wait counts from the end of buffering
    Q_EMIT bufferingChanged(buffering);
}

void FilmPlayerSession::onPosition(qint64 ms)
{
    if (!taking())
        return;
    // A repeated position does not renew the watch; that is how a standing clock runs into the
    // timeout.
    const bool moved = ms != m_position;
    m_position = ms;
    if (moved && m_playing) {
        watchPicture();
        if (m_noPictureShown) {
            m_noPictureShown = false;
            setError(std::nullopt);
        }
    }
    if (m_started && !m_finished)
        if (auto save = m_progress.onPosition(m_position, m_duration); save && m_sink)
            m_sink(save->positionMs, save->durationMs);
    Q_EMIT positionChanged(ms);
}

void FilmPlayerSession::onDuration(qint64 ms)
{
    if (!taking())
        return;
    m_duration = ms;
    // The first known length after an open with a resume position: a
    // position at or beyond it starts from the beginning.
    if (m_startAt && ms > 0) {
        const qint64 at = *m_startAt;
        // Cleared before the check, so later length reports cannot seek again. A length of 0
        // leaves it waiting for a real one.
        m_startAt.reset();
        if (filmplayback::resumeBeyondEnd(at, ms))
            seekTo(0);
    }
    Q_EMIT durationChanged(ms);
}

void FilmPlayerSession::onCompleted(bool completed)
{
    if (!taking() || !completed || !m_started || m_finished)
        return;
    m_atEnd = true;
    m_pictureWatch.stop();
    if (auto save = m_progress.onEnd(m_duration); save && m_sink)
        m_sink(save->positionMs, save->durationMs);
    // Called last, so the handler finds the end state set and the watched save done.
    if (m_onEnd)
        m_onEnd();
}

void FilmPlayerSession::onError(const QString &message)
{
    if (!taking())
        return;
    // With the flag down, a moving clock no longer clears the error line, and the player's own
    // message stays.
    m_noPictureShown = false;
    setError(message);
}

void FilmPlayerSession::watchPicture()
{
    if (!m_started || m_finished || m_disposed)
        return;
    m_pictureWatch.start(PictureWaitMs, [this] { pictureOverdue(); });
}

void FilmPlayerSession::pictureOverdue()
{
    if (!taking() || !m_started || m_finished || m_error)
        return;
    if (m_buffering) {
        watchPicture(); // the spinner turns meanwhile
        return;
    }
    // Not armed again here; onPlaying(true) does that when the film goes on.
    if (m_pictureSeen && !m_playing)
        return; // paused
    CrashLog::note(QStringLiteral("%1: %2 s ohne %3").arg(m_setup.logName).arg(PictureWaitMs / 1000).arg(
        m_pictureSeen ? QStringLiteral("Fortschritt") : QStringLiteral("erstes Bild")));
    m_noPictureShown = true;
    setError(L::of()->playerNoPicture());
}

void FilmPlayerSession::setError(std::optional<QString> message)
{
    // An unchanged message emits nothing, so handlers may clear the error on each report without
    // repeated signals.
    if (message == m_error)
        return;
    m_error = std::move(message);
    Q_EMIT errorChanged(m_error.value_or(QString()));
}

} // namespace vyl
