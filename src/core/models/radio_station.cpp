#include "core/models/radio_station.h"

#include <QJsonObject>

#include <algorithm>
#include <climits>

namespace vyl {

namespace {

std::optional<QString> text(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (json::isNone(v))
        return std::nullopt;
    if (!v.isString())
        throw JsonTypeError(std::string("RadioStation: \"") + key + "\" ist kein Text");
    return v.toString().trimmed();
}

int number(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (json::isNone(v))
        return 0;
    if (!v.isDouble())
        throw JsonTypeError(std::string("RadioStation: \"") + key + "\" ist keine Zahl");
    const qint64 n = json::truncated(v);
    return int(std::clamp<qint64>(n, INT_MIN, INT_MAX));
}

} // namespace

std::optional<RadioStation> RadioStation::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();

    const auto id = text(o, "stationuuid");
    const auto name = text(o, "name");
    std::optional<QString> url;
    const auto resolved = text(o, "url_resolved");
    if (resolved && !resolved->isEmpty())
        url = resolved;
    else
        url = text(o, "url");

    RadioStation s;
    s.favicon = text(o, "favicon");
    if (s.favicon && s.favicon->isEmpty())
        s.favicon.reset();
    for (const QString &t : text(o, "tags").value_or(QString()).split(QLatin1Char(','))) {
        const QString tag = t.trimmed();
        if (!tag.isEmpty())
            s.tags << tag;
    }
    s.country = text(o, "country").value_or(QString());
    s.language = text(o, "language").value_or(QString());
    s.codec = text(o, "codec").value_or(QString());
    s.bitrate = number(o, "bitrate");
    s.clickcount = number(o, "clickcount");
    s.gruppe = text(o, "vyl_gruppe").value_or(QString());

    if (!id || id->isEmpty() || !name || name->isEmpty() || !url || !url->startsWith(QLatin1String("http")))
        return std::nullopt;
    s.stationuuid = *id;
    s.name = *name;
    s.url = *url;
    return s;
}

JsonMap RadioStation::toJson() const
{
    JsonMap m;
    m.insert(QStringLiteral("stationuuid"), stationuuid);
    m.insert(QStringLiteral("name"), name);
    m.insert(QStringLiteral("url_resolved"), url);
    if (favicon)
        m.insert(QStringLiteral("favicon"), *favicon);
    if (!tags.isEmpty())
        m.insert(QStringLiteral("tags"), tags.join(QLatin1Char(',')));
    if (!country.isEmpty())
        m.insert(QStringLiteral("country"), country);
    if (!language.isEmpty())
        m.insert(QStringLiteral("language"), language);
    if (!codec.isEmpty())
        m.insert(QStringLiteral("codec"), codec);
    if (bitrate > 0)
        m.insert(QStringLiteral("bitrate"), bitrate);
    if (clickcount > 0)
        m.insert(QStringLiteral("clickcount"), clickcount);
    if (!gruppe.isEmpty())
        m.insert(QStringLiteral("vyl_gruppe"), gruppe);
    return m;
}

QString RadioStation::untertitel() const
{
    QStringList parts;
    if (bitrate > 0)
        parts << QStringLiteral("%1 kbit/s").arg(bitrate);
    if (!codec.isEmpty())
        parts << codec.toUpper();
    if (!country.isEmpty())
        parts << country;
    return parts.join(QStringLiteral("  \u00B7  "));
}

RadioStation RadioStation::inGruppe(const QString &group) const
{
    RadioStation copy = *this;
    copy.gruppe = group;
    return copy;
}

} // namespace vyl
