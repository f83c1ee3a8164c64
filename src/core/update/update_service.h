#pragma once

#include "core/update/update_info.h"
#include "core/update/version_file.h"

#include <QJsonObject>
#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// The self-update service. check() reads "/version.json" of the service
// backend (no token) and publishes an update of this build's section (or
// its "_beta" twin while beta updates are on) as available, or as pending
// until this device's turn in a staged rollout. downloadAndInstall()
// downloads into a private folder, hashes while streaming, and hands only
// a verified file to the platform's installer step (UpdateHandOff).
class UpdateService : public QObject {
    Q_OBJECT
public:
    static UpdateService &instance();

    // Fetches the version file (at most every 6 h unless forced). False on
    // network or format errors.
    QCoro::Task<bool> check(bool force = false);
    int checkCount() const { return m_checks; }

    // The update that may be installed now, or none.
    std::optional<UpdateInfo> available() const { return m_available; }
    void setAvailable(std::optional<UpdateInfo> info);
    // An update whose staged-rollout turn lies in the future, or none.
    std::optional<PendingUpdate> pending() const { return m_pending; }
    void setPending(std::optional<PendingUpdate> pending);
    // The published update comes from the test channel.
    bool isBeta() const { return m_beta; }
    void setBeta(bool on) { m_beta = on; }

    // Whether this device may install packages (always on desktop systems).
    QCoro::Task<bool> canInstall();
    // Opens the system's install permission; false without an answer.
    QCoro::Task<bool> openInstallPermission();

    // Download progress 0..1, none while no download runs or before the
    // size is known.
    std::optional<double> progress() const { return m_progress; }
    void setProgress(std::optional<double> p);

    // Downloads, verifies and hands the file to the installer step; none on
    // success, else the error text. Where the platform starts the installer,
    // the application then ends; where it does not, the verified package
    // lies in the downloads folder (savedPackage()).
    QCoro::Task<std::optional<QString>> downloadAndInstall(UpdateInfo info);
    // The verified package the last download left for the user, or none.
    std::optional<QString> savedPackage() const { return m_savedPackage; }
    // Whether this very update already lies verified where a download left
    // it for the user (remembered across starts): no reason to offer it again.
    QCoro::Task<bool> alreadyKept(UpdateInfo info);
    // Where that package lies, or none. Its hash is checked again (off the
    // UI thread) each time: a package whose bytes changed since it was kept
    // is forgotten, so the update is offered and downloaded again.
    QCoro::Task<std::optional<QString>> keptPackage(UpdateInfo info);

    // Removes what downloads cut off by an end of the process left in the
    // downloads folder (private folders PrivateFolderPrefix* whose lock no
    // running process holds). Called at start. Never throws.
    static QCoro::Task<void> removeLeftDownloads();
    static constexpr const char *PrivateFolderPrefix = ".vyl-update-";
    static constexpr const char *PrivateFolderLock = ".lock";

    // The section of this build in the version file.
    static QString section();
    // The rollout place of a device: rolloutHours * 3600 * x / 65535
    // seconds, x the first two bytes of SHA-256("<deviceKey>|<versionCode>").
    static qint64 waitSeconds(const QString &deviceKey, int versionCode, int rolloutHours);
    // Where updates may come from: https, or plain http on this machine
    // while the backend itself is a plain http address on this machine (the
    // local test backend).
    static bool safeAddress(const QUrl &url);

    static constexpr qint64 CheckSpacingMs = 6LL * 3600 * 1000;
    static constexpr int DownloadTimeoutMs = 600'000;
    // The whole download, and the largest package taken (a longer answer is
    // refused and its file removed).
    static constexpr int DownloadDeadlineMs = 3'600'000;
    static constexpr qint64 MaxPackageBytes = qint64(512) << 20;
    static constexpr int MaxRedirects = 10;
    static qint64 maxPackageBytes();
    static int downloadDeadlineMs();
    static constexpr const char *KeptFile = "update_kept.json";
    static constexpr const char *NoDigest = "Update ohne Pruefsumme \u2014 Installation abgebrochen.";
    static constexpr const char *DigestMismatch = "Pruefsumme passt nicht \u2014 Datei verworfen, nichts installiert.";
    static constexpr const char *DownloadFailed = "Download fehlgeschlagen. Bitte spaeter erneut versuchen.";

    // Test hooks.
    using Installer = std::function<QCoro::Task<std::optional<QString>>(UpdateInfo)>;
    void setInstallerForTest(Installer fn) { m_installer = std::move(fn); }
    void setCanInstallForTest(bool on) { m_canInstall = on; }
    // A smaller package limit and download deadline (0: the real ones).
    static void setDownloadLimitsForTest(int maxBytes, int deadlineMs);
    void resetForTest();

Q_SIGNALS:
    void availableChanged();
    void pendingChanged();
    void progressChanged();

private:
    UpdateService() = default;
    // Publishes what the version file said; the result of check().
    QCoro::Task<bool> publish(VersionFileVerdict verdict);
    // The rollout turn of this device, or none when it may install now.
    QCoro::Task<std::optional<QDateTime>> dueAt(UpdateInfo info, qint64 rolloutStart, qint64 rolloutHours);
    QCoro::Task<QString> deviceKey();
    QCoro::Task<void> announceTurn(UpdateInfo info);
    QCoro::Task<void> rememberKept(UpdateInfo info, QString file);
    // The file the marker names for this update, when it is there (not hashed).
    std::optional<QString> keptFileOf(const UpdateInfo &info) const;
    // Downloads into the file; the SHA-256 (hex) of the file as written, or
    // throws (the file is removed).
    QCoro::Task<QString> download(QUrl url, QString file);

    std::optional<UpdateInfo> m_available;
    std::optional<PendingUpdate> m_pending;
    std::optional<double> m_progress;
    std::optional<QString> m_savedPackage;
    std::optional<QString> m_deviceKey;
    bool m_beta = false;
    bool m_canInstall = true;
    int m_checks = 0;
    qint64 m_lastCheckMs = 0;
    Installer m_installer;
};

} // namespace vyl
