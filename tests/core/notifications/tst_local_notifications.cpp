/*
 * Checks which texts the notification service hands to its backend and that a missing or failing
 * backend does no harm. A test installs a FakeBackend through resetForTest(), awaits init() and
 * then a show call, and reads the notices the fake has recorded. The service and the locale
 * controller are shared by the whole process, so init() and cleanup() reset state around every
 * test.
 */
#include "core/notifications/local_notifications.h"
#include "core/utils/tv_detection.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"
#include "support/await.h"
#include "support/temp_app_folder.h"

#include <QTest>

using namespace vyl;

namespace {

// Stands in for the system's notification service and writes what it is given into a list of the
// test. It does not own that list, which must therefore outlive the last show() call.
class FakeBackend : public NotificationBackend {
public:
    explicit FakeBackend(QList<LocalNotice> *shown, bool ready = true, bool fail = false)
        : m_shown(shown), m_ready(ready), m_fail(fail) {}
    QCoro::Task<bool> init() override { co_return m_ready; }
    QCoro::Task<void> show(LocalNotice notice) override
    {
        // The exception is thrown inside a coroutine, so it reaches the service when the task is
        // awaited. It comes before the append, so a failed notice leaves the list empty.
        if (m_fail)
            throw std::runtime_error("service gone");
        m_shown->append(notice);
        co_return;
    }

private:
    QList<LocalNotice> *m_shown;
    bool m_ready;
    bool m_fail;
};

} // namespace

class TestLocalNotifications : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TempAppFolder> m_folder;

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<test::TempAppFolder>();
        LocaleController::resetForTest();
        // Pins the system language, so that the English texts expected below do not depend on the
        // machine's own locale.
        LocaleController::setSystemLocalesForTest([] { return QStringList{QStringLiteral("en-US")}; });
    }
    void cleanup()
    {
        LocalNotifications::resetForTest();
        LocaleController::resetForTest();
        m_folder.reset();
    }

    void expiryText_data()
    {
        QTest::addColumn<int>("daysLeft");
        QTest::addColumn<bool>("withDate");
        QTest::addColumn<QString>("body");
        // The sign of daysLeft picks the sentence: -3 is expired, 0 is today, 5 names the days.
        // The date is added in brackets only in the last case; the first two rows pass one as
        // well, and it does not show.
        QTest::newRow("expired") << -3 << true << "Your IPTV access has expired. Please renew.";
        QTest::newRow("today") << 0 << true << "Your IPTV access expires today.";
        QTest::newRow("no date") << 5 << false << "Your IPTV access expires in 5 days.";
        QTest::newRow("with date") << 5 << true << "Your IPTV access expires in 5 days (05.04.2025).";
    }
    void expiryText()
    {
        QFETCH(int, daysLeft);
        QFETCH(bool, withDate);
        QFETCH(QString, body);
        std::optional<QDateTime> expiry;
        if (withDate)
            expiry = QDateTime(QDate(2025, 4, 5), QTime(23, 59));
        QList<LocalNotice> shown;
        LocalNotifications::resetForTest(std::make_unique<FakeBackend>(&shown));
        auto &service = LocalNotifications::instance();
        test::await(service.init());
        QVERIFY(service.isReady());
        // The day count is passed beside the date and not worked out from it, so the fixed date in
        // 2025 gives the same text on whatever day the test runs.
        test::await(service.showExpiryWarning(daysLeft, expiry));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().body, body);
        QCOMPARE(shown.first().channel, QStringLiteral("Subscription expiry"));
        QCOMPARE(shown.first().channelDescription, QStringLiteral("Warning when the IPTV access expires soon"));
    }

    void updateNoticeFollowsTheLanguage()
    {
        LocaleController::instance().setValue(QStringLiteral("de"));
        const LocalNotice de = LocalNotifications::updateNotice(*AppTexte::texte(), QStringLiteral("1.20.0"));
        // The expected text comes from the German catalogue itself, so rewording the translation
        // does not break this check.
        QCOMPARE(de.body, lookupL(QStringLiteral("de"))->notifyUpdateReadyBody(QStringLiteral("1.20.0")));
        LocaleController::instance().setValue(QStringLiteral("en"));
        QList<LocalNotice> shown;
        LocalNotifications::resetForTest(std::make_unique<FakeBackend>(&shown));
        test::await(LocalNotifications::instance().init());
        test::await(LocalNotifications::instance().showUpdateTurn(QStringLiteral("1.20.0")));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown.first().title, QStringLiteral("Update is released"));
        QCOMPARE(shown.first().body, QStringLiteral("Version 1.20.0 can now be installed."));
        QCOMPARE(shown.first().channel, QStringLiteral("Update released"));
    }

    void desktopShowsNothingAndNeverFails()
    {
        LocalNotifications::resetForTest(); // no notification service here
        auto &service = LocalNotifications::instance();
        test::await(service.init());
        QVERIFY(!service.isReady());
        test::await(service.showExpiryWarning(2, std::nullopt));
        test::await(service.showUpdateTurn(QStringLiteral("1.0")));

        QList<LocalNotice> shown;
        // The service reference taken above is used again after this call, so resetForTest() has
        // to leave the instance in place and change only its state.
        LocalNotifications::resetForTest(std::make_unique<FakeBackend>(&shown, true, true));
        test::await(service.init());
        test::await(service.showExpiryWarning(2, std::nullopt)); // swallowed
        test::await(service.showUpdateTurn(QStringLiteral("1.0")));
        QVERIFY(shown.isEmpty());
    }

    void dateFormat()
    {
        QCOMPARE(LocalNotifications::_fmt(QDate(2025, 3, 1)), QStringLiteral("01.03.2025"));
        QCOMPARE(LocalNotifications::_fmt(QDate(2026, 12, 31)), QStringLiteral("31.12.2026"));
    }

    void tvDetectionIsFalseOnTheDesktop()
    {
        // The answer must be a definite false; an empty optional would fail the comparison.
        QCOMPARE(test::await(isAndroidTv()), std::optional<bool>(false));
    }
};

QTEST_GUILESS_MAIN(TestLocalNotifications)
#include "tst_local_notifications.moc"
