#include "core/vod/film_playback_rules.h"

#include <algorithm>

namespace vyl::filmplayback {

qint64 seekStepMs(int step)
{
    static constexpr qint64 Steps[] = {1'000, 10'000, 60'000};
    return Steps[std::clamp(step, 0, 2)];
}

std::optional<qint64> resumePosition(const std::optional<MediaProgress> &progress)
{
    if (!progress || progress->isFinished() || progress->pos <= ResumeMinMs)
        return std::nullopt;
    return progress->pos;
}

bool nearEnd(qint64 positionMs, qint64 durationMs)
{
    if (durationMs <= 0)
        return false;
    if (double(positionMs) / double(durationMs) >= 0.92)
        return true;
    return durationMs > 1'200'000 && durationMs - positionMs <= 120'000;
}

bool worthKeeping(qint64 positionMs, qint64 durationMs)
{
    return durationMs > 0 && positionMs > ResumeMinMs;
}

std::optional<ProgressSave> ProgressRule::onPosition(qint64 positionMs, qint64 durationMs)
{
    if (durationMs <= 0 || positionMs < ResumeMinMs)
        return std::nullopt;
    if (nearEnd(positionMs, durationMs)) {
        if (m_markedFinished)
            return std::nullopt;
        m_markedFinished = true;
        return ProgressSave{durationMs, durationMs};
    }
    if (std::abs(positionMs - m_lastSaved) < SaveStepMs)
        return std::nullopt;
    m_lastSaved = positionMs;
    return ProgressSave{positionMs, durationMs};
}

std::optional<ProgressSave> ProgressRule::onEnd(qint64 durationMs)
{
    if (m_markedFinished)
        return std::nullopt;
    m_markedFinished = true;
    return ProgressSave{durationMs, durationMs};
}

SteppedSeek::Press SteppedSeek::press(int direction)
{
    if (!m_running || direction != m_dir) {
        m_running = true;
        m_dir = direction;
        m_step = 0;
        return Press::Started;
    }
    if (m_step >= 2) {
        m_running = false;
        return Press::Ended;
    }
    ++m_step;
    return Press::Faster;
}

SteppedSeek::Tick SteppedSeek::tick(qint64 positionMs, qint64 durationMs) const
{
    const qint64 target = positionMs + stepMs() * m_dir;
    if (target <= 0)
        return {0, true};
    if (durationMs > 0 && m_dir > 0 && target >= durationMs - EndMarginMs)
        return {std::max<qint64>(0, durationMs - EndMarginMs), true};
    return {target, false};
}

qint64 jumpTarget(qint64 positionMs, qint64 durationMs, int direction, qint64 jumpMs)
{
    qint64 target = std::max<qint64>(0, positionMs + jumpMs * direction);
    if (durationMs > 0 && durationMs - EndMarginMs < target)
        target = std::max<qint64>(0, durationMs - EndMarginMs);
    return target;
}

std::optional<qint64> toEndTarget(qint64 durationMs)
{
    if (durationMs <= ToEndMarginMs)
        return std::nullopt;
    return durationMs - ToEndMarginMs;
}

bool resumeBeyondEnd(qint64 startAtMs, qint64 durationMs)
{
    return durationMs > 0 && startAtMs >= durationMs;
}

QString seekArrow(int direction)
{
    return direction < 0 ? QStringLiteral("⏪") : QStringLiteral("⏩");
}

} // namespace vyl::filmplayback
