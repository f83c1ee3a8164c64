#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// The customer support chat's service side.
//
// PLACEHOLDER: the support subsystem is not built yet. The operations
// complete at once, send nothing and leave unread at 0; the issue that builds
// the support chat replaces them.
class SupportService : public QObject {
    Q_OBJECT
public:
    static SupportService &instance();

    // Asks the backend for the unread support messages (only with a
    // configured source) and publishes them in unread.
    QCoro::Task<void> checkUnread();
    // Reports the account's expiry (none: nothing is sent) with a name.
    QCoro::Task<void> reportExpiry(std::optional<QDateTime> expiry, QString name);

    int unread() const { return m_unread; }

Q_SIGNALS:
    void unreadChanged(int unread);

private:
    SupportService() = default;
    int m_unread = 0;
};

} // namespace vyl
