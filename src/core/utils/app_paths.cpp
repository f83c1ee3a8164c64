/*
 * Builds the application's folder paths from the platform's standard locations, or from subfolders
 * of one shared test root while that is set. The root is read on every call, so setting it affects
 * only paths asked for afterwards.
 */
#include "core/utils/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace vyl {

namespace {
QString &root()
{
    static QString r;
    return r;
}

QString ensured(const QString &path)
{
    QDir().mkpath(path);
    return path;
}

QString standard(QStandardPaths::StandardLocation loc, const char *fallbackSub)
{
    QString p = QStandardPaths::writableLocation(loc);
    if (p.isEmpty())
        p = QDir(QDir::homePath()).filePath(QString::fromLatin1(fallbackSub));
    // An empty platform answer gives a folder under the home directory, so "Downloads" becomes
    // <home>/Downloads.
    return p;
}
} // namespace

QString AppPaths::supportDir()
{
    if (!root().isEmpty())
        return ensured(QDir(root()).filePath(QStringLiteral("support")));
    // AppDataLocation contains the application name, so the name must be set before the lookup.
    if (QCoreApplication::applicationName().isEmpty())
        QCoreApplication::setApplicationName(QStringLiteral("Vyl"));
    return ensured(standard(QStandardPaths::AppDataLocation, ".local/share/Vyl"));
}

QString AppPaths::tempDir()
{
    if (!root().isEmpty())
        return ensured(QDir(root()).filePath(QStringLiteral("temp")));
    return ensured(standard(QStandardPaths::TempLocation, "tmp"));
}

QString AppPaths::downloadsDir()
{
    if (!root().isEmpty())
        return ensured(QDir(root()).filePath(QStringLiteral("downloads")));
    return standard(QStandardPaths::DownloadLocation, "Downloads");
}

QString AppPaths::appDir()
{
    // applicationDirPath() needs an application object; before one exists the working directory
    // stands in.
    return QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
}

QString AppPaths::supportFile(const QString &name)
{
    return QDir(supportDir()).filePath(name);
}

void AppPaths::setTestRoot(const QString &r) { root() = r; }
QString AppPaths::testRoot() { return root(); }

} // namespace vyl
