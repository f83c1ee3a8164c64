/*
 * Checks how the player's measurements lead to a picture scale. PlayerMeter reads engine
 * properties through a Reader, turns the growth of the drop counter into drops per second, and
 * learns from that how many pixels per second the machine can show. The learned rate goes into
 * AppSettings, in a "direct" or a "copy" bucket, and is compared with the last load to pick the
 * step. That last load is static, shared by all meters, so the fixture clears it. MeasureCycle
 * decides when to measure, and the remaining tests cover the parsing and formatting helpers.
 */
#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/player/player_meter_readings.h"
#include "core/player/player_meter.h"
#include "support/await.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"

#include <QFile>
#include <QMap>
#include <QTest>

using namespace vyl;

namespace {

using test::crashLogText;

// An engine that answers from a table and counts what was asked.
struct FakeEngine {
    QMap<QString, QString> answers;
    QMap<QString, int> asked;
    PlayerMeter::Reader reader()
    {
        // The reader points back at this engine, so the engine must outlive it. A property missing
        // from the table is still counted as asked but answered with nullopt, which lets the tests
        // tell a cached fact from one that was read again.
        return [this](const char *name) -> std::optional<QString> {
            const QString key = QString::fromLatin1(name);
            ++asked[key];
            if (!answers.contains(key))
                return std::nullopt;
            return answers.value(key);
        };
    }
};

} // namespace

class TestPlayerMeter : public QObject {
    Q_OBJECT

    struct Fixture {
        test::TempAppFolder folder;
        test::ManualClock clock;
        Fixture()
        {
            test::await(CrashLog::init());
            AppSettings::resetForTest();
            // The last load outlives a single meter. Left over from an earlier test, it would be
            // weighed against the rates learned here and could change the step.
            PlayerMeter::setLastLoad(0);
        }
    };

private Q_SLOTS:
    void learnsUpAndDownPerBucket()
    {
        Fixture fx;
        auto &clock = fx.clock;
        auto &settings = AppSettings::instance();
        PlayerMeter p(false);
        // Load is width times height times frame rate, here 62,208,000 pixels per second, which
        // the log shows as 62 MPixel/s.
        const double load = 1920.0 * 1080 * 30;

        p.learnFrom(1920, 1080, 30.0, 0, 1.0, 1.0);
        QCOMPARE(PlayerMeter::lastLoad(), load);
        QVERIFY(!p.messung()); // the first one only takes the baseline

        clock.advance(3000);
        p.learnFrom(1920, 1080, 30.0, 0, 1.0, 1.0); // under 5 s: nothing, new baseline
        QVERIFY(!p.messung());

        clock.advance(6000);
        // The baseline is the one taken at 3 s, so this covers 6 s with one drop. One percent of
        // 30 fps is 0.3 drops per second, which makes 0.17 calm, and the full load is learned.
        p.learnFrom(1920, 1080, 30.0, 1, 1.0, 1.0); // 0.17 drops/s: below 1 %
        QVERIFY(p.messung());
        QCOMPARE(p.messung()->width, 1920);
        QVERIFY(!p.videoBottleneck());
        test::settle(50);
        QCOMPARE(settings.learnedPixelRateFor("direct"), load);
        QCOMPARE(settings.learnedPixelRateFor("copy"), 0.0);
        QVERIFY2(crashLogText().contains(
                     "BILDLAST[direct] gelernt: 62 MPixel/s (vorher 0) — 1920x1080@30, Stufe 1.0, verworfen 0.2/s"),
                 qPrintable(crashLogText()));
        QCOMPARE(p.currentStep(), 1.0);

        clock.advance(10000);
        // The counter went from 1 to 41 in 10 s, so 4 of 30 frames are lost each second, more than
        // 10 %. The learned rate falls to the 26 frames actually shown, about 54 MPixel/s.
        p.learnFrom(1920, 1080, 30.0, 41, 4.0, 1.0); // 4 drops/s with 4 s buffered
        QVERIFY(p.videoBottleneck());
        QCOMPARE(p.messung()->droppedPerSecond, 4.0);
        test::settle(50);
        QCOMPARE(settings.learnedPixelRateFor("direct"), 1920.0 * 1080 * 26);
        QVERIFY(crashLogText().contains("BILDLAST[direct] gelernt: 54 MPixel/s (vorher 62)"));
        // The last load now exceeds what was learned: automatic step 0.75.
        QCOMPARE(p.currentStep(), 0.75);
        // A fixed scale in the settings wins over the automatic step; 0 means automatic.
        settings.videoScale = 0.5;
        QCOMPARE(p.currentStep(), 0.5);
        settings.videoScale = 0;

        clock.advance(10000);
        // Between the two limits the learned rate stays as it is, though the measurement itself is
        // updated to 2 drops per second.
        p.learnFrom(1920, 1080, 30.0, 61, 1.0, 1.0); // 2 drops/s: between 1 % and 10 %
        QVERIFY(!p.videoBottleneck());               // little buffered
        test::settle(50);
        QCOMPARE(settings.learnedPixelRateFor("direct"), 1920.0 * 1080 * 26);

        clock.advance(10000);
        // A falling counter would give a negative rate, so the previous measurement of 2.0 has to
        // remain.
        p.learnFrom(1920, 1080, 30.0, 5, 1.0, 1.0); // a new file's lower counter: baseline only
        QCOMPARE(p.messung()->droppedPerSecond, 2.0);

        p.learnFrom(std::nullopt, 1080, 30.0, 5, 1.0, 1.0); // missing facts: nothing
        p.learnFrom(1920, 1080, 0.0, 5, 1.0, 1.0);
        QCOMPARE(PlayerMeter::lastLoad(), load);

        // The safe picture path learns into its own bucket.
        PlayerMeter safe(true);
        safe.learnFrom(1280, 720, 25.0, 0, 1.0, 0.75);
        clock.advance(6000);
        safe.learnFrom(1280, 720, 25.0, 0, 1.0, 0.75);
        test::settle(50);
        // The step scales width and height alike, so it counts squared: 23.04 million pixels per
        // second times 0.5625 is 12.96 million, logged as 13.
        QCOMPARE(settings.learnedPixelRateFor("copy"), 1280.0 * 720 * 25 * 0.75 * 0.75);
        QVERIFY(crashLogText().contains("BILDLAST[copy] gelernt: 13 MPixel/s (vorher 0) — 1280x720@25, Stufe 0.75"));
    }

    void learnedRateRule_data()
    {
        QTest::addColumn<double>("dropped");
        QTest::addColumn<double>("step");
        QTest::addColumn<double>("old");
        QTest::addColumn<double>("expected"); // 0: nothing learned
        const double full = 1920.0 * 1080 * 30;
        // The rows show two one-way rules: a calm stretch can only raise the learned rate, and a
        // dropping one can only lower it.
        QTest::newRow("calm, nothing learned yet") << 0.2 << 1.0 << 0.0 << full;
        QTest::newRow("calm, above the old rate") << 0.0 << 1.0 << full / 2 << full;
        QTest::newRow("calm, not above the old rate") << 0.0 << 1.0 << full << 0.0;
        // Calm playback at step 0.5 proves just a quarter of the pixels, so full / 4 is learned
        // and not the full rate.
        QTest::newRow("calm at a smaller step") << 0.0 << 0.5 << 0.0 << full / 4;
        QTest::newRow("dropping, below the old rate") << 4.0 << 1.0 << full << 1920.0 * 1080 * 26;
        QTest::newRow("dropping, not below the old rate") << 4.0 << 1.0 << 1000.0 << 0.0;
        // More drops than frames would leave a negative number of frames shown, so nothing is
        // learned.
        QTest::newRow("dropping everything") << 40.0 << 1.0 << 0.0 << 0.0;
        QTest::newRow("between 1 % and 10 %") << 2.0 << 1.0 << 0.0 << 0.0;
        // 3 of 30 is exactly 10 % and still counts as the middle range; the rate is lowered only
        // above that limit.
        QTest::newRow("exactly 10 %") << 3.0 << 1.0 << full << 0.0;
        QTest::newRow("no step") << 0.0 << 0.0 << 0.0 << 0.0;
    }

    void learnedRateRule()
    {
        QFETCH(double, dropped);
        QFETCH(double, step);
        QFETCH(double, old);
        QFETCH(double, expected);
        const auto rate = PlayerMeter::learnedRate(1920, 1080, 30.0, dropped, step, old);
        // An empty result means that nothing was learned, and the table writes it as 0.
        QCOMPARE(rate.value_or(0), expected);
    }

    void scaleStepFollowsLoadOrSetting_data()
    {
        QTest::addColumn<double>("videoScale");
        QTest::addColumn<double>("load");
        QTest::addColumn<double>("learned");
        QTest::addColumn<double>("step");
        const double l = 1920.0 * 1080 * 50;
        // The expected step is the largest of 1, 0.75 and 0.5 whose square fits into learned /
        // load. For 0.6, 0.75 squared is 0.5625 and fits, while 1 does not.
        QTest::newRow("a quarter of the load") << 0.0 << l << l / 4 << 0.5;
        QTest::newRow("0.6 of the load") << 0.0 << l << l * 0.6 << 0.75;
        QTest::newRow("learned the load") << 0.0 << l << l << 1.0;
        QTest::newRow("learned more") << 0.0 << l << l * 2 << 1.0;
        // 0.5 is the lowest automatic step, even when the learned rate is a hundredth of the load.
        QTest::newRow("far too much") << 0.0 << l << l / 100 << 0.5;
        // An unknown rate or an unknown load gives no ground for scaling down, so the picture
        // stays at full size.
        QTest::newRow("nothing learned") << 0.0 << l << 0.0 << 1.0;
        QTest::newRow("load unknown") << 0.0 << 0.0 << l << 1.0;
        // The fixed value is returned unchanged, although 0.4 isn't one of the automatic steps.
        QTest::newRow("fixed by the settings") << 0.4 << l << l * 2 << 0.4;
    }

    void scaleStepFollowsLoadOrSetting()
    {
        QFETCH(double, videoScale);
        QFETCH(double, load);
        QFETCH(double, learned);
        QFETCH(double, step);
        QCOMPARE(scaleStep(videoScale, load, learned), step);
    }

    void measurementReadsFactsOncePerStream()
    {
        Fixture fx;
        FakeEngine engine;
        engine.answers = {{"hwdec-current", "no"},
                          {"hwdec", "auto"},
                          {"video-codec", "h264"},
                          {"width", "320"},
                          {"height", "240"},
                          {"container-fps", "25"},
                          {"video-params/pixelformat", "yuv420p"},
                          {"video-params/gamma", "bt.1886"},
                          {"estimated-vf-fps", "24.9"},
                          {"frame-drop-count", "0"},
                          {"demuxer-cache-duration", "3.5"}};
        PlayerMeter p(true);
        p.measure(engine.reader());
        QVERIFY2(crashLogText().contains("PLAYER stufe=1.0 (Automatik) hwdec=no/auto codec=h264 320x240 "
                                         "format=yuv420p/bt.1886 fps soll=25 ist=24.9 verworfen vo=0 vorrat=3.5s"),
                 qPrintable(crashLogText()));
        // The load uses the container's 25 fps, not the estimated 24.9, which appears in the log
        // as the actual rate.
        QCOMPARE(PlayerMeter::lastLoad(), 320.0 * 240 * 25);
        QVERIFY(!p.messung()); // the baseline only

        // The facts stay for the stream; the changing answers are read anew.
        engine.answers["width"] = "640";
        // 50 new drops over the 10 s below make 5 per second, a fifth of the 25 frames.
        engine.answers["frame-drop-count"] = "50";
        fx.clock.advance(10000);
        p.measure(engine.reader());
        QCOMPARE(engine.asked.value("width"), 1);
        QCOMPARE(engine.asked.value("frame-drop-count"), 2);
        QVERIFY(p.messung());
        QCOMPARE(p.messung()->width, 320);
        QCOMPARE(p.messung()->droppedPerSecond, 5.0);
        QCOMPARE(p.messung()->hwdecCurrent, std::optional<QString>("no"));
        QVERIFY(p.videoBottleneck()); // 5 of 25 dropped with 3.5 s buffered

        // A new stream reads them again.
        p.forgetFacts();
        p.measure(engine.reader());
        QCOMPARE(engine.asked.value("width"), 2);
        QVERIFY(crashLogText().contains(" 640x240 format="));
    }

    void measurementWithoutAnswers()
    {
        Fixture fx;
        FakeEngine engine;
        AppSettings::instance().videoScale = 0.75;
        PlayerMeter p(false);
        p.measure(engine.reader());
        // Each missing answer is written as "?", so the line keeps its shape. The step lacks the
        // "(Automatik)" mark because the scale is fixed here.
        QVERIFY2(crashLogText().contains(
                     "PLAYER stufe=0.75 hwdec=? codec=? ?x? format=? fps soll=? ist=? verworfen vo=? vorrat=?s"),
                 qPrintable(crashLogText()));
        QCOMPARE(PlayerMeter::lastLoad(), 0.0);
        // No width: the facts are asked again next time.
        p.measure(engine.reader());
        QCOMPARE(engine.asked.value("width"), 2);
        AppSettings::instance().videoScale = 0;
    }

    void cycleThinsOutAndRestarts()
    {
        test::ManualClock clock;
        int measured = 0;
        MeasureCycle cycle([&] { ++measured; });
        cycle.start();
        // The first pass comes after 5 s, the next three a minute apart, and the fifth 5 minutes
        // later: at 5, 65, 125, 185 and 485 s.
        clock.advance(4999);
        QCOMPARE(measured, 0);
        clock.advance(1);
        QCOMPARE(measured, 1);
        // A restart here would put passes at 10, 70, 130 and 190 s. The count at 185 s would still
        // be 4, but the check just before 485 s would find one too many.
        cycle.start(); // running: no restart
        clock.advance(3 * 60000);
        QCOMPARE(measured, 4);
        clock.advance(299999);
        QCOMPARE(measured, 4);
        clock.advance(1);
        QCOMPARE(measured, 5);
        QCOMPARE(cycle.passes(), 5);

        cycle.stop();
        QVERIFY(!cycle.isActive());
        clock.advance(600000);
        QCOMPARE(measured, 5);
        // Starting after a stop begins the whole schedule again, with the pass count at 0 and the
        // short 5 s wait.
        cycle.start();
        QCOMPARE(cycle.passes(), 0);
        clock.advance(5000);
        QCOMPARE(measured, 6);
        QVERIFY(cycle.isActive());
    }

    void videoInfoFromAnswers_data()
    {
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("height");
        QTest::addColumn<QString>("bitrate");
        QTest::addColumn<int>("kbps"); // -1: no info
        QTest::newRow("full") << "1920"
                              << "1080"
                              << "4500000" << 4500;
        // The bitrate comes in bits per second: 1500 is 1.5 kbit/s and rounds up to 2.
        QTest::newRow("half rounds away from zero") << "1280"
                                                    << "720"
                                                    << "1500" << 2;
        QTest::newRow("no bitrate") << "1280"
                                    << "720" << QString() << 0;
        // An unreadable bitrate still gives an info with 0 kbit/s, whereas a missing, unreadable
        // or zero height gives none at all.
        QTest::newRow("bitrate not a number") << "1280"
                                              << "720"
                                              << "n/a" << 0;
        QTest::newRow("height unknown, width known") << "1920" << QString() << "4500000" << -1;
        QTest::newRow("height not a number") << "1920"
                                             << "abc"
                                             << "1" << -1;
        QTest::newRow("height zero") << "1920"
                                     << "0"
                                     << "1" << -1;
    }

    void videoInfoFromAnswers()
    {
        QFETCH(QString, width);
        QFETCH(QString, height);
        QFETCH(QString, bitrate);
        QFETCH(int, kbps);
        // A null QString stands for an answer the engine didn't give. An empty but non-null string
        // would be passed on as a real answer.
        auto opt = [](const QString &s) { return s.isNull() ? std::nullopt : std::optional<QString>(s); };
        const auto info = videoInfoFrom(opt(width), opt(height), opt(bitrate));
        if (kbps < 0) {
            QVERIFY(!info);
            return;
        }
        QVERIFY(info);
        QCOMPARE(info->width, width.toInt());
        QCOMPARE(info->height, height.toInt());
        QCOMPARE(info->kbps, kbps);
    }

    void stepText()
    {
        // A whole step keeps one decimal, while the others carry no trailing zeros; the log texts
        // checked above rely on this form.
        QCOMPARE(formatScaleStep(1.0), QStringLiteral("1.0"));
        QCOMPARE(formatScaleStep(0.75), QStringLiteral("0.75"));
        QCOMPARE(formatScaleStep(0.5), QStringLiteral("0.5"));
    }
};

QTEST_MAIN(TestPlayerMeter)
#include "tst_player_meter.moc"
