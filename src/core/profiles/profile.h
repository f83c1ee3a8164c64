#pragma once

#include "core/utils/json_map.h"

#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

namespace vyl {

// One viewer of the installation. All fields are mutable; changes are
// written through ProfileManager::saveProfiles.
class Profile {
public:
    Profile(QString id, QString name) : id(std::move(id)), name(std::move(name)) {}

    QString id;   // never changes
    QString name;
    bool isKids = false;
    // The stored PIN: a salted PBKDF2 hash (or, from files of earlier
    // versions, the plain digits until the next write). None or "": no PIN.
    std::optional<QString> pin;
    int avatarIndex = 0;
    int maxFsk = 12;
    QMap<QString, QStringList> allowed; // section -> category ids a kids profile may open
    QString accent;
    QString language;
    QString glass; // "an", "aus" or "" (device setting)
    QString optik; // "klassisch", "kacheln" or ""
    bool startseite = true;
    int startStunden = 24;
    bool startFilme = true;
    bool startSerien = true;
    QStringList startFilmKategorien;
    QStringList startSerienKategorien;
    qint64 updatedAtMs = 0;
    bool auto_ = false; // "auto": created automatically, unchanged by a user since
    bool deleted = false;

    JsonMap toJson() const;
    // None when "id" or "name" is missing or null, or the id cannot name a
    // file. Throws JsonTypeError for a value of the wrong type.
    static std::optional<Profile> fromJson(const QJsonObject &map);

    QSet<QString> allowedFor(const QString &section) const;
    // startStunden clamped to 1 .. 2160 hours.
    std::chrono::hours startFenster() const;
    // Marks a change by a user: updatedAtMs := now, auto_ := false.
    void touch();

    bool hasPin() const { return pin && !pin->isEmpty(); }
    // None removes the PIN; an entry is stored hashed with a new salt.
    void setPin(const std::optional<QString> &entry);
    // Checks an entry in constant time against the stored hash (or the plain
    // PIN of an older file).
    bool pinMatches(const QString &entry) const;
    // The stored PIN is plain (from an older file) and should be rehashed.
    bool hasPlainPin() const;
    // Replaces a plain stored PIN by its hash; true when it did.
    bool hashPlainPin();

    static bool isHashedPin(const QString &stored);
    // The hashed form of an entry with a fresh salt.
    static QString hashPin(const QString &entry);
    // A profile id may become part of a file name only in this form.
    static bool isSafeId(const QString &id);

    static constexpr int PinIterations = 100000;
};

} // namespace vyl
