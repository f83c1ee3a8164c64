#include "core/catalogue/vorlade_menge.h"
#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/diagnostics/frame_timings.h"
#include "core/perf/leistungs_automatik.h"
#include "core/perf/memory_janitor.h"
#include "core/perf/perf_probe.h"
#include "core/images/image_cache.h"
#include "support/await.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"

#include <QTest>

using namespace vyl;

namespace {

// A frame whose paint took buildMs and whose whole time is totalMs.
FrameTiming frame(int totalMs, int buildMs = 1)
{
    FrameTiming f;
    f.requestedUs = 0;
    f.buildStartUs = 0;
    f.buildEndUs = buildMs * 1000;
    f.rasterStartUs = buildMs * 1000;
    f.rasterEndUs = totalMs * 1000;
    return f;
}

// frames frames of which slow take 20 ms, the others 5 ms.
void report(int frames, int slow)
{
    QList<FrameTiming> list;
    for (int i = 0; i < frames; ++i)
        list << frame(i < slow ? 20 : 5);
    FrameTimings::instance().report(list);
}

QStringList linesWith(const QString &marker)
{
    QStringList out;
    for (const QString &l : test::crashLogText().split('\n'))
        if (l.contains(marker))
            out << l.mid(l.indexOf(marker));
    return out;
}

} // namespace

class TestLeistung : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempAppFolder> m_app;
    std::unique_ptr<test::ManualClock> m_clock;

    void minute(int frames, int slow)
    {
        report(frames, slow);
        m_clock->advance(PerfProbe::TickMs);
    }

private Q_SLOTS:
    void init()
    {
        m_app = std::make_unique<test::TempAppFolder>();
        m_clock = std::make_unique<test::ManualClock>();
        AppSettings::resetForTest();
        ImageCache::resetForTest();
        VorladeMenge::resetForTest();
        PerfProbe::resetForTest();
        LeistungsAutomatik::resetForTest();
        MemoryJanitor::resetForTest();
        FrameTimings::resetForTest();
        CrashLog::setMemoryReaderForTest([] { return std::optional<qint64>(1048576); });
        test::await(CrashLog::init());
        PerfProbe::start();
    }
    void cleanup()
    {
        PerfProbe::resetForTest();
        m_clock.reset();
        m_app.reset();
    }

    void measurementLineSumsTheFrames()
    {
        PerfProbe::setPlayerSummary([] { return QStringLiteral("1(MpvPlayerControllerx1)"); });
        ImageCache::instance().put("a", QImage(512, 512, QImage::Format_ARGB32)); // exactly 1 MiB
        PerfProbe::lage = "live";
        FrameTimings::instance().report({frame(20, 4), frame(40, 6), frame(5, 2), frame(5, 2), frame(5, 2), frame(5, 2),
                                         frame(5, 2), frame(5, 2)});
        PerfProbe::schreibe();
        m_clock->advance(1000);
        QCOMPARE(linesWith("MESSUNG"),
                 QStringList{"MESSUNG [live] Bilder=8 zaeh=25% stockt=13% schlimmstes=40ms bau=22ms zeichnen=68ms "
                             "dazwischen=0ms Player=1(MpvPlayerControllerx1) Bilder-Speicher=1/400 (1.0/120 MB, "
                             "lebend=0)"});
        // The counters start again: an empty minute writes nothing.
        PerfProbe::schreibe();
        m_clock->advance(1000);
        QCOMPARE(linesWith("MESSUNG").size(), 1);
        PerfProbe::setPlayerSummary(nullptr);
    }

    void oneSluggishFrameOfEightRoundsUp()
    {
        FrameTiming probe = frame(40);
        probe.probe = true; // the watchdog's tiny frames do not count
        FrameTimings::instance().report({probe});
        report(8, 1);
        PerfProbe::schreibe();
        m_clock->advance(1000);
        QVERIFY(linesWith("MESSUNG").value(0).contains("Bilder=8 zaeh=13% stockt=0% schlimmstes=20ms"));
    }

    // A stalled stream is not a slow device: the frames drawn while a
    // player waits for a picture that does not come (however slow they
    // are) neither write a line nor move the level; once the picture is
    // back, sluggish frames complain as before.
    void framesWhileAPictureIsAwaitedDoNotCount()
    {
        bool awaited = true;
        PerfProbe::setPictureAwaited([&awaited] { return awaited; });
        PerfProbe::lage = "live";
        for (int i = 0; i < 5; ++i)
            minute(600, 600);
        QVERIFY2(linesWith("AUTOMATIK").isEmpty(), qPrintable(linesWith("AUTOMATIK").join('\n')));
        QCOMPARE(LeistungsAutomatik::stufe(), 0);
        QVERIFY(linesWith("MESSUNG").isEmpty());
        awaited = false;
        minute(600, 600);
        QTRY_COMPARE(LeistungsAutomatik::stufe(), 1);
        QCOMPARE(linesWith("MESSUNG").size(), 1);
    }

    void theLineEveryMinuteFeedsThePreloadAmount()
    {
        // 100 frames built in 100 ms: 500 items fit into half a second.
        QList<FrameTiming> list;
        for (int i = 0; i < 100; ++i)
            list << frame(2, 1);
        FrameTimings::instance().report(list);
        m_clock->advance(PerfProbe::TickMs);
        QCOMPARE(linesWith("MESSUNG").size(), 1);
        QCOMPARE(VorladeMenge::instance().wert(), VorladeMenge::Max);
    }

    void levelRules_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("slow");
        QTest::addColumn<int>("expected");
        QTest::newRow("40 % sluggish is a complaint") << 0 << 60 << 24 << 1;
        QTest::newRow("38 % sluggish is no complaint") << 0 << 60 << 23 << 0;
        QTest::newRow("59 frames never move the level") << 0 << 59 << 59 << 0;
        QTest::newRow("never above 3") << 3 << 100 << 100 << 3;
        QTest::newRow("a quiet line lowers the level of the last run") << 2 << 60 << 0 << 1;
    }
    void levelRules()
    {
        QFETCH(int, start);
        QFETCH(int, frames);
        QFETCH(int, slow);
        QFETCH(int, expected);
        AppSettings::instance().leistungsStufe = start;
        minute(frames, slow);
        QCOMPARE(LeistungsAutomatik::stufe(), expected);
        QCOMPARE(linesWith("MESSUNG").size(), 1);
        QCOMPARE(linesWith("AUTOMATIK").size(), expected != start ? 1 : 0);
    }

    void complaintsRaiseOnceIn120sAndAQuarterHourOfQuietLowers()
    {
        minute(60, 30);
        QCOMPARE(LeistungsAutomatik::stufe(), 1);
        QCOMPARE(linesWith("AUTOMATIK"), QStringList{"AUTOMATIK Leistungsstufe 0 \u2192 1 (50% zaehe Bilder in start)"});
        QCOMPARE(LeistungsAutomatik::aenderung(), 1);
        minute(60, 30); // 60 s later: refused
        QCOMPARE(LeistungsAutomatik::stufe(), 1);
        minute(60, 30); // 120 s after the change: raised again
        QCOMPARE(LeistungsAutomatik::stufe(), 2);
        // Quiet minutes: the level falls only 900 s after the last complaint
        // and the last change, one step per qualifying line.
        for (int i = 0; i < 14; ++i)
            minute(60, 0);
        QCOMPARE(LeistungsAutomatik::stufe(), 2);
        minute(60, 0);
        QCOMPARE(LeistungsAutomatik::stufe(), 1);
        QVERIFY(linesWith("AUTOMATIK").last().endsWith("(seit einer Viertelstunde ruhig)"));
        minute(60, 0); // the change just happened: 900 s again
        QCOMPARE(LeistungsAutomatik::stufe(), 1);
    }

    void aComplaintAtTheTopResetsTheQuietPeriod()
    {
        AppSettings::instance().leistungsStufe = 3;
        minute(60, 50); // no change, but a complaint
        for (int i = 0; i < 14; ++i)
            minute(60, 0);
        QCOMPARE(LeistungsAutomatik::stufe(), 3);
        minute(60, 0);
        QCOMPARE(LeistungsAutomatik::stufe(), 2);
    }

    void memoryNearTheLimitIsAComplaint()
    {
        LeistungsAutomatik::speicher(399, 500);
        QCOMPARE(LeistungsAutomatik::stufe(), 0);
        LeistungsAutomatik::speicher(400, 500);
        QCOMPARE(LeistungsAutomatik::stufe(), 1);
        QCOMPARE(linesWith("AUTOMATIK").last(), QStringLiteral("AUTOMATIK Leistungsstufe 0 \u2192 1 (Speicher 400 von 500 MB)"));
    }

    void startAtLevelTwoNotesAndClearsTheImageCache()
    {
        AppSettings::instance().leistungsStufe = 2;
        ImageCache::instance().put("a", QImage(8, 8, QImage::Format_ARGB32));
        LeistungsAutomatik::anwenden();
        QCOMPARE(ImageCache::instance().count(), 0);
        m_clock->advance(1000);
        QCOMPARE(linesWith("AUTOMATIK"), QStringList{"AUTOMATIK startet auf Leistungsstufe 2"});
    }

    void aCrashBeforeRaisesTheLevelAndTakesBackTheFastPicturePath()
    {
        AppSettings::instance().bildwegTextur = false;
        const QString exit = "LETZTES ENDE CRASH_NATIVE · 2025-03-01T20:00:00.000 · RSS 300MB · PSS ?";
        test::await(LeistungsAutomatik::ausAbsturzLernen(exit));
        QCOMPARE(LeistungsAutomatik::stufe(), 1);
        QVERIFY(AppSettings::instance().bildwegTextur);
        m_clock->advance(1000);
        const QStringList lines = linesWith("AUTOMATIK");
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), "AUTOMATIK letztes Ende war \u201E" + exit + "\" \u2014 schneller Bildweg zurueckgenommen");
        QCOMPARE(lines.at(1), "AUTOMATIK letztes Ende war \u201E" + exit + "\" \u2014 Stufe 1");
        QCOMPARE(lines.at(2), QStringLiteral("AUTOMATIK Leistungsstufe 0 \u2192 1 (Absturz davor)"));
        // A normal end, or none, teaches nothing.
        test::await(LeistungsAutomatik::ausAbsturzLernen(QStringLiteral("LETZTES ENDE USER_REQUESTED · ?")));
        test::await(LeistungsAutomatik::ausAbsturzLernen(std::nullopt));
        QCOMPARE(LeistungsAutomatik::stufe(), 1);
    }
};

QTEST_GUILESS_MAIN(TestLeistung)
#include "tst_leistung.moc"
