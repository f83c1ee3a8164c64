/*
 * Redirects the app's folders into a temporary directory and undoes that at the end. The
 * destructor first waits for writes, then resets the log and the root; the directory is a member
 * and goes last. file(), put() and read() resolve names through support(), so they follow the root
 * AppPaths has at that moment.
 */
#include "support/temp_app_folder.h"

#include "core/diagnostics/crash_log.h"
#include "core/storage/write_queue.h"
#include "core/utils/app_paths.h"
#include "core/utils/redact.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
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
    waitForWrites();
    CrashLog::resetForTest();
    AppPaths::setTestRoot({});
}

bool TempAppFolder::waitForWrites(int timeoutMs) const
{
    if (!WriteQueue::busyUnder(m_dir.path()))
        return true;
    QElapsedTimer t;
    t.start();
    while (WriteQueue::busyUnder(m_dir.path())) {
        // Checked only between rounds of events, so a slow handler can push the wait past
        // timeoutMs.
        if (t.elapsed() > timeoutMs) {
            qWarning("TempAppFolder: writes into %s still running after %d ms", qPrintable(m_dir.path()), timeoutMs);
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

QString TempAppFolder::support() const { return AppPaths::supportDir(); }

QString TempAppFolder::file(const QString &name) const { return QDir(support()).filePath(name); }

void TempAppFolder::put(const QString &name, const QByteArray &bytes) const
{
    const QString path = file(name);
    // QFile::open() does not create missing folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QByteArray TempAppFolder::read(const QString &name) const
{
    QFile f(file(name));
    // A missing file and an empty one both give an empty array.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString crashLogText()
{
    CrashLog::flush();
    // Without a path from the log itself, the default place is read.
    const QString path = CrashLog::path().value_or(AppPaths::supportFile(QStringLiteral("crash.log")));
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace vyl::test
