#pragma once

#include <QString>

namespace vyl {

// Removes secrets from a text before it is logged, shown or stored:
// - the user-info of URLs ("http://user:pass@host" -> "http://***@host"),
// - the two path segments after "/live/", "/movie/", "/series/" and
//   "/timeshift/" of provider stream addresses (user name and password),
// - the values of username=, password=, api_key=, token= and key= query
//   parameters (provider addresses carry the account's user name, backend
//   addresses the account key),
// - "Bearer <value>",
// - every secret registered at run time (also in percent-encoded form),
// - path segments of addresses that equal a registered account's user name
//   or password (playlists that carry the login as "/<user>/<password>/").
class Redact {
public:
    static QString text(const QString &input);
    // For texts that leave the device (problem reports): text(), and also
    // every registered account's user name as a word and its server
    // wherever they occur.
    static QString report(const QString &input);

    // Registers (or replaces, or with an empty value removes) the secret
    // kept under slot. Values shorter than 3 characters are not registered:
    // replacing them would shred every text without protecting anything.
    static void setSecret(const QString &slot, const QString &value);
    static void clearSecrets();
    // Registers (or replaces, or with all parts empty removes) the login of
    // a provider account kept under slot: server address, user name,
    // password.
    static void setAccount(const QString &slot, const QString &server, const QString &user,
                           const QString &password);

    static constexpr const char *Mask = "***";

private:
    Redact() = delete;
};

} // namespace vyl
