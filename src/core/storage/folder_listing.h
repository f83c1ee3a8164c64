#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace vyl {

// One level of a folder as the file and folder browsers show it.
struct FolderListing {
    QString folder;      // the listed folder (absolute, clean)
    QStringList folders; // full paths of the subfolders
    QStringList files;   // full paths of the matching files
    bool readable = true;
};

// Lists folder without recursion: subfolders whose name does not begin with
// "." and, when extensions is not empty, the files whose lower-case name
// ends with "." and one of them (lower case, without dots). Both sorted by
// lower-case full path. Symbolic links are never followed out of the
// listing. A folder that cannot be read gives empty lists and readable
// false.
FolderListing listFolder(const QString &folder, const QStringList &extensions = {});

// The containing folder; none for a root (its own parent).
std::optional<QString> parentFolder(const QString &folder);

} // namespace vyl
