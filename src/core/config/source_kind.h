#pragma once

#include <QString>

namespace vyl {

// The four kinds of provider source, in their stored order.
enum class SourceKind { xtream, m3u, stalker, ard };

// "xtream", "m3u", "stalker" or "ard".
QString sourceKindWord(SourceKind kind);
// "m3u", "stalker" and "ard" select those kinds; any other word is xtream.
SourceKind sourceKindFromWord(const QString &word);

// The connection record of the active source, built from the settings'
// current values on every request. Texts are never null.
struct XtreamConfig {
    QString host;     // server or portal address, as stored
    QString username; // user name, or the portal MAC address
    QString password; // empty for every kind but xtream
    SourceKind kind = SourceKind::xtream;
    QString m3uUrl;   // playlist address of an m3u source, else empty

    bool operator==(const XtreamConfig &) const = default;
};

} // namespace vyl
