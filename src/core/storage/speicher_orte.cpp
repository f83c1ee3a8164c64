/*
 * Collects the starting folders for the browsers from the environment and from the mount points.
 * alle() takes the home folder first, then the drive candidates, tests that each exists and merges
 * them by key. The candidates come from a scan of the usual mount roots, or from a process-wide
 * replacement function when one is set.
 */
#include "core/storage/speicher_orte.h"

#include <QFileInfo>
#include <QMap>
#include <QStorageInfo>

#include <filesystem>
#include <system_error>

namespace vyl {

namespace {

// Starts as an empty function, which driveCandidates() reads as "scan the disk". The reference
// lets the test hook assign to the same object.
std::function<QStringList()> &driveSource()
{
    static std::function<QStringList()> source;
    return source;
}

// Whether a folder exists; an operating-system error other than "not there"
// is raised.
bool folderExists(const QString &path)
{
    std::error_code ec;
    const auto status = std::filesystem::status(std::filesystem::path(path.toStdString()), ec);
    if (ec) {
        // ENOTDIR means that a parent in the path is a file, so the folder cannot exist either.
        // Other errors, such as a denied access, leave alle() as an exception.
        if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory)
            return false;
        throw std::system_error(ec, "Speicherort " + path.toStdString());
    }
    return std::filesystem::is_directory(status);
}

QString keyOf(const SpeicherOrt &place)
{
    return place.art == SpeicherArt::intern ? QStringLiteral("intern") : place.label.toLower();
}

} // namespace

QStringList SpeicherOrte::driveCandidates()
{
    if (const auto &source = driveSource())
        return source();
    QStringList candidates;
    const QString user = qEnvironmentVariable("USER");
    QStringList roots;
    // Without a user name the root would be /media itself, whose children are not mount points of
    // this user.
    if (!user.isEmpty())
        roots << QStringLiteral("/media/") + user << QStringLiteral("/run/media/") + user;
    roots << QStringLiteral("/mnt");
    for (const QString &root : roots) {
        const QDir dir(root);
        const QStringList names = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &name : names) {
            const QString path = dir.filePath(name);
            // Only what is mounted there counts as a drive, like a drive letter.
            const QStorageInfo storage(path);
            // QStorageInfo describes the volume that contains the path. A plain folder /mnt/data
            // on the system disk has the root "/", differs from its own path and is left out.
            if (storage.isValid() && QDir(storage.rootPath()) == QDir(path))
                candidates << path;
        }
    }
    return candidates;
}

QCoro::Task<QList<SpeicherOrt>> SpeicherOrte::alle()
{
    // QMap iterates sorted by key, so the order of discovery is kept separately.
    QList<QString> order;
    QMap<QString, SpeicherOrt> byKey;
    auto add = [&](const SpeicherOrt &place) {
        const QString key = keyOf(place);
        // Labels differing only in case share a key, and the first place stays. A later one under
        // /storage replaces one from elsewhere but keeps its position.
        auto it = byKey.find(key);
        if (it == byKey.end()) {
            order << key;
            byKey.insert(key, place);
        } else if (place.path.startsWith(QLatin1String("/storage"))
                   && !it->path.startsWith(QLatin1String("/storage"))) {
            *it = place;
        }
    };

    QString home = qEnvironmentVariable("USERPROFILE");
    if (home.isEmpty())
        home = qEnvironmentVariable("HOME");
    if (!home.isEmpty() && folderExists(home))
        add({home, SpeicherArt::rechner, QStringLiteral("home")});

    for (const QString &path : driveCandidates()) {
        if (!folderExists(path))
            continue;
        const QString name = QFileInfo(path).fileName();
        // A path that ends in a slash has no file name; the whole path is then the label.
        add({path, SpeicherArt::wechsel, name.isEmpty() ? path : name});
    }

    QList<SpeicherOrt> result;
    for (const QString &key : order)
        result << byKey.value(key);
    co_return result;
}

void SpeicherOrte::setDriveSourceForTest(std::function<QStringList()> source)
{
    driveSource() = std::move(source);
}

} // namespace vyl
