#pragma once

#include "core/library/library_types.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// The user's own media categories and their sources, kept in
// "private_library.json" in the application-support folder. Nothing a scan
// finds is stored here; only the categories and sources.
//
// Source passwords are sealed (SecretBox) in the file; a password that an
// older file holds in the clear is sealed as soon as it is read, in the file
// and its backup copy. Every change applies at once in memory, then saves;
// the operations complete after the save. Saves are serialised and each
// writes the state it finds when its turn comes.
class PrivateLibrary : public QObject {
    Q_OBJECT
public:
    static PrivateLibrary &instance();

    static constexpr const char *FileName = "private_library.json";
    static constexpr const char *DefaultCategoryName = "Neue Kategorie";
    // Suffix of the copy kept of a library file that could not be read.
    static constexpr const char *UnreadableSuffix = ".unreadable";

    // Sets the library file and loads it. A missing file leaves the library
    // empty; an unreadable one falls back to its backup copy, and when that
    // fails too the library stays empty and the file is copied aside before
    // anything overwrites it. Never throws.
    QCoro::Task<void> init();

    const QList<PrivateCategory> &categories() const { return m_categories; }
    // The first category with that id.
    std::optional<PrivateCategory> category(const QString &id) const;
    // The categories in stored order, without the adults-only ones when
    // hideAdult (callers pass the active profile's kids flag).
    QList<PrivateCategory> visible(bool hideAdult) const;
    // Raised by one after every successful save.
    int revision() const { return m_revision; }

    // The changes below are stored at once. When the file cannot be
    // written the change is taken back (the library stays as stored, and
    // categoriesChanged tells the pages) and IoError is raised.

    // The name trimmed ("Neue Kategorie" when that leaves nothing).
    QCoro::Task<PrivateCategory> addCategory(bool adult, PrivateKind kind, QString name);
    // A blank name keeps the old one; kind and adult are always replaced.
    // An unknown id changes and saves nothing.
    QCoro::Task<void> updateCategory(QString id, bool adult, PrivateKind kind, QString name);
    QCoro::Task<void> deleteCategory(QString id);
    QCoro::Task<void> addLocalFolder(QString categoryId, QString path);
    // The type follows the address: a Windows network path (two leading
    // backslashes) becomes a local folder without login, "smb://" smb,
    // "ftp://" ftp, anything else http.
    QCoro::Task<void> addNetworkSource(QString categoryId, QString address, QString user, QString password);
    QCoro::Task<void> addSource(QString categoryId, LibrarySource source);
    QCoro::Task<void> removeSource(QString categoryId, QString sourceId);

    // The address to hand to the playback engine: an FTP entry's address
    // with its source's login and its path as the server listed it (the
    // engine sends the path unchanged). Every other use takes entry.url,
    // which never carries user info. Empty for a local entry.
    QString engineAddress(const MediaEntry &entry) const;

    // The extension tables.
    static QString extOf(const QString &name) { return libfiles::extOf(name); }
    static bool isVideo(const QString &name) { return libfiles::isVideo(name); }
    static bool isImage(const QString &name) { return libfiles::isImage(name); }

    // A new id: the current time in microseconds in base 36 (lower case),
    // distinct from every id made before in this process.
    static QString newId();

    // One element of "categories" / "sources" as the file holds it; nullopt
    // for an element that is skipped. Throws JsonTypeError for a value of
    // the wrong type (the whole file then counts as unreadable). A source's
    // pass is the stored text, sealed or (older files) plain.
    static std::optional<PrivateCategory> categoryFromJson(const QJsonValue &value);
    static std::optional<LibrarySource> sourceFromJson(const QJsonValue &value);
    // The categories of a file's text; nullopt when it is unreadable.
    static std::optional<QList<PrivateCategory>> parseFile(const QString &text);
    // The file's text; storedForm gives a source as the file holds it (its
    // address, user name and sealed password).
    static QString encodeFile(const QList<PrivateCategory> &categories,
                              const std::function<LibrarySource(const LibrarySource &)> &storedForm);

    // Forgets everything (as before init).
    void resetForTest();

Q_SIGNALS:
    void revisionChanged(int revision);
    // The list changed in memory (before the save completes).
    void categoriesChanged();

private:
    PrivateLibrary() = default;

    // The state ahead of a change, to take it back when it cannot be saved.
    struct Before {
        QList<PrivateCategory> categories;
        QHash<QString, QString> keptSealed;
        quint64 generation = 0;
    };
    Before before() const { return {m_categories, m_keptSealed, m_generation}; }

    PrivateCategory *find(const QString &id);
    // Writes the file; false when the write failed (noted in the crash log).
    QCoro::Task<bool> save();
    // Saves a change; takes it back and raises IoError when that fails.
    QCoro::Task<void> commit(Before before);
    LibrarySource storedForm(const LibrarySource &source) const;
    void registerSecrets();

    QList<PrivateCategory> m_categories;
    int m_revision = 0;
    std::optional<QString> m_file;
    // Sealed passwords the key could not open, kept as stored so a save
    // does not lose them.
    QHash<QString, QString> m_keptSealed;
    // The sources as the file held them, by id: written back unchanged while
    // the key lives only as long as this process.
    QHash<QString, LibrarySource> m_asStored;
    QSet<QString> m_redactSlots;
    quint64 m_generation = 0;
};

} // namespace vyl
