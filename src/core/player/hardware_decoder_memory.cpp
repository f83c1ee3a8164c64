/*
 * Remembers per codec whether hardware decoding worked and shortens the engine's codec list
 * accordingly. learn() feeds two stores, of which a success outweighs any failure, and codecsAt()
 * only reads them.
 */
#include "core/player/hardware_decoder_memory.h"

#include <QStringList>

namespace vyl {

HardwareDecoderMemory &HardwareDecoderMemory::instance()
{
    static HardwareDecoderMemory memory;
    return memory;
}

QString HardwareDecoderMemory::codecsAt(const QString &defaults, qint64 nowMs) const
{
    if (m_noDecoderSince.isEmpty())
        return defaults;
    QStringList kept;
    for (const QString &codec : defaults.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const auto it = m_noDecoderSince.constFind(codec.trimmed());
        // An entry that has reached its age limit is ignored rather than removed; the next failed
        // search renews its time.
        if (it == m_noDecoderSince.cend() || nowMs - *it >= NoDecoderKeptMs)
            kept << codec;
    }
    return kept.join(QLatin1Char(','));
}

void HardwareDecoderMemory::learn(const QString &codec, const QString &current, const QString &pixelFormat,
                                  qint64 nowMs)
{
    if (codec.isEmpty())
        return;
    // One success clears the failure mark and, through m_decodes, blocks new ones until forget().
    if (!current.isEmpty() && current != QLatin1String("no")) {
        m_decodes.insert(codec);
        m_noDecoderSince.remove(codec);
        return;
    }
    // A codec already on record keeps its place in the search even if this picture was decoded in
    // software.
    if (pixelFormat != QLatin1String("yuv420p") || m_decodes.contains(codec))
        return;
    m_noDecoderSince.insert(codec, nowMs);
}

void HardwareDecoderMemory::forget()
{
    m_decodes.clear();
    m_noDecoderSince.clear();
}

} // namespace vyl
