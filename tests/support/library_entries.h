#pragma once

#include "core/library/private_library.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>

namespace vyl::test {

// A file of the given bytes at path, its folders made first.
inline void touch(const QString &path, const QByteArray &body = QByteArray())
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(body);
}

inline QStringList namesOf(const QList<MediaEntry> &entries)
{
    QStringList out;
    for (const MediaEntry &e : entries)
        out << e.name;
    return out;
}

// A library source of its own id, not stored in any category.
inline LibrarySource source(SourceType type, const QString &path, const QString &user = {},
                            const QString &pass = {})
{
    return LibrarySource{PrivateLibrary::newId(), type, path, user, pass};
}

} // namespace vyl::test
