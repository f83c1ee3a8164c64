/*
 * Drives a BufferTuner through simulated time and checks the buffer length it chooses, what it
 * hands to the setter, what lands in AppSettings and what the crash log says. Playback stalls
 * raise the length and long calm periods lower it, with live and vod remembered separately. Each
 * test builds its Fixture first, then adjusts settings, then constructs the tuner, which takes its
 * starting length from those settings. Time moves through the fixture's ManualClock, so twelve
 * calm minutes cost no real waiting.
 */
#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/player/buffer_tuner.h"
#include "support/await.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"

#include <QFile>
#include <QTest>

using namespace vyl;

class TestBufferTuner : public QObject {
    Q_OBJECT

    struct Fixture {
        // The folder and clock are members, so both exist before the constructor body resets the
        // settings and starts the log. Being declared first, the folder is also destroyed last.
        test::TempAppFolder folder;
        test::ManualClock clock;
        QList<int> applied;
        Fixture()
        {
            AppSettings::resetForTest();
            test::await(CrashLog::init());
        }
        BufferTuner::Setter setter()
        {
            // Captures the fixture by pointer, so the Fixture must outlive the tuner that holds
            // the setter. The body has no suspension point and QCoro tasks start eagerly, so the
            // value is in the list when the call returns.
            return [this](int secs) -> QCoro::Task<void> {
                applied << secs;
                co_return;
            };
        }
        QString log()
        {
            // Flushing first gets pending entries into the file before it is read back. A file
            // that can't be opened yields an empty string.
            CrashLog::flush();
            QFile f(*CrashLog::path());
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        }
    };

private Q_SLOTS:
    void stallsRaiseWithinLimits()
    {
        Fixture fx;
        BufferTuner t(fx.setter(), true);
        QCOMPARE(t.secs(), 30);
        t.stalled(); // before started: nothing
        t.started();
        fx.clock.advance(9000);
        t.stalled();
        // The expected raise is a factor of 1.6: 30 becomes 48, and 48 would become 76.8, which
        // the 60 s ceiling cuts off.
        QCOMPARE(t.secs(), 48);
        fx.clock.advance(6000);
        t.stalled();
        QCOMPARE(t.secs(), 60); // 77 clamped
        QVERIFY(!t.hasRoom());
        fx.clock.advance(6000);
        t.stalled(); // third, last change less than a minute ago
        QCOMPARE(t.secs(), 60);
        QCOMPARE(t.stallCount(), 3);
        QCOMPARE(fx.applied, (QList<int>{48, 60}));
        // The learned value is stored after the setter's task has finished, so the settings are
        // read only after a short settle.
        test::settle(50);
        QCOMPARE(AppSettings::instance().bufferLearnedLive, 60);
        QCOMPARE(AppSettings::instance().bufferLearnedVod, 0);
        const QString log = fx.log();
        QVERIFY2(log.contains("Puffer live: 48 s (Aussetzer #1)"), qPrintable(log));
        QVERIFY(log.contains("Puffer live: 60 s (Aussetzer #2)"));
    }

    void earlyAndCloseStallsDoNotCount()
    {
        Fixture fx;
        BufferTuner t(fx.setter(), false);
        t.started();
        fx.clock.advance(7000);
        t.stalled(); // within 8 s of the start
        QCOMPARE(t.stallCount(), 0);
        QCOMPARE(t.secs(), 30);
        fx.clock.advance(2000);
        t.stalled();
        fx.clock.advance(4000);
        t.stalled(); // 4 s after the last one: the same stall
        QCOMPARE(t.stallCount(), 1);
        QCOMPARE(t.secs(), 48);
        test::settle(50);
        QCOMPARE(AppSettings::instance().bufferLearnedVod, 48);
        QVERIFY(fx.log().contains("Puffer vod: 48 s (Aussetzer #1)"));
    }

    void calmPeriodsLower_data()
    {
        QTest::addColumn<int>("learned");
        QTest::addColumn<QList<int>>("after");
        // The expected values fit seven eighths, rounded: 30 gives 26.25 and so 26, then 22.75 and
        // so 23. At 4 the result 3.5 rounds back to 4, so no change is logged.
        QTest::newRow("30 gives 26") << 30 << QList<int>{26, 23};
        QTest::newRow("5 gives 4") << 5 << QList<int>{4, 4};
        QTest::newRow("4 stays") << 4 << QList<int>{4, 4};
    }
    void calmPeriodsLower()
    {
        QFETCH(int, learned);
        QFETCH(QList<int>, after);
        Fixture fx;
        AppSettings::instance().bufferLearnedLive = learned;
        BufferTuner t(fx.setter(), true);
        QCOMPARE(t.secs(), learned);
        t.started();
        fx.clock.advance(720'000);
        QCOMPARE(t.secs(), after[0]);
        fx.clock.advance(720'000);
        QCOMPARE(t.secs(), after[1]);
        QVERIFY(fx.log().contains("ruhig seit 12 min") == (learned > 4));
    }

    void aStallKeepsTheNextCalmPeriodFromLowering()
    {
        Fixture fx;
        BufferTuner t(fx.setter(), true);
        t.started();
        fx.clock.advance(700'000);
        t.stalled(); // 30 -> 48, and the calm clock starts over
        QCOMPARE(t.secs(), 48);
        fx.clock.advance(20'000); // the timer fires, 20 s after the stall
        QCOMPARE(t.secs(), 48);
        fx.clock.advance(720'000);
        QCOMPARE(t.secs(), 42);
    }

    void automaticOffChangesNothing()
    {
        Fixture fx;
        AppSettings::instance().bufferAuto = false;
        AppSettings::instance().bufferSecs = 20;
        BufferTuner t(fx.setter(), true);
        QCOMPARE(t.secs(), 20);
        t.started();
        fx.clock.advance(10'000);
        t.stalled();
        QCOMPARE(t.secs(), 20);
        fx.clock.advance(720'000);
        QCOMPARE(t.secs(), 20);
        QCOMPARE(fx.clock.pendingTimers(), 0); // the calm timer stopped re-arming
        QVERIFY(fx.applied.isEmpty());
    }

    void disposedTunerIgnoresEverything()
    {
        Fixture fx;
        BufferTuner t(fx.setter(), true);
        t.started();
        // The later stall comes 10 s after the start, late enough to count, so only the disposal
        // can explain the unchanged 30 s.
        t.dispose();
        fx.clock.advance(10'000);
        t.stalled();
        fx.clock.advance(720'000);
        QCOMPARE(t.secs(), 30);
        QVERIFY(fx.applied.isEmpty());
    }

    void failingSetterStoresNothing()
    {
        Fixture fx;
        // The unreachable co_return makes this lambda a coroutine, so the exception is kept in the
        // returned task and surfaces when it is awaited, not at the call.
        BufferTuner t([](int) -> QCoro::Task<void> {
            throw std::runtime_error("engine gone");
            co_return;
        }, true);
        t.started();
        fx.clock.advance(9000);
        t.stalled();
        // The tuner's own value has already moved to 48 although the setter failed; only the
        // stored value depends on the setter's success.
        QCOMPARE(t.secs(), 48);
        test::settle(50);
        QCOMPARE(AppSettings::instance().bufferLearnedLive, 0);
    }
};

QTEST_GUILESS_MAIN(TestBufferTuner)
#include "tst_buffer_tuner.moc"
