#pragma once

// Shared by the source files of ProfileManager only; not part of its interface.

#include "core/utils/clock.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <optional>

namespace vyl::profiles_detail {

inline const QString ProfilesFile = QStringLiteral("profiles.json");
inline const QString ProfilesBackup = QStringLiteral("profiles.bak.json");
inline const QStringList FavoriteSections = {QStringLiteral("live"), QStringLiteral("vod"), QStringLiteral("series")};
inline const QStringList GemerktSections = {QStringLiteral("vod"), QStringLiteral("series")};

inline qint64 nowMs() { return Clock::instance().nowMs(); }

// The whole file, or none when it cannot be read.
std::optional<QByteArray> readAllBytes(const QString &path);
// The file's JSON object; readable tells whether the file could be read and
// parsed at all (an array, say, is readable but gives none).
std::optional<QJsonObject> readObject(const QString &path, bool *readable = nullptr);

} // namespace vyl::profiles_detail
