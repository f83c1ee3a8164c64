#pragma once

#include <QString>
#include <optional>

namespace vyl::fileplayer {

// The title of the file player: the given title; else the file's name with
// its extension; else the last path segment of the address, percent-decoded
// once; the whole address, percent-decoded, when it has no path segment.
QString displayTitle(const std::optional<QString> &file, const std::optional<QString> &url,
                     const std::optional<QString> &title);

// "MM:SS", from one hour on "H:MM:SS".
QString timeText(qint64 ms);

// The slider value of a position: 0..1, 0 while the duration is 0.
double sliderValue(qint64 positionMs, qint64 durationMs);
// Where moving the slider to value seeks, or none while the duration is 0.
std::optional<qint64> seekTarget(double value, qint64 durationMs);

} // namespace vyl::fileplayer
