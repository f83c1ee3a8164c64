/*
 * Builds the text keys that tell one provider source from another and hashes them with SHA-256;
 * currentSourceDigest runs both steps for the source in the settings.
 */
#include "core/metadata/source_key.h"

#include "core/config/app_settings.h"

#include <QCryptographicHash>

namespace vyl {

QString metadataSourceKey(const XtreamConfig &config)
{
    const QString kind = sourceKindWord(config.kind);
    switch (config.kind) {
    case SourceKind::m3u:
        return kind + QLatin1Char('|') + config.m3uUrl.trimmed();
    case SourceKind::ard:
        return kind;
    case SourceKind::xtream:
    case SourceKind::stalker:
        break;
    }
    return kind + QLatin1Char('|') + config.host.trimmed() + QLatin1Char('|') + config.username.trimmed();
}

QString newItemsAccountKey(const XtreamConfig &config)
{
    switch (config.kind) {
    case SourceKind::m3u:
        return QStringLiteral("m3u|") + sourceDigest(config.m3uUrl.trimmed());
    case SourceKind::ard:
        return QStringLiteral("ard");
    case SourceKind::xtream:
    case SourceKind::stalker:
        break;
    }
    // No kind word goes in here, so an xtream and a stalker source with the same host and user
    // share one account key.
    return config.host + QLatin1Char('|') + config.username;
}

QString sourceDigest(const QString &key)
{
    // Comes out as 64 lower-case hex digits, whatever the length of the key.
    return QString::fromLatin1(QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString currentSourceDigest()
{
    return sourceDigest(metadataSourceKey(AppSettings::instance().xtreamConfig()));
}

} // namespace vyl
