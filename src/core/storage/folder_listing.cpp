/*
 * Lists one folder level for browsing and finds the way up. listFolder() makes the path absolute,
 * checks access, then sorts the entries into folders and matching files; parentFolder() cleans its
 * path the same way, so both give comparable results.
 */
#include "core/storage/folder_listing.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

namespace vyl {

namespace {

void sortByLowerPath(QStringList &paths)
{
    std::sort(paths.begin(), paths.end(),
              [](const QString &a, const QString &b) { return a.toLower() < b.toLower(); });
}

bool matches(const QString &name, const QStringList &extensions)
{
    // Both sides are lowered and the dot is required: "FILM.MKV" matches "mkv", a file named just
    // "mkv" does not.
    const QString lower = name.toLower();
    return std::any_of(extensions.begin(), extensions.end(), [&lower](const QString &ext) {
        return lower.endsWith(QLatin1Char('.') + ext.toLower());
    });
}

} // namespace

FolderListing listFolder(const QString &folder, const QStringList &extensions)
{
    FolderListing out;
    out.folder = QDir::cleanPath(QDir(folder).absolutePath());
    const QFileInfo self(out.folder);
    // On a folder the execute right means permission to reach its entries, so reading alone is not
    // enough.
    if (!self.isDir() || !self.isReadable() || !self.isExecutable()) {
        out.readable = false;
        return out;
    }
    const QDir dir(out.folder);
    // Hidden entries are requested for the files' sake: ".notes.txt" can match "txt", while dot
    // folders are dropped below.
    const QFileInfoList entries =
        dir.entryInfoList(QDir::Dirs | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo &e : entries) {
        const QString name = e.fileName();
        if (e.isDir()) {
            if (!name.startsWith(QLatin1Char('.')))
                out.folders << dir.filePath(name);
        } else if (e.isFile() && !extensions.isEmpty() && matches(name, extensions)) {
            out.files << dir.filePath(name);
        }
    }
    sortByLowerPath(out.folders);
    sortByLowerPath(out.files);
    return out;
}

std::optional<QString> parentFolder(const QString &folder)
{
    QDir dir(QDir::cleanPath(QDir(folder).absolutePath()));
    if (dir.isRoot() || !dir.cdUp())
        return std::nullopt;
    return dir.absolutePath();
}

} // namespace vyl
