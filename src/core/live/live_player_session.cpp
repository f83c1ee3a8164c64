/*
 * Keeps a live channel playing on a LivePlayerEngine, steered by the player's reports and by
 * timers. _start() prepares the engine, takes up a remembered variant and calls _tune(), which
 * resets the per-channel state and opens the stream through openUrl(). After that, stalls, errors,
 * stream ends and absent pictures lead to failover, retry or a quality switch, and these open a
 * stream again. m_override, when set, stands in for the list entry at m_index, so a variant change
 * goes through it. Coroutines and timers run on after the call that began them, so they look at
 * m_leaving, and after a wait at a QPointer to the session, before touching its state.
 */
#include "core/live/live_player_session.h"

#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/live/live_failure.h"
#include "core/live/live_player_rules.h"
#include "core/metadata/metadata_caches.h"
#include "core/player/buffer_tuner.h"
#include "core/search/quality_variants.h"
#include "core/utils/owned_sleep.h"
#include "l10n/app_localizations.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <algorithm>

namespace vyl {

LivePlayerEngine::~LivePlayerEngine() = default;

namespace {

// Keeps the order of the variants, so a position returned by the choice rules is also a valid
// index into the list passed in here.
QList<liveplayer::RankedVariant> ranked(const LiveChannelList &variants)
{
    QList<liveplayer::RankedVariant> out;
    out.reserve(variants.size());
    for (const LiveChannelPtr &v : variants)
        out.append({v->id, QualityVariants::autoRank(v->name, v->id)});
    return out;
}

// One decimal and always a point, whatever the locale: 1234 ms gives "1.2".
QString secondsText(qint64 ms)
{
    return QString::number(double(ms) / 1000.0, 'f', 1);
}

} // namespace

// The start index is forced into the list: of three channels, 7 becomes 2 and -1 becomes 0; an
// empty list gives 0. The clamp reads m_channels, not the moved-from parameter, which works
// because m_channels is declared before m_index and so is initialised first.
LivePlayerSession::LivePlayerSession(LiveChannelList channels, int index, LiveChannelList allChannels,
                                     LivePlayerEngine *engine, EpgLoader epgLoader, QObject *parent)
    : QObject(parent), m_channels(std::move(channels)), m_allChannels(std::move(allChannels)), m_engine(engine),
      m_epgLoader(std::move(epgLoader)),
      m_index(m_channels.isEmpty() ? 0 : std::clamp(index, 0, int(m_channels.size()) - 1)), m_tunedAt(now())
{
    AppLifecycle::instance().addObserver(this);
    _adaptiveUhrStellen();
}

// The timer callbacks capture this, so they are stopped here, and the observer is removed before
// the object goes. m_leaving is set first, so anything called during the teardown already sees a
// closing session.
LivePlayerSession::~LivePlayerSession()
{
    m_leaving = true;
    AppLifecycle::instance().removeObserver(this);
    m_measureTimer.stop();
    // Tests the pointer instead of calling tuner(), which would create a tuner just to dispose of
    // it.
    if (m_tuner)
        m_tuner->dispose();
    m_upgradeClock.stop();
    m_watchdog.stop();
    m_zapTimer.stop();
    m_calmTimer.stop();
    m_retry.stop();
    m_pictureWatch.setWatching(false);
}

// Creates the tuner on first use. Its callback can run after the session has gone, so it checks
// the QPointer first and uses its own copy of the engine pointer instead of reading the member.
BufferTuner &LivePlayerSession::tuner()
{
    if (!m_tuner) {
        QPointer<LivePlayerSession> self = this;
        LivePlayerEngine *engine = m_engine;
        m_tuner = std::make_unique<BufferTuner>(
            [self, engine](int secs) -> QCoro::Task<void> {
                if (self)
                    co_await engine->setBufferSecs(secs);
            },
            true);
    }
    return *m_tuner;
}

// Safe to call more than once. The flag covers what stopping timers cannot: a coroutine that is
// waiting on the engine or the guide resumes later, sees m_leaving and returns. The tuner stays
// until the destructor.
void LivePlayerSession::setLeaving()
{
    m_leaving = true;
    m_zapTimer.stop();
    m_watchdog.stop();
    m_calmTimer.stop();
    m_measureTimer.stop();
    m_upgradeClock.stop();
    m_retry.stop();
    m_pictureWatch.setWatching(false);
}

// Null only without an override and with an empty list, so callers check m_channels before using
// the result. The index needs no check, as the constructor clamps it and _zap() wraps it.
LiveChannelPtr LivePlayerSession::_channel() const
{
    if (m_override)
        return m_override;
    return m_channels.isEmpty() ? nullptr : m_channels.at(m_index);
}

LiveChannelList LivePlayerSession::_variants() const
{
    return liveplayer::variantsOf(_channel(), m_allChannels);
}

// Takes the first variant with an archive in the order of _variants(). This may be another one
// than the variant now playing; null when none has an archive.
LiveChannelPtr LivePlayerSession::_archiveVariant() const
{
    for (const LiveChannelPtr &v : _variants()) {
        if (v->tvArchive)
            return v;
    }
    return nullptr;
}

// Has to use the same ranking as ranked(), because the choice rules compare this value with the
// ranks in that list.
int LivePlayerSession::rankOf(const LiveChannelPtr &channel) const
{
    return QualityVariants::autoRank(channel->name, channel->id);
}

// ---------------------------------------------------------------------------
// Start, tuning, zapping, guide

QCoro::Task<void> LivePlayerSession::_start()
{
    // The session can be destroyed during any co_await below. After each one self is tested before
    // m_leaving, since reading the member of a destroyed session would be invalid; the engine
    // pointer is copied for the same reason.
    QPointer<LivePlayerSession> self = this;
    LivePlayerEngine *engine = m_engine;
    try {
        co_await engine->init();
        if (!self || m_leaving)
            co_return;
        co_await engine->setVolume(AppSettings::instance().playerVolume);
    } catch (const std::exception &e) {
        // The exception may arrive after the session has gone, so the members are touched only
        // behind this check. The start ends here without a tuning, and the engine's text is kept
        // for errorText().
        if (self && !m_leaving) {
            m_startError = QString::fromUtf8(e.what());
            CrashLog::note(QStringLiteral("LIVE Start fehlgeschlagen: ") + m_startError);
            setFailure(LiveFailure::playerFailed);
        }
        co_return;
    }
    if (!self || m_leaving)
        co_return;
    co_await VariantMemory::instance().init();
    if (!self || m_leaving || m_channels.isEmpty())
        co_return;
    const LiveChannelPtr channel = _channel();
    // A remembered id counts only if it is positive, differs from the list entry and is still
    // among the variants. Setting m_override before _tune() matters: otherwise _tune() could pick
    // the middle variant instead.
    const int good = VariantMemory::instance().goodFor(QualityVariants::baseKey(channel->name));
    if (good > 0 && good != channel->id) {
        for (const LiveChannelPtr &v : _variants()) {
            if (v->id == good) {
                m_override = v;
                break;
            }
        }
    }
    Q_EMIT changed();
    _tune();
}

// Begins a channel from a clean state: stall history, tried failovers, upgrade block, timeshift
// and pause belong to the previous tuning. m_downSwitchTried and the stall series are not cleared
// here but by the calm timer.
void LivePlayerSession::_tune()
{
    if (m_channels.isEmpty())
        return;
    Q_EMIT tuning();
    m_tunedAt = now();
    m_stallTimes.clear();
    m_deinterlaceDone = false;
    m_autoSwitched = false;
    m_bufferRaisedOnce = false;
    m_upgradedAt.reset();
    m_noUpgradeUntil.reset();
    m_failoverTried.clear();
    _adaptiveUhrStellen();
    m_timeshiftFrom.reset();
    m_paused = false;
    // An override already present, from _start() or an earlier choice, wins over the middle
    // variant. _zap() clears it, so with bundling on a newly reached channel with three variants
    // starts with the second.
    if (AppSettings::instance().bundleChannels && !m_override) {
        if (LiveChannelPtr middle = liveplayer::middleVariant(_variants()))
            m_override = middle;
    }
    // Read after the override is settled, so it holds the id of the variant really opened and not
    // that of the list entry.
    m_chosenId = _channel()->id;
    m_bundleRetryLast.reset();
    m_failure = LiveFailure::none;
    m_stallSaid = false;
    m_retry.stop();
    m_programmes.clear();
    _loadEpg();
    // Armed before the open, so the wait for a picture also covers an address lookup or an open
    // that never returns.
    _armWatchdog();
    tuner().started();
    Q_EMIT changed();
    openUrl(_channel()->url, true);
}

// Resolves the address, then opens it. Callers do not wait for the result; a failure comes back
// through attemptFailed() and not as an exception. The url is taken by value because the coroutine
// needs it after the caller has returned.
QCoro::Task<void> LivePlayerSession::openUrl(QString url, bool noteTiming)
{
    QPointer<LivePlayerSession> self = this;
    // Copied before the first wait, because _channel() may name another channel by the time the
    // log line is written.
    const QString name = _channel()->name;
    QElapsedTimer took;
    took.start();
    m_retry.openStarted();
    m_pictureWatch.setWatching(false); // the new stream's first picture is the watchdog's
    // Runs on each way out, including the early co_return and the exceptions, so openStarted() is
    // always paired with openEnded() while the session lives.
    const auto landed = qScopeGuard([self] {
        if (self)
            self->m_retry.openEnded();
    });
    try {
        // A pseudo-address becomes the stream's address first; a zap while
        // the portal answers leaves this one unopened.
        const std::optional<QString> target = co_await m_addresses.playable(url);
        if (!target || !self || m_leaving)
            co_return;
        m_retry.openReached(); // the picture's time counts from here
        co_await m_engine->open(*target);
        // Uses only the coroutine's own variables, since the session may have gone while the
        // engine was opening.
        if (noteTiming)
            CrashLog::note(QStringLiteral("ZAPP-TEILE open=%1ms \u2014 %2").arg(took.elapsed()).arg(name));
    } catch (const std::exception &e) {
        // The picture would stay black: the page says so in words (the
        // engine's text, with the address, goes to the log only).
        const QString message = QString::fromUtf8(e.what());
        CrashLog::note(QStringLiteral("LIVE open fehlgeschlagen \u2014 %1: %2").arg(name, message));
        if (self && !m_leaving)
            attemptFailed();
    }
}

// The index moves at once, so the screen can show the new channel while the old stream still
// plays; the stream itself is opened only when the zap timer fires. Three quick steps move the
// index by three but tune once. A list of one channel has nowhere to go.
void LivePlayerSession::_zap(int step)
{
    if (m_channels.size() < 2)
        return;
    m_override.reset();
    m_retry.stop(); // the next channel's tuning follows
    m_index = liveplayer::wrapIndex(m_index, step, int(m_channels.size()));
    Q_EMIT zapped();
    Q_EMIT changed();
    m_zapTimer.start(ZapDebounceMs, [this] {
        if (!m_leaving)
            _tune();
    });
}

void LivePlayerSession::_loadEpg()
{
    // Raised even when nothing is loaded below, so that a guide still on its way for an earlier
    // channel no longer matches and is dropped.
    const int generation = ++m_guideGeneration;
    if (!m_epgLoader || m_channels.isEmpty())
        return;
    const int id = _channel()->id;
    QPointer<LivePlayerSession> self = this;
    // The lambda captures nothing and gets everything as parameters. Parameters are copied into
    // the coroutine's frame, whereas captures would live in this local lambda object, which is
    // gone once _loadEpg() returns.
    auto load = [](QPointer<LivePlayerSession> self, EpgLoader loader, int id, int generation) -> QCoro::Task<void> {
        EpgEntryList list;
        try {
            list = co_await loader(id, 3);
        } catch (...) {
            co_return; // the guide stays empty
        }
        if (!self || self->m_leaving || self->m_guideGeneration != generation)
            co_return;
        self->m_programmes = list;
        Q_EMIT self->changed();
    };
    load(self, m_epgLoader, id, generation);
}

// Marking the choice as switched keeps _maybeUpgrade() from overriding the viewer until the next
// tuning; stalls can still lead to a lower variant. Choosing the variant already playing only
// records it, since _switchVariant() ignores an equal id. With null only the mark is set.
void LivePlayerSession::chooseVariant(const LiveChannelPtr &variant)
{
    m_autoSwitched = true;
    if (variant) {
        m_chosenId = variant->id;
        _switchVariant(variant);
    }
    Q_EMIT changed();
}

// ---------------------------------------------------------------------------
// The player's reports

void LivePlayerSession::onBuffering(bool buffering)
{
    if (m_leaving)
        return;
    if (buffering) {
        // Three answers to a stall. When the picture is the bottleneck, more read-ahead would not
        // help, so nothing is raised. With two or more variants the tuner is told of it. A single
        // variant gets one raise per tuning, to at least 8 s: 3 becomes 8, while 12 stays 12.
        if (m_engine->videoBottleneck()) {
            CrashLog::note(
                QStringLiteral("PUFFER nicht erhoeht \u2014 Engpass ist das Bild, nicht die Leitung (Vorrat %1s)")
                    .arg(m_engine->bufferSecs()));
        } else if (_variants().size() >= 2) {
            tuner().stalled();
        } else if (!m_bufferRaisedOnce) {
            m_bufferRaisedOnce = true;
            const int n = std::max(m_engine->bufferSecs(), SingleVariantBufferSecs);
            CrashLog::note(QStringLiteral("PUFFER einmalig auf %1s (eine Stufe, keine weitere Regelung)").arg(n));
            m_engine->setBufferSecs(n);
        }
    }
    m_buffering = buffering;
    Q_EMIT changed();
    if (buffering) {
        // A stall ends the current stretch of calm, so the variant is not remembered; the next
        // playing report starts the time anew.
        m_calmTimer.stop();
        _onBufferEvent();
    }
}

void LivePlayerSession::onPlaying(bool playing)
{
    if (m_leaving)
        return;
    if (playing != m_playing)
        m_playing = playing;
    // A bundle that answered in no quality is back: it returns to the
    // variant the tuning or the viewer chose, whichever variant's attempt
    // brought the picture.
    const bool bundleBack = playing && m_failure == LiveFailure::noVariantAnswering;
    if (playing) {
        _applyDeinterlace();
        _scheduleMeasure();
        if (!m_pictureSeen && m_zapStartedAt)
            CrashLog::note(QStringLiteral("ERSTES BILD nach %1s \u2014 %2")
                               .arg(secondsText(now() - *m_zapStartedAt), _channel()->name));
        // Set before watchPicture(), because pictureExpected() demands a picture that has been
        // seen.
        m_pictureSeen = true;
        m_watchdog.stop();
        m_failoverTried.clear();
        _armCalmTimer();
        // After a stall the words stay until the picture keeps coming.
        if (!m_stallSaid)
            m_failure = LiveFailure::none;
        m_retry.stop();
        watchPicture();
    }
    Q_EMIT changed();
    if (bundleBack && _channel()->id != m_chosenId) {
        for (const LiveChannelPtr &v : _variants()) {
            if (v->id == m_chosenId) {
                _switchVariant(v, QStringLiteral("zurueck \u2014 das Buendel antwortet wieder"));
                break;
            }
        }
    }
}

// The order counts: attemptFailed() puts up the failure text, then _failover() takes it away again
// if it finds another variant. A single channel keeps the text and is left to the retry.
void LivePlayerSession::onError(const QString &text)
{
    if (m_leaving)
        return;
    const LiveChannelPtr channel = _channel();
    CrashLog::note(QStringLiteral("LIVE Fehler \u2014 %1: %2").arg(channel ? channel->name : QString(), text));
    attemptFailed();
    _failover();
}

void LivePlayerSession::onCompleted(bool completed)
{
    if (completed && !m_leaving)
        _reconnect();
}

void LivePlayerSession::onPicture()
{
    m_pictureWatch.pictureCame();
    // One frame is not enough to take the words away; the watch has to call the picture steady.
    // Otherwise a stream that stutters would make the text flicker.
    if (m_stallSaid && m_pictureWatch.steady()) {
        m_stallSaid = false;
        setFailure(LiveFailure::none);
    }
}

bool LivePlayerSession::pictureExpected() const
{
    return !m_leaving && !m_inBackground && !m_timeshiftFrom && !m_paused && m_pictureSeen;
}

// Has to be called after a change to what pictureExpected() reads, since the watch does not look
// at the session by itself.
void LivePlayerSession::watchPicture()
{
    m_pictureWatch.setWatching(pictureExpected());
}

void LivePlayerSession::pictureStopped()
{
    if (!pictureExpected() || m_channels.isEmpty())
        return;
    CrashLog::note(QStringLiteral("LIVE kein neues Bild seit %1 s \u2014 %2")
                       .arg(LivePictureWatch::StallMs / 1000)
                       .arg(_channel()->name));
    // From here on the stream is awaited as after an open that brought no
    // picture: another variant of a bundle, or the same channel again.
    m_pictureSeen = false;
    if (_variants().size() >= 2) {
        _failover();
        return;
    }
    // Keeps onPlaying() from clearing the text on a mere playing report; onPicture() clears it
    // once frames keep coming.
    m_stallSaid = true;
    attemptFailed();
}

// ---------------------------------------------------------------------------
// Watchdog, failover, variants, reconnect

void LivePlayerSession::_armWatchdog()
{
    // Resetting m_pictureSeen is what gives the watchdog its purpose: its callback does nothing
    // once a picture has been seen. The start time set here is the base for the first-picture time
    // in the log.
    m_watchdog.stop();
    m_pictureSeen = false;
    m_zapStartedAt = now();
    CrashLog::note(QStringLiteral("ZAPPEN \u2192 %1 (Vorrat %2s, %3)")
                       .arg(_channel()->name)
                       .arg(m_engine->bufferSecs())
                       .arg(AppSettings::instance().bufferAuto ? QStringLiteral("gelernt") : QStringLiteral("fest")));
    _startWatchdog();
}

void LivePlayerSession::_startWatchdog()
{
    m_watchdog.start(WatchdogMs, [this] {
        if (m_leaving || m_pictureSeen)
            return;
        _failover();
        // A channel without a second variant cannot fall back: the page
        // tells the viewer that nothing arrives, and the retry opens the
        // stream again until a picture comes.
        if (!m_leaving && !m_pictureSeen && !m_timeshiftFrom && _variants().size() < 2)
            showNotAnswering();
    });
}

void LivePlayerSession::_failover()
{
    // An error report and the watchdog can both tell of the same dead stream. With a failover at
    // 10.0 s, a call at 11.5 s is ignored and one at 13.0 s is carried out, so one failure does
    // not use up two variants.
    const qint64 t = now();
    if (t - m_lastFailoverAt < FailoverGapMs)
        return;
    m_lastFailoverAt = t;
    if (m_timeshiftFrom) {
        _goLive();
        return;
    }
    // A bundle in which no variant answered is opened again by the retry,
    // not by another round of failovers.
    if (m_failure == LiveFailure::noVariantAnswering)
        return;
    const LiveChannelList variants = _variants();
    if (variants.size() < 2)
        return;
    const LiveChannelPtr channel = _channel();
    // The failing variant is marked before the choice. With A, B, C (best first) and B playing,
    // the tried set grows from B, which gives A, to A and B, which gives C, to all three, which
    // gives none. A picture clears the set.
    m_failoverTried.insert(channel->id);
    const auto choice = liveplayer::failoverChoice(ranked(variants), m_failoverTried);
    if (!choice) {
        // Every variant failed: the page says so, and the bundle is tried
        // again variant by variant, the chosen one first, spaced as a
        // single channel's retries.
        m_failoverTried.clear();
        m_bundleRetryLast.reset();
        setFailure(LiveFailure::noVariantAnswering);
        m_retry.arm();
        return;
    }
    const LiveChannelPtr candidate = variants.at(*choice);
    m_autoSwitched = true;
    CrashLog::note(QStringLiteral("AUTOMATIK [Ausweichen \u2014 kein Bild nach 5 s] %1 \u2192 %2")
                       .arg(channel->name, candidate->name));
    // Clears the text that onError() may just have set, as another variant is now being tried. Set
    // directly, because _openVariant() emits changed() anyway.
    m_failure = LiveFailure::none;
    Q_EMIT notice(L::of()->liveVariantSwitch(QualityVariants::labelFor(candidate->name)));
    _openVariant(candidate);
}

// Restarting the variant's time here also holds back the next upgrade, which waits four minutes
// from it.
void LivePlayerSession::_takeVariant(const LiveChannelPtr &variant)
{
    m_override = variant;
    m_variantOpenedAt = now();
    m_stallTimes.clear();
    m_deinterlaceDone = false;
}

void LivePlayerSession::_openVariant(const LiveChannelPtr &variant)
{
    _takeVariant(variant);
    _armWatchdog();
    tuner().started();
    Q_EMIT changed();
    openUrl(variant->url, false);
}

// Does nothing for null or for the variant already playing, so a needless call does not interrupt
// the picture. The pending retry is stopped first, or it could reopen the stream just after the
// switch.
void LivePlayerSession::_switchVariant(const LiveChannelPtr &variant, const QString &grund)
{
    const LiveChannelPtr channel = _channel();
    if (!variant || variant->id == channel->id)
        return;
    CrashLog::note(QStringLiteral("AUTOMATIK [%1] %2 \u2192 %3 (Vorrat %4s)")
                       .arg(grund, channel->name, variant->name)
                       .arg(m_engine->bufferSecs()));
    m_failure = LiveFailure::none;
    m_stallSaid = false;
    m_retry.stop();
    _openVariant(variant);
}

// Keeps a gap between reopenings, so a stream that ends right after each open does not loop
// without pause. A call that comes too early waits one whole gap, not just the rest of it.
QCoro::Task<void> LivePlayerSession::_reconnect()
{
    QPointer<LivePlayerSession> self = this;
    if (m_leaving || m_channels.isEmpty())
        co_return;
    if (now() - m_lastReconnectAt < ReconnectGapMs) {
        co_await ownedSleep(this, ReconnectGapMs);
        if (!self || m_leaving)
            co_return;
    }
    m_lastReconnectAt = now();
    if (m_timeshiftFrom) {
        // A shifted stream that ends goes back to live, so the state and
        // the picture never disagree.
        _goLive();
        co_return;
    }
    m_buffering = true;
    // The reopened stream has the time a picture is given after a tuning:
    // without one the channel falls back to another variant, or the page
    // says that it does not answer and the retry takes over.
    m_pictureSeen = false;
    m_zapStartedAt.reset(); // its first picture is no zap's
    _startWatchdog();
    Q_EMIT changed();
    tuner().started();
    openUrl(_channel()->url, false);
}

std::optional<QString> LivePlayerSession::errorText() const
{
    return liveFailureText(m_failure, LivePlace::fullScreen, m_startError);
}

// Emits only on a real change, so repeated failures of the same kind do not make the screen
// rebuild.
void LivePlayerSession::setFailure(LiveFailure failure)
{
    if (m_failure == failure)
        return;
    m_failure = failure;
    Q_EMIT changed();
}

void LivePlayerSession::showNotAnswering()
{
    // A bundle that is being retried keeps saying that none of its
    // variants answers.
    if (m_failure != LiveFailure::noVariantAnswering)
        setFailure(LiveFailure::notAnswering);
    m_retry.arm();
}

// An open was refused or the player reported that the stream failed.
void LivePlayerSession::attemptFailed()
{
    m_retry.openFailed();
    showNotAnswering();
}

// Asked by m_retry through the callback given in the header. It reads the state at that moment, so
// a retry set up earlier lapses once the screen closes, goes to the background or plays a shifted
// stream.
bool LivePlayerSession::retryWanted() const
{
    if (m_leaving || m_inBackground || m_timeshiftFrom || m_channels.isEmpty())
        return false;
    // A channel with quality variants falls back to another one instead
    // (failover), until none is left; then its bundle is retried.
    if (m_failure == LiveFailure::notAnswering && _variants().size() >= 2)
        return false;
    return liveFailureRetried(m_failure);
}

void LivePlayerSession::retryAttempt()
{
    // With ids 1, 2, 3 and 2 as the chosen one, the attempts open 2, 1, 3 and then 2 again. The
    // variant is only taken here, not opened, because _reconnect() below opens whatever _channel()
    // then returns. The failure stays set, which keeps _failover() from starting its own round
    // meanwhile.
    if (m_failure == LiveFailure::noVariantAnswering) {
        const LiveChannelList variants = _variants();
        QList<int> ids;
        for (const LiveChannelPtr &v : variants)
            ids << v->id;
        if (const auto next = liveplayer::bundleRetryChoice(ids, m_chosenId, m_bundleRetryLast)) {
            const LiveChannelPtr variant = variants.at(*next);
            m_bundleRetryLast = variant->id;
            _takeVariant(variant);
        }
    }
    CrashLog::note(QStringLiteral("LIVE erneuter Versuch \u2014 %1").arg(_channel()->name));
    _reconnect(); // opens at once: the last open is at least the gap ago
}

void LivePlayerSession::setTimeshiftFrom(std::optional<qint64> fromMs)
{
    m_timeshiftFrom = fromMs;
    watchPicture();
    Q_EMIT changed();
}

void LivePlayerSession::clearError()
{
    m_failure = LiveFailure::none;
    m_stallSaid = false;
    Q_EMIT changed();
}

void LivePlayerSession::setPaused(bool paused)
{
    m_paused = paused;
    watchPicture();
    Q_EMIT changed();
}

void LivePlayerSession::_goLive()
{
    if (m_leaving || m_channels.isEmpty())
        return;
    // The handler takes over entirely: nothing below runs, so it has to end the shift and bring
    // back the live stream itself.
    if (m_goLiveHandler) {
        m_goLiveHandler();
        return;
    }
    m_timeshiftFrom.reset();
    m_paused = false;
    _armWatchdog();
    tuner().started();
    Q_EMIT changed();
    openUrl(_channel()->url, false);
}

// ---------------------------------------------------------------------------
// Stalls, down- and up-switching, calm

void LivePlayerSession::_onBufferEvent()
{
    if (m_timeshiftFrom)
        return;
    const qint64 t = now();
    // Noted before the quiet time is checked: a stall in the first 12 s after tuning does not
    // count towards a switch down, yet it still delays an upgrade.
    m_lastStallAt = t;
    if (t - m_tunedAt < TuneQuietMs)
        return;
    // A variant reached by an upgrade is on trial for 90 s. Within that time a single stall, in
    // the else branch, leads straight to another variant and blocks upgrades for ten minutes, so
    // the session does not swing up and down. Otherwise three stalls are needed.
    if (!m_upgradedAt || t - *m_upgradedAt >= UpgradeStallMs) {
        m_stallTimes.append(t);
        // Stalls older than 45 s drop out. With stalls at 20, 40 and 70 s the first is 50 s old,
        // two remain, and nothing happens yet.
        m_stallTimes.erase(
            std::remove_if(m_stallTimes.begin(), m_stallTimes.end(), [t](qint64 at) { return t - at > StallWindowMs; }),
            m_stallTimes.end());
        if (m_stallTimes.size() < 3)
            return;
        if (!m_stallSeriesStart)
            m_stallSeriesStart = m_stallTimes.first();
        // Stalls at 20, 40 and 60 s open a series at 20 s, so d is 40 s: while the tuner has room
        // it is left to cope, and counting begins anew. Three more by 85 s make d 65 s, and
        // another variant is tried. With automatic buffering off, or no room left, the first three
        // are enough.
        const qint64 d = t - *m_stallSeriesStart;
        if (AppSettings::instance().bufferAuto && tuner().hasRoom() && d < StallSeriesMs) {
            m_stallTimes.clear();
            return;
        }
        m_stallTimes.clear();
        m_stallSeriesStart.reset();
        m_deinterlaceDone = false;
    } else {
        m_upgradedAt.reset();
        m_noUpgradeUntil = t + UpgradeBlockMs;
    }
    _tryOtherVariant();
}

void LivePlayerSession::_tryOtherVariant()
{
    const LiveChannelList variants = _variants();
    if (variants.size() < 2)
        return;
    const LiveChannelPtr channel = _channel();
    // Ids stay in this set across switches until the calm timer clears it, so two stalling
    // variants are not swapped back and forth. With ranks 2160, 1080 and 720, stalls on 1080 lead
    // to 720; if that stalls too, 2160 is the only one left.
    m_downSwitchTried.insert(channel->id);
    const auto choice = liveplayer::downSwitchChoice(ranked(variants), channel->id, rankOf(channel), m_downSwitchTried);
    if (!choice) {
        // No variant is left to try, so the remembered one is dropped and the next _start() does
        // not begin with it.
        VariantMemory::instance().forget(QualityVariants::baseKey(channel->name));
        return;
    }
    _switchVariant(variants.at(*choice), QStringLiteral("runter \u2014 es ruckelte trotz mehr Vorrat"));
}

// Without a second variant there is nothing to climb to, so the clock stays off. Called again by
// each tuning, as the next channel may have a different number of variants.
void LivePlayerSession::_adaptiveUhrStellen()
{
    m_upgradeClock.stop();
    if (_variants().size() < 2)
        return;
    armUpgradeTick();
}

void LivePlayerSession::armUpgradeTick()
{
    m_upgradeClock.start(UpgradeTickMs, [this] {
        if (m_leaving)
            return;
        armUpgradeTick(); // periodic: the next tick is set before this one acts
        _maybeUpgrade();
    });
}

// Climbs one step at a time, and only after 240 s without a tuning, a variant change or a stall. A
// stall at 100 s puts it off to 340 s at the earliest, then to the next 30 s tick. A failover or
// the viewer's own choice ends upgrades until the next tuning.
void LivePlayerSession::_maybeUpgrade()
{
    if (m_timeshiftFrom || m_leaving || m_autoSwitched)
        return;
    if (!AppSettings::instance().bundleChannels)
        return;
    const qint64 t = now();
    if (m_noUpgradeUntil && t < *m_noUpgradeUntil)
        return;
    if (t - m_tunedAt < UpgradeCalmMs || t - m_variantOpenedAt < UpgradeCalmMs)
        return;
    if (m_lastStallAt && t - *m_lastStallAt < UpgradeCalmMs)
        return;
    const LiveChannelList variants = _variants();
    if (variants.size() < 2)
        return;
    const auto choice = liveplayer::upgradeChoice(ranked(variants), rankOf(_channel()));
    if (!choice)
        return;
    // Set before the switch, so that _onBufferEvent() treats the first stalls on the new variant
    // as a failed trial.
    m_upgradedAt = t;
    _switchVariant(variants.at(*choice), QStringLiteral("hoch \u2014 4 Minuten ohne Aussetzer"));
}

void LivePlayerSession::_armCalmTimer()
{
    // Three minutes without a stall make the variant the one to remember for its base key. They
    // also forget the tried variants and the stall series, so later trouble is judged afresh. A
    // shifted stream says nothing about the live variant and is left out.
    m_calmTimer.start(CalmMs, [this] {
        if (m_leaving || m_timeshiftFrom)
            return;
        m_downSwitchTried.clear();
        m_stallSeriesStart.reset();
        const LiveChannelPtr channel = _channel();
        VariantMemory::instance().remember(QualityVariants::baseKey(channel->name), channel->id);
    });
}

// ---------------------------------------------------------------------------
// Measuring and deinterlacing

void LivePlayerSession::_scheduleMeasure()
{
    m_measureTimer.start(MeasureMs, [this] { _measureNow(); });
}

QCoro::Task<void> LivePlayerSession::_measureNow()
{
    QPointer<LivePlayerSession> self = this;
    if (m_leaving || m_channels.isEmpty())
        co_return;
    // The measurement is stored under the id it began with. If the current channel is another one
    // when the video info arrives, the result is dropped instead of being booked to the wrong
    // channel.
    const int id = _channel()->id;
    LivePlayerEngine *engine = m_engine;
    try {
        const auto info = co_await engine->videoInfo();
        if (!info || !self || m_leaving || _channel()->id != id)
            co_return;
        const auto interlaced = co_await engine->isInterlaced();
        if (!self || m_leaving)
            co_return;
        StreamQuality quality;
        quality.width = info->width;
        quality.height = info->height;
        quality.kbps = info->kbps;
        quality.interlaced = interlaced;
        quality.measuredAtMs = now();
        co_await StreamQualityCache::instance().record(id, quality);
        if (self && !m_leaving)
            Q_EMIT changed();
    } catch (...) {
        // Measuring is best effort.
    }
}

QCoro::Task<void> LivePlayerSession::_applyDeinterlace()
{
    if (m_deinterlaceDone)
        co_return;
    // Set before the first wait, so that further playing reports do not start a second loop beside
    // this one. Taking another variant, a new tuning or a full stall series allows the question
    // again.
    m_deinterlaceDone = true;
    QPointer<LivePlayerSession> self = this;
    LivePlayerEngine *engine = m_engine;
    // The engine may not know the answer right after the start, so it is asked up to six times,
    // 400 ms apart, which is about 2.4 s of waiting in all.
    for (int i = 0; i < DeinterlaceTries; ++i) {
        co_await ownedSleep(this, DeinterlaceStepMs);
        if (!self || m_leaving)
            co_return;
        try {
            const auto interlaced = co_await engine->isInterlaced();
            if (!self || m_leaving)
                co_return;
            // Tests whether there is an answer, not whether it is yes: a plain "not interlaced" is
            // passed on as well and ends the loop, while no answer leads to the next try.
            if (interlaced) {
                co_await engine->setDeinterlace(*interlaced);
                co_return;
            }
        } catch (...) {
            co_return; // the question stays unanswered
        }
    }
}

// ---------------------------------------------------------------------------
// Lifecycle

void LivePlayerSession::didChangeAppLifecycleState(AppLifecycleState state)
{
    if (m_leaving)
        return;
    switch (state) {
    case AppLifecycleState::resumed:
        if (m_inBackground) {
            // Cleared before the two calls below, because retryWanted() refuses while the session
            // counts as in the background. An inactive state alone never sets the flag, so a short
            // loss of focus does not reopen the stream.
            m_inBackground = false;
            _goLive();
            m_retry.arm(); // a channel that did not answer is tried on
        }
        break;
    case AppLifecycleState::inactive:
        break;
    case AppLifecycleState::hidden:
    case AppLifecycleState::paused:
    case AppLifecycleState::detached:
        m_inBackground = true;
        // No frames are expected while the screen is hidden, so their absence must not count as a
        // stall. The watch starts again with the playing report after the return.
        m_pictureWatch.setWatching(false);
        break;
    }
}

} // namespace vyl
