// What the engine's codec library offers on this machine: the software
// decoders always, hardware ones only for a decoding device that opens
// (none on a machine without one, such as a virtual display).

#include "core/diagnostics/codec_inventar.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"
#include "player/decoder_inventory.h"
#include "support/await.h"

#include <QTest>

using namespace vyl;

namespace {

const QStringList kKnownCodecs = {"h264", "hevc", "av1", "vp9", "mpeg4", "mpeg2video"};

} // namespace

class TestDecoderInventory : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { CodecInventar::resetForTest(); }
    void cleanup() { CodecInventar::resetForTest(); }

    void softwareAndHardwareDecoders()
    {
        const QList<EngineDecoder> software = DecoderInventory::softwareDecoders();
        QStringList codecs;
        for (const EngineDecoder &d : software) {
            QVERIFY2(!d.hardware, qPrintable(d.codec));
            QVERIFY2(kKnownCodecs.contains(d.codec), qPrintable(d.codec));
            codecs << d.codec;
            // The library's own HEVC decoder takes Main 10.
            if (d.codec == QLatin1String("hevc"))
                QVERIFY(d.tenBit);
        }
        for (const char *codec : {"h264", "hevc", "vp9", "mpeg4", "mpeg2video"})
            QVERIFY2(codecs.contains(QLatin1String(codec)), codec);

        for (const EngineDecoder &d : DecoderInventory::hardwareDecoders()) {
            QVERIFY2(d.hardware, qPrintable(d.codec));
            QVERIFY2(kKnownCodecs.contains(d.codec), qPrintable(d.codec));
            QVERIFY(d.maxWidth >= 0 && d.maxHeight >= 0);
        }
    }

    // Installed as the inventory's source, the answers are there: H.264 is
    // at least decoded in software, and whether in hardware is known.
    void feedsTheInventory()
    {
        DecoderInventory::install();
        const QList<CodecEintrag> inventar = test::await(CodecInventar::laden());
        QVERIFY(!inventar.isEmpty());
        QVERIFY(test::await(CodecInventar::kannHardware("video/avc")).has_value());
        QVERIFY(test::await(CodecInventar::exoPlayerEmpfohlen()).has_value());
        const QStringList lines = test::await(CodecInventar::zusammenfassung());
        QCOMPARE(lines.size(), 6);
        QVERIFY2(!lines.first().endsWith(AppTexte::texte()->codecNotPresent()), qPrintable(lines.first()));
    }
};

QTEST_GUILESS_MAIN(TestDecoderInventory)
#include "tst_decoder_inventory.moc"
