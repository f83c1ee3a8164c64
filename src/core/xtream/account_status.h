#pragma once

#include "core/config/source_kind.h"
#include "core/source/catalogue_source.h"

#include <QDateTime>
#include <QObject>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// The last known state of the provider account: none until an account
// answer is known, then the whole record of the last one. Every assignment
// notifies, even with an equal value.
//
// The account belongs to one source: when the settings switch to another
// source (kind, address, user name or playlist address), the record of the
// previous one is dropped at once and the new source's account is asked for.
class AccountStatus : public QObject {
    Q_OBJECT
public:
    static AccountStatus &instance();

    // Asks the active source for its account and publishes the answer.
    // Nothing is sent without a server address; every failure is swallowed
    // (the previous record stays); an answer that arrives after a switch of
    // source is dropped. Never throws.
    QCoro::Task<void> refresh();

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
    AccountStatus();
    void onSettingsRevision();

    std::optional<XtreamAccount> m_account;
    // The source of the held record or of the latest refresh; none before
    // either.
    std::optional<XtreamConfig> m_source;
};

} // namespace vyl
