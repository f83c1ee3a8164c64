#pragma once

#include "core/utils/clock.h"

#include <QMap>
#include <QPointer>

namespace vyl::test {

// A clock that only moves when told. Installed for its lifetime.
// advance() fires due timers in time order and lets queued events run
// between them, so awaiting coroutines continue as they would in real time.
class ManualClock final : public Clock {
public:
    explicit ManualClock(qint64 startMs = 1'700'000'000'000);
    ~ManualClock() override;

    qint64 nowMs() const override { return m_now; }
    int startTimer(qint64 ms, QObject *context, std::function<void()> fn) override;
    void cancelTimer(int id) override;

    void advance(qint64 ms);
    void setNow(qint64 ms) { m_now = ms; }
    int pendingTimers() const { return int(m_timers.size()); }

private:
    struct Timer {
        qint64 due;
        bool hasContext;
        QPointer<QObject> context;
        std::function<void()> fn;
    };
    qint64 m_now;
    int m_next = 0;
    QMap<int, Timer> m_timers;
};

// Runs queued events (finished workers, posted continuations) for a moment.
void settle(int ms = 20);

} // namespace vyl::test
