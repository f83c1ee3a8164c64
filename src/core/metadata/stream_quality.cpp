/*
 * Converts a stream measurement to JSON and back and formats it as short labels; fromJson reads
 * the members toJson writes and gives up on an entry without a positive height.
 */
#include "core/metadata/stream_quality.h"

#include "core/utils/json_map.h"

#include <limits>

namespace vyl {

namespace {

int toInt(const QJsonValue &v)
{
    // The 64-bit value is clamped, not cast, so a number beyond int cannot wrap: 3000000000
    // becomes 2147483647.
    const qint64 n = json::truncated(v);
    if (n > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    if (n < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return int(n);
}

} // namespace

QJsonObject StreamQuality::toJson() const
{
    QJsonObject o;
    o.insert(QStringLiteral("w"), width);
    o.insert(QStringLiteral("h"), height);
    o.insert(QStringLiteral("kbps"), kbps);
    if (interlaced)
        o.insert(QStringLiteral("int"), *interlaced);
    // A double holds whole numbers exactly up to 2^53, far above a present-day time in
    // milliseconds.
    o.insert(QStringLiteral("at"), QJsonValue(double(measuredAtMs)));
    return o;
}

std::optional<StreamQuality> StreamQuality::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    StreamQuality q;
    q.width = toInt(o.value(QStringLiteral("w")));
    q.height = toInt(o.value(QStringLiteral("h")));
    q.kbps = toInt(o.value(QStringLiteral("kbps")));
    q.measuredAtMs = json::truncated(o.value(QStringLiteral("at")));
    const QJsonValue i = o.value(QStringLiteral("int"));
    if (i.isBool())
        q.interlaced = i.toBool();
    if (q.height <= 0)
        return std::nullopt;
    return q;
}

QString StreamQuality::resolution() const
{
    if (height < 1)
        return {};
    // Undetermined scanning is shown as progressive: height 1080 without the flag gives "1080p".
    return QString::number(height) + (interlaced.value_or(false) ? QLatin1Char('i') : QLatin1Char('p'));
}

QString StreamQuality::rateLabel() const
{
    if (kbps <= 0)
        return {};
    return QString::number(kbps / 1000.0, 'f', 1) + QStringLiteral(" Mbit/s");
}

} // namespace vyl
