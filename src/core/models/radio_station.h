#pragma once

#include "core/utils/json_map.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>

namespace vyl {

// One station of the internet-radio directory or of the user's own list.
// Read from the directory's JSON and from "radio_stations.json" by the same
// conversion; written back compactly without empty values.
class RadioStation {
public:
    QString gruppe;     // "vyl_gruppe": the user's group, "" for none
    QString stationuuid;
    QString name;
    QString url;        // begins with "http"
    std::optional<QString> favicon;
    QStringList tags;
    QString country;
    QString language;
    QString codec;
    int bitrate = 0;    // kbit/s
    int clickcount = 0;

    // None when the value is no usable station. Throws JsonTypeError when a
    // key holds a value of the wrong kind (the caller then treats the whole
    // answer or file as unreadable).
    static std::optional<RadioStation> fromJson(const QJsonValue &value);

    JsonMap toJson() const;
    // "128 kbit/s  ·  MP3  ·  Germany", parts left out when empty.
    QString untertitel() const;
    RadioStation inGruppe(const QString &group) const;
};

} // namespace vyl
