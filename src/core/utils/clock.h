#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <coroutine>
#include <functional>

namespace vyl {

// The one source of "now" and of timers for rules that depend on time
// (delayed writes, cache ages, retry pauses). Tests install a manual clock
// and advance it, so 3-second or 6-hour rules run in milliseconds.
class Clock {
public:
    virtual ~Clock();

    static Clock &instance();
    // Test hook: install another clock (nullptr restores the system clock).
    static void setInstance(Clock *clock);
    // Counts the installations: a timer started before the last one runs
    // on a clock that is no longer the current one (a test's clock that is
    // gone by now).
    static quint64 installation();

    // Milliseconds since the epoch.
    virtual qint64 nowMs() const = 0;
    QDateTime now() const { return QDateTime::fromMSecsSinceEpoch(nowMs()); }

    // One-shot timer: calls fn after ms on the UI thread unless cancelled or
    // context was destroyed. Returns an id > 0.
    virtual int startTimer(qint64 ms, QObject *context, std::function<void()> fn) = 0;
    virtual void cancelTimer(int id) = 0;

    // Awaitable pause: co_await Clock::instance().sleep(600);
    struct SleepAwaiter {
        Clock *clock;
        qint64 ms;
        bool await_ready() const noexcept { return ms <= 0; }
        void await_suspend(std::coroutine_handle<> h) const
        {
            clock->startTimer(ms, nullptr, [h] { h.resume(); });
        }
        void await_resume() const noexcept {}
    };
    SleepAwaiter sleep(qint64 ms) { return SleepAwaiter{this, ms}; }
};

// A restartable one-shot timer on the current clock (a QTimer stand-in).
// A timer started on a clock that has been replaced since (a test's clock
// that went with its test) no longer counts as running, and stopping it
// leaves the clock that is current now alone.
class ClockTimer {
public:
    ClockTimer() = default;
    ~ClockTimer() { stop(); }
    ClockTimer(const ClockTimer &) = delete;
    ClockTimer &operator=(const ClockTimer &) = delete;

    void start(qint64 ms, std::function<void()> fn);
    void stop();
    bool isActive() const { return m_id != 0 && m_installation == Clock::installation(); }

private:
    int m_id = 0;
    quint64 m_installation = 0; // the clock's installation the timer runs on
    quint64 m_run = 0;          // tells this start's expiry from an earlier one's
    std::shared_ptr<int> m_token = std::make_shared<int>(0);
};

} // namespace vyl
