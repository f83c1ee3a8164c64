#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// One video decoder the platform offers.
struct CodecEintrag {
    QString mime;
    bool hardware = false;
    bool zehnBit = false;
    int maxDecodeWidth = 0;
    int maxDecodeHeight = 0;
};

// One decoder as the player engine reports it: the engine's codec name
// ("h264", "hevc", "av1", "vp9", "mpeg4", "mpeg2video"; other codecs stay
// out of the inventory), whether it decodes in hardware, whether it handles
// 10-bit video, and its largest picture (0: not reported).
struct EngineDecoder {
    QString codec;
    bool hardware = false;
    bool tenBit = false;
    int maxWidth = 0;
    int maxHeight = 0;
};

// The platform's video decoders: which formats the device decodes in
// hardware. The player layer reports what its engine offers through the
// decoder source; without a source (or when it reports nothing) the
// inventory is the empty list, and every question about a decoder answers
// none.
class CodecInventar {
public:
    // Asked once per process, on a worker thread: it may block while it
    // opens decoding devices. Must not throw; an exception counts as nothing
    // reported.
    using DecoderSource = std::function<QList<EngineDecoder>()>;
    static void setDecoderSource(DecoderSource source);

    // Obtained once per process and kept.
    static QCoro::Task<QList<CodecEintrag>> laden();
    // None when the device cannot tell (empty inventory).
    static QCoro::Task<std::optional<bool>> kannHardware(QString mime, bool zehnBit = false);
    static QCoro::Task<std::optional<bool>> exoPlayerEmpfohlen();
    // One line per known format ("H.264: Hardware, up to 3840×2160").
    static QCoro::Task<QStringList> zusammenfassung();

    static std::optional<bool> kannHardwareIn(const QList<CodecEintrag> &inventar, const QString &mime, bool zehnBit);
    static QStringList summaryFor(const QList<CodecEintrag> &inventar);
    // The inventory entries of the engine's decoders, in their order.
    static QList<CodecEintrag> entriesFrom(const QList<EngineDecoder> &decoders);

    // Test hooks: the platform's inventory (in place of the source); reset
    // forgets the kept list and the source.
    static void setInventarForTest(QList<CodecEintrag> inventar);
    static void resetForTest();

private:
    CodecInventar() = delete;
};

} // namespace vyl
