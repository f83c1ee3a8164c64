#include "app/startup_services.h"
#include "core/xtream/account_status.h"

#include <QTest>
#include <memory>

using namespace vyl;

// The start-up's listener reports the expiry on every change of the account
// status (none without an account or without a date).
class TestAccountListener : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void reportsEveryChange()
    {
        AccountStatus::resetForTest();
        auto seen = std::make_shared<QList<std::optional<QDateTime>>>();
        StartupServices services;
        services.listenAccountStatus([seen](std::optional<QDateTime> expiry) { seen->append(expiry); });

        const QDateTime end = QDateTime::fromSecsSinceEpoch(1'900'000'000);
        XtreamAccount account;
        account.expiry = end;
        auto &status = AccountStatus::instance();
        status.setAccount(account);
        status.setAccount(account); // equal records report again
        status.setAccount(XtreamAccount{});
        status.clearAccount();
        const QList<std::optional<QDateTime>> expected{end, end, std::nullopt, std::nullopt};
        QCOMPARE(*seen, expected);
        AccountStatus::resetForTest();
    }
};

QTEST_MAIN(TestAccountListener)
#include "tst_account_listener.moc"
