#pragma once

// Shared by the source files of AppSettings only; not part of its interface.

#include <QString>

namespace vyl::settings_detail {

// Slots of the protected values (kept-sealed map).
inline const QString SlotPassword = QStringLiteral("xtreamPassword");
inline const QString SlotTmdb = QStringLiteral("tmdbApiKey");
inline const QString SlotM3u = QStringLiteral("m3uUrl");
inline QString passSlot(const QString &id) { return QStringLiteral("pass:") + id; }
inline QString urlSlot(const QString &id) { return QStringLiteral("url:") + id; }

inline QString trimTrailingSlashes(QString s)
{
    s = s.trimmed();
    while (s.endsWith(QLatin1Char('/')))
        s.chop(1);
    return s;
}

} // namespace vyl::settings_detail
