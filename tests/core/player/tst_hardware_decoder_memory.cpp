#include "core/player/hardware_decoder_memory.h"

#include <QTest>

using namespace vyl;

namespace {
const QString Defaults = QStringLiteral("h264,vc1,hevc,vp8,vp9,av1,prores");
}

class TestHardwareDecoderMemory : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The codecs a later engine searches hardware decoders for, after one
    // decoder ran; "no" and empty both mean the picture was decoded in
    // software.
    void codecsForTheNextEngine_data()
    {
        QTest::addColumn<QString>("codec");
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("pixelFormat");
        QTest::addColumn<qint64>("afterMs");
        QTest::addColumn<QString>("codecs");
        QTest::newRow("nothing learned") << QString() << QString() << QString() << qint64(0) << Defaults;
        QTest::newRow("software, plain picture: left out")
            << "h264" << "no" << "yuv420p" << qint64(0) << "vc1,hevc,vp8,vp9,av1,prores";
        QTest::newRow("software without a decoder name")
            << "hevc" << QString() << "yuv420p" << qint64(0) << "h264,vc1,vp8,vp9,av1,prores";
        QTest::newRow("shortly before the search again")
            << "h264" << "no" << "yuv420p" << HardwareDecoderMemory::NoDecoderKeptMs - 1
            << "vc1,hevc,vp8,vp9,av1,prores";
        QTest::newRow("searched again later")
            << "h264" << "no" << "yuv420p" << HardwareDecoderMemory::NoDecoderKeptMs << Defaults;
        QTest::newRow("10-bit picture teaches nothing") << "hevc" << "no" << "yuv420p10" << qint64(0) << Defaults;
        QTest::newRow("in hardware") << "h264" << "vaapi" << "vaapi" << qint64(0) << Defaults;
        QTest::newRow("a codec outside the list") << "mpeg2video" << "no" << "yuv420p" << qint64(0) << Defaults;
    }
    void codecsForTheNextEngine()
    {
        QFETCH(QString, codec);
        QFETCH(QString, current);
        QFETCH(QString, pixelFormat);
        QFETCH(qint64, afterMs);
        QFETCH(QString, codecs);
        HardwareDecoderMemory m;
        const qint64 t0 = 1'000'000;
        m.learn(codec, current, pixelFormat, t0);
        QCOMPARE(m.codecsAt(Defaults, t0 + afterMs), codecs);
    }

    // A codec that was decoded in hardware once keeps being searched, even
    // after a stream of it fell back to software; one without a decoder is
    // searched again as soon as a stream of it was decoded in hardware.
    void hardwareOnceKeepsTheSearch()
    {
        HardwareDecoderMemory m;
        m.learn(QStringLiteral("h264"), QStringLiteral("no"), QStringLiteral("yuv420p"), 0);
        QVERIFY(!m.codecsAt(Defaults, 1).contains(QLatin1String("h264")));
        m.learn(QStringLiteral("h264"), QStringLiteral("vaapi-copy"), QStringLiteral("nv12"), 2);
        QCOMPARE(m.codecsAt(Defaults, 3), Defaults);
        m.learn(QStringLiteral("h264"), QStringLiteral("no"), QStringLiteral("yuv420p"), 4);
        QCOMPARE(m.codecsAt(Defaults, 5), Defaults);
        m.learn(QStringLiteral("vp9"), QStringLiteral("no"), QStringLiteral("yuv420p"), 6);
        m.forget();
        QCOMPARE(m.codecsAt(Defaults, 7), Defaults);
    }
};

QTEST_GUILESS_MAIN(TestHardwareDecoderMemory)
#include "tst_hardware_decoder_memory.moc"
