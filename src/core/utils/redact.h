#pragma once

#include <QString>
#include <QStringList>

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
//   or password (playlists that carry the login as "/<user>/<password>/"),
// - the path segments an address shares at the same positions with a
//   registered account's path login (playlists whose own address carries
//   the login as its leading segments, "<server>/<user>/<password>/
//   playlist.m3u", and whose streams carry it the same way), and in an
//   address of the account's own host (whatever its scheme and port) the
//   login's user name and password wherever they stand as a run
//   ("<server>/hls/<user>/<password>/101.ts"),
// - every registered account's password (also a path login's last segment)
//   wherever it stands whole in an address: as a path segment, a segment's
//   parameter (";p=<password>"), a query value, the fragment, or a part of
//   a value split at "/", ":" or "," ("?u=<user>/<password>",
//   "?x=<user>,<password>", "#<password>"); and, when it has at least 3
//   characters, between separators (anything but letters and digits)
//   inside any of these ("/hls/x_<password>.ts"),
// - every registered account's "<user>:<password>" in base64, standing
//   between separators ("?auth=<base64>", "Basic <base64>").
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
    // password, and the path segments that carry the login at the start of
    // the account's addresses (decoded). Of an address, each of its first
    // path segments that equals pathLogin's segment at the same position is
    // masked (its first with pathLogin's first, and so on); in an address
    // of server's host, so is every run of pathLogin's last two segments
    // (user name and password), and in every address its last segment (the
    // password) wherever it stands whole. Reports also lose the path
    // login's user name (its next-to-last segment) as a word.
    static void setAccount(const QString &slot, const QString &server, const QString &user,
                           const QString &password, const QStringList &pathLogin = {});

    static constexpr const char *Mask = "***";

private:
    Redact() = delete;
};

} // namespace vyl
