#include "core/xtream/account_status.h"

#include "core/utils/clock.h"

namespace vyl {

AccountStatus &AccountStatus::instance()
{
    static AccountStatus *self = new AccountStatus;
    return *self;
}

std::optional<QDateTime> AccountStatus::expiry() const
{
    if (!m_account || m_account->expiry.isNull())
        return std::nullopt;
    return m_account->expiry;
}

void AccountStatus::setAccount(const XtreamAccount &account)
{
    m_account = account;
    Q_EMIT accountChanged();
}

void AccountStatus::setAccount(std::optional<QDateTime> expiry)
{
    XtreamAccount account;
    if (expiry)
        account.expiry = *expiry;
    setAccount(account);
}

void AccountStatus::clearAccount()
{
    m_account.reset();
    Q_EMIT accountChanged();
}

std::optional<int> AccountStatus::daysLeft() const
{
    const auto end = expiry();
    if (!end || !end->isValid())
        return std::nullopt;
    const qint64 ms = end->toMSecsSinceEpoch() - Clock::instance().nowMs();
    return static_cast<int>(ms / 86400000LL); // C++ division truncates toward zero
}

bool AccountStatus::isExpiringSoon() const
{
    const auto d = daysLeft();
    return d && *d <= 7;
}

void AccountStatus::resetForTest()
{
    instance().m_account.reset();
}

} // namespace vyl
