#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// The source kinds the first-run form offers (stored as "xtream", "m3u",
// "stalker", "ard").
enum class SetupKind { xtream, m3u, stalker, ard };

// Why a field of the first-run form is refused.
enum class SetupMessage {
    M3uUrlMissing,    // setM3uUrlMissing
    UrlScheme,        // setServerUrlScheme
    ServerUrlMissing, // setServerUrlMissing
    MacFormat,        // fixed "Sechs Zweiergruppen, z. B. 00:1A:79:12:34:56"
    UsernameMissing,  // setUsernameMissing
    PasswordMissing,  // setPasswordMissing
};

inline constexpr const char *MacFormatText = "Sechs Zweiergruppen, z. B. 00:1A:79:12:34:56";
inline constexpr const char *MacHint = "00:1A:79:12:34:56";
inline constexpr const char *MacLabel = "MAC-Adresse";

// The texts of the form as typed.
struct SetupInput {
    SetupKind kind = SetupKind::xtream;
    QString server;
    QString user;
    QString pass;
    QString m3u;
    QString mac;
};

// The branding's domain lock: the server field and the kind choice vanish and
// the hidden domain is stored as the Xtream server.
struct SetupLock {
    bool locked = false;
    QString hiddenDomain;
    static SetupLock from(bool lockDomain, const QString &hiddenDomain)
    {
        return SetupLock{lockDomain && !hiddenDomain.trimmed().isEmpty(), hiddenDomain};
    }
};

// Which fields the form shows for a kind.
struct SetupFields {
    bool kindSelector = true;
    bool m3u = false;
    bool server = false;
    bool ardNote = false;
    bool mac = false;
    bool userAndPass = false;
    bool pairing = true;
};
SetupFields setupFieldsFor(SetupKind kind, const SetupLock &lock);

// The checks of each field (after trimming). Fields that are not shown are
// not checked; they give none.
std::optional<SetupMessage> validateM3u(const QString &text);
std::optional<SetupMessage> validateServer(const QString &text);
std::optional<SetupMessage> validateMac(const QString &text);
std::optional<SetupMessage> validateUser(const QString &text);
std::optional<SetupMessage> validatePass(const QString &text);

struct SetupErrors {
    std::optional<SetupMessage> m3u, server, mac, user, pass;
    bool ok() const { return !m3u && !server && !mac && !user && !pass; }
};
SetupErrors validateSetup(const SetupInput &input, const SetupLock &lock);

// What is stored for a valid form: one of the settings' source operations
// with its arguments, as typed (the operations trim them).
struct SetupSave {
    SetupKind kind = SetupKind::xtream;
    QString host; // xtream: server or hidden domain; stalker: portal
    QString user;
    QString pass;
    QString url;  // m3u
    QString mac;  // stalker
};
SetupSave setupSaveFor(const SetupInput &input, const SetupLock &lock);

// Stores a valid form through the settings operation of its kind (the
// access page stores its form the same way).
QCoro::Task<void> storeSetup(SetupSave save);

// The settings operations the form stores through, and the pull of
// synchronised profiles afterwards. Replaceable in tests.
struct SetupBackend {
    std::function<QCoro::Task<void>(SetupSave)> store;
    std::function<QCoro::Task<void>()> pullAfterSetup;
};

// Runs Next: stores the source, then pulls synchronised profile data.
// Returns none on success, else the error text (already redacted); nothing
// further runs after a failed store.
QCoro::Task<std::optional<QString>> submitSetup(SetupBackend backend, SetupSave save);

} // namespace vyl
