/*
 * Passes drawn frames on to the listeners of reported, and keeps the time since which an update
 * has been waiting.
 */
#include "core/diagnostics/frame_timings.h"

#include "core/utils/clock.h"

namespace vyl {

FrameTimings &FrameTimings::instance()
{
    static FrameTimings *self = new FrameTimings;
    return *self;
}

void FrameTimings::report(const QList<FrameTiming> &frames)
{
    if (frames.isEmpty())
        return;
    // Cleared before the signal, so that listeners no longer see an update waiting.
    m_pendingSince.reset();
    Q_EMIT reported(frames);
}

void FrameTimings::requestFrame(bool whole)
{
    if (m_requester)
        m_requester(whole);
}

void FrameTimings::setFrameRequester(std::function<void(bool)> requester) { m_requester = std::move(requester); }

void FrameTimings::setPending(bool pending)
{
    // Repeated calls with true keep the first time, so the wait is measured from its beginning.
    if (!pending)
        m_pendingSince.reset();
    else if (!m_pendingSince)
        m_pendingSince = Clock::instance().nowMs();
}

void FrameTimings::resetForTest()
{
    FrameTimings &self = instance();
    self.m_requester = nullptr;
    self.m_pendingSince.reset();
}

} // namespace vyl
