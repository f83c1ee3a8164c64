/*
 * Judges the bytes of a version file for one build and gives back a verdict, using its arguments
 * alone, so it can run on any thread. read() picks the beta or the stable entry, checks the types
 * of its keys, copies the fields and then ranks the entry by address, digest and version code.
 * Each early return carries the kind that was set just before it.
 */
#include "core/update/version_file.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QRegularExpression>
#include <cmath>

namespace vyl::version_file {

namespace {

// A key present with another JSON type than the one it must have.
bool wrongType(const QJsonObject &o, const char *key, QJsonValue::Type type)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // A missing key is accepted here, but one set to null is present with another type and is
    // refused.
    return !v.isUndefined() && v.type() != type;
}

qint64 integer(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isDouble() ? qint64(std::trunc(v.toDouble())) : 0;
}

bool typesFit(const QJsonObject &entry)
{
    for (const char *key : {"version", "url", "changelog", "sha256"})
        if (wrongType(entry, key, QJsonValue::String))
            return false;
    // JSON knows a single number type, so whole numbers are of type Double as well.
    for (const char *key : {"versionCode", "rolloutStart", "rolloutHours"})
        if (wrongType(entry, key, QJsonValue::Double))
            return false;
    return true;
}

UpdateInfo infoOf(const QJsonObject &entry, const QString &sha)
{
    UpdateInfo info;
    info.version = entry.value(QLatin1String("version")).toString();
    info.versionCode = int(integer(entry, "versionCode"));
    info.url = entry.value(QLatin1String("url")).toString();
    info.changelog = entry.value(QLatin1String("changelog")).toString();
    // Only a real JSON true counts; the text "true" or the number 1 leaves the update optional.
    info.mandatory = entry.value(QLatin1String("mandatory")) == QJsonValue(true);
    info.sha256 = sha;
    return info;
}

} // namespace

bool looksLikeSha256(const QString &text)
{
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{64}$"));
    return re.match(text).hasMatch();
}

VersionFileVerdict read(const QByteArray &body, const QString &section, bool betaOn, int ownCode)
{
    using Kind = VersionFileVerdict::Kind;
    VersionFileVerdict v;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return v;
    const QJsonObject answer = doc.object();

    const QJsonValue beta = answer.value(section + QStringLiteral("_beta"));
    QJsonObject entry;
    // The beta entry wins only when it is newer than this build, not when it is newer than the
    // stable one. With own code 40, beta 41 and stable 42, beta 41 is taken; with own code 41 the
    // stable entry is read.
    if (betaOn && beta.isObject() && integer(beta.toObject(), "versionCode") > ownCode) {
        entry = beta.toObject();
        v.beta = true;
    } else {
        v.beta = false;
        const QJsonValue stable = answer.value(section);
        if (!stable.isObject()) {
            v.kind = Kind::NoEntry;
            return v;
        }
        entry = stable.toObject();
    }
    // Set ahead, so the two returns below report an unusable entry.
    v.kind = Kind::Unusable;
    if (!typesFit(entry))
        return v;
    // Trimmed and lower-cased, so a hash published in capitals still passes the check and compares
    // equal to the computed one.
    const QString sha = entry.value(QLatin1String("sha256")).toString().trimmed().toLower();
    v.info = infoOf(entry, sha);
    const qint64 code = integer(entry, "versionCode");
    if (code <= 0 || !v.info.url.startsWith(QLatin1String("http")))
        return v;
    v.rolloutStart = integer(entry, "rolloutStart");
    v.rolloutHours = integer(entry, "rolloutHours");
    // The digest comes before the version: an entry without a valid one is NoDigest even if it is
    // no newer than this build.
    if (!looksLikeSha256(sha))
        v.kind = Kind::NoDigest;
    else if (code <= ownCode)
        v.kind = Kind::NotNewer;
    else
        v.kind = Kind::Update;
    return v;
}

} // namespace vyl::version_file
