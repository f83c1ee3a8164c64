#pragma once

#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace vyl {

// The kind of a library category: which files it finds and how it is shown.
enum class PrivateKind { Video, Series, Image };

// Where a source's files lie. Local covers device folders and Windows
// network paths, Http covers directory indexes and WebDAV; an smb:// address
// stays stored but never yields media.
enum class SourceType { Local, Http, Ftp, Smb };

// The stored words ("video", "series", "image" / "local", "http", "ftp", "smb").
QString kindWord(PrivateKind kind);
QString sourceTypeWord(SourceType type);
// Unknown words give Video / Local.
PrivateKind kindFromWord(const QString &word);
SourceType sourceTypeFromWord(const QString &word);

// One folder or share of a category. pass is the password in the clear; it
// lives only in memory (the file holds it sealed).
struct LibrarySource {
    QString id;
    SourceType type = SourceType::Local;
    QString path; // folder path, or the address as entered (trimmed)
    QString user;
    QString pass;

    // The short name the source editor shows: the last folder of a local
    // path; host and last path segment of an address.
    QString label() const;
    // Where the source reads, as a person tells it from another: a local
    // path as given; an address with its scheme, host, port and whole path
    // (never its login, query or fragment).
    QString address() const;
    // The name of the source among the sources of its category: its label,
    // or its address when another of them has the same label.
    QString nameAmong(const QList<LibrarySource> &sources) const;

    bool operator==(const LibrarySource &) const = default;
};

struct PrivateCategory {
    QString id;
    QString name;
    PrivateKind kind = PrivateKind::Video;
    bool adult = false;
    QList<LibrarySource> sources;

    bool operator==(const PrivateCategory &) const = default;
};

// One file a scan found. Exactly one of file and url is set. url never
// carries user info: an FTP source's login is added only when the address
// is handed to the playback engine (PrivateLibrary::engineAddress).
struct MediaEntry {
    QString name;   // file name; percent-decoded for HTTP and WebDAV
    bool isImage = false;
    std::optional<QString> file; // local sources
    std::optional<QString> url;  // network sources
    // Request headers to send with url (the Authorization of an HTTP source).
    std::optional<QMap<QString, QString>> headers;
    std::optional<qint64> size; // local and FTP files
    QString folder;             // relative to the source's root, "/" between levels
    QString sourceId;           // the source it was found in

    bool operator==(const MediaEntry &) const = default;
};

// Why a source could not be read whole.
enum class SourceFailure {
    NoAnswer,    // the listing did not come within its time
    Refused,     // the server refused the connection
    HostUnknown, // no server of that name
    Login,       // the server refused the login (or access, 401/403)
    Folder,      // the folder is missing or may not be read
    Other,       // another failure (a listing too long, a server error)
    Busy,        // never asked: other transfers took every turn until the time was up
    Slow,        // still sending when the time was up
};

// A source that a scan could not read whole, and why.
struct SourceProblem {
    QString sourceId;
    QString label;       // the source's name in its category (LibrarySource::nameAmong)
    SourceFailure reason = SourceFailure::Other;
    // NoAnswer: how long the source kept silent after its call began;
    // Slow: how long it sent.
    int waitedSecs = 0;
    bool kept = false;    // entries of an earlier scan stand in for it
    bool partial = false; // what it sent before it was cut off is listed: the list is incomplete

    bool operator==(const SourceProblem &) const = default;
};

// Entries of one folder; the files of the sources' roots form the group
// named "Einzeldateien".
struct MediaFolder {
    QString name;
    QList<MediaEntry> entries;
};

// A picture handed to the image viewer: the local file when set, else url
// requested with headers.
struct LibImage {
    QString name;
    std::optional<QString> file;
    std::optional<QString> url;
    std::optional<QMap<QString, QString>> headers;
    QString sourceId; // the source it was found in (an FTP file's login)

    static LibImage fromEntry(const MediaEntry &entry);
};

// File-name rules of the library.
namespace libfiles {
// The text after the last ".", lower-cased; empty without a "." or when the
// name ends in ".".
QString extOf(const QString &name);
bool isVideo(const QString &name);
bool isImage(const QString &name);
// The extensions of both tables (lower case, without dots): videos, then images.
QStringList mediaExtensions();
// A file counts for a category of this kind.
bool passesKind(const QString &name, PrivateKind kind);
} // namespace libfiles

// The group name of the files that lie in a source's root.
inline constexpr const char *LooseFilesGroup = "Einzeldateien";

} // namespace vyl
