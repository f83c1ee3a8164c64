#pragma once

#include "core/update/update_info.h"

#include <QObject>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// The self-update service.
//
// PLACEHOLDER: the update subsystem is not built yet. check() answers false
// at once; available and pending stay none unless published (setAvailable,
// setPending: what the finished check does); the installer step is a
// replaceable function that by default reports a failed download. The issue
// that builds the updates replaces the inside and keeps this interface.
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

    // Downloads, verifies and starts the installer; none on success (the
    // application then ends), else the error text.
    QCoro::Task<std::optional<QString>> downloadAndInstall(UpdateInfo info);

    // Test hooks.
    using Installer = std::function<QCoro::Task<std::optional<QString>>(UpdateInfo)>;
    void setInstallerForTest(Installer fn) { m_installer = std::move(fn); }
    void setCanInstallForTest(bool on) { m_canInstall = on; }
    void resetForTest();

Q_SIGNALS:
    void availableChanged();
    void pendingChanged();
    void progressChanged();

private:
    UpdateService() = default;
    std::optional<UpdateInfo> m_available;
    std::optional<PendingUpdate> m_pending;
    std::optional<double> m_progress;
    bool m_beta = false;
    bool m_canInstall = true;
    int m_checks = 0;
    Installer m_installer;
};

} // namespace vyl
