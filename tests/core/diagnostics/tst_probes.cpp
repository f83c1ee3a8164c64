#include "core/diagnostics/codec_inventar.h"
#include "core/diagnostics/device_probe.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"
#include "support/await.h"

#include <QDateTime>
#include <QTest>

using namespace vyl;

class TestProbes : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        DeviceProbe::resetForTest();
        CodecInventar::resetForTest();
    }

    void desktopAnswersAreEmpty()
    {
        QVERIFY(test::await(DeviceProbe::memory()).isEmpty());
        QCOMPARE(test::await(DeviceProbe::memoryLine()), QStringLiteral("SPEICHER-STAND nicht verfuegbar"));
        QVERIFY(!test::await(DeviceProbe::lastExitLine()));
        QVERIFY(!test::await(CpuProbe::messen()));
        QVERIFY(!test::await(CodecInventar::kannHardware("video/avc")));
        QVERIFY(!test::await(CodecInventar::exoPlayerEmpfohlen()));
        QVERIFY(test::await(CodecInventar::zusammenfassung()).isEmpty());
    }

    void exitLine_data()
    {
        QTest::addColumn<QVariantMap>("record");
        QTest::addColumn<QString>("line");
        const qint64 ts = QDateTime(QDate(2025, 3, 1), QTime(20, 15, 3, 123)).toMSecsSinceEpoch();
        QTest::newRow("sizes rounded, zero unknown")
            << QVariantMap{{"timestamp", ts}, {"reasonText", "LOW_MEMORY"}, {"rssKb", 1536}, {"pssKb", 0},
                           {"description", "killed"}}
            << "LETZTES ENDE LOW_MEMORY · 2025-03-01T20:15:03.123 · RSS 2MB · PSS ? · killed";
        QTest::newRow("no time, empty description")
            << QVariantMap{{"reasonText", "CRASH_NATIVE"}, {"rssKb", 2048}, {"pssKb", "7"}, {"description", ""}}
            << "LETZTES ENDE CRASH_NATIVE · ? · RSS 2MB · PSS ?";
    }
    void exitLine()
    {
        QFETCH(QVariantMap, record);
        QFETCH(QString, line);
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
        DeviceProbe::setMemoryForTest({{"totalPssMb", 210}, {"nativePssMb", 80}, {"limitMb", 512}, {"availMb", 900},
                                       {"totalMb", 2000}, {"thresholdMb", 200}, {"lowMemory", true},
                                       {"screenW", 1920}, {"screenH", 1080}, {"density", 2.0}, {"densityDpi", 320},
                                       {"videoViews", 1}});
        QCOMPARE(test::await(DeviceProbe::memoryLine()),
                 QStringLiteral("SPEICHER-STAND App 210MB (nativ 80, Grafik null, Dalvik null) von hoechstens 512MB · "
                                "System frei 900/2000MB (Schwelle 200MB, SYSTEM IST KNAPP) · Schirm 1920x1080@2.0 "
                                "(320dpi) · Videoflaechen 1"));
    }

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
        QCOMPARE(test::await(CodecInventar::kannHardware("video/hevc", true)), std::optional<bool>(false));
        QCOMPARE(test::await(CodecInventar::kannHardware("video/av01")), std::optional<bool>(false));
        QCOMPARE(test::await(CodecInventar::exoPlayerEmpfohlen()), std::optional<bool>(true));
        const auto tx = AppTexte::texte();
        QCOMPARE(test::await(CodecInventar::zusammenfassung()),
                 (QStringList{"H.264: " + tx->codecHardware() + ", " + tx->codecUpTo(4096, 2304),
                              "HEVC (H.265): " + tx->codecHardware() + ", " + tx->codecUpTo(3840, 2160),
                              "AV1: " + tx->codecSoftwareOnly(), "VP9: " + tx->codecNotPresent(),
                              "MPEG-4: " + tx->codecNotPresent(), "MPEG-2: " + tx->codecHardware()}));
    }
};

QTEST_GUILESS_MAIN(TestProbes)
#include "tst_probes.moc"
