#include "core/utils/clock.h"
#include "support/manual_clock.h"

#include <QTest>

using namespace vyl;

class TestClockTimer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // A timer that outlives the clock it was started on (a process-wide
    // service's timer started under one test's clock) no longer counts as
    // running once another clock is current: it is started anew there, and
    // stopping it cancels nothing of the clock that is current now (whose
    // timer ids start over).
    void aTimerOfAClockThatWentNoLongerRuns()
    {
        ClockTimer timer;
        int fired = 0;
        {
            test::ManualClock first;
            timer.start(1000, [&fired] { ++fired; });
            QVERIFY(timer.isActive());
        }
        test::ManualClock second;
        QVERIFY2(!timer.isActive(), "a timer of a clock that went still counts as running");
        int other = 0;
        ClockTimer unrelated;
        unrelated.start(1000, [&other] { ++other; }); // the same id on this clock as the first timer's
        timer.stop();
        QVERIFY2(second.pendingTimers() == 1, "stopping the old timer cancelled another one");
        timer.start(500, [&fired] { ++fired; });
        QVERIFY(timer.isActive());
        second.advance(1000);
        QCOMPARE(fired, 1);
        QCOMPARE(other, 1);
        QVERIFY(!timer.isActive());
    }
};

QTEST_GUILESS_MAIN(TestClockTimer)
#include "tst_clock_timer.moc"
