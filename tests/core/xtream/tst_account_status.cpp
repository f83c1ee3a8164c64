/*
 * Checks the process-wide account status against two local fake providers whose answers differ in
 * the expiry date alone, so the expiry tells whose answer is held. A test points the shared
 * settings at one provider, then either awaits a refresh itself or bumps the settings revision and
 * lets the status object react. Settings and status are singletons, so both are reset around each
 * test; otherwise a record or a source would leak into the next one.
 */
#include "core/config/app_settings.h"
#include "core/xtream/account_status.h"
#include "support/await.h"
#include "support/fake_provider.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace vyl;
using test::FakeProvider;

namespace {

const QString Account = QString(); // the request without an action

QByteArray accountExpiringAt(qint64 secs)
{
    return QStringLiteral(R"({"user_info":{"auth":1,"status":"Active","exp_date":"%1","is_trial":"0"}})")
        .arg(secs)
        .toUtf8();
}

// Writes the fields without bumping the revision. The status object hears of the new source only
// when the caller bumps it or calls refresh().
void point(const FakeProvider &p)
{
    auto &s = AppSettings::instance();
    s.sourceKind = SourceKind::xtream;
    s.xtreamHost = p.baseUrl();
    s.xtreamUsername = p.username();
    s.xtreamPassword = p.password();
}

// Seconds since the epoch, in 2030 and 2031.
constexpr qint64 ExpiryA = 1'900'000'000;
constexpr qint64 ExpiryB = 1'950'000'000;

} // namespace

class TestAccountStatus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        a = std::make_unique<FakeProvider>();
        b = std::make_unique<FakeProvider>();
        QVERIFY(a->listen() != 0);
        QVERIFY(b->listen() != 0);
        a->setBody(Account, accountExpiringAt(ExpiryA));
        b->setBody(Account, accountExpiringAt(ExpiryB));
        AppSettings::resetForTest();
        AccountStatus::resetForTest();
    }
    void cleanup()
    {
        // Status first, then settings, servers last: both resets run while the servers are still
        // up.
        AccountStatus::resetForTest();
        AppSettings::resetForTest();
        a.reset();
        b.reset();
    }

    void withoutServerNothingIsSent()
    {
        auto &status = AccountStatus::instance();
        // The playlist address points at the fake too, so a stray request would show up in its
        // log.
        AppSettings::instance().m3uUrl = a->m3uUrl();
        AppSettings::instance().sourceKind = SourceKind::m3u;
        test::await(status.refresh());
        QVERIFY(!status.account());
        QCOMPARE(a->requests().size(), 0);
    }

    void refreshPublishesTheAnswer()
    {
        auto &status = AccountStatus::instance();
        point(*a);
        // The body set in init has no max_connections, so the limit of 2 expected below relies on
        // the fake's own account answer after this call.
        a->clearFaults();
        QSignalSpy changed(&status, &AccountStatus::accountChanged);
        test::await(status.refresh());
        QCOMPARE(changed.size(), 1);
        QVERIFY(status.account());
        QCOMPARE(status.account()->status, QStringLiteral("Active"));
        QCOMPARE(status.account()->maxConnections, 2);
        QVERIFY(status.daysLeft() && *status.daysLeft() >= 29);
        QVERIFY(!status.isExpiringSoon());

        // An equal answer notifies again.
        test::await(status.refresh());
        QCOMPARE(changed.size(), 2);
    }

    void failuresKeepThePreviousRecord()
    {
        auto &status = AccountStatus::instance();
        point(*a);
        test::await(status.refresh());
        // Armed for one request, so the next refresh meets the second fault instead.
        a->setFault(Account, FakeProvider::Fault::Status, 1);
        // Attached after the first, successful refresh, so it counts nothing but notifications
        // caused by the failures.
        QSignalSpy changed(&status, &AccountStatus::accountChanged);
        test::await(status.refresh()); // never throws
        a->setFault(Account, FakeProvider::Fault::NotJson, 1);
        test::await(status.refresh());
        QCOMPARE(changed.size(), 0);
        QCOMPARE(status.expiry(), std::optional(QDateTime::fromSecsSinceEpoch(ExpiryA)));
    }

    // A switch of playlist must not keep the previous provider's expiry.
    void switchOfSourceDropsTheAccountAndAsksTheNewOne()
    {
        auto &status = AccountStatus::instance();
        point(*a);
        test::await(status.refresh());
        QCOMPARE(status.expiry(), std::optional(QDateTime::fromSecsSinceEpoch(ExpiryA)));

        // A change that keeps the source (password, any other setting) keeps it.
        AppSettings::instance().xtreamPassword = QStringLiteral("neu");
        AppSettings::instance().bumpRevision();
        QVERIFY(status.account());
        // Still the one request of the explicit refresh above; the bump caused none.
        QCOMPARE(a->requestCount(Account), 1);
        AppSettings::instance().xtreamPassword = a->password();

        QSignalSpy changed(&status, &AccountStatus::accountChanged);
        point(*b);
        AppSettings::instance().bumpRevision();
        // Checked before the event loop runs again, so the old record has to go inside
        // bumpRevision() itself, not when the new answer arrives.
        QVERIFY(!status.account());
        QCOMPARE(changed.size(), 1);
        // Nobody calls refresh() here; the request to the new source follows from the bump.
        QTRY_COMPARE(status.expiry(), std::optional(QDateTime::fromSecsSinceEpoch(ExpiryB)));
        QCOMPARE(b->requestCount(Account), 1);

        // To a source without an account: nothing held, nothing asked.
        AppSettings::instance().sourceKind = SourceKind::m3u;
        AppSettings::instance().xtreamHost.clear();
        AppSettings::instance().m3uUrl = b->m3uUrl();
        AppSettings::instance().bumpRevision();
        QVERIFY(!status.account());
        QCOMPARE(b->requests().size(), 1);
    }

    void lateAnswerOfThePreviousSourceIsDropped()
    {
        auto &status = AccountStatus::instance();
        point(*a);
        a->holdAnswers(Account);
        auto slow = status.refresh();
        // Without this wait the switch could happen before the first request has reached its
        // server.
        QTRY_COMPARE(a->held(Account), 1);
        point(*b);
        AppSettings::instance().bumpRevision();
        QTRY_COMPARE(status.expiry(), std::optional(QDateTime::fromSecsSinceEpoch(ExpiryB)));
        a->openGate(Account); // the previous source answers last
        // Makes sure the late answer has been handled before the last comparison; otherwise that
        // would prove nothing.
        test::await(std::move(slow));
        QCOMPARE(status.expiry(), std::optional(QDateTime::fromSecsSinceEpoch(ExpiryB)));
    }

private:
    std::unique_ptr<FakeProvider> a;
    std::unique_ptr<FakeProvider> b;
};

QTEST_GUILESS_MAIN(TestAccountStatus)
#include "tst_account_status.moc"
