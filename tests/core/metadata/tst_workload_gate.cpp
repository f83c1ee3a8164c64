/*
 * Checks the gate that holds background work back while something plays: the playback count and
 * its label, the pacing per mode, and the wait of a coroutine. The gate and the settings are
 * reached through static calls, so both are reset before and after each test. The waiting tests
 * make a ManualClock first, start passGate and then advance time by hand. A flag that passGate
 * sets behind its co_await tells whether the wait has ended.
 */
#include "core/config/app_settings.h"
#include "core/metadata/workload_gate.h"
#include "support/manual_clock.h"

#include <QTest>
#include <QSignalSpy>

using namespace vyl;
using test::ManualClock;

namespace {

// Sets *passed once the gate lets work through.
QCoro::Task<void> passGate(bool *passed, std::function<bool()> giveUp = {})
{
    // The wait returns when the gate is free or when giveUp says so, and both reach the line
    // below. The flag belongs to the caller and must outlive the wait.
    co_await WorkloadGate::waitUntilFree(std::move(giveUp));
    *passed = true;
}

} // namespace

class TestWorkloadGate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        AppSettings::resetForTest();
        WorkloadGate::resetForTest();
    }
    void cleanup()
    {
        WorkloadGate::resetForTest();
        AppSettings::resetForTest();
    }

    void countsPlaybacksAndNamesTheActivity()
    {
        QSignalSpy changed(&WorkloadGate::notifier(), &WorkloadGateNotifier::playingChanged);
        WorkloadGate::playbackStarted();
        WorkloadGate::playbackStarted();
        QCOMPARE(WorkloadGate::playing(), 2);
        QCOMPARE(WorkloadGate::activityLabel(), QStringLiteral("Wiedergabe(2)"));
        WorkloadGate::playbackStopped();
        QCOMPARE(WorkloadGate::activityLabel(), QStringLiteral("Wiedergabe(1)"));
        WorkloadGate::playbackStopped();
        // An unpaired stop never drives the count below zero.
        WorkloadGate::playbackStopped();
        QCOMPARE(WorkloadGate::playing(), 0);
        QCOMPARE(WorkloadGate::activityLabel(), QStringLiteral("Menue"));
        // Two starts and three stops make five signals, so the unpaired stop reports too, with the
        // unchanged count 0.
        QCOMPARE(changed.size(), 5);
        QCOMPARE(changed.last().at(0).toInt(), 0);
    }

    void pacingPerMode_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::addColumn<bool>("collectNow");
        QTest::addColumn<int>("chunk");
        QTest::addColumn<int>("pauseMs");
        QTest::addColumn<int>("kept"); // of 401 titles
        QTest::newRow("desktop") << false << false << 5 << 100 << 401;
        QTest::newRow("tv") << true << false << 2 << 700 << 400;
        // Collecting on request outranks TV mode: chunks of 8 instead of 2, and all 401 titles
        // stay.
        QTest::newRow("tv, collecting on request") << true << true << 8 << 40 << 401;
        QTest::newRow("desktop, collecting on request") << false << true << 8 << 40 << 401;
    }
    void pacingPerMode()
    {
        QFETCH(bool, tv);
        QFETCH(bool, collectNow);
        QFETCH(int, chunk);
        QFETCH(int, pauseMs);
        QFETCH(int, kept);
        AppSettings::instance().tvMode = tv;
        WorkloadGate::setCollectNow(collectNow);
        QCOMPARE(WorkloadGate::chunkSize(), chunk);
        QCOMPARE(WorkloadGate::batchPauseMs(), pauseMs);
        QList<int> titles(401);
        std::iota(titles.begin(), titles.end(), 0);
        const QList<int> capped = WorkloadGate::capForAuto(titles);
        QCOMPARE(capped.size(), kept);
        QCOMPARE(capped.first(), 0); // the first ones are kept
        // With a cap of 400 the list 0 to 400 ends at 399, so title 400 is dropped.
        QCOMPARE(capped.last(), kept - 1);
        // 400 titles or fewer are never cut.
        QCOMPARE(WorkloadGate::capForAuto(titles.first(400)).size(), 400);
    }

    void waitsInStepsWhilePlaying()
    {
        ManualClock clock;
        WorkloadGate::playbackStarted();
        bool free = false;
        auto waiting = passGate(&free);
        clock.advance(10'000);
        QVERIFY(!free);
        // The step at 10 s has already run, so the next look falls at 12 s: still shut at 11 s,
        // open at 12 s.
        WorkloadGate::playbackStopped();
        // The gate looks again only at its next 2-second step.
        clock.advance(1'000);
        QVERIFY(!free);
        clock.advance(1'000);
        QVERIFY(free);
    }

    void collectingOnRequestPassesAtOnce()
    {
        ManualClock clock;
        WorkloadGate::playbackStarted();
        WorkloadGate::setCollectNow(true);
        // The memory janitor's relief at the start of playback notes its line
        // later; the gate itself sets no timer.
        const int before = clock.pendingTimers();
        bool free = false;
        auto waiting = passGate(&free);
        // A QCoro task starts running when it is called, so an open gate lets the flag be set
        // before passGate returns, with no advance of the clock.
        QVERIFY(free);
        QCOMPARE(clock.pendingTimers(), before);
    }

    void giveUpEndsTheWait()
    {
        ManualClock clock;
        WorkloadGate::playbackStarted();
        bool stop = false;
        bool done = false;
        auto waiting = passGate(&done, [&stop] { return stop; });
        clock.advance(4'000);
        QVERIFY(!done);
        stop = true;
        clock.advance(2'000);
        QVERIFY(done);
        // Giving up ends this wait only; the playback still counts.
        QCOMPARE(WorkloadGate::playing(), 1);
    }
};

QTEST_GUILESS_MAIN(TestWorkloadGate)
#include "tst_workload_gate.moc"
