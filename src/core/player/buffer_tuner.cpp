/*
 * Moves a player's read-ahead up on stalls and down in calm times, as long as the automatic buffer
 * setting is on. started() opens the observation and arms the calm timer, and stalled() filters
 * the reports. Both directions end in set(), which clamps the value, logs it and hands it to a
 * detached coroutine.
 */
#include "core/player/buffer_tuner.h"

#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"

#include <algorithm>
#include <cmath>

namespace vyl {

namespace {

int roundAway(double v) { return int(std::lround(v)); } // halves away from zero

// Runs without the tuner: the owner may be gone before the engine answers.
QCoro::Task<void> applyAndStore(BufferTuner::Setter setter, bool live, int value)
{
    try {
        co_await setter(value);
        co_await AppSettings::instance().saveLearnedBuffer(live, value);
    } catch (...) {
        // The engine or the settings file refused: the value is simply not
        // remembered.
    }
}

} // namespace

BufferTuner::BufferTuner(Setter setter, bool live)
    : m_live(live), m_setter(std::move(setter)), m_secs(AppSettings::instance().effectiveBufferSecs(live))
{
}

BufferTuner::~BufferTuner() { dispose(); }

void BufferTuner::started()
{
    m_startedAt = Clock::instance().nowMs();
    m_stallCount = 0;
    armCalm();
}

void BufferTuner::armCalm()
{
    m_calm.start(CalmMs, [this] {
        if (m_disposed || !AppSettings::instance().bufferAuto)
            return;
        // A check that finds a recent stall only waits another full round: after a stall in minute
        // 1, the check at minute 12 sees 11 calm minutes and the first cut comes at minute 24. For
        // example 10 s becomes 9 s, since 1.25 rounds to 1.
        if (Clock::instance().nowMs() - m_lastStallAt >= CalmMs)
            set(m_secs - roundAway(m_secs / 8.0), QStringLiteral("ruhig seit 12 min"));
        armCalm();
    });
}

void BufferTuner::stalled()
{
    if (m_disposed || !AppSettings::instance().bufferAuto)
        return;
    const qint64 now = Clock::instance().nowMs();
    // Buffering in the first 8 s counts as part of opening, and reports within 5 s of a counted
    // stall belong to that stall.
    if (!m_startedAt || now - *m_startedAt < 8000 || now - m_lastStallAt < 5000)
        return;
    m_lastStallAt = now;
    ++m_stallCount;
    // The first two stalls after started() raise the value at once, later ones only 60 s after the
    // last change. From 10 s the steps are 16, 26, 42 and then 60, where 67 is clamped.
    if (now - m_lastSetAt >= 60000 || m_stallCount < 3)
        set(roundAway(m_secs * 1.6), QStringLiteral("Aussetzer #%1").arg(m_stallCount));
}

void BufferTuner::set(int value, const QString &reason)
{
    value = std::clamp(value, MinSecs, MaxSecs);
    if (value == m_secs)
        return;
    m_secs = value;
    m_lastSetAt = Clock::instance().nowMs();
    CrashLog::note(QStringLiteral("Puffer %1: %2 s (%3)").arg(m_live ? QStringLiteral("live") : QStringLiteral("vod")).arg(value).arg(reason));
    if (m_setter)
        applyAndStore(m_setter, m_live, value);
}

void BufferTuner::dispose()
{
    m_disposed = true;
    m_calm.stop();
}

} // namespace vyl
