#include "core/live/live_preview_session.h"

#include "core/diagnostics/crash_log.h"
#include "core/live/live_failure.h"

#include <exception>

namespace vyl {

LivePreviewEngine::~LivePreviewEngine() = default;

namespace {

QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

QCoro::Task<void> quietlyRelease(std::shared_ptr<LivePreviewEngine> engine, bool stopFirst)
{
    if (stopFirst) {
        try {
            co_await engine->stop();
        } catch (...) {
            // An engine that fails to stop is disposed of all the same.
        }
    }
    try {
        co_await engine->dispose();
    } catch (...) {
        // The preview is gone either way; nobody waits for this engine.
    }
}

// The channel the pane shows is the one the engine opened last.
bool playsChannel(const std::optional<int> &playingId, const LiveChannelPtr &channel)
{
    return channel && playingId && *playingId == channel->id;
}

} // namespace

LivePreviewSession::LivePreviewSession(EngineFactory factory, QObject *parent)
    : QObject(parent), m_factory(std::move(factory))
{
}

LivePreviewSession::~LivePreviewSession()
{
    ++m_generation;
    m_delay.stop();
    m_retry.stop();
    m_pictureWatch.setWatching(false);
    if (std::shared_ptr<LivePreviewEngine> engine = std::move(m_engine))
        quietlyRelease(engine, true);
}

bool LivePreviewSession::setParams(LiveChannelPtr channel, LiveChannelPtr lowest, bool active)
{
    const auto idOf = [](const LiveChannelPtr &c) { return c ? std::optional<int>(c->id) : std::nullopt; };
    const bool changed = idOf(channel) != idOf(m_channel) || idOf(lowest) != idOf(m_lowest) || active != m_active;
    m_channel = std::move(channel);
    m_lowest = std::move(lowest);
    m_active = active;
    if (changed)
        sync();
    return changed;
}

void LivePreviewSession::sync()
{
    m_delay.stop();
    if (!m_active || !m_channel) {
        stop();
        return;
    }
    if (m_playingId && *m_playingId == m_channel->id)
        return;
    // Another channel: the attempts at the last one end, and what it
    // lacked is no longer said.
    forgetFailure();
    scheduleStart();
}

void LivePreviewSession::scheduleStart()
{
    m_delay.start(StartDelayMs, [this] {
        if (m_channel && m_active)
            runStart(QPointer<LivePreviewSession>(this), m_channel, playedVariant());
    });
}

// A new engine with its read-ahead; none when a stop overtook its start (it
// is released then). An engine that fails never becomes the session's.
QCoro::Task<std::shared_ptr<LivePreviewEngine>> LivePreviewSession::freshEngine(QPointer<LivePreviewSession> self,
                                                                                 int generation)
{
    std::shared_ptr<LivePreviewEngine> fresh = self->m_factory();
    try {
        co_await fresh->init();
        co_await fresh->setBufferSecs(ReadAheadSecs);
    } catch (...) {
        quietlyRelease(fresh, false);
        throw;
    }
    if (!self || self->m_generation != generation) {
        co_await quietlyRelease(fresh, false);
        co_return std::shared_ptr<LivePreviewEngine>();
    }
    self->m_engine = fresh;
    Q_EMIT self->engineInstalled();
    co_return fresh;
}

// The start of one channel; touches the session only through the guarded
// pointer after each wait.
QCoro::Task<void> LivePreviewSession::runStart(QPointer<LivePreviewSession> self, LiveChannelPtr channel,
                                               LiveChannelPtr lowest)
{
    if (self->m_busy)
        co_return;
    self->m_busy = true;
    self->m_retry.openStarted();
    self->m_pictureWatch.setWatching(false); // the new stream's first picture is awaited anew
    const int generation = self->m_generation;
    std::shared_ptr<LivePreviewEngine> engine = self->m_engine;
    std::exception_ptr failure;
    // A player that cannot start is not the channel's fault.
    LiveFailure kind = LiveFailure::notAnswering;
    try {
        if (!engine) {
            kind = LiveFailure::playerFailed;
            engine = co_await freshEngine(self, generation);
            kind = LiveFailure::notAnswering;
            if (!engine) {
                if (self)
                    self->startEnded(channel->id);
                co_return;
            }
        }
        // The lowest variant plays even when the pane shows the best one.
        const std::optional<QString> target = co_await self->m_addresses.playable((lowest ? lowest : channel)->url);
        if (target && self)
            self->m_retry.openReached(); // the picture's time counts from here
        if (target)
            co_await engine->open(*target);
        if (!target || !self || self->m_generation != generation || self->m_engine != engine) {
            co_await quietlyRelease(engine, true);
            if (self)
                self->startEnded(channel->id);
            co_return;
        }
        self->m_playingId = channel->id;
        self->m_pictureAwaited = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Only a failure of the pane's channel is said (and retried); one of a
    // channel the pane has left is not.
    if (failure && self->m_generation == generation && self->m_channel && self->m_channel->id == channel->id)
        self->startFailed(kind, errorText(failure));
    self->startEnded(channel->id);
}

void LivePreviewSession::startEnded(int channelId)
{
    m_busy = false;
    m_retry.openEnded();
    m_retry.arm(); // the next attempt counts from this open, when one is wanted
    Q_EMIT changed();
    // A start that ran while the pane moved on to another channel: play the
    // pane's channel now (its delay has already passed).
    if (m_active && m_channel && m_channel->id != channelId && !m_delay.isActive() &&
        m_playingId != std::optional<int>(m_channel->id)) {
        forgetFailure();
        runStart(QPointer<LivePreviewSession>(this), m_channel, playedVariant());
    }
}

LiveChannelPtr LivePreviewSession::playedVariant() const
{
    return m_otherVariant ? LiveChannelPtr() : m_lowest;
}

void LivePreviewSession::forgetFailure()
{
    m_otherVariant = false;
    m_stallSaid = false;
    m_retry.stop();
    m_pictureWatch.setWatching(false);
    m_pictureAwaited = false;
    m_failure = LiveFailure::none;
    m_error.clear();
}

void LivePreviewSession::startFailed(LiveFailure failure, const QString &text)
{
    m_error = text;
    m_retry.openFailed();
    setFailure(failure);
    m_retry.arm();
}

void LivePreviewSession::setFailure(LiveFailure failure)
{
    if (m_failure == failure)
        return;
    m_failure = failure;
    Q_EMIT changed();
}

void LivePreviewSession::onLoadFailed(const LivePreviewEngine *from, const QString &text)
{
    if (from != m_engine.get() || m_busy || !playsChannel(m_playingId, m_channel))
        return;
    startFailed(LiveFailure::notAnswering, text);
}

void LivePreviewSession::onPlaying(const LivePreviewEngine *from, bool playing)
{
    if (!playing || from != m_engine.get() || m_busy || !playsChannel(m_playingId, m_channel))
        return;
    // The picture is back: the attempts end, and from now on the picture is
    // to keep coming. The words end with it, unless the picture stalled
    // before: then they stay until it keeps coming.
    m_retry.stop();
    m_pictureAwaited = false;
    m_error.clear();
    if (!m_stallSaid)
        setFailure(LiveFailure::none);
    m_pictureWatch.setWatching(true);
}

void LivePreviewSession::onPicture(const LivePreviewEngine *from)
{
    if (from != m_engine.get() || m_busy || !playsChannel(m_playingId, m_channel))
        return;
    m_pictureWatch.pictureCame();
    if (m_stallSaid && m_pictureWatch.steady()) {
        m_stallSaid = false;
        setFailure(LiveFailure::none);
    }
}

void LivePreviewSession::pictureStopped()
{
    if (!m_active || !playsChannel(m_playingId, m_channel))
        return;
    m_stallSaid = true;
    CrashLog::note(QStringLiteral("VORSCHAU kein neues Bild seit %1 s \u2014 %2")
                       .arg(LivePictureWatch::StallMs / 1000)
                       .arg(m_channel->name));
    // Said and tried again at once, as a stream that failed; a bundle is
    // tried on its other variant (the best one after the lowest, and back),
    // as the full-screen player falls back to another variant.
    if (m_lowest && m_lowest->id != m_channel->id)
        m_otherVariant = !m_otherVariant;
    m_retry.openFailed();
    setFailure(LiveFailure::notAnswering);
    m_retry.arm();
}

void LivePreviewSession::onEnded(const LivePreviewEngine *from)
{
    if (from != m_engine.get() || m_busy || !showsChannel())
        return;
    // A live stream has no end: it is opened again at once (spaced as any
    // attempt), without a word unless that brings no picture either.
    m_retry.openFailed();
    setFailure(LiveFailure::streamEnded);
    m_reopensSinceEnd = 0;
    m_retry.arm();
}

bool LivePreviewSession::retryWanted() const
{
    // An opened stream whose picture has not come yet is watched as well:
    // it had the time a picture is given when the next attempt is due.
    return m_active && m_channel && (liveFailureRetried(m_failure) || m_pictureAwaited);
}

void LivePreviewSession::retryAttempt()
{
    // The stream opened but brought no picture in its time: the pane says
    // that the channel does not answer, as after a failed open.
    if (m_failure == LiveFailure::none) {
        CrashLog::note(QStringLiteral("VORSCHAU kein Bild nach %1 s \u2014 %2")
                           .arg(LiveStreamRetry::PictureWaitMs / 1000)
                           .arg(m_channel->name));
        setFailure(LiveFailure::notAnswering);
    }
    // The quiet reopen after an end had its chance: from the next attempt
    // on, the pane says that the channel does not answer.
    if (m_failure == LiveFailure::streamEnded && m_reopensSinceEnd++ > 0)
        setFailure(LiveFailure::notAnswering);
    CrashLog::note(QStringLiteral("VORSCHAU erneuter Versuch \u2014 %1").arg(m_channel->name));
    runStart(QPointer<LivePreviewSession>(this), m_channel, playedVariant());
}

void LivePreviewSession::stop()
{
    ++m_generation;
    m_addresses.drop();
    // The attempts end with the preview, and what they were about is no
    // longer said; a player that could not start still is.
    m_retry.stop();
    m_pictureWatch.setWatching(false);
    m_pictureAwaited = false;
    m_stallSaid = false;
    if (liveFailureRetried(m_failure))
        m_failure = LiveFailure::none;
    std::shared_ptr<LivePreviewEngine> engine = std::move(m_engine);
    m_playingId.reset();
    if (engine)
        Q_EMIT engineReleased();
    Q_EMIT changed();
    if (engine)
        quietlyRelease(std::move(engine), true);
}

} // namespace vyl
