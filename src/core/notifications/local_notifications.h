#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

class L;

// One notice as the platform's notification service receives it.
struct LocalNotice {
    int id = 0;
    QString channel;            // the channel's name
    QString channelDescription; // the channel's description
    QString title;
    QString body;
};

// The platform's notification service. The desktop has none; TV boxes and
// tests provide one.
class NotificationBackend {
public:
    virtual ~NotificationBackend() = default;
    // True when notices can be shown from now on.
    virtual QCoro::Task<bool> init() = 0;
    virtual QCoro::Task<void> show(LocalNotice notice) = 0;
};

// Local notifications: the provider account's expiry and a released update.
// Without a notification service (the desktop) the service never becomes
// ready and every call returns at once; no call ever fails.
class LocalNotifications {
public:
    static LocalNotifications &instance();

    QCoro::Task<void> init();
    bool isReady() const { return m_ready; }

    // daysLeft < 0: expired; 0: expires today; > 0: in daysLeft days (with
    // the date when expiry is given).
    QCoro::Task<void> showExpiryWarning(int daysLeft, std::optional<QDateTime> expiry);
    QCoro::Task<void> showUpdateTurn(QString version);

    // DD.MM.YYYY (01.03.2025).
    static QString _fmt(const QDate &date);
    static QString _fmt(const QDateTime &dateTime) { return _fmt(dateTime.date()); }

    // The notices the calls above show, in the texts of `texts`.
    static LocalNotice expiryNotice(const L &texts, int daysLeft, const std::optional<QDateTime> &expiry);
    static LocalNotice updateNotice(const L &texts, const QString &version);

    static constexpr int ExpiryNoticeId = 4101;
    static constexpr int UpdateNoticeId = 4102;

    // Test hooks: a fresh, not ready service using `backend` (none: desktop).
    static void resetForTest(std::unique_ptr<NotificationBackend> backend = nullptr);

private:
    LocalNotifications();

    std::unique_ptr<NotificationBackend> m_backend;
    bool m_ready = false;
};

} // namespace vyl
