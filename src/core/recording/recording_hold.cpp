#include "core/recording/recording_hold.h"

#include "core/utils/app_paths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>

namespace vyl {

namespace {

QString lockPath(const QString &file)
{
    const QString whole = QDir::cleanPath(QFileInfo(file).absoluteFilePath());
    const QByteArray digest = QCryptographicHash::hash(whole.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
    const QString folder = AppPaths::supportFile(QLatin1String(RecordingHold::FolderName));
    QDir().mkpath(folder);
    return QDir(folder).filePath(QString::fromLatin1(digest) + QStringLiteral(".lock"));
}

} // namespace

RecordingHold::RecordingHold(const QString &file) : m_lock(std::make_unique<QLockFile>(lockPath(file)))
{
    m_lock->setStaleLockTime(0); // held as long as the recording runs, however long
    m_lock->tryLock(0);
}

RecordingHold::~RecordingHold() = default; // unlocks and removes the lock file

bool RecordingHold::isHeld(const QString &file)
{
    QLockFile probe(lockPath(file));
    probe.setStaleLockTime(0); // only a lock of a process that is gone is stale
    if (probe.tryLock(0)) {
        probe.unlock();
        return false;
    }
    return probe.error() != QLockFile::NoError;
}

} // namespace vyl
