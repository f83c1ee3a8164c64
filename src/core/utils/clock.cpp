/*
 * Supplies the system clock on top of QTimer, the switch to another clock, and the restartable
 * ClockTimer that runs on whichever clock is current. Each switch raises a counter, by which a
 * ClockTimer knows whether its id still belongs to the current clock.
 */
#include "core/utils/clock.h"

#include <QHash>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace vyl {

Clock::~Clock() = default;

namespace {

class SystemClock final : public Clock {
public:
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }

    int startTimer(qint64 ms, QObject *context, std::function<void()> fn) override
    {
        const int id = ++m_next;
        auto *t = new QTimer();
        t->setSingleShot(true);
        t->setTimerType(Qt::PreciseTimer);
        QPointer<QObject> ctx = context;
        // Tells a call without a context, which must fire, from one whose context has died, which
        // must not.
        const bool hasContext = context != nullptr;
        QObject::connect(t, &QTimer::timeout, t, [this, id, t, ctx, hasContext, fn = std::move(fn)] {
            m_timers.remove(id);
            // Deleted later because the running lambda belongs to this timer's connection.
            t->deleteLater();
            if (hasContext && !ctx)
                return;
            fn();
        });
        m_timers.insert(id, t);
        // QTimer takes an int: -5 becomes 0, and 3000000000 becomes 2147483647, about 24.8 days.
        t->start(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
        return id;
    }

    void cancelTimer(int id) override
    {
        if (QTimer *t = m_timers.take(id)) {
            t->stop();
            t->deleteLater();
        }
    }

private:
    int m_next = 0;
    QHash<int, QTimer *> m_timers;
};

Clock *&current()
{
    static Clock *c = nullptr;
    return c;
}

} // namespace

Clock &Clock::instance()
{
    // Never destroyed: timers held by other statics (the crash log's flush
    // timer) are stopped from their destructors at process exit.
    static SystemClock *system = new SystemClock();
    Clock *c = current();
    return c ? *c : *system;
}

namespace {
quint64 &installations()
{
    static quint64 n = 0;
    return n;
}
} // namespace

void Clock::setInstance(Clock *clock)
{
    current() = clock;
    ++installations();
}

quint64 Clock::installation() { return installations(); }

void ClockTimer::start(qint64 ms, std::function<void()> fn)
{
    stop();
    std::weak_ptr<int> alive = m_token;
    const quint64 run = m_run;
    m_installation = Clock::installation();
    m_id = Clock::instance().startTimer(ms, nullptr, [this, alive, run, fn = std::move(fn)] {
        // The token is tested first: once the ClockTimer is destroyed, m_run may not be read.
        if (alive.expired() || run != m_run)
            return;
        // Cleared before the call, so fn may start this timer again without losing the new id.
        m_id = 0;
        fn();
    });
}

void ClockTimer::stop()
{
    // An expiry still on its way (on a clock replaced since) does nothing.
    ++m_run;
    // Clocks number their timers separately, so an old id could cancel a stranger's timer on the
    // new clock.
    if (m_id && m_installation == Clock::installation())
        Clock::instance().cancelTimer(m_id);
    m_id = 0;
}

} // namespace vyl
