// Pairing by code through its two pages: one installation sends its access
// data, another (in its own folder) receives them from the first setup,
// stores them and pulls the account's profiles; the receiving page gives up
// after ten minutes.
#include "../settings/settings_page_keys.h"

#include "app/iptv_app.h"
#include "app/navigation_stack.h"
#include "core/online/pair_service.h"
#include "core/online/sync_service.h"
#include "features/pairing/pair_receive_screen.h"
#include "features/pairing/pair_send_screen.h"
#include "features/shared/busy_spinner.h"
#include "features/shared/routes.h"
#include "features/shared/snack_bar.h"
#include "features/shared/tv_text_field.h"
#include "features/startup/setup_screen.h"
#include "support/manual_clock.h"
#include "support/sync_installations.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace vyl;
using namespace vyl::test;

namespace {

// The remote's OK on the focused control (press and release, as a button
// takes it).
void select() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Select); }

template <typename T>
T *topAs(IptvApp &app)
{
    return qobject_cast<T *>(app.navigation()->top());
}

QString labelText(QWidget *page, const char *name)
{
    auto *l = page->findChild<QLabel *>(QString::fromLatin1(name));
    return l ? l->text() : QStringLiteral("<no label %1>").arg(QString::fromLatin1(name));
}

// The receiving page's code comes from this fixed source: "23456789".
void fixCodes()
{
    PairService::instance().setRandomForTest([](unsigned char *bytes, int n) {
        for (int i = 0; i < n; ++i)
            bytes[i] = static_cast<unsigned char>(i % 8);
    });
}

} // namespace

class TestPairScreens : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup()
    {
        PairService::instance().setRandomForTest(nullptr);
        closeOpenDialogs();
    }

    // Installation 0 (set up, with a profile "Mia" in the account) sends by
    // remote keys: a code one symbol short is refused with the hint and kept
    // in the field; the whole code goes out. Installation 1, in its first
    // setup, pairs: the code and its QR text show, the first poll finds the
    // data, the access data and the TMDB key are stored, the profiles are
    // pulled and the setup goes on to the profile choice.
    void twoInstallationsPairByCode()
    {
        resetUiServices(true);
        fixCodes();
        SyncInstallations inst;
        inst.use(0);
        inst.start();
        AppSettings::instance().tmdbApiKey = QStringLiteral("a11a0f0000000000000000000000a11a");
        const Profile mia = await(ProfileManager::instance().createProfile(QStringLiteral("Mia"), false));
        QVERIFY(SyncInstallations::idle());
        await(SyncService::instance().flush());
        QVERIFY(SyncInstallations::idle());
        {
            IptvApp app(new QWidget);
            QVERIFY(showActive(&app));
            app.navigation()->push(routes::pairSend());
            frames();
            auto *page = topAs<PairSendScreen>(app);
            QVERIFY(page);
            QVERIFY2(keyUntil(&app, Qt::Key_Down, QStringLiteral("code")), qPrintable(focusName()));
            key(&app, Qt::Key_Select);
            auto *field = page->row<TvTextField>(QStringLiteral("code"));
            QVERIFY(field->isEditing());
            QTest::keyClicks(field->lineEdit(), QStringLiteral("2345 678"));
            QCOMPARE(field->text(), QStringLiteral("2345 678"));
            key(&app, Qt::Key_Return);
            QTRY_COMPARE(labelText(page, "error"), QString::fromLatin1(PairService::CodeMissing));
            QVERIFY(!page->isDone());
            field = page->row<TvTextField>(QStringLiteral("code"));
            QCOMPARE(field->text(), QStringLiteral("2345 678"));
            // The rebuilt form is laid out before Up looks for the field above.
            QTRY_VERIFY2(field->mapTo(page, QPoint()).y() < page->row<QWidget>(QStringLiteral("send"))->mapTo(page, QPoint()).y(),
                         "the rebuilt form was not laid out");
            QVERIFY2(keyUntil(&app, Qt::Key_Up, QStringLiteral("code")), qPrintable(focusName()));
            key(&app, Qt::Key_Select);
            QTest::keyClicks(field->lineEdit(), QStringLiteral("9"));
            QVERIFY2(keyUntil(&app, Qt::Key_Down, QStringLiteral("send")), qPrintable(focusName()));
            select();
            QTRY_VERIFY2(page->isDone(), qPrintable(page->error().value_or(QString())));
            // Whether the code was the box's is not known here.
            QCOMPARE(labelText(page, "doneText"),
                     QStringLiteral("Sent! If the code was right, the box is setting itself up now."));
            QTRY_COMPARE(focusName(), QStringLiteral("done"));
            select();
            QTRY_VERIFY(!topAs<PairSendScreen>(app));
        }

        inst.use(1);
        AppSettings::resetForTest();
        AppSettings::instance().tvMode = true;
        QVERIFY(!AppSettings::instance().isConfigured());
        ManualClock clock;
        IptvApp app(new SetupScreen);
        QVERIFY(showActive(&app));
        auto *setup = topAs<SetupScreen>(app);
        QVERIFY(setup);
        setup->pairButton()->click();
        QTRY_VERIFY(topAs<PairReceiveScreen>(app));
        auto *page = topAs<PairReceiveScreen>(app);
        QCOMPARE(page->code(), QStringLiteral("23456789"));
        QCOMPARE(labelText(page, "code"), QStringLiteral("2345 6789"));
        QCOMPARE(page->findChild<QLabel *>("qr")->property("qrText").toString(), QStringLiteral("vyl:pair:23456789"));
        QCOMPARE(labelText(page, "status"), QStringLiteral("Waiting for the phone … (10:00)"));
        // The waiting shows as the turning sign.
        auto *waiting = dynamic_cast<BusySpinner *>(page->findChild<QWidget *>("waitingSpinner"));
        QVERIFY(waiting);
        QVERIFY(waiting->isTurning());

        clock.advance(3000);
        QTRY_VERIFY(!topAs<PairReceiveScreen>(app));
        const AppSettings &s = AppSettings::instance();
        QCOMPARE(s.xtreamHost, QStringLiteral("http://tv.example:8080"));
        QCOMPARE(s.xtreamUsername, QStringLiteral("anna"));
        QCOMPARE(s.xtreamPassword, QStringLiteral("geheim"));
        QCOMPARE(s.tmdbApiKey, QStringLiteral("a11a0f0000000000000000000000a11a"));
        QVERIFY(s.isConfigured());
        QVERIFY(ProfileManager::instance().profileById(mia.id));
        QVERIFY(!topAs<SetupScreen>(app));
        QVERIFY(SyncInstallations::idle());
    }

    // Nobody sends and no backend answers: the countdown runs in 3 s steps
    // and says that the server cannot be reached; at the end the page says
    // that the code expired and closes with false; nothing is stored.
    void countdownEndsWithoutData()
    {
        resetUiServices(true);
        TempAppFolder folder;
        ManualClock clock;
        IptvApp app(new QWidget);
        QVERIFY(showActive(&app));
        std::optional<std::optional<QVariant>> result;
        [](IptvApp *app, std::optional<std::optional<QVariant>> *result) -> QCoro::Task<void> {
            *result = co_await routes::openAndWait(app->navigation()->top(), routes::pairReceive());
        }(&app, &result);
        QTRY_VERIFY(topAs<PairReceiveScreen>(app));
        auto *page = topAs<PairReceiveScreen>(app);
        QCOMPARE(labelText(page, "status"), QStringLiteral("Waiting for the phone … (10:00)"));
        clock.advance(3000);
        QTRY_COMPARE(labelText(page, "status"), QStringLiteral("No connection to the server — still trying … (9:57)"));
        clock.advance(594'000 - 3000);
        QCOMPARE(page->remainingSeconds(), 6);
        QTRY_VERIFY(!page->isPolling());
        QCOMPARE(labelText(page, "status"), QStringLiteral("No connection to the server — still trying … (0:06)"));
        clock.advance(6000);
        QTRY_VERIFY(result.has_value());
        QCOMPARE(*result, std::optional<QVariant>(false));
        QCOMPARE(SnackBar::current(&app), QStringLiteral("The code has expired. Open pairing again to get a new code."));
        QVERIFY(!AppSettings::instance().isConfigured());
    }
};

QTEST_MAIN(TestPairScreens)
#include "tst_pair_screens.moc"
