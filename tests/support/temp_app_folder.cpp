#include "support/temp_app_folder.h"

#include "core/diagnostics/crash_log.h"
#include "core/utils/app_paths.h"
#include "core/utils/redact.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vyl::test {

TempAppFolder::TempAppFolder()
{
    AppPaths::setTestRoot(m_dir.path());
    CrashLog::resetForTest();
    Redact::clearSecrets();
}

TempAppFolder::~TempAppFolder()
{
    CrashLog::resetForTest();
    AppPaths::setTestRoot({});
}

QString TempAppFolder::support() const { return AppPaths::supportDir(); }

QString TempAppFolder::file(const QString &name) const { return QDir(support()).filePath(name); }

void TempAppFolder::put(const QString &name, const QByteArray &bytes) const
{
    const QString path = file(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QByteArray TempAppFolder::read(const QString &name) const
{
    QFile f(file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString crashLogText()
{
    CrashLog::flush();
    const auto path = CrashLog::path();
    if (!path)
        return {};
    QFile f(*path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace vyl::test
