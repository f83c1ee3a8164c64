/*
 * Stateless helpers that turn a player's source, position and duration into a title, a time text
 * and slider values. An unknown duration (0 or less) puts the slider at 0 and yields no seek
 * target.
 */
#include "core/recording/file_player_rules.h"

#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <cmath>

namespace vyl::fileplayer {

QString displayTitle(const std::optional<QString> &file, const std::optional<QString> &url,
                     const std::optional<QString> &title)
{
    // Only presence counts, so an empty title still wins over the file name.
    if (title)
        return *title;
    if (file)
        return QFileInfo(*file).fileName();
    const QString address = url.value_or(QString());
    // The encoded path, so that an encoded "/" inside a segment stays part of it.
    const QString path = QUrl(address).path(QUrl::FullyEncoded);
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (!segments.isEmpty())
        return QUrl::fromPercentEncoding(segments.last().toUtf8());
    return QUrl::fromPercentEncoding(address.toUtf8());
}

QString timeText(qint64 ms)
{
    // Negative positions count as 0 and part seconds are dropped: 3,725,900 ms is 3725 s, shown as
    // "1:02:05".
    const qint64 total = std::max<qint64>(0, ms) / 1000;
    const qint64 h = total / 3600;
    const qint64 m = (total / 60) % 60;
    const qint64 s = total % 60;
    if (h > 0)
        return QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
}

double sliderValue(qint64 positionMs, qint64 durationMs)
{
    if (durationMs <= 0)
        return 0;
    return std::clamp(double(positionMs) / double(durationMs), 0.0, 1.0);
}

std::optional<qint64> seekTarget(double value, qint64 durationMs)
{
    if (durationMs <= 0)
        return std::nullopt;
    // Clamping first keeps the target within 0..durationMs; 0.25 of 10,001 ms rounds to 2500.
    return qint64(std::llround(double(durationMs) * std::clamp(value, 0.0, 1.0)));
}

} // namespace vyl::fileplayer
