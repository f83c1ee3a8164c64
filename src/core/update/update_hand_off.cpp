#include "core/update/update_hand_off.h"

#include "core/diagnostics/crash_log.h"
#include "core/storage/safe_file.h"
#include "core/utils/app_lifecycle.h"
#include "core/utils/app_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <qcoro/qcorotimer.h>

namespace vyl {

namespace {

#if defined(Q_OS_WIN)
// Runs the installer silently; it closes the application and starts it again.
class WindowsInstallerHandOff : public UpdateHandOff {
public:
    QString fileName(const UpdateInfo &info) const override
    {
        return QStringLiteral("Vyl-Setup-%1.exe").arg(info.versionCode);
    }
    bool runsInstaller() const override { return true; }
    QCoro::Task<Result> take(QString verifiedFile, UpdateInfo) override
    {
        // The normal end steps first: viewing data, sync, session end, log.
        AppLifecycle::instance().report(AppLifecycleState::detached);
        CrashLog::flush();
        const QStringList args{QStringLiteral("/SILENT"), QStringLiteral("/NORESTART"),
                               QStringLiteral("/CLOSEAPPLICATIONS"), QStringLiteral("/RESTARTAPPLICATIONS")};
        if (!QProcess::startDetached(verifiedFile, args))
            co_return Result{QStringLiteral("installer did not start"), std::nullopt};
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(800);
        co_await timer;
        QCoreApplication::exit(0);
        co_return Result{};
    }
};
#endif

} // namespace

std::unique_ptr<UpdateHandOff> UpdateHandOff::forThisPlatform()
{
#if defined(Q_OS_WIN)
    return std::make_unique<WindowsInstallerHandOff>();
#else
    return std::make_unique<KeepInDownloadsHandOff>();
#endif
}

QString KeepInDownloadsHandOff::fileName(const UpdateInfo &info) const
{
    // The address's own file name when it is a plain one (it names the
    // package format), else a name of our own.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,99}$"));
    const QString last = QUrl(info.url).fileName();
    if (plain.match(last).hasMatch())
        return last;
    return QStringLiteral("Vyl-%1").arg(info.versionCode);
}

QCoro::Task<UpdateHandOff::Result> KeepInDownloadsHandOff::take(QString verifiedFile, UpdateInfo info)
{
    const QString target = QDir(AppPaths::downloadsDir()).filePath(fileName(info));
    // rename(2) replaces an older file of the same name in one step.
    if (std::rename(QFile::encodeName(verifiedFile).constData(), QFile::encodeName(target).constData()) != 0)
        co_return Result{QStringLiteral("package not moved to %1").arg(target), std::nullopt};
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The move is on the disk before update_kept.json names the package.
    safefile::syncToDisk(target);
    co_return Result{std::nullopt, target};
}

} // namespace vyl
