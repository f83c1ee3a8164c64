/*
 * Holds the application's branding in one process-wide object and fills it from a JSON file in the
 * assets folder. load() reads the bytes on a worker thread and hands them to loadFromText(), which
 * fills the fields in a fixed order and stops at the first value of a wrong type. The font and
 * update section getters derive their results from these fields on each call, so they show the
 * defaults until loading has finished.
 */
#include "core/config/branding.h"

#include "core/utils/app_paths.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QtConcurrent/QtConcurrentRun>
#include <cmath>
#include <qcoro/qcorofuture.h>

namespace vyl {

namespace {
QString &assetsOverride()
{
    static QString dir;
    return dir;
}

// A value of a type the key does not allow ends the reading.
struct WrongType {};

// Text keys: missing or null keeps the default; a non-text is an error.
std::optional<QString> textOf(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull())
        return std::nullopt;
    if (!v.isString())
        throw WrongType{};
    return v.toString();
}

// Flag keys: true only for the boolean true; any other value gives false.
bool flagOf(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return v.isBool() && v.toBool();
}
} // namespace

Branding &Branding::instance()
{
    // Allocated once and not deleted, so references to it stay valid until the process ends.
    static Branding *b = new Branding();
    return *b;
}

QString Branding::defaultTagline() { return QStringLiteral("Live-TV, Filme und Serien. Einfach."); }

// Assigns into the existing object, so references from instance() stay valid. The assets folder
// override lives outside the object and is not reset here.
void Branding::resetForTest() { instance() = Branding(); }

void Branding::setAssetsDirForTest(const QString &dir) { assetsOverride() = dir; }

QString Branding::assetsDir()
{
    if (!assetsOverride().isEmpty())
        return assetsOverride();
    return QDir(AppPaths::appDir()).filePath(QStringLiteral("assets"));
}

QString Branding::assetPath(const QString &relative) { return QDir(assetsDir()).filePath(relative); }

QCoro::Task<void> Branding::load()
{
    const QString path = assetPath(QStringLiteral("branding.json"));
    // The path is captured by value because the lambda runs on another thread. A file that cannot
    // be opened gives empty bytes, which loadFromText() ignores.
    const QByteArray bytes = co_await QtConcurrent::run([path]() -> QByteArray {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return f.readAll();
    });
    loadFromText(bytes);
}

void Branding::loadFromText(const QByteArray &json)
{
    if (json.isEmpty())
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(json);
    if (!doc.isObject())
        return;
    const QJsonObject o = doc.object();
    // The order of the reads decides what survives a wrong type: with "resellerId": "7" the name,
    // tagline and domain are already set, while the accent and font keep their former values.
    try {
        if (auto v = textOf(o, "appName"); v && !v->trimmed().isEmpty())
            appName = v->trimmed();
        // Unlike the name, the tagline is taken untrimmed and may be empty, so "" removes the
        // default text.
        if (auto v = textOf(o, "tagline"))
            tagline = *v;
        if (auto v = textOf(o, "hiddenDomain"))
            hiddenDomain = v->trimmed();
        {
            const QJsonValue v = o.value(QLatin1String("resellerId"));
            if (!v.isUndefined() && !v.isNull()) {
                if (!v.isDouble())
                    throw WrongType{};
                const double d = std::trunc(v.toDouble());
                // Converting a double outside the range of int is undefined, so such values become
                // 0. 12.9 gives 12, 1e10 gives 0.
                resellerId = std::isfinite(d) && std::fabs(d) < 2147483647.0 ? int(d) : 0;
            }
        }
        // Must follow the reading of hiddenDomain: the lock takes effect only together with a
        // domain.
        lockDomain = flagOf(o, "lockDomain") && !hiddenDomain.isEmpty();
        hasLogo = flagOf(o, "hasLogo");
        hasBackground = flagOf(o, "hasBackground");
        if (auto v = textOf(o, "accent"))
            accent = v->trimmed();
        if (auto v = textOf(o, "tmdb"))
            tmdb = v->trimmed();
        glass = flagOf(o, "glass");
        if (auto v = textOf(o, "font"))
            font = v->trimmed();
        if (auto v = textOf(o, "updateSection"))
            updateSection = v->trimmed();
    } catch (const WrongType &) {
        // Fields read so far stay; the rest keep their defaults.
    }
}

std::optional<QString> Branding::fontFamily() const
{
    if (font == QLatin1String("serif"))
        return QStringLiteral("Georgia");
    if (font == QLatin1String("mono"))
        return QStringLiteral("Consolas");
    if (font == QLatin1String("schmal"))
        return QStringLiteral("Arial Narrow");
    if (font == QLatin1String("hand"))
        return QStringLiteral("Segoe Script");
    return std::nullopt;
}

std::optional<QFont> Branding::brandFont() const
{
    const auto family = fontFamily();
    if (!family)
        return std::nullopt;
    QFont f(*family);
    if (font == QLatin1String("serif"))
        f.setStyleHint(QFont::Serif);
    else if (font == QLatin1String("mono"))
        f.setStyleHint(QFont::Monospace);
    else if (font == QLatin1String("hand"))
        f.setStyleHint(QFont::Cursive);
    else {
        // Reached only for "schmal", since fontFamily() has already turned away unknown keywords.
        // The stretch asks for a narrow face in a substitute too. A keyword added to fontFamily()
        // also lands here unless it gets its own branch.
        f.setStyleHint(QFont::SansSerif);
        f.setStretch(QFont::Condensed);
    }
    return f;
}

QString Branding::effectiveUpdateSection() const
{
    return updateSection.isEmpty() ? QStringLiteral("windows") : updateSection;
}

} // namespace vyl
