#include "core/storage/safe_file.h"

#include "core/storage/write_queue.h"
#include "core/utils/app_paths.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace vyl {

namespace safefile {

namespace {

// Writes and fsyncs; throws IoError.
void writeFlushed(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw IoError(QStringLiteral("Datei nicht schreibbar: %1 (%2)").arg(path, f.errorString()).toStdString());
    if (f.write(bytes) != bytes.size() || !f.flush()) {
        const QString err = f.errorString();
        f.close();
        throw IoError(QStringLiteral("Schreiben fehlgeschlagen: %1 (%2)").arg(path, err).toStdString());
    }
    ::fsync(f.handle());
    f.close();
}

void renameOver(const QString &from, const QString &to)
{
    if (QFile::rename(from, to))
        return;
    // Platforms whose rename does not replace: delete, then rename again.
    if (QFile::exists(to))
        QFile::remove(to);
    if (!QFile::rename(from, to))
        throw IoError(QStringLiteral("Umbenennen fehlgeschlagen: %1").arg(to).toStdString());
}

} // namespace

void writeAtomicBlocking(const QString &file, const QByteArray &bytes)
{
    const QString tmp = file + QStringLiteral(".tmp");
    writeFlushed(tmp, bytes);
    renameOver(tmp, file);
}

void writeSafeBlocking(const QString &file, const QByteArray &bytes)
{
    writeAtomicBlocking(file, bytes);
    try {
        writeFlushed(file + QStringLiteral(".bak"), bytes);
    } catch (const IoError &) {
        // The backup is a convenience; the main file is written.
    }
}

std::optional<QString> readCandidateText(const QString &file)
{
    QFile f(file);
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString text = QString::fromUtf8(f.readAll());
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

QCoro::Task<void> writeSafe(const QString &file, std::function<QString()> encode)
{
    const QString path = file;
    co_await WriteQueue::run(path, [path, encode]() -> QCoro::Task<void> {
        const QByteArray bytes = encode().toUtf8();
        // Exceptions do not cross threads: the worker hands back its message.
        const QString error = co_await QtConcurrent::run([path, bytes]() -> QString {
            try {
                safefile::writeSafeBlocking(path, bytes);
                return {};
            } catch (const std::exception &e) {
                return QString::fromUtf8(e.what());
            }
        });
        if (!error.isEmpty())
            throw IoError(error.toStdString());
    });
}

QCoro::Task<SafeRead> readSafe(const QString &file, TextValidator validate)
{
    const QString path = file;
    const QString bak = path + QStringLiteral(".bak");
    auto valid = [&validate](const std::optional<QString> &t) {
        if (!t)
            return false;
        try {
            return !validate || validate(*t);
        } catch (...) {
            return false;
        }
    };

    std::optional<QString> main = co_await QtConcurrent::run([path] { return safefile::readCandidateText(path); });
    if (valid(main))
        co_return SafeRead{false, false, main};

    std::optional<QString> backup = co_await QtConcurrent::run([bak] { return safefile::readCandidateText(bak); });
    if (valid(backup)) {
        try {
            co_await writeSafe(path, *backup);
        } catch (...) {
            // The repair is best effort; the text is still good.
        }
        co_return SafeRead{false, false, backup};
    }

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
