#include "core/utils/owned_sleep.h"
#include "support/manual_clock.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTest>
#include <memory>
#include <qcoro/qcorotask.h>

using namespace vyl;

namespace {

// Lives in a coroutine's frame: the count says how many frames still wait.
struct Frame {
    static inline int alive = 0;
    Frame() { ++alive; }
    ~Frame() { --alive; }
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;
};

// Work an object does after a pause, as its sessions do it: nothing once
// the object is gone. The returned task is dropped, as callers do.
QCoro::Task<void> pauseThenWork(QObject *owner, qint64 ms, std::shared_ptr<int> worked)
{
    Frame frame;
    QPointer<QObject> self = owner;
    co_await ownedSleep(owner, ms);
    if (!self)
        co_return;
    ++*worked;
}

} // namespace

class TestOwnedSleep : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { Frame::alive = 0; }

    // A session goes while its coroutine waits out a pause: the coroutine
    // ends with it, at once, without touching it and without waiting for the
    // time, and the time coming later does nothing.
    void aPauseEndsWithItsOwner()
    {
        test::ManualClock clock;
        auto worked = std::make_shared<int>(0);
        auto *session = new QObject;
        pauseThenWork(session, 400, worked);
        QCOMPARE(Frame::alive, 1);

        delete session;
        QVERIFY2(Frame::alive == 0, "the coroutine still waits for a session that is gone");
        clock.advance(400);
        QCOMPARE(*worked, 0);
    }

    // The clock a coroutine sleeps on is replaced (a test clock ends) while
    // its owner lives: the timer is gone, and the owner's end still ends the
    // coroutine instead of leaving it waiting for ever.
    void aPauseOnAClockThatWentEndsWithItsOwner()
    {
        auto worked = std::make_shared<int>(0);
        auto *session = new QObject;
        {
            test::ManualClock clock;
            pauseThenWork(session, 400, worked);
        }
        QCOMPARE(Frame::alive, 1);
        delete session;
        QVERIFY2(Frame::alive == 0, "the coroutine waits on a timer its clock dropped");
        QCOMPARE(*worked, 0);
    }

    // With its owner alive a pause lasts its time and the work follows,
    // once: the owner's later end resumes nothing a second time.
    void aPauseLastsItsTimeWhileItsOwnerLives()
    {
        test::ManualClock clock;
        auto worked = std::make_shared<int>(0);
        auto session = std::make_unique<QObject>();
        pauseThenWork(session.get(), 400, worked);
        clock.advance(399);
        QCOMPARE(*worked, 0);
        QCOMPARE(Frame::alive, 1);
        clock.advance(1);
        QCOMPARE(*worked, 1);
        QCOMPARE(Frame::alive, 0);

        pauseThenWork(session.get(), 400, worked);
        session.reset();
        QCOMPARE(Frame::alive, 0);
        clock.advance(400);
        QCOMPARE(*worked, 1);
        QCoreApplication::processEvents();
        QCOMPARE(*worked, 1);
    }

    // Work for an owner already gone does not wait at all.
    void noPauseForAnOwnerAlreadyGone()
    {
        test::ManualClock clock;
        auto worked = std::make_shared<int>(0);
        pauseThenWork(nullptr, 400, worked);
        QCOMPARE(Frame::alive, 0);
        QCOMPARE(clock.pendingTimers(), 0);
        QCOMPARE(*worked, 0);
    }
};

QTEST_GUILESS_MAIN(TestOwnedSleep)
#include "tst_owned_sleep.moc"
