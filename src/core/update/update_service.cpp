#include "core/update/update_service.h"

namespace vyl {

UpdateService &UpdateService::instance()
{
    static UpdateService *s = new UpdateService();
    return *s;
}

QCoro::Task<bool> UpdateService::check(bool)
{
    ++m_checks;
    co_return false; // placeholder
}

void UpdateService::setAvailable(std::optional<UpdateInfo> info)
{
    m_available = std::move(info);
    Q_EMIT availableChanged();
}

void UpdateService::setPending(std::optional<PendingUpdate> pending)
{
    m_pending = std::move(pending);
    Q_EMIT pendingChanged();
}

void UpdateService::setProgress(std::optional<double> p)
{
    m_progress = p;
    Q_EMIT progressChanged();
}

QCoro::Task<bool> UpdateService::canInstall() { co_return m_canInstall; }

QCoro::Task<bool> UpdateService::openInstallPermission() { co_return false; }

QCoro::Task<std::optional<QString>> UpdateService::downloadAndInstall(UpdateInfo info)
{
    if (m_installer)
        co_return co_await m_installer(std::move(info));
    co_return QStringLiteral("Download fehlgeschlagen. Bitte spaeter erneut versuchen."); // placeholder
}

void UpdateService::resetForTest()
{
    m_available.reset();
    m_pending.reset();
    m_progress.reset();
    m_beta = false;
    m_canInstall = true;
    m_checks = 0;
    m_installer = nullptr;
}

} // namespace vyl
