/*
 * Keeps the account record last fetched from the configured provider and derives the days left
 * from its expiry. m_source remembers the source that the record or a running request belongs to.
 * When a settings revision brings another source, the old record is dropped and refresh asks
 * again.
 */
#include "core/xtream/account_status.h"

#include "core/config/app_settings.h"
#include "core/utils/clock.h"
#include "core/xtream/xtream_client.h"

namespace vyl {

namespace {

// One provider account: the password may be corrected without changing it.
bool sameSource(const XtreamConfig &a, const XtreamConfig &b)
{
    return a.kind == b.kind && a.host == b.host && a.username == b.username && a.m3uUrl == b.m3uUrl;
}

} // namespace

AccountStatus &AccountStatus::instance()
{
    static AccountStatus *self = new AccountStatus;
    return *self;
}

AccountStatus::AccountStatus()
{
    // Connected here, so revisions go unnoticed until instance() has been called once.
    connect(&AppSettings::instance(), &AppSettings::revisionChanged, this, &AccountStatus::onSettingsRevision);
}

QCoro::Task<void> AccountStatus::refresh()
{
    const AppSettings &settings = AppSettings::instance();
    if (settings.xtreamHost.isEmpty())
        co_return;
    const XtreamConfig config = settings.xtreamConfig();
    // Set before the request, so a revision that leaves the source alone does not start a second
    // one.
    m_source = config;
    try {
        const XtreamAccount answer = co_await XtreamClient(config).getAccountInfo();
        // The status lives for the whole process; the source may have changed.
        if (sameSource(AppSettings::instance().xtreamConfig(), config))
            instance().setAccount(answer);
    } catch (...) {
        // The previous record stays.
    }
}

void AccountStatus::onSettingsRevision()
{
    const XtreamConfig current = AppSettings::instance().xtreamConfig();
    // Without a source nothing has been asked or set yet, so there is nothing to replace.
    if (!m_source || sameSource(*m_source, current))
        return;
    m_source = current;
    if (m_account)
        clearAccount();
    refresh();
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
    m_source = AppSettings::instance().xtreamConfig();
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
    // 36 hours left give 1; an expiry 12 hours ago gives 0, one 36 hours ago gives -1.
    const qint64 ms = end->toMSecsSinceEpoch() - Clock::instance().nowMs();
    return static_cast<int>(ms / 86400000LL); // C++ division truncates toward zero
}

bool AccountStatus::isExpiringSoon() const
{
    const auto d = daysLeft();
    // 7 days and 23 hours count as 7 and so as soon, as does a past expiry; an unknown one does
    // not.
    return d && *d <= 7;
}

void AccountStatus::resetForTest()
{
    instance().m_account.reset();
    instance().m_source.reset();
}

} // namespace vyl
