#pragma once

#include "core/utils/clock.h"

#include <functional>

namespace vyl {

// Fires once the clock reaches a point in time. It waits in steps of at most
// MaxStepMs and looks at the clock again after each step, so a deadline
// weeks away never overflows a timer's interval (about 24.8 days), and a
// clock that jumped (suspend, time change) is followed.
class DeadlineTimer {
public:
    static constexpr qint64 MaxStepMs = 3'600'000;

    DeadlineTimer() = default;
    DeadlineTimer(const DeadlineTimer &) = delete;
    DeadlineTimer &operator=(const DeadlineTimer &) = delete;

    // Calls fn once the clock's time is at or past deadlineMs (at once,
    // from the event loop, when it already is).
    void start(qint64 deadlineMs, std::function<void()> fn);
    void stop() { m_timer.stop(); }
    bool isActive() const { return m_timer.isActive(); }
    qint64 deadlineMs() const { return m_deadline; }

private:
    void step();

    ClockTimer m_timer;
    qint64 m_deadline = 0;
    std::function<void()> m_fn;
};

} // namespace vyl
