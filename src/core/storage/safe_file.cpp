/*
 * Writes files so that a crash leaves either the old or the new content, and reads them back with
 * a backup to fall back on. The blocking functions fill and flush a temporary file beside the
 * target, then rename or link it into place and flush the folder. The awaitable forms queue a
 * write per file, run the blocking function on a worker and bring its error back as a Failure
 * value. readSafe() relies on the ".bak" copy that writeSafe() leaves, and migrateWindowsAppData()
 * uses the same atomic write for each file it copies.
 */
#include "core/storage/safe_file.h"

#include "core/storage/write_queue.h"
#include "core/utils/app_paths.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vyl {

namespace safefile {

namespace {

constexpr mode_t OwnerOnly = S_IRUSR | S_IWUSR;

QByteArray nativePath(const QString &path) { return QFile::encodeName(path); }

QString errnoText(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QMutex g_observerLock;
std::function<void(DiskStep, const QString &)> g_observer;

void tell(DiskStep step, const QString &file)
{
    // The lock is held during the call, so an observer must not write through these functions or
    // set another observer: the mutex is not recursive and would deadlock.
    const QMutexLocker locked(&g_observerLock);
    if (g_observer)
        g_observer(step, file);
}

// Writes bytes to path (created or truncated, owner-only whatever the umask)
// and flushes them to the disk; throws IoError.
void writeFlushed(const QString &path, const QByteArray &bytes)
{
    const int fd = ::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, OwnerOnly);
    if (fd < 0)
    {
        // Saved at once, because building the message may change errno.
        const int err = errno;
        throw IoError(QStringLiteral("Datei nicht schreibbar: %1 (%2)").arg(path, errnoText(err)).toStdString(), err);
    }
    // A file left by an earlier run may carry wider rights; the umask may
    // have narrowed the new one below what the owner needs.
    ::fchmod(fd, OwnerOnly);
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    int err = 0;
    // write() may take fewer bytes than offered: if 4096 of 10000 are accepted, data moves on by
    // 4096 and left becomes 5904. An interrupted call is repeated with the same position.
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            err = errno;
            break;
        }
        data += n;
        left -= n;
    }
    if (!err && ::fsync(fd) != 0)
        err = errno;
    // An earlier error is kept, since it names the real cause. EINTR is no failure here: fsync()
    // has already reported the data as written.
    if (::close(fd) != 0 && !err && errno != EINTR)
        err = errno;
    if (err)
        throw IoError(QStringLiteral("Schreiben fehlgeschlagen: %1 (%2)").arg(path, errnoText(err)).toStdString(), err);
    tell(DiskStep::Flushed, path);
}

// Flushes the folder entry of path, so a finished rename survives a power
// loss as well. Best effort: some file systems refuse to sync a folder.
void syncFolderOf(const QString &path)
{
    const int fd = ::open(nativePath(QFileInfo(path).absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Replaces `to` by `from` in one step: at every moment `to` holds either
// the old or the new complete content, never nothing.
void replaceAtomically(const QString &from, const QString &to)
{
    // rename() works only within one file system, which holds because the temporary file lies
    // beside its target.
    if (::rename(nativePath(from).constData(), nativePath(to).constData()) != 0) {
        const int err = errno;
        throw IoError(QStringLiteral("Umbenennen fehlgeschlagen: %1 (%2)").arg(to, errnoText(err)).toStdString(), err);
    }
    syncFolderOf(to);
    tell(DiskStep::Renamed, to);
}

} // namespace

void writeAtomicBlocking(const QString &file, const QByteArray &bytes)
{
    // The name is fixed for each file, so two writes of one file at the same time would share it.
    // Callers of the blocking form must keep them apart; the awaitable forms use the write queue
    // for that.
    const QString tmp = file + QStringLiteral(".tmp");
    writeFlushed(tmp, bytes);
    replaceAtomically(tmp, file);
}

bool createAtomicBlocking(const QString &file, const QByteArray &bytes)
{
    const QString tmp = file + QStringLiteral(".tmp");
    writeFlushed(tmp, bytes);
    // Unlike rename(), link() fails with EEXIST when the target exists, so check and creation are
    // a single step.
    int linked = ::link(nativePath(tmp).constData(), nativePath(file).constData());
    int err = errno;
    if (linked != 0 && (err == EPERM || err == EOPNOTSUPP || err == ENOSYS)) {
        // A file system without hard links: the existence check and the
        // rename are two steps there.
        struct stat st {};
        // lstat() does not follow links, so even a symbolic link with no target counts as
        // existing.
        if (::lstat(nativePath(file).constData(), &st) == 0) {
            ::unlink(nativePath(tmp).constData());
            return false;
        }
        linked = ::rename(nativePath(tmp).constData(), nativePath(file).constData());
        err = errno;
    }
    ::unlink(nativePath(tmp).constData());
    // The temporary name is gone by now in every case. After a successful link the content lives
    // on under file, and err was saved before unlink() could change errno.
    if (linked != 0) {
        if (err == EEXIST)
            return false;
        throw IoError(QStringLiteral("Anlegen fehlgeschlagen: %1 (%2)").arg(file, errnoText(err)).toStdString(), err);
    }
    syncFolderOf(file);
    return true;
}

void writeSafeBlocking(const QString &file, const QByteArray &bytes)
{
    // Main file first: if this throws, the backup is not touched and keeps the last text written
    // to it.
    writeAtomicBlocking(file, bytes);
    try {
        // Its own temporary file: the backup is never written in place, so
        // a torn write cannot leave it truncated.
        writeAtomicBlocking(file + QStringLiteral(".bak"), bytes);
    } catch (const IoError &) {
        // The backup is a convenience; the main file is written.
    }
}

void restrictToOwner(const QString &file)
{
    struct stat st {};
    const QByteArray path = nativePath(file);
    // lstat() and the type check keep chmod() from following a symbolic link to a file elsewhere.
    if (::lstat(path.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    if ((st.st_mode & 07777) != OwnerOnly)
        ::chmod(path.constData(), OwnerOnly);
}

void restrictToOwner(const QString &folder, const QStringList &nameFilters)
{
    const QDir dir(folder);
    for (const QString &name : dir.entryList(nameFilters, QDir::Files | QDir::Hidden | QDir::System))
        restrictToOwner(dir.filePath(name));
}

bool syncToDisk(const QString &file)
{
    const int fd = ::open(nativePath(file).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    // The folder is flushed even if the file's own flush failed; the result speaks for the file
    // alone.
    syncFolderOf(file);
    if (synced)
        tell(DiskStep::Flushed, file);
    return synced;
}

Failure failureOf(const std::function<void()> &step)
{
    // IoError must be caught before its base class, or its errno would be lost. Exceptions not
    // derived from std::exception pass through.
    try {
        step();
        return {};
    } catch (const IoError &e) {
        return {QString::fromUtf8(e.what()), e.code()};
    } catch (const std::exception &e) {
        return {QString::fromUtf8(e.what()), 0};
    }
}

void Failure::rethrow() const
{
    if (!message.isEmpty())
        throw IoError(message.toStdString(), code);
}

void setDiskStepsObserverForTest(std::function<void(DiskStep, const QString &)> observer)
{
    const QMutexLocker locked(&g_observerLock);
    g_observer = std::move(observer);
}

std::optional<QString> readCandidateText(const QString &file)
{
    QFile f(file);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = QString::fromUtf8(f.readAll());
    // readAll() returns what it got before an error, so without this check a partial text could
    // pass as complete.
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    if (text.trimmed().isEmpty())
        return std::nullopt;
    return text;
}

} // namespace safefile

QCoro::Task<void> writeSafe(const QString &file, const QString &text)
{
    co_await writeSafe(file, std::function<QString()>([text] { return text; }));
}

namespace {

// Runs a blocking write of the encoded text on the file's write queue.
QCoro::Task<void> writeQueued(const QString &file, std::function<QString()> encode,
                              void (*blocking)(const QString &, const QByteArray &))
{
    // A copy, because the caller's reference may no longer be valid once this coroutine has been
    // suspended.
    const QString path = file;
    co_await WriteQueue::run(path, [path, encode, blocking]() -> QCoro::Task<void> {
        // The text is produced before the worker starts, so encode does not run on the worker
        // thread and the worker gets finished bytes only.
        const QByteArray bytes = encode().toUtf8();
        // Exceptions do not cross threads: the worker hands back its failure.
        const safefile::Failure failure = co_await QtConcurrent::run([path, bytes, blocking] {
            return safefile::failureOf([&] { blocking(path, bytes); });
        });
        failure.rethrow();
    });
}

} // namespace

QCoro::Task<void> writeSafe(const QString &file, std::function<QString()> encode)
{
    co_await writeQueued(file, std::move(encode), &safefile::writeSafeBlocking);
}

QCoro::Task<void> writeAtomic(const QString &file, const QString &text)
{
    co_await writeQueued(file, [text] { return text; }, &safefile::writeAtomicBlocking);
}

QCoro::Task<SafeRead> readSafe(const QString &file, TextValidator validate)
{
    const QString path = file;
    const QString bak = path + QStringLiteral(".bak");
    auto valid = [&validate](const std::optional<QString> &t) {
        if (!t)
            return false;
        try {
            // Without a validator, any text that readCandidateText() accepts is valid.
            return !validate || validate(*t);
        } catch (...) {
            // A text the validator rejects by throwing is as invalid as one
            // it rejects: the backup is tried next.
            return false;
        }
    };

    std::optional<QString> main = co_await QtConcurrent::run([path] { return safefile::readCandidateText(path); });
    if (valid(main))
        co_return SafeRead{false, false, main};

    std::optional<QString> backup = co_await QtConcurrent::run([bak] { return safefile::readCandidateText(bak); });
    if (valid(backup)) {
        try {
            // Goes through writeSafe(), so the backup is rewritten with the same text as well.
            co_await writeSafe(path, *backup);
        } catch (...) {
            // The repair is best effort; the text is still good.
        }
        co_return SafeRead{false, false, backup};
    }

    // A blank or unreadable file still exists, so it ends as damaged and not as fresh.
    if (!QFile::exists(path) && !QFile::exists(bak))
        co_return SafeRead{true, false, std::nullopt};
    co_return SafeRead{false, true, std::nullopt};
}

QCoro::Task<void> migrateWindowsAppData()
{
    const QString support = AppPaths::supportDir();
    auto result = co_await QtConcurrent::run([support]() -> QString {
        QDir s(support);
        const QString marker = s.filePath(QStringLiteral(".moved_from_vyl_app"));
        if (QFile::exists(marker))
            return {};
        QDir parent(support);
        parent.cdUp();
        const QString oldPath = parent.filePath(QStringLiteral("vyl_app"));
        try {
            if (!QFileInfo(oldPath).isDir()) {
                safefile::writeAtomicBlocking(marker, QByteArrayLiteral("kein alter Ordner"));
                return {};
            }
            // Settings in the new folder mean it is already in use, so files present there win
            // over old ones. This also serves a repeat after a failure: if settings.json was
            // copied before, the files already there are kept and the others are copied.
            const bool protect = QFile::exists(s.filePath(QStringLiteral("settings.json")));
            QDir old(oldPath);
            const QFileInfoList entries = old.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
            int count = 0;
            for (const QFileInfo &e : entries) {
                if (e.isSymLink() || !e.isFile())
                    continue;
                const QString name = e.fileName();
                if (name == QLatin1String("crash.log"))
                    continue;
                const QString target = s.filePath(name);
                if (protect && QFile::exists(target))
                    continue;
                QFile src(e.absoluteFilePath());
                if (!src.open(QIODevice::ReadOnly))
                    throw IoError(QStringLiteral("Lesen fehlgeschlagen: %1").arg(name).toStdString());
                safefile::writeAtomicBlocking(target, src.readAll());
                ++count;
            }
            // Written last, so that a copy that failed halfway leaves no marker and the next call
            // tries again.
            safefile::writeAtomicBlocking(marker, QStringLiteral("uebernommen: %1 Dateien").arg(count).toUtf8());
            return QStringLiteral("Windows-Datenumzug: %1 Dateien aus %2").arg(count).arg(oldPath);
        } catch (const std::exception &e) {
            return QStringLiteral("Windows-Datenumzug fehlgeschlagen: %1").arg(QString::fromUtf8(e.what()));
        }
    });
    if (!result.isEmpty())
        qDebug().noquote() << result;
}

} // namespace vyl
