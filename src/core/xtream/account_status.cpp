#include "core/xtream/account_status.h"

#include "core/utils/clock.h"

namespace vyl {

AccountStatus &AccountStatus::instance()
{
    static AccountStatus *self = new AccountStatus;
    return *self;
}

void AccountStatus::setAccount(std::optional<QDateTime> expiry)
{
    m_has = true;
    m_expiry = std::move(expiry);
    Q_EMIT accountChanged();
}

void AccountStatus::clearAccount()
{
    m_has = false;
    m_expiry.reset();
    Q_EMIT accountChanged();
}

std::optional<int> AccountStatus::daysLeft() const
{
    if (!m_has || !m_expiry || !m_expiry->isValid())
        return std::nullopt;
    const qint64 ms = m_expiry->toMSecsSinceEpoch() - Clock::instance().nowMs();
    return static_cast<int>(ms / 86400000LL); // C++ division truncates toward zero
}

bool AccountStatus::isExpiringSoon() const
{
    const auto d = daysLeft();
    return d && *d <= 7;
}

void AccountStatus::resetForTest()
{
    instance().m_has = false;
    instance().m_expiry.reset();
}

} // namespace vyl
