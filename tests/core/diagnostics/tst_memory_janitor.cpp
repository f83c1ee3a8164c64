#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/diagnostics/device_probe.h"
#include "core/perf/leistungs_automatik.h"
#include "core/perf/memory_janitor.h"
#include "core/diagnostics/resident_memory.h"
#include "core/diagnostics/system_figures.h"
#include "core/images/image_cache.h"
#include "core/utils/app_lifecycle.h"
#include "support/await.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vyl;

namespace {

void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    f.write(text);
}

QStringList linesWith(const QString &marker)
{
    QStringList out;
    for (const QString &l : test::crashLogText().split('\n'))
        if (l.contains(marker))
            out << l.mid(l.indexOf(marker));
    return out;
}

void fillCache(int n)
{
    for (int i = 0; i < n; ++i)
        ImageCache::instance().put(QString::number(i), QImage(512, 256, QImage::Format_ARGB32)); // 0.5 MiB each
}

} // namespace

class TestMemoryJanitor : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempAppFolder> m_app;
    std::unique_ptr<test::ManualClock> m_clock;
    qint64 m_rss = 300LL * 1048576;
    static constexpr qint64 ReportAfterMsForTest = MemoryJanitor::ReportAfterMs + 1000;

private Q_SLOTS:
    void init()
    {
        m_app = std::make_unique<test::TempAppFolder>();
        m_clock = std::make_unique<test::ManualClock>();
        AppSettings::resetForTest();
        ImageCache::resetForTest();
        LeistungsAutomatik::resetForTest();
        MemoryJanitor::resetForTest();
        DeviceProbe::resetForTest();
        AppLifecycle::resetForTest();
        m_rss = 300LL * 1048576;
        ResidentMemory::setReaderForTest([this] { return std::optional<qint64>(m_rss); });
        test::await(CrashLog::init());
    }
    void cleanup()
    {
        MemoryJanitor::resetForTest();
        ResidentMemory::setReaderForTest(nullptr);
        m_clock.reset();
        m_app.reset();
    }

    void sizing_data()
    {
        QTest::addColumn<int>("limitMb");
        QTest::addColumn<int>("availMb");
        QTest::addColumn<int>("stufe");
        QTest::addColumn<int>("sizeMb");
        QTest::addColumn<int>("entries");
        QTest::newRow("512/3000") << 512 << 3000 << 0 << 64 << 256;
        QTest::newRow("512/3000 at level 2") << 512 << 3000 << 2 << 32 << 150;
        QTest::newRow("2000/6000 capped") << 2000 << 6000 << 0 << 128 << 512;
        QTest::newRow("small device floor") << 200 << 400 << 0 << 40 << 160;
        QTest::newRow("small device at level 3") << 200 << 400 << 3 << 24 << 150;
    }
    void sizing()
    {
        QFETCH(int, limitMb);
        QFETCH(int, availMb);
        QFETCH(int, stufe);
        QFETCH(int, sizeMb);
        QFETCH(int, entries);
        AppSettings::instance().leistungsStufe = stufe;
        const QVariantMap figures{{"limitMb", limitMb}, {"availMb", availMb}};
        MemoryJanitor::passeGroesseAn(figures);
        MemoryJanitor::passeGroesseAn(figures); // the same figures again: nothing to note
        QCOMPARE(ImageCache::instance().maxBytes(), qint64(sizeMb) * 1048576);
        QCOMPARE(ImageCache::instance().maxImages(), entries);
        m_clock->advance(1000);
        QCOMPARE(linesWith("BILDSPEICHER"),
                 QStringList{QStringLiteral("BILDSPEICHER auf %1MB / %2 Bilder (App darf %3MB, System frei %4MB)")
                                 .arg(sizeMb)
                                 .arg(entries)
                                 .arg(limitMb)
                                 .arg(availMb)});
    }

    // On Linux the janitor reads the system's files: the cache is sized from
    // the cgroup limit and the free memory, and a rise of the memory pressure
    // or of the cgroup's reclaim events is the system's warning.
    void theSystemsFiguresSizeTheCacheAndItsPressureWarns()
    {
        QTemporaryDir root;
        writeFile(root.filePath("proc/meminfo"), "MemTotal:        4096000 kB\nMemAvailable:    3072000 kB\n");
        writeFile(root.filePath("proc/self/cgroup"), "0::/box.slice/vyl\n");
        writeFile(root.filePath("sys/fs/cgroup/box.slice/vyl/memory.max"), "536870912\n");
        writeFile(root.filePath("sys/fs/cgroup/box.slice/vyl/memory.events"), "low 0\nhigh 3\nmax 0\noom 0\noom_kill 0\n");
        writeFile(root.filePath("proc/pressure/memory"), "some avg10=0.00 avg60=0.00 avg300=0.00 total=10\n"
                                                         "full avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
        DeviceProbe::useSystemForTest(root.path());
        MemoryJanitor::start();
        // 512 MiB limit, 3000 MiB free: 64 MiB and 256 images.
        QTRY_COMPARE_WITH_TIMEOUT(ImageCache::instance().maxBytes(), 64LL * 1048576, 10000);
        QCOMPARE(ImageCache::instance().maxImages(), 256);

        fillCache(2);
        m_clock->advance(MemoryJanitor::PressureCheckMs);
        QCOMPARE(ImageCache::instance().count(), 2); // nothing changed: no warning

        writeFile(root.filePath("proc/pressure/memory"), "some avg10=23.50 avg60=4.00 avg300=1.00 total=900\n");
        m_clock->advance(MemoryJanitor::PressureCheckMs);
        QVERIFY2(ImageCache::instance().count() == 0, "high memory pressure did not relieve the image cache");
        fillCache(2);
        m_clock->advance(MemoryJanitor::PressureCheckMs); // still high: no second warning
        QCOMPARE(ImageCache::instance().count(), 2);

        writeFile(root.filePath("sys/fs/cgroup/box.slice/vyl/memory.events"), "low 0\nhigh 5\nmax 0\noom 0\noom_kill 0\n");
        m_clock->advance(MemoryJanitor::PressureCheckMs);
        QVERIFY2(ImageCache::instance().count() == 0, "new reclaim events of the cgroup did not relieve the cache");
        m_clock->advance(ReportAfterMsForTest);
        QCOMPARE(linesWith("SPEICHER [Systemwarnung]").size(), 2);
    }

    void figuresThatAreNotIntegersSizeNothing()
    {
        MemoryJanitor::passeGroesseAn({{"limitMb", "512"}, {"availMb", 3000}});
        MemoryJanitor::passeGroesseAn({{"limitMb", 0}, {"availMb", 3000}});
        MemoryJanitor::passeGroesseAn({});
        QCOMPARE(ImageCache::instance().maxBytes(), ImageCache::DefaultMaxBytes);
    }

    void reliefsAreThrottledUnlessUrgent()
    {
        fillCache(4);
        MemoryJanitor::entlaste("Bereichswechsel \u2192 live");
        QCOMPARE(ImageCache::instance().count(), 0);
        fillCache(4);
        m_clock->advance(2000);
        MemoryJanitor::entlaste("Wiedergabe beginnt", false, true); // urgent: clears at once
        QCOMPARE(ImageCache::instance().count(), 0);
        fillCache(4);
        m_clock->advance(10000);
        MemoryJanitor::entlaste("Bereichswechsel \u2192 vod"); // 10 s after the urgent one: held back
        QCOMPARE(ImageCache::instance().count(), 4);
        m_clock->advance(3000);
        QCOMPARE(linesWith("SPEICHER ["),
                 (QStringList{"SPEICHER [Bereichswechsel \u2192 live] freigegeben: 4 Bilder / 2.0 MB · RSS 300MB \u2192 300MB",
                              "SPEICHER [Wiedergabe beginnt] freigegeben: 4 Bilder / 2.0 MB · RSS 300MB \u2192 300MB"}));
    }

    void softReliefKeepsImagesOnScreenHardDropsThem()
    {
        fillCache(3);
        const QImage shown = *ImageCache::instance().get("1"); // a screen holds it
        QCOMPARE(ImageCache::instance().liveCount(), 1);
        MemoryJanitor::entlaste("Kategoriewechsel Live-TV");
        QCOMPARE(ImageCache::instance().count(), 1);
        QVERIFY(ImageCache::instance().contains("1"));
        MemoryJanitor::start();
        AppLifecycle::instance().reportBackground(); // hidden, then paused
        QCOMPARE(ImageCache::instance().count(), 0);
        m_rss = 250LL * 1048576;
        m_clock->advance(3000);
        const QStringList lines = linesWith("SPEICHER [in den Hintergrund]");
        QVERIFY(!lines.isEmpty());
        QCOMPARE(lines.first(), QStringLiteral("SPEICHER [in den Hintergrund] freigegeben: 1 Bilder / 0.5 MB · RSS 300MB \u2192 250MB (hart)"));
        QVERIFY(!shown.isNull());
    }

    void emergencyLimit_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::addColumn<int>("rssMb");
        QTest::addColumn<bool>("relieved");
        QTest::newRow("desktop at 1400") << false << 1400 << true;
        QTest::newRow("desktop at 1399") << false << 1399 << false;
        QTest::newRow("TV at 700") << true << 700 << true;
        QTest::newRow("TV at 699") << true << 699 << false;
    }
    void emergencyLimit()
    {
        QFETCH(bool, tv);
        QFETCH(int, rssMb);
        QFETCH(bool, relieved);
        AppSettings::instance().tvMode = tv;
        m_rss = qint64(rssMb) * 1048576;
        fillCache(2);
        test::await(MemoryJanitor::nachsehen());
        QCOMPARE(ImageCache::instance().count(), relieved ? 0 : 2);
        m_clock->advance(3000);
        QCOMPARE(linesWith("SPEICHER-STAND"), QStringList{"SPEICHER-STAND nicht verfuegbar"});
        const QStringList reliefs = linesWith("SPEICHER [");
        if (relieved)
            QCOMPARE(reliefs.value(0).section(" freigegeben", 0, 0),
                     QStringLiteral("SPEICHER [ueber Notgrenze (%1MB > %1MB)]").arg(tv ? 700 : 1400));
        else
            QVERIFY(reliefs.isEmpty());
    }

    void checkWithAnEmptyCacheOnlyNotesAndSizes()
    {
        m_rss = 5000LL * 1048576;
        DeviceProbe::setMemoryForTest({{"limitMb", 512}, {"availMb", 3000}, {"totalPssMb", 500}});
        test::await(MemoryJanitor::nachsehen());
        m_clock->advance(3000);
        QCOMPARE(ImageCache::instance().maxBytes(), 64LL * 1048576);
        QVERIFY(linesWith("SPEICHER [").isEmpty());
        QCOMPARE(LeistungsAutomatik::stufe(), 0);
    }

    void applicationNearItsLimitComplainsAndRelieves()
    {
        DeviceProbe::setMemoryForTest({{"limitMb", 512}, {"availMb", 3000}, {"totalPssMb", 420}});
        fillCache(2);
        test::await(MemoryJanitor::nachsehen());
        QCOMPARE(ImageCache::instance().count(), 0);
        QCOMPARE(LeistungsAutomatik::stufe(), 1); // 420 of 512 is over 80 %
        m_clock->advance(3000);
        QVERIFY(linesWith("SPEICHER [App bei 420MB von 512MB]").value(0).endsWith("(hart)"));
    }

    void thePeriodicCheckRunsEvery120s()
    {
        MemoryJanitor::start();
        MemoryJanitor::start(); // once
        m_clock->advance(MemoryJanitor::NachsehenMs * 2);
        QCOMPARE(linesWith("SPEICHER-STAND").size(), 2);
    }
};

QTEST_GUILESS_MAIN(TestMemoryJanitor)
#include "tst_memory_janitor.moc"
