#pragma once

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

    bool hasAccount() const { return m_has; }
    std::optional<QDateTime> expiry() const { return m_expiry; }
    // Publishes an account answer (expiry none: the account has no date).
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
    bool m_has = false;
    std::optional<QDateTime> m_expiry;
};

} // namespace vyl
