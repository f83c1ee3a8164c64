/*
 * Keeps the pause and timeshift state of the live player and turns button presses into calls on
 * the actions it was handed. A pause stores its moment; the next press lets the timeshift rules
 * choose between playing on and opening the archive from there. Restarting a programme enters the
 * archive the same way, while going live clears the state and opens the channel's own address.
 */
#include "core/live/live_timeshift_state.h"

#include "core/utils/clock.h"
#include "l10n/app_localizations.h"

namespace vyl {

namespace {
void run(const std::function<void()> &fn)
{
    if (fn)
        fn();
}
} // namespace

LiveTimeshift::LiveTimeshift(Actions actions, QObject *parent) : QObject(parent), m_actions(std::move(actions)) {}

void LiveTimeshift::reset()
{
    // The stored pause moment may stay: togglePause reads it only while m_paused is set, and each
    // pause overwrites it first.
    m_timeshiftFrom.reset();
    m_paused = false;
    Q_EMIT changed();
}

void LiveTimeshift::togglePause()
{
    run(m_actions.showOverlay);
    if (!m_paused) {
        run(m_actions.pause);
        m_pausedAt = Clock::instance().now();
        m_paused = true;
        Q_EMIT changed();
        return;
    }
    const LiveChannelPtr variant = archive();
    const auto request =
        timeshift::resumeAfterPause({inTimeshift(), variant != nullptr, m_pausedAt}, Clock::instance().now());
    // A request implies an archive, so variant is not null further down. Paused at 20:00 and
    // continued at 20:10, it starts at 20:00 and covers 10 + 180 = 190 minutes.
    if (!request) {
        run(m_actions.play);
        m_paused = false;
        Q_EMIT changed();
        return;
    }
    openTimeshift(request->start, request->minutes, variant->id);
}

void LiveTimeshift::openTimeshift(const QDateTime &start, int minutes, int channelId)
{
    // From here inTimeshift() is true, so continuing after a pause inside the archive just plays
    // on.
    m_timeshiftFrom = start;
    m_paused = false;
    run(m_actions.clearError);
    run(m_actions.armWatchdog);
    const QString url = m_actions.timeshiftUrl ? m_actions.timeshiftUrl(minutes, start, channelId) : QString();
    run(m_actions.tunerStarted);
    if (m_actions.open)
        m_actions.open(url);
    Q_EMIT changed();
}

void LiveTimeshift::restartProgramme(const EpgEntryList &programmes)
{
    const auto tx = L::of(this);
    const LiveChannelPtr variant = archive();
    const timeshift::Restart r = timeshift::restartProgramme(variant != nullptr, programmes, Clock::instance().now());
    switch (r.outcome) {
    case timeshift::Restart::Outcome::NoArchive:
        if (m_actions.notice)
            m_actions.notice(tx->liveNoArchive());
        return;
    case timeshift::Restart::Outcome::NoProgramme:
        if (m_actions.notice)
            m_actions.notice(tx->liveNoEpgForRestart());
        return;
    case timeshift::Restart::Outcome::FromStart:
        openTimeshift(r.request.start, r.request.minutes, variant->id);
        if (m_actions.notice)
            m_actions.notice(tx->liveRestartFrom(r.title));
        return;
    }
}

void LiveTimeshift::goLive()
{
    m_timeshiftFrom.reset();
    m_paused = false;
    run(m_actions.clearError);
    run(m_actions.armWatchdog);
    run(m_actions.tunerStarted);
    const LiveChannelPtr channel = m_actions.channel ? m_actions.channel() : nullptr;
    // Without a channel nothing opens, yet the state still counts as live.
    if (m_actions.open && channel)
        m_actions.open(channel->url);
    run(m_actions.showOverlay);
    Q_EMIT changed();
}

} // namespace vyl
