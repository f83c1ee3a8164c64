/*
 * Decides when a movie or episode counts as watched, and converts progress and resume entries to
 * and from JSON. The writing and reading sides must use the same key names. The deletion flag is
 * written only when set, and reading takes its absence as false. One key is required for each
 * type; the other values fall back to defaults.
 */
#include "core/profiles/viewing_data.h"

#include <QJsonObject>

namespace vyl {

bool MediaProgress::isFinished() const
{
    if (deleted)
        return true;
    // This also keeps the division below from having a zero divisor.
    if (dur <= 0)
        return false;
    if (double(pos) / double(dur) >= 0.92)
        return true;
    // This rule matters for lengths between 20 and 25 minutes. At 1,320,000 ms, 92 % is reached at
    // 1,214,400, but two minutes are left already at 1,200,000. Beyond 25 minutes the 92 % mark
    // comes first.
    return dur > 1'200'000 && dur - pos <= 120'000;
}

JsonMap MediaProgress::toJson() const
{
    JsonMap m;
    m.insert(QStringLiteral("pos"), pos);
    m.insert(QStringLiteral("dur"), dur);
    m.insert(QStringLiteral("at"), at);
    if (deleted)
        m.insert(QStringLiteral("del"), true);
    return m;
}

namespace {
// An integer value, or the fallback when absent or of another type.
qint64 intOr(const QJsonObject &o, const char *key, qint64 fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    return json::isInt(v) ? json::truncated(v) : fallback;
}
} // namespace

std::optional<MediaProgress> MediaProgress::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    if (!json::isInt(o.value(QStringLiteral("pos"))))
        return std::nullopt;
    MediaProgress p;
    p.pos = json::truncated(o.value(QStringLiteral("pos")));
    p.dur = intOr(o, "dur", 0);
    p.at = intOr(o, "at", 0);
    // Only the JSON value true counts as a deletion; a number 1 or the text "true" does not.
    p.deleted = o.value(QStringLiteral("del")) == QJsonValue(true);
    return p;
}

JsonMap SeriesResume::toJson() const
{
    JsonMap m;
    if (deleted)
        m.insert(QStringLiteral("del"), true);
    m.insert(QStringLiteral("episodeId"), episodeId);
    m.insert(QStringLiteral("season"), season);
    m.insert(QStringLiteral("episodeNum"), episodeNum);
    m.insert(QStringLiteral("title"), title);
    m.insert(QStringLiteral("pos"), pos);
    m.insert(QStringLiteral("dur"), dur);
    m.insert(QStringLiteral("at"), at);
    return m;
}

std::optional<SeriesResume> SeriesResume::fromJson(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    if (!json::isInt(o.value(QStringLiteral("episodeId"))))
        return std::nullopt;
    SeriesResume r;
    r.episodeId = json::truncated(o.value(QStringLiteral("episodeId")));
    // A missing season is read as 1, unlike the struct's own default of 0.
    r.season = int(intOr(o, "season", 1));
    r.episodeNum = int(intOr(o, "episodeNum", 0));
    r.title = o.value(QStringLiteral("title")).isString() ? o.value(QStringLiteral("title")).toString() : QString();
    r.pos = intOr(o, "pos", 0);
    r.dur = intOr(o, "dur", 0);
    r.at = intOr(o, "at", 0);
    r.deleted = o.value(QStringLiteral("del")) == QJsonValue(true);
    return r;
}

} // namespace vyl
