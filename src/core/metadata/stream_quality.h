#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace vyl {

// What a measurement of a live stream found: picture size, bit rate and
// scanning, with the time it was taken.
struct StreamQuality {
    int width = 0;                  // pixels
    int height = 0;                 // lines
    int kbps = 0;                   // bit rate in kbit/s
    std::optional<bool> interlaced; // nullopt: not determined
    qint64 measuredAtMs = 0;        // milliseconds since the epoch

    // {"w", "h", "kbps", "int" (only when determined), "at"}.
    QJsonObject toJson() const;
    // Numbers are cut to integers (missing: 0), "int" is a boolean or
    // missing. Nothing for a value that is no object or has no height.
    static std::optional<StreamQuality> fromJson(const QJsonValue &value);

    // "1080p", "576i"; empty without a height.
    QString resolution() const;
    // "7.5 Mbit/s"; empty without a bit rate.
    QString rateLabel() const;
};

} // namespace vyl
