/*
 * Turns an account's approaching expiry or a ready update into a LocalNotice and hands it to a
 * NotificationBackend. init has to succeed first: it keeps the backend's answer in m_ready, and
 * both show calls return at once while that is false. The notices are built by static functions
 * that touch neither the backend nor m_ready.
 */
#include "core/notifications/local_notifications.h"

#include "core/diagnostics/crash_log.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

namespace vyl {

namespace {

// The desktop platforms offer no notification service to this application.
std::unique_ptr<NotificationBackend> platformBackend()
{
    // Without a backend init returns before it could set m_ready, so the show calls stay silent
    // until resetForTest supplies one.
    return nullptr;
}

} // namespace

LocalNotifications::LocalNotifications()
    : m_backend(platformBackend())
{
}

LocalNotifications &LocalNotifications::instance()
{
    static LocalNotifications *service = new LocalNotifications();
    return *service;
}

QCoro::Task<void> LocalNotifications::init()
{
    // Once ready, further calls do nothing. After a failed attempt m_ready is still false, so a
    // later call tries again.
    if (m_ready || !m_backend)
        co_return;
    try {
        m_ready = co_await m_backend->init();
    } catch (const std::exception &e) {
        CrashLog::note(QStringLiteral("BENACHRICHTIGUNG init fehlgeschlagen: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        CrashLog::noteCaught(QStringLiteral("BENACHRICHTIGUNG init fehlgeschlagen"));
    }
}

QString LocalNotifications::_fmt(const QDate &date)
{
    return QStringLiteral("%1.%2.%3")
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.year());
}

LocalNotice LocalNotifications::expiryNotice(const L &texts, int daysLeft, const std::optional<QDateTime> &expiry)
{
    LocalNotice notice;
    notice.id = ExpiryNoticeId;
    notice.channel = texts.notifyChannelExpiry();
    notice.channelDescription = texts.notifyChannelExpiryHint();
    notice.title = texts.notifyChannelExpiry();
    // The day count is tested before the date, so 0 days gives the "today" text even with an
    // expiry. 3 days with 1 March 2025 gives the text with "01.03.2025"; without a valid date only
    // the 3 is named.
    if (daysLeft < 0)
        notice.body = texts.notifyExpired();
    else if (daysLeft == 0)
        notice.body = texts.notifyExpiresToday();
    else if (!expiry || !expiry->isValid())
        notice.body = texts.notifyExpiresInDays(daysLeft);
    else
        notice.body = texts.notifyExpiresInDaysOn(daysLeft, _fmt(*expiry));
    return notice;
}

LocalNotice LocalNotifications::updateNotice(const L &texts, const QString &version)
{
    LocalNotice notice;
    notice.id = UpdateNoticeId;
    notice.channel = texts.notifyChannelUpdate();
    notice.channelDescription = texts.notifyChannelUpdateHint();
    notice.title = texts.notifyUpdateReadyTitle();
    notice.body = texts.notifyUpdateReadyBody(version);
    return notice;
}

QCoro::Task<void> LocalNotifications::showExpiryWarning(int daysLeft, std::optional<QDateTime> expiry)
{
    if (!m_ready || !m_backend)
        co_return;
    try {
        co_await m_backend->show(expiryNotice(*AppTexte::texte(), daysLeft, expiry));
    } catch (...) {
        // A notice that cannot be shown is not worth an error.
    }
}

QCoro::Task<void> LocalNotifications::showUpdateTurn(QString version)
{
    if (!m_ready || !m_backend)
        co_return;
    try {
        co_await m_backend->show(updateNotice(*AppTexte::texte(), version));
    } catch (...) {
        CrashLog::noteCaught(QStringLiteral("BENACHRICHTIGUNG nicht gezeigt"));
    }
}

void LocalNotifications::resetForTest(std::unique_ptr<NotificationBackend> backend)
{
    auto &service = instance();
    // Readiness belongs to the backend that reported it, so it is dropped with the old one and
    // init must run again.
    service.m_backend = std::move(backend);
    service.m_ready = false;
}

} // namespace vyl
