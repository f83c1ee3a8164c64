/*
 * Waits in steps, each comparing the clock with the stored deadline and then either arming the
 * next step or calling the stored callback.
 */
#include "core/recording/deadline_timer.h"

#include <algorithm>

namespace vyl {

void DeadlineTimer::start(qint64 deadlineMs, std::function<void()> fn)
{
    m_deadline = deadlineMs;
    m_fn = std::move(fn);
    step();
}

void DeadlineTimer::step()
{
    const qint64 left = m_deadline - Clock::instance().nowMs();
    // The lower bound 0 turns a passed deadline into an immediate timeout.
    m_timer.start(std::clamp<qint64>(left, 0, MaxStepMs), [this] {
        if (Clock::instance().nowMs() < m_deadline) {
            step();
            return;
        }
        // The callback may stop or destroy this timer.
        auto fn = m_fn;
        fn();
    });
}

} // namespace vyl
