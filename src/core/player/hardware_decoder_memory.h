#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QtGlobal>

namespace vyl {

// What the process learned about hardware decoding. With the decoder
// choice "auto" the engine looks at every hardware decoder it knows each
// time it opens a video decoder (each channel change), also on a machine
// without any: that costs every zap a few to 25 ms. A codec whose plain
// picture (8-bit 4:2:0, which every hardware decoder of a codec takes) found
// no hardware decoder is left out of that search for a while; a codec that
// was decoded in hardware once is always searched. Other picture formats
// teach nothing: a device may well decode the codec but not that format.
class HardwareDecoderMemory {
public:
    // How long "no hardware decoder for this codec" holds before an engine
    // searches again.
    static constexpr qint64 NoDecoderKeptMs = 5 * 60'000;

    // The process's memory (the UI thread's; engines are made there).
    static HardwareDecoderMemory &instance();

    // The engine's list of codecs to decode in hardware ("hwdec-codecs")
    // at nowMs: its own list `defaults` without the codecs known to have
    // no hardware decoder.
    QString codecsAt(const QString &defaults, qint64 nowMs) const;
    // An engine decoded `codec` (the engine's "video-format") with the
    // decoder `current` ("hwdec-current"; "no" or empty: in software) into
    // pictures of `pixelFormat`, after it searched for a hardware decoder.
    void learn(const QString &codec, const QString &current, const QString &pixelFormat, qint64 nowMs);
    void forget();

private:
    QSet<QString> m_decodes;
    QHash<QString, qint64> m_noDecoderSince;
};

} // namespace vyl
