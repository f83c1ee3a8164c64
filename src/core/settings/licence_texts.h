#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl::licences {

// A component the application is built on: its name, the short name of its
// licence, and the system packages that install its copyright and licence
// text (folder names under the documentation folder, "*" for a version part,
// in the order they are tried).
struct Component {
    QString name;
    QString licence;
    QStringList packages;
};

// Every component, in the order the licences page lists them.
QList<Component> components();

// The folder that holds one folder per installed package with its
// "copyright" file ("/usr/share/doc").
QString docRoot();
void setDocRootForTest(const QString &root);

// The copyright file of the first installed package of the list; none when
// no package of the list installed one.
std::optional<QString> copyrightFile(const QString &root, const QStringList &packages);

// At most this much of a licence text is shown (the largest, the toolkit's,
// is about 130 KiB).
inline constexpr qint64 MaxTextBytes = 1024 * 1024;

// The licence text of a component, read from its package's copyright file
// (at most MaxTextBytes, cut at a line end). Blocking: run it on a worker.
// Throws a std::runtime_error with a German message when no file is found or
// it cannot be read.
QString readText(const Component &component, const QString &root);

// readText under docRoot() on a worker thread; its failure is raised to the
// awaiting caller with the same message.
QCoro::Task<QString> loadText(Component component);

} // namespace vyl::licences
