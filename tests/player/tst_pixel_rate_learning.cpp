/*
 * Feeds playback figures into MpvPlayerController by hand and checks which pixel rate it learns
 * from them. The growth of the drop counter between two calls, over the time the manual clock
 * advanced, gives drops per second; that confirms the load, lowers the learned rate or changes
 * nothing. Results are read from the settings, the crash log and the step the controller picks, so
 * the calls build on one another and their order matters.
 */
#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "media_fixture.h"
#include "player/mpv_player_controller.h"
#include "support/await.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"

#include <QtTest>

using namespace vyl;

class TestPixelRateLearning : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void learnsUpAndDownPerBucket()
    {
        test::TempAppFolder folder;
        test::await(CrashLog::init());
        AppSettings::resetForTest();
        test::ManualClock clock;
        auto &settings = AppSettings::instance();
        MpvPlayerController p; // learning needs no engine
        const double load = 1920.0 * 1080 * 30;

        p.learnFrom(1920, 1080, 30.0, 0, 1.0, 1.0);
        QCOMPARE(MpvPlayerController::lastLoad(), load);
        QVERIFY(!p.messung()); // the first one only takes the baseline

        clock.advance(3000);
        p.learnFrom(1920, 1080, 30.0, 0, 1.0, 1.0); // under 5 s: nothing, new baseline
        QVERIFY(!p.messung());

        clock.advance(6000);
        p.learnFrom(1920, 1080, 30.0, 1, 1.0, 1.0); // 0.17 drops/s: below 1 %
        QVERIFY(p.messung());
        QCOMPARE(p.messung()->width, 1920);
        QVERIFY(!p.videoBottleneck());
        test::settle(50);
        // One drop in 6 s is under 0.3/s, 1 % of 30 fps, so the full load of 62,208,000 pixels/s
        // is learned.
        QCOMPARE(settings.learnedPixelRateFor("direct"), load);
        QCOMPARE(settings.learnedPixelRateFor("copy"), 0.0);
        QVERIFY2(test::crashLogText().contains(
                     "BILDLAST[direct] gelernt: 62 MPixel/s (vorher 0) — 1920x1080@30, Stufe 1.0, verworfen 0.2/s"),
                 qPrintable(test::crashLogText()));
        QCOMPARE(p.currentStep(), 1.0);

        clock.advance(10000);
        p.learnFrom(1920, 1080, 30.0, 41, 4.0, 1.0); // 4 drops/s with 4 s buffered
        QVERIFY(p.videoBottleneck());
        QCOMPARE(p.messung()->droppedPerSecond, 4.0);
        test::settle(50);
        // 40 more drops in 10 s make 4/s, above 10 % of 30 fps. The 26 frames/s that were shown
        // give 53,913,600, logged as 54.
        QCOMPARE(settings.learnedPixelRateFor("direct"), 1920.0 * 1080 * 26);
        QVERIFY(test::crashLogText().contains("BILDLAST[direct] gelernt: 54 MPixel/s (vorher 62)"));
        // The last load now exceeds what was learned: automatic step 0.75.
        QCOMPARE(p.currentStep(), 0.75);
        // A scale set by hand wins over the automatic step; 0 hands the choice back.
        settings.videoScale = 0.5;
        QCOMPARE(p.currentStep(), 0.5);
        settings.videoScale = 0;

        clock.advance(10000);
        p.learnFrom(1920, 1080, 30.0, 61, 1.0, 1.0); // 2 drops/s: between 1 % and 10 %
        QVERIFY(!p.videoBottleneck()); // little buffered
        test::settle(50);
        QCOMPARE(settings.learnedPixelRateFor("direct"), 1920.0 * 1080 * 26);

        clock.advance(10000);
        p.learnFrom(1920, 1080, 30.0, 5, 1.0, 1.0); // a new file's lower counter: baseline only
        // Still the value of the measurement before: 20 drops in 10 s.
        QCOMPARE(p.messung()->droppedPerSecond, 2.0);

        p.learnFrom(std::nullopt, 1080, 30.0, 5, 1.0, 1.0); // missing facts: nothing
        p.learnFrom(1920, 1080, 0.0, 5, 1.0, 1.0);
        QCOMPARE(MpvPlayerController::lastLoad(), load);

        // The safe picture path learns into its own bucket.
        MpvPlayerController safe({.reliableDecode = true});
        safe.learnFrom(1280, 720, 25.0, 0, 1.0, 0.75);
        clock.advance(6000);
        safe.learnFrom(1280, 720, 25.0, 0, 1.0, 0.75);
        test::settle(50);
        // The step shrinks width and height, so it counts squared: 23,040,000 * 0.5625 =
        // 12,960,000, logged as 13.
        QCOMPARE(settings.learnedPixelRateFor("copy"), 1280.0 * 720 * 25 * 0.75 * 0.75);
        QVERIFY(test::crashLogText().contains("BILDLAST[copy] gelernt: 13 MPixel/s (vorher 0) — 1280x720@25, Stufe 0.75"));
    }

    void stepText()
    {
        // A whole step keeps one decimal, as in the log lines.
        QCOMPARE(MpvPlayerController::formatStep(1.0), QStringLiteral("1.0"));
        QCOMPARE(MpvPlayerController::formatStep(0.75), QStringLiteral("0.75"));
        QCOMPARE(MpvPlayerController::formatStep(0.5), QStringLiteral("0.5"));
    }
};

QTEST_MAIN(TestPixelRateLearning)
#include "tst_pixel_rate_learning.moc"
