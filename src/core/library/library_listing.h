#pragma once

#include "core/library/library_types.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// Pure rules of the library scanner: reading directory listings of HTTP
// indexes, WebDAV and FTP servers, and turning names into media entries.
namespace vyl::liblisting {

// Text with its character references ("&amp;", "&#39;", "&#x27;" and the
// other XML ones) replaced by the characters; anything else stays.
QString decodeEntities(QStringView text);

// One file of a WebDAV multistatus answer: its name (the last segment of
// its href, still percent-encoded) and the length its response gives.
struct DavItem {
    QString name;
    std::optional<qint64> size;
};
// folders, when given, receives the hrefs that name folders (ending in
// "/", the listed folder itself among them), trimmed and as listed.
QList<DavItem> webDavItems(const QString &body, QStringList *folders = nullptr);

// File names of a WebDAV multistatus answer: the last segment of every
// href that is not a folder, as listed (still percent-encoded).
QStringList webDavNames(const QString &body);

// File names of an HTML directory index: the targets of relative links that
// are not folders, parents, absolute paths or addresses.
// folders, when given, receives the relative link targets that name
// folders (ending in "/", not parents), as listed.
QStringList indexNames(const QString &html, QStringList *folders = nullptr);

// Strict percent-decoding of a listed name (UTF-8; "+" stays "+"); nullopt
// for a broken escape or bytes that are not UTF-8.
std::optional<QString> decodeName(const QString &raw);

// The "Authorization" value of HTTP Basic authentication; empty when both
// user and password are empty.
QByteArray basicAuthorization(const QString &user, const QString &password);

// The base address of an HTTP source: its path with a trailing "/".
QString httpBase(const QString &path);

// Where an HTTP source lists and with which login. A login written into the
// address ("http://user:pass@nas/") is taken out of it and sent as the
// header instead (the source's own user name and password win), so no
// address that is shown or logged carries it.
struct HttpTarget {
    QString base;
    QByteArray authorization; // empty: none
};
HttpTarget httpTarget(const LibrarySource &source);

// The part of a listed name that lies inside the folder at base, as it
// goes into an address after base (dot segments resolved, escaped dots
// counted as dots); nullopt for a name that leads out of the folder, to
// another server or scheme, or to a query.
std::optional<QString> insideFolder(const QString &base, const QString &listed);

// The one segment (still percent-encoded, without "/") by which a listed
// folder href names a folder directly inside the folder at base; nullopt
// for the folder itself, a deeper one, one outside it or on another server.
// The href may be relative, an absolute path or a whole address.
std::optional<QString> childFolder(const QString &base, const QString &href);

// An address with the login typed into it ("http://user:pw@nas/dav/")
// taken out: the address without it, and the user name and password
// decoded. hadLogin is false (and the address unchanged) without one.
struct AddressLogin {
    QString address;
    QString user;
    QString password;
    bool hadLogin = false;
};
AddressLogin takeLogin(const QString &address);

// Entries of an HTTP or WebDAV listing: the names that lie inside the
// folder (insideFolder), decode and pass the kind filter, in listing order
// (a name listed twice gives two entries).
// A name with a broken escape is skipped on its own.
// sizes, when given, holds the length of each name (WebDAV).
QList<MediaEntry> httpEntries(const QString &base, const QStringList &names, PrivateKind kind,
                              const QByteArray &authorization, const QString &sourceId,
                              const QList<std::optional<qint64>> &sizes = {});

// The folder of dir relative to root ("/" between levels, no leading "/"):
// empty when root is at least as long as dir.
QString relativeFolder(const QString &root, const QString &dir);

// One entry of an FTP directory listing.
struct FtpItem {
    QString name;
    bool isDir = false;
    std::optional<qint64> size;
    bool operator==(const FtpItem &) const = default;
};

// Machine listing lines ("type=file;size=12; name").
QList<FtpItem> parseMlsd(const QByteArray &listing);
// Classic listing lines, Unix ("-rw-r--r-- 1 u g 12 Jan 1 10:00 name") or
// DOS ("01-01-24 10:00AM <DIR> name"). Lines of another form are skipped.
// Both parsers drop names with "/" or "\" in them.
QList<FtpItem> parseList(const QByteArray &listing);

// Where an FTP source lists. The login is kept apart from every address.
struct FtpTarget {
    QString host;
    int port = 21;
    QString directory; // absolute, ends with "/"
    QString user;      // the login name (the anonymous one when none is set)
    QString password;
    bool ownLogin = false; // the source has a user name of its own
};

// nullopt when the address has no host.
std::optional<FtpTarget> ftpTarget(const LibrarySource &source, const QString &anonymousUser,
                                   const QString &anonymousPassword);

// The address of a listed file, without user info: "ftp://", host, the port
// when it is not 21, the directory and the name percent-encoded.
QString ftpFileAddress(const FtpTarget &target, const QString &name);

// Entries of an FTP listing: files (not "." or "..") passing the kind filter.
QList<MediaEntry> ftpEntries(const FtpTarget &target, const QList<FtpItem> &items, PrivateKind kind,
                             const QString &sourceId);

// What an earlier scan read of a source that this scan could not read
// whole: the entries of sourceId in lastGood that found does not hold (the
// same address or file), in lastGood's order.
QList<MediaEntry> keptEntries(const QList<MediaEntry> &lastGood, const QString &sourceId,
                              const QList<MediaEntry> &found);

// Sorts by lower-cased name (code-unit order), stable.
void sortByName(QList<MediaEntry> &entries);

// Groups sorted entries by folder: groups ordered by lower-cased folder,
// the root's files last under "Einzeldateien".
QList<MediaFolder> groupByFolder(const QList<MediaEntry> &sorted);

} // namespace vyl::liblisting
