/*
 * Holds the rules behind the VPN profile cards and the add/edit dialog. Loading a file goes
 * through readConfigFile for its text and nameAfterLoading for the name field; saving goes through
 * profileFromDialog, which applies the same configProblem check that can explain a refusal. The
 * functions keep no state between calls.
 */
#include "core/vpn/vpn_rules.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringList>

namespace vyl::vpn_rules {

QString cardSubtitle(const VpnProfile &profile, const QHash<QString, int> &latencies, bool fixedSelected,
                     const QString &unavailableText, const QString &activeText)
{
    QStringList pieces;
    if (const std::optional<VpnEndpoint> e = profile.endpoint())
        pieces << e->host + QLatin1Char(':') + QString::number(e->port);
    // No entry means not measured and adds nothing; a negative entry shows unavailableText instead
    // of a number.
    if (latencies.contains(profile.id)) {
        const int ms = latencies.value(profile.id);
        pieces << (ms < 0 ? unavailableText : QString::number(ms) + QStringLiteral(" ms"));
    }
    if (fixedSelected)
        pieces << activeText;
    return pieces.join(QStringLiteral(" \u00b7 "));
}

std::optional<ConfigProblem> configProblem(const QString &config)
{
    // Tested first, so a blank text is reported as Missing and not as NoServer.
    if (config.trimmed().isEmpty())
        return ConfigProblem::Missing;
    if (!VpnProfile::endpointOf(config))
        return ConfigProblem::NoServer;
    return std::nullopt;
}

std::optional<VpnProfile> profileFromDialog(const std::optional<QString> &editedId, const QString &name,
                                            const QString &config, const QString &user, const QString &password)
{
    if (configProblem(config))
        return std::nullopt;
    VpnProfile p;
    // An edited profile keeps its id; only a new one gets a fresh id.
    p.id = editedId ? *editedId : VpnProfile::newId();
    p.name = name.trimmed().isEmpty() ? QStringLiteral("VPN") : name.trimmed();
    p.ovpn = config.trimmed();
    p.username = user.trimmed();
    p.password = password;
    return p;
}

QString nameAfterLoading(const QString &currentName, const QString &path)
{
    if (!currentName.trimmed().isEmpty())
        return currentName;
    QString name = QFileInfo(path).fileName();
    // The five characters cut are exactly ".ovpn", so "home.OVPN" becomes "home" while "home.conf"
    // stays whole.
    if (name.endsWith(QLatin1String(".ovpn"), Qt::CaseInsensitive))
        name.chop(5);
    return name;
}

std::optional<QString> readConfigFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Turns away a file of known excess size before any of it is read.
    if (file.size() > MaxConfigFileBytes)
        return std::nullopt;
    // A file that grows while it is read, or one without a size (a pipe),
    // is still read no further than the cap.
    const QByteArray bytes = file.read(MaxConfigFileBytes + 1);
    // The read asks for one byte more than allowed, so getting 524289 bytes proves the file is too
    // large, while exactly 524288 still pass.
    if (file.error() != QFileDevice::NoError || bytes.size() > MaxConfigFileBytes)
        return std::nullopt;
    // Stateless makes a character cut off at the end count as an error instead of being held back
    // for more input.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    // The decoder does its work when the result is turned into the QString above, so the error can
    // only be asked for afterwards.
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

} // namespace vyl::vpn_rules
