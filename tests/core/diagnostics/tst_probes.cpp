/*
 * Checks what DeviceProbe, CpuProbe, SystemFigures and CodecInventar report about memory,
 * processor, the end of the previous run and the decoders. Apart from the first test, which asks
 * with nothing injected, the input is supplied by the test: a temporary folder stands in for the
 * file system root, a string for the log, and a list or callback for the decoders. The injected
 * values sit in static state, so they are reset before a test sets its own. The probes answer with
 * coroutine tasks, which test::await turns into plain values; the table-driven tests take input
 * and expected result from the _data method of the same name.
 */
#include "core/diagnostics/codec_inventar.h"
#include "core/diagnostics/device_probe.h"
#include "core/diagnostics/system_figures.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"
#include "support/await.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <atomic>
#include <stdexcept>

using namespace vyl;

class TestProbes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before every test function and again before every data row. Without it, a
    // system root, exit record or decoder list injected by one test would still answer in the next
    // one.
    void init()
    {
        DeviceProbe::resetForTest();
        CodecInventar::resetForTest();
    }

    // Pins the difference between the kinds of empty answer when nothing was injected: maps and
    // lists come back empty, optionals hold no value, and memoryLine still gives a readable
    // sentence.
    void desktopAnswersAreEmpty()
    {
        QVERIFY(test::await(DeviceProbe::memory()).isEmpty());
        QCOMPARE(test::await(DeviceProbe::memoryLine()), QStringLiteral("SPEICHER-STAND nicht verfuegbar"));
        QVERIFY(!test::await(DeviceProbe::lastExitLine()));
        QVERIFY(!test::await(CpuProbe::messen()));
        // The negation tests for a missing value. An optional holding false would fail here,
        // because "no hardware decoder" is a different answer from "not known".
        QVERIFY(!test::await(CodecInventar::kannHardware("video/avc")));
        QVERIFY(!test::await(CodecInventar::exoPlayerEmpfohlen()));
        QVERIFY(test::await(CodecInventar::zusammenfassung()).isEmpty());
    }

    // A Linux system: memory from /proc/meminfo, the cgroup's limit and the
    // process's proportional set size; the processor from /proc/cpuinfo.
    void linuxFigures()
    {
        QTemporaryDir root;
        // Writes one file below the temporary root and creates its folders first, since QFile does
        // not create missing directories. Paths are relative, so that the tree mirrors the real
        // one.
        const auto put = [&](const QString &rel, const QByteArray &text) {
            QDir().mkpath(QFileInfo(root.filePath(rel)).absolutePath());
            QFile f(root.filePath(rel));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(text);
        };
        put("proc/meminfo", "MemTotal:        8000000 kB\nMemFree:          100000 kB\nMemAvailable:    2048000 kB\n");
        // The path after "0::" is what links this file to the next one: it is appended to
        // sys/fs/cgroup to find memory.max. Changing only one of the two paths would lose the
        // limit.
        put("proc/self/cgroup", "0::/user.slice/app\n");
        put("sys/fs/cgroup/user.slice/app/memory.max", "1073741824\n");
        // Rss and Pss differ on purpose. 307200 kB / 1024 gives the expected 300 MB, while reading
        // the Rss line by mistake would give 400.
        put("proc/self/smaps_rollup", "00400000-7fff [rollup]\nRss:              409600 kB\nPss:              307200 kB\n");
        put("proc/cpuinfo", "processor\t: 0\nmodel name\t: Example Quad Core @ 1.8GHz\n\n"
                            "processor\t: 1\nmodel name\t: Example Quad Core @ 1.8GHz\n");
        DeviceProbe::useSystemForTest(root.path());
        const QVariantMap m = test::await(DeviceProbe::memory());
        // Megabytes are cut, not rounded: 8000000 kB / 1024 is 7812.5 and becomes 7812. The limit
        // starts from bytes instead of kB: 1073741824 / 1048576 = 1024.
        QCOMPARE(m.value("totalMb").toLongLong(), 7812);
        QCOMPARE(m.value("availMb").toLongLong(), 2000);
        QCOMPARE(m.value("limitMb").toLongLong(), 1024);
        QCOMPARE(m.value("totalPssMb").toLongLong(), 300);
        QVERIFY(DeviceProbe::isInteger(m.value("limitMb")));
        // Figures that this system does not supply appear as the word null within the line; the
        // line is not shortened or dropped because of them.
        QCOMPARE(test::await(DeviceProbe::memoryLine()),
                 QStringLiteral("SPEICHER-STAND App 300MB (nativ null, Grafik null, Dalvik null) von hoechstens 1024MB · "
                                "System frei 2000/7812MB (Schwelle nullMB)"));
        // The core count comes from the two processor blocks, while the model name that both
        // repeat is printed once.
        QCOMPARE(test::await(CpuProbe::messen()).value_or(QString()),
                 QStringLiteral("Example Quad Core @ 1.8GHz · 2 Kerne"));

        // No cgroup limit ("max"): the device memory is the limit; no files: the empty answers.
        QCOMPARE(SystemFigures::memoryFrom("MemTotal: 2048000 kB\n", "max\n", {}).value("limitMb").toLongLong(), 2000);
        // A readable limit alone is not enough: without the meminfo text the whole map stays
        // empty, so a caller does not get a limit with no total beside it.
        QVERIFY(SystemFigures::memoryFrom({}, "536870912", {}).isEmpty());
        // A processor block without a model name gives no value at all, not a line holding only
        // the core count.
        QVERIFY(!SystemFigures::cpuFrom("processor : 0\n"));
        // Pointing the probe at another root takes effect at once, without a reset in between. The
        // figures read from the first root must not be answered again here.
        DeviceProbe::useSystemForTest(QDir(root.path()).filePath("nothing-here"));
        QVERIFY(test::await(DeviceProbe::memory()).isEmpty());
        QCOMPARE(test::await(DeviceProbe::memoryLine()), QStringLiteral("SPEICHER-STAND nicht verfuegbar"));
    }

    // How the previous run ended, read from the crash log's session lines:
    // lines stamped before this run began, from the last session start on.
    void previousRunFromTheLog_data()
    {
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("line");
        const QString start = "[2026-03-01T20:00:00.000] MARKE 180MB · SITZUNG START 1.19 linux TV=false\n";
        // The time and the RSS both come from the closing line here. PSS is printed as a question
        // mark, as the log lines carry no such figure.
        QTest::newRow("clean end") << start + "[2026-03-01T21:00:00.000] MARKE 220MB · SITZUNG ENDE sauber\n"
                                   << "LETZTES ENDE EXIT_SELF · 2026-03-01T21:00:00.000 · RSS 220MB · PSS ?";
        // Time and memory come from different lines: the signal line gives 20:30:01 and the
        // reason, but no size, so the RSS is the 250MB of the MARKE line before it. The stack line
        // has no time stamp and must not disturb the reading.
        QTest::newRow("fatal signal")
            << start + "[2026-03-01T20:30:00.000] MARKE 250MB · MESSUNG x\n[2026-03-01T20:30:01.000] Plattform: Signal 11\n"
                       "./vyl(+0x1234)\n"
            << "LETZTES ENDE CRASH_NATIVE · 2026-03-01T20:30:01.000 · RSS 250MB · PSS ? · Signal 11";
        QTest::newRow("emergency memory limit")
            << start + "[2026-03-01T20:40:00.000] MARKE 1500MB · SPEICHER [ueber Notgrenze (1500MB > 1400MB)] x\n"
            << "LETZTES ENDE LOW_MEMORY · 2026-03-01T20:40:00.000 · RSS 1500MB · PSS ?";
        // The clean end of 1 February belongs to an earlier session and must not count for the one
        // started on 1 March. That session has no closing line, so the last line seen, 20:05 with
        // 190MB, supplies time and size.
        QTest::newRow("killed without a word")
            << "[2026-02-01T10:00:00.000] MARKE 100MB · SITZUNG ENDE sauber\n" + start
                   + "[2026-03-01T20:05:00.000] MARKE 190MB · MESSUNG y\n"
            << "LETZTES ENDE SIGNALED · 2026-03-01T20:05:00.000 · RSS 190MB · PSS ?";
        QTest::newRow("this run's lines do not count")
            << start + "[2026-03-01T21:00:00.000] MARKE 220MB · SITZUNG ENDE sauber\n"
                       "[2026-03-02T08:00:00.000] MARKE 90MB · SITZUNG START 1.19 linux TV=false\n"
                       "[2026-03-02T08:00:05.000] Plattform: Signal 6\n"
            << "LETZTES ENDE EXIT_SELF · 2026-03-01T21:00:00.000 · RSS 220MB · PSS ?";
        // Without a session start there is nothing to judge, so the expected line is the null
        // string that the test uses for an empty list of exits.
        QTest::newRow("no session line") << "[2026-03-01T20:00:00.000] MARKE 1MB · MESSUNG\n" << QString();
    }
    void previousRunFromTheLog()
    {
        QFETCH(QString, log);
        QFETCH(QString, line);
        // The border between the two runs: 2 March, 07:59. The lines stamped 08:00 in the row
        // about this run lie after it, so their start and Signal 6 are left out and the clean end
        // of 1 March remains.
        const QDateTime runStart(QDate(2026, 3, 2), QTime(7, 59));
        const QVariantList exits = SystemFigures::exitsFromLog(log, runStart);
        QCOMPARE(exits.isEmpty() ? QString() : DeviceProbe::exitLineFor(exits.first().toMap()), line);
        // The row without a session has an empty expected line and skips this block, which matters
        // because first() may not be called on an empty list.
        if (line.contains("CRASH_NATIVE") || line.contains("LOW_MEMORY") || line.contains("SIGNALED"))
            QVERIFY(DeviceProbe::istAusfall(exits.first().toMap()));
    }

    void exitLine_data()
    {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QString>("line");
        // Built from local time and printed as local time again, so the expected text holds in
        // whichever time zone the test runs.
        const qint64 ts = QDateTime(QDate(2025, 3, 1), QTime(20, 15, 3, 123)).toMSecsSinceEpoch();
        // Sizes are rounded here, unlike the cut megabytes of the memory figures: 1536 kB is 1.5
        // MB and prints as 2MB. A PSS of 0 counts as unknown and prints as a question mark.
        QTest::newRow("sizes rounded, zero unknown")
            << QVariantMap{{"timestamp", ts}, {"reasonText", "LOW_MEMORY"}, {"rssKb", 1536}, {"pssKb", 0},
                           {"description", "killed"}}
            << "LETZTES ENDE LOW_MEMORY · 2025-03-01T20:15:03.123 · RSS 2MB · PSS ? · killed";
        // A size given as text ("7") is treated as unknown, not converted. A missing time becomes
        // a question mark, and an empty description adds no trailing separator.
        QTest::newRow("no time, empty description")
            << QVariantMap{{"reasonText", "CRASH_NATIVE"}, {"rssKb", 2048}, {"pssKb", "7"}, {"description", ""}}
            << "LETZTES ENDE CRASH_NATIVE · ? · RSS 2MB · PSS ?";
    }
    void exitLine()
    {
        QFETCH(QVariantMap, record);
        QFETCH(QString, line);
        // The second record is there to show that only the first of the list is reported; its text
        // "older" must not reach the line.
        DeviceProbe::setExitReasonsForTest({record, QVariantMap{{"reasonText", "older"}}});
        QCOMPARE(test::await(DeviceProbe::lastExitLine()).value_or(QString()), line);
    }

    void failure_data()
    {
        QTest::addColumn<QVariant>("reason");
        QTest::addColumn<bool>("failure");
        QTest::newRow("1") << QVariant(1) << false;
        QTest::newRow("10") << QVariant(10) << false;
        QTest::newRow("5") << QVariant(5) << true;
        QTest::newRow("9") << QVariant(9) << true;
        // The number 5 counts as a failure two rows above, the text "5" does not: the type of the
        // value decides, with no conversion from text.
        QTest::newRow("text") << QVariant("5") << false;
    }
    void failure()
    {
        QFETCH(QVariant, reason);
        QFETCH(bool, failure);
        QCOMPARE(DeviceProbe::istAusfall({{"reason", reason}}), failure);
    }

    void memoryLineWithFigures()
    {
        // Supplies the optional parts that the Linux figures lack: the low memory flag, the screen
        // and the video views each add their piece to the line. Graphics and Dalvik sizes are left
        // out on purpose and print as null.
        DeviceProbe::setMemoryForTest({{"totalPssMb", 210}, {"nativePssMb", 80}, {"limitMb", 512}, {"availMb", 900},
                                       {"totalMb", 2000}, {"thresholdMb", 200}, {"lowMemory", true},
                                       {"screenW", 1920}, {"screenH", 1080}, {"density", 2.0}, {"densityDpi", 320},
                                       {"videoViews", 1}});
        QCOMPARE(test::await(DeviceProbe::memoryLine()),
                 QStringLiteral("SPEICHER-STAND App 210MB (nativ 80, Grafik null, Dalvik null) von hoechstens 512MB · "
                                "System frei 900/2000MB (Schwelle 200MB, SYSTEM IST KNAPP) · Schirm 1920x1080@2.0 "
                                "(320dpi) · Videoflaechen 1"));
    }

    // The expected summary is put together from the same AppTexte texts the code uses, so a
    // changed translation does not break it. What is pinned is the order of the formats, their
    // labels and the choice between hardware, software only and not present.
    void decoders()
    {
        LocaleController::instance().setValue("en");
        AppTexte::vergiss();
        CodecInventar::setInventarForTest({
            {"video/hevc", true, false, 3840, 2160},
            {"video/hevc", false, true, 0, 0},
            {"video/avc", true, false, 1920, 1080},
            {"video/avc", true, false, 4096, 2304},
            {"video/av01", false, false, 0, 0},
            {"video/mpeg2", true, false, 0, 0},
        });
        QCOMPARE(test::await(CodecInventar::kannHardware("video/hevc")), std::optional<bool>(true));
        // Hardware and ten bit have to meet in one entry. HEVC has a hardware decoder without ten
        // bit and a software decoder with it, and the two together still give false.
        QCOMPARE(test::await(CodecInventar::kannHardware("video/hevc", true)), std::optional<bool>(false));
        QCOMPARE(test::await(CodecInventar::kannHardware("video/av01")), std::optional<bool>(false));
        QCOMPARE(test::await(CodecInventar::exoPlayerEmpfohlen()), std::optional<bool>(true));
        const auto tx = AppTexte::texte();
        // The two H.264 hardware entries, 1920x1080 and 4096x2304, end in one line naming
        // 4096x2304. MPEG-2 has a size of 0x0, so its line leaves the "up to" part out.
        QCOMPARE(test::await(CodecInventar::zusammenfassung()),
                 (QStringList{"H.264: " + tx->codecHardware() + ", " + tx->codecUpTo(4096, 2304),
                              "HEVC (H.265): " + tx->codecHardware() + ", " + tx->codecUpTo(3840, 2160),
                              "AV1: " + tx->codecSoftwareOnly(), "VP9: " + tx->codecNotPresent(),
                              "MPEG-4: " + tx->codecNotPresent(), "MPEG-2: " + tx->codecHardware()}));
    }

    // The player engine's decoders through the decoder source: asked once,
    // off the UI thread, however many ask at the same time; its codec names
    // become the formats' MIME types, codecs the inventory does not name stay
    // out.
    void decodersFromTheEngine()
    {
        LocaleController::instance().setValue("en");
        AppTexte::vergiss();
        // Atomic because the source runs on another thread while the test reads both values from
        // its own.
        std::atomic<int> calls = 0;
        std::atomic<QThread *> askedOn = nullptr;
        CodecInventar::setDecoderSource([&] {
            ++calls;
            askedOn = QThread::currentThread();
            return QList<EngineDecoder>{
                {"hevc", true, true, 4096, 2176}, {"hevc", false, true, 0, 0}, {"h264", false, true, 0, 0},
                {"wmv3", false, false, 0, 0},     {"av1", false, true, 0, 0},   {"mpeg2video", true, false, -1, 0},
            };
        });
        // Both loads start before either is awaited, so the second meets the first still under
        // way. Awaiting them one after the other would only test the stored result.
        QCoro::Task<QList<CodecEintrag>> first = CodecInventar::laden();
        QCoro::Task<QList<CodecEintrag>> second = CodecInventar::laden();
        const QList<CodecEintrag> inventar = test::await(std::move(first));
        QCOMPARE(test::await(std::move(second)).size(), inventar.size());
        QCOMPARE(calls.load(), 1);
        QVERIFY2(askedOn.load() && askedOn.load() != QThread::currentThread(), "the source ran on the UI thread");

        QStringList seen;
        for (const CodecEintrag &e : inventar)
            seen << QStringLiteral("%1 %2 %3 %4x%5")
                        .arg(e.mime, e.hardware ? "hw" : "sw", e.zehnBit ? "10" : "8")
                        .arg(e.maxDecodeWidth)
                        .arg(e.maxDecodeHeight);
        // Six decoders go in and five come out in the same order: wmv3 is dropped, h264 becomes
        // video/avc, and the width of -1 for mpeg2video becomes 0.
        QCOMPARE(seen, (QStringList{"video/hevc hw 10 4096x2176", "video/hevc sw 10 0x0", "video/avc sw 10 0x0",
                                    "video/av01 sw 10 0x0", "video/mpeg2 hw 8 0x0"}));
        QCOMPARE(test::await(CodecInventar::kannHardware("video/hevc", true)), std::optional<bool>(true));
        QCOMPARE(test::await(CodecInventar::kannHardware("video/avc")), std::optional<bool>(false));
        const auto tx = AppTexte::texte();
        QCOMPARE(test::await(CodecInventar::zusammenfassung()),
                 (QStringList{"H.264: " + tx->codecSoftwareOnly(),
                              "HEVC (H.265): " + tx->codecHardware() + ", " + tx->codecUpTo(4096, 2176),
                              "AV1: " + tx->codecSoftwareOnly(), "VP9: " + tx->codecNotPresent(),
                              "MPEG-4: " + tx->codecNotPresent(), "MPEG-2: " + tx->codecHardware()}));
        // The questions about hardware and the summary were answered from the inventory already
        // loaded, so the count is still one.
        QCOMPARE(calls.load(), 1);
    }

    // A source that reports nothing, or fails, leaves the empty answers.
    void engineReportsNothing_data()
    {
        QTest::addColumn<bool>("throws");
        QTest::newRow("nothing") << false;
        QTest::newRow("fails") << true;
    }

    void engineReportsNothing()
    {
        QFETCH(bool, throws);
        CodecInventar::setDecoderSource([throws]() -> QList<EngineDecoder> {
            if (throws)
                throw std::runtime_error("no codec library");
            // For the row that does not throw, the source names one codec that the inventory
            // leaves out. The list is therefore empty after filtering, and that has to look the
            // same to callers as a failed source.
            return {{"wmv3", false, false, 0, 0}};
        });
        QVERIFY(test::await(CodecInventar::laden()).isEmpty());
        QVERIFY(!test::await(CodecInventar::kannHardware("video/avc")));
        QVERIFY(!test::await(CodecInventar::exoPlayerEmpfohlen()));
        QVERIFY(test::await(CodecInventar::zusammenfassung()).isEmpty());
    }
};

// Runs with a QCoreApplication: there is an event loop for the tasks, but no GUI application.
QTEST_GUILESS_MAIN(TestProbes)
#include "tst_probes.moc"
