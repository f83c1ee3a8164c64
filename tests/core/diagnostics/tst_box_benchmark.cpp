/*
 * Checks how benchmark figures become a grade, a pixel rate, hints, a text report and device rows,
 * and how two of the figures are measured. The evaluation cases fill a result by hand, or build
 * one from Readings with toResult, and compare it with exact values. The surface cases share the
 * FrameTimings instance and run on a manual clock: reset first, start the measurement, advance the
 * clock, then await the result. The arithmetic case runs in real time.
 */
#include "core/diagnostics/benchmark_report.h"
#include "core/diagnostics/box_benchmark.h"
#include "core/diagnostics/frame_timings.h"
#include "support/await.h"
#include "support/manual_clock.h"

#include <QElapsedTimer>
#include <QTest>

using namespace vyl;

using OptB = std::optional<bool>;
using OptD = std::optional<double>;
using OptI = std::optional<int>;

// Test data columns store their values by meta type, so the optionals and the grade need one to
// pass through addColumn and QFETCH.
Q_DECLARE_METATYPE(OptB)
Q_DECLARE_METATYPE(OptD)
Q_DECLARE_METATYPE(OptI)
Q_DECLARE_METATYPE(Guetesiegel)

class TestBoxBenchmark : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rating_data()
    {
        // The values in each row follow this column order. The four codec columns share one type,
        // so swapping two of them still compiles and runs.
        QTest::addColumn<OptD>("fps");
        QTest::addColumn<OptD>("dropped");
        QTest::addColumn<double>("slow");
        QTest::addColumn<OptB>("h264");
        QTest::addColumn<OptB>("hevc");
        QTest::addColumn<OptB>("hevc10");
        QTest::addColumn<OptB>("av1");
        QTest::addColumn<OptI>("totalMb");
        QTest::addColumn<Guetesiegel>("grade");
        // An empty optional means unknown, which differs from false: the first row knows no codec
        // and no memory size and still gets the top grade.
        const OptB n;
        const OptB t = true;
        const OptB f = false;
        // 0.1 dropped of 25 frames is 0.004. With this row and the next, the slow share must stay
        // below 10 % for the top grade; exactly 10 already costs one step.
        QTest::newRow("ratio 0.004, 9.9 % slow") << OptD(25) << OptD(0.1) << 9.9 << n << n << n << n << OptI() << Guetesiegel::sehrGut;
        QTest::newRow("ratio 0.004, 10 % slow") << OptD(25) << OptD(0.1) << 10.0 << n << n << n << n << OptI() << Guetesiegel::gut;
        QTest::newRow("ratio 0.02") << OptD(50) << OptD(1.0) << 20.0 << n << n << n << n << OptI() << Guetesiegel::ausreichend;
        QTest::newRow("ratio 0.05") << OptD(50) << OptD(2.5) << 0.0 << n << n << n << n << OptI() << Guetesiegel::schwach;
        // Without playback the slow share decides alone, and 60 % itself already counts as weak.
        QTest::newRow("no playback, 59.9 %") << OptD() << OptD() << 59.9 << n << n << n << n << OptI() << Guetesiegel::ausreichend;
        QTest::newRow("no playback, 60 %") << OptD() << OptD() << 60.0 << n << n << n << n << OptI() << Guetesiegel::schwach;
        // A rate of 0 would make the drop ratio 0/0, so it takes the path without playback. Even
        // with no slow frames that path gives ausreichend here, not a top grade.
        QTest::newRow("frame rate 0 counts as none") << OptD(0) << OptD(0) << 0.0 << n << n << n << n << OptI() << Guetesiegel::ausreichend;
        // Missing codecs weigh differently: no H.264 means schwach whatever else is good, no HEVC
        // limits to ausreichend, and no AV1, no 10-bit HEVC or under 1500 MB limits to gut.
        QTest::newRow("perfect without H.264") << OptD(50) << OptD(0) << 0.0 << f << t << t << t << OptI(4000) << Guetesiegel::schwach;
        QTest::newRow("top without HEVC") << OptD(50) << OptD(0) << 0.0 << t << f << t << t << OptI() << Guetesiegel::ausreichend;
        QTest::newRow("top without AV1") << OptD(50) << OptD(0) << 0.0 << t << t << t << f << OptI() << Guetesiegel::gut;
        QTest::newRow("top with 8-bit HEVC only") << OptD(50) << OptD(0) << 0.0 << t << t << f << t << OptI() << Guetesiegel::gut;
        QTest::newRow("top with 1499 MB") << OptD(50) << OptD(0) << 0.0 << t << t << t << t << OptI(1499) << Guetesiegel::gut;
        QTest::newRow("top with 1500 MB") << OptD(50) << OptD(0) << 0.0 << t << t << t << t << OptI(1500) << Guetesiegel::sehrGut;
        // The caps lower a top grade only; they never raise a weak device.
        QTest::newRow("weak device without AV1") << OptD(50) << OptD(5) << 0.0 << t << t << t << f << OptI(1000) << Guetesiegel::schwach;
        // 1.5 of 50 is a ratio of 0.03, which gives ausreichend by itself. The memory limit of gut
        // lies above that and changes nothing.
        QTest::newRow("fair device with 1000 MB") << OptD(50) << OptD(1.5) << 0.0 << t << t << t << t << OptI(1000) << Guetesiegel::ausreichend;
    }
    void rating()
    {
        QFETCH(OptD, fps);
        QFETCH(OptD, dropped);
        QFETCH(double, slow);
        QFETCH(OptB, h264);
        QFETCH(OptB, hevc);
        QFETCH(OptB, hevc10);
        QFETCH(OptB, av1);
        QFETCH(OptI, totalMb);
        QFETCH(Guetesiegel, grade);
        // bewerte takes its arguments in a different order from the columns, and several
        // neighbours share a type, so the compiler does not catch a swap.
        QCOMPARE(BenchmarkErgebnis::bewerte(av1, h264, fps, hevc, hevc10, totalMb, slow, dropped), grade);
    }

    void pixelsPerSecond()
    {
        BenchmarkErgebnis r;
        QVERIFY(!r.bildpunkteJeSekunde());
        r.breite = 1920;
        r.hoehe = 1080;
        r.fps = 50;
        r.verworfenJeSekunde = 2;
        // Dropped frames are subtracted first: 1920 * 1080 * (50 - 2) = 99532800.
        QCOMPARE(*r.bildpunkteJeSekunde(), 99532800.0);
        r.verworfenJeSekunde = 60;
        // 60 dropped of 50 would be negative, so the rate stops at zero.
        QCOMPARE(*r.bildpunkteJeSekunde(), 0.0);
        r.verworfenJeSekunde.reset();
        // An unknown drop rate counts as nothing dropped.
        QCOMPARE(*r.bildpunkteJeSekunde(), 1920.0 * 1080 * 50);
    }

    void hintsNameWhatIsMissing()
    {
        BenchmarkErgebnis r;
        QVERIFY(r.hinweise().isEmpty()); // nothing known: nothing to say
        r.hevc = true;
        r.hevc10 = false;
        r.totalMb = 1024;
        // Only known shortcomings give a hint, in this order. H.264 and AV1 are still unset and
        // stay unmentioned.
        QCOMPARE(r.hinweise(), (QStringList{"HEVC nur in 8 Bit: Filme in 10 Bit ruckeln.",
                                            "Wenig Arbeitsspeicher (1024 MB): Bl\u00E4ttern in gro\u00DFen "
                                            "Best\u00E4nden wird darunter leiden."}));
    }

    void reportWithoutDeviceFigures()
    {
        benchmark_report::Readings m;
        m.rechenLeistung = 25.0;
        // 59.666... has no short decimal form, so the report must print all its digits, while
        // whole values such as 25 end in ".0".
        m.oberflaecheFps = 179.0 / 3;
        m.zaehProzent = 0;
        m.hasPicture = true;
        m.breite = 1920;
        m.hoehe = 1080;
        m.fps = 25;
        m.verworfenJeSekunde = 0.5;
        const BenchmarkErgebnis r = benchmark_report::toResult(m);
        // The drop ratio is 0.5 / 25 = 0.02, hence Ausreichend. 1920 * 1080 * 24.5 is 50803200,
        // rounded to 51 million. Unknown values read "?" in the box line and "null" below it.
        QCOMPARE(benchmark_report::text(r, {}),
                 QStringLiteral("LEISTUNGSTEST (vom Nutzer gestartet)\n"
                                "Box: ? · CPU  ? (?) · GPU ? · RAM ? MB · ROM ? GB\n"
                                "Ausstattung: H.264-HW=null · HEVC=null (10-Bit=null) · AV1=null\n"
                                "Siegel: Ausreichend\n"
                                "Bildpunkte/s: 51 Mio.\n"
                                "Bild: 1920x1080 @ 25.0 (verworfen 0.5/s, null)\n"
                                "Oberflaeche: 59.666666666666664 B/s, zaeh 0.0 %\n"
                                "Rechenleistung: 25.0 Mio./s\n"
                                "Speicher: null/null MB, App-Grenze null MB\n"));
        QVERIFY(benchmark_report::text(benchmark_report::toResult({}), {}).contains("Bild: nullxnull @ null"));
    }

    void deviceCardRows()
    {
        const QVariantMap figures{{"modell", " X96 "}, {"cpu", "Amlogic S905X4"}, {"cpuHersteller", "amlogic"},
                                  {"kerne", 4}, {"gpu", "Mali-G31"}, {"glEs", "3.2"}, {"ramTotalMb", 3900},
                                  {"romTotalGb", 32.0}, {"romFreiGb", 20.26}};
        // The model is trimmed, and the maker is left out because the CPU name already contains it
        // in another case. 3900 MB / 1024 gives 3.8 GB, and 20.26 rounds to 20.3.
        QCOMPARE(benchmark_report::deviceRows(figures),
                 (QList<QPair<QString, QString>>{{"Modell", "X96"}, {"CPU", "Amlogic S905X4 · 4 Kerne"},
                                                 {"GPU", "Mali-G31 (OpenGL ES 3.2)"}, {"RAM", "3.8 GB"},
                                                 {"ROM", "32 GB \u2014 frei: 20.3 GB"}}));
        // Here the maker is missing from the name and goes in front. Memory of 900 MB stays in MB,
        // and figures that are absent produce no row.
        QCOMPARE(benchmark_report::deviceRows({{"cpu", "A53"}, {"cpuHersteller", "ARM"}, {"ramTotalMb", 900}}),
                 (QList<QPair<QString, QString>>{{"CPU", "ARM A53"}, {"RAM", "900 MB"}}));
    }

    void surfaceWithoutFramesIsZero()
    {
        test::ManualClock clock;
        FrameTimings::resetForTest();
        auto task = BoxBenchmark::oberflaeche();
        // The measurement is already waiting on the manual clock, which moves only here; awaiting
        // first would never end. With no frames reported, both figures must be 0 and not a
        // division by zero.
        clock.advance(BoxBenchmark::OberflaecheMs);
        const auto o = test::await(std::move(task));
        QCOMPARE(o.fps, 0.0);
        QCOMPARE(o.zaeh, 0.0);
    }

    void surfaceDrawsBackToBack()
    {
        test::ManualClock clock;
        FrameTimings::resetForTest();
        // A window that draws each requested frame on the next turn of the
        // loop; every fourth one slow.
        int requests = 0;
        FrameTimings::instance().setFrameRequester([&](bool) {
            ++requests;
            // Request 31 stays unanswered, so exactly 30 frames are reported.
            if (requests > 30)
                return;
            // Queued, because a report leads to the next request and a direct call would nest ever
            // deeper. The number is copied, since the counter may have moved on when the call
            // runs.
            QMetaObject::invokeMethod(&FrameTimings::instance(), [n = requests] {
                FrameTiming f;
                f.rasterEndUs = (n % 4 == 0 ? 20 : 4) * 1000;
                FrameTimings::instance().report({f});
            }, Qt::QueuedConnection);
        });
        auto task = BoxBenchmark::oberflaeche();
        // Spins the event loop while the manual clock stands still, so all 30 frames arrive within
        // the measuring time.
        QTRY_COMPARE(requests, 31);
        clock.advance(BoxBenchmark::OberflaecheMs);
        const auto o = test::await(std::move(task));
        QCOMPARE(o.fps, 10.0);
        // Frames 4, 8, 12, 16, 20, 24 and 28 take 20 ms and count as slow: 7 of 30.
        QCOMPARE(o.zaeh, 7.0 * 100 / 30);
        // The requester refers to the local counter and must not stay in the shared instance after
        // this function returns.
        FrameTimings::resetForTest();
    }

    void arithmeticTakesASecondAndCounts()
    {
        QElapsedTimer t;
        t.start();
        // Blocks the calling thread and goes by real time, so no manual clock can shorten it.
        const double score = BoxBenchmark::rechenLeistung();
        QVERIFY(t.elapsed() >= 1000);
        QVERIFY2(score > 1.0, qPrintable(QString::number(score))); // a million steps even under sanitizers
    }
};

// Frames are reported by hand, so no window or GUI application is needed.
QTEST_GUILESS_MAIN(TestBoxBenchmark)
#include "tst_box_benchmark.moc"
