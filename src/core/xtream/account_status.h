#pragma once

#include "core/source/catalogue_source.h"

#include <QDateTime>
#include <QObject>
#include <optional>

namespace vyl {

// The last known state of the provider account, as far as the screens read
// it: whether an account answer is known and its expiry date. Every
// assignment notifies, even with an equal value.
//
// The refresh from the provider joins when the catalogue client provides the
// account call; until then the value is set by whoever learns it.
class AccountStatus : public QObject {
    Q_OBJECT
public:
    static AccountStatus &instance();

    bool hasAccount() const { return m_account.has_value(); }
    // The whole record of the last account answer; none until one is known.
    const std::optional<XtreamAccount> &account() const { return m_account; }
    std::optional<QDateTime> expiry() const;
    // Publishes an account answer.
    void setAccount(const XtreamAccount &account);
    // Publishes an answer that holds only an expiry (none: no date).
    void setAccount(std::optional<QDateTime> expiry);
    void clearAccount();

    // Whole days until expiry, truncated toward zero; none without an
    // account or without an expiry date.
    std::optional<int> daysLeft() const;
    // Days left known and at most 7 (an expired account counts too).
    bool isExpiringSoon() const;

    static void resetForTest();

Q_SIGNALS:
    void accountChanged();

private:
    AccountStatus() = default;
    std::optional<XtreamAccount> m_account;
};

} // namespace vyl
