/*
 * Stands in as the Clock instance while it lives, with a time that advance() moves by hand.
 * advance() runs due timers in order of time and calls settle() around them, so queued events are
 * handled before time moves on.
 */
#include "support/manual_clock.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThreadPool>

namespace vyl::test {

ManualClock::ManualClock(qint64 startMs) : m_now(startMs) { Clock::setInstance(this); }

ManualClock::~ManualClock() { Clock::setInstance(nullptr); }

int ManualClock::startTimer(qint64 ms, QObject *context, std::function<void()> fn)
{
    const int id = ++m_next;
    m_timers.insert(id, Timer{m_now + qMax<qint64>(0, ms), context != nullptr, context, std::move(fn)});
    return id;
}

void ManualClock::cancelTimer(int id) { m_timers.remove(id); }

void ManualClock::advance(qint64 ms)
{
    const qint64 target = m_now + ms;
    settle(5);
    for (;;) {
        int bestId = 0;
        qint64 bestDue = 0;
        for (auto it = m_timers.cbegin(); it != m_timers.cend(); ++it) {
            if (it->due <= target && (bestId == 0 || it->due < bestDue)) {
                bestId = it.key();
                bestDue = it->due;
            }
        }
        if (!bestId)
            break;
        Timer t = m_timers.take(bestId);
        // Set before fn runs, so that timers it starts count from here: in advance(100), a 40 ms
        // timer that restarts itself fires at 40 and 80.
        m_now = qMax(m_now, t.due);
        if (!t.hasContext || t.context)
            t.fn();
        settle(5);
    }
    m_now = target;
    settle(5);
}

void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    // Lasts at least ms, and longer while the global pool is busy, until 5 s have passed.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
    } while (t.elapsed() < ms || (QThreadPool::globalInstance()->activeThreadCount() > 0 && t.elapsed() < 5000));
}

} // namespace vyl::test
