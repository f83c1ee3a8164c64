/*
 * Translates the kinds of provider source to fixed lowercase words and back, with xtream as the
 * fallback in both directions.
 */
#include "core/config/source_kind.h"

namespace vyl {

QString sourceKindWord(SourceKind kind)
{
    switch (kind) {
    case SourceKind::m3u:
        return QStringLiteral("m3u");
    case SourceKind::stalker:
        return QStringLiteral("stalker");
    case SourceKind::ard:
        return QStringLiteral("ard");
    // Shares the final return, so a value outside the enum also gives xtream.
    case SourceKind::xtream:
        break;
    }
    return QStringLiteral("xtream");
}

SourceKind sourceKindFromWord(const QString &word)
{
    if (word == QLatin1String("m3u"))
        return SourceKind::m3u;
    if (word == QLatin1String("stalker"))
        return SourceKind::stalker;
    if (word == QLatin1String("ard"))
        return SourceKind::ard;
    return SourceKind::xtream;
}

} // namespace vyl
