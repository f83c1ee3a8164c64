#include "core/live/live_stream_retry.h"

#include <algorithm>

namespace vyl {

LiveStreamRetry::LiveStreamRetry(std::function<bool()> wanted, std::function<void()> attempt)
    : m_wanted(std::move(wanted)), m_attempt(std::move(attempt))
{
}

void LiveStreamRetry::openStarted()
{
    m_openedAt = now();
    m_openFailed = false;
    ++m_opensUnderWay;
}

void LiveStreamRetry::openReached()
{
    m_openedAt = now();
}

void LiveStreamRetry::openEnded()
{
    m_opensUnderWay = std::max(0, m_opensUnderWay - 1);
}

void LiveStreamRetry::openFailed()
{
    m_openFailed = true;
}

qint64 LiveStreamRetry::delay() const
{
    // An open still on its way (a portal that has not answered yet) is
    // looked at again later, never doubled.
    if (m_opensUnderWay > 0)
        return GapMs;
    const qint64 due = m_openedAt + (m_openFailed ? GapMs : std::max(GapMs, PictureWaitMs));
    return std::max<qint64>(0, due - now());
}

void LiveStreamRetry::arm()
{
    // The delay counts from the last open, so a failure reported meanwhile
    // brings the next attempt forward.
    if (m_wanted())
        m_timer.start(delay(), [this] { tick(); });
    else
        m_timer.stop();
}

void LiveStreamRetry::stop()
{
    m_timer.stop();
}

void LiveStreamRetry::tick()
{
    if (!m_wanted())
        return;
    if (delay() == 0)
        m_attempt();
    arm();
}

LivePictureWatch::LivePictureWatch(std::function<void()> stalled) : m_stalled(std::move(stalled)) {}

void LivePictureWatch::setWatching(bool on)
{
    if (on == m_watching)
        return;
    m_watching = on;
    m_firstAt.reset();
    if (!on)
        m_timer.stop();
}

void LivePictureWatch::pictureCame()
{
    if (!m_watching)
        return;
    if (!m_firstAt)
        m_firstAt = Clock::instance().nowMs();
    arm();
}

bool LivePictureWatch::steady() const
{
    return m_watching && m_firstAt && Clock::instance().nowMs() - *m_firstAt >= StallMs;
}

void LivePictureWatch::arm()
{
    m_timer.start(StallMs, [this] {
        // Said once: the owner's attempt watches the picture anew.
        m_watching = false;
        m_firstAt.reset();
        m_stalled();
    });
}

} // namespace vyl
