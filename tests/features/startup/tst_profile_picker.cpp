// "Who's watching?" after a synchronisation pull changed the profiles, and
// after the active profile was deleted.
#include "../home/shell_fixture.h"

#include "app/iptv_app.h"
#include "features/settings/profile_detail_screen.h"
#include "features/shared/routes.h"
#include "features/startup/profile_picker_screen.h"

#include <QPushButton>

using namespace vyl;
using namespace vyl::test;

namespace {

ProfileManager &pm()
{
    return ProfileManager::instance();
}

template <typename T>
T *topAs(IptvApp &app)
{
    return qobject_cast<T *>(app.navigation()->top());
}

QStringList tileNames(const ProfilePickerScreen *picker)
{
    QStringList out;
    for (const QWidget *t : picker->tiles())
        out << t->objectName();
    return out;
}

// What a pull leaves behind: the merged profile list in the folder, then the
// reload of the profiles.
void pull(const ShellEnv &env, const QByteArray &profiles)
{
    env.folder.put(QStringLiteral("profiles.json"), profiles);
    await(pm().reload());
    frames();
}

void typePin(const QString &pin)
{
    for (const QChar c : pin)
        QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
}

} // namespace

class TestProfilePicker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        HomeShell::quitHandler() = [] {};
    }

    // Right after the setup the only card is the device's untouched
    // "Standard"; the first pull brings the account's profiles and drops it.
    void pickerFollowsAPullThatRemovesItsCard()
    {
        ShellEnv env(true);
        const QString standard = pm().activeId;
        IptvApp app(new ProfilePickerScreen);
        QVERIFY(showActive(&app));
        frames();
        auto *picker = topAs<ProfilePickerScreen>(app);
        QCOMPARE(tileNames(picker), QStringList{"profile-" + standard});

        pull(env, QStringLiteral(R"({"profiles":[{"id":"k","name":"Kinder","isKids":true},{"id":"m","name":"Mia"},)"
                                 R"({"id":"%1","name":"Standard","auto":true}],"active":"%1"})")
                      .arg(standard)
                      .toUtf8());
        QCOMPARE(tileNames(picker), QStringList({"profile-k", "profile-m"}));
        // The focus is on a grown-up's card, and OK goes on.
        QTRY_COMPARE(focusName(), QStringLiteral("profile-m"));
        key(&app, Qt::Key_Return);
        QTRY_VERIFY(topAs<HomeShell>(app));
        QCOMPARE(pm().activeId, QStringLiteral("m"));
    }

    // The PIN of a profile that a pull removes while it is asked opens
    // nothing: least of all another profile that has a PIN of its own.
    void pinOfAProfileRemovedMeanwhileKeepsThePicker()
    {
        ShellEnv env(true);
        pull(
            env,
            R"({"profiles":[{"id":"a","name":"Anna","pin":"1234"},{"id":"m","name":"Mia","pin":"5678"}],"active":"m"})");
        IptvApp app(new ProfilePickerScreen);
        QVERIFY(showActive(&app));
        frames();
        auto *picker = topAs<ProfilePickerScreen>(app);
        picker->choose(QStringLiteral("a"));
        frames();
        QVERIFY(dialogNamed("pinDialog"));
        pull(env, R"({"profiles":[{"id":"m","name":"Mia","pin":"5678"},{"id":"a","name":"Anna","at":5,"del":true}],)"
                  R"("active":"m"})");
        typePin(QStringLiteral("1234"));
        frames(10);
        QVERIFY(!dialogNamed("pinDialog"));
        QVERIFY(topAs<ProfilePickerScreen>(app));
        QCOMPARE(tileNames(picker), QStringList{"profile-m"});
    }

    // A pull removes the active profile while the shell shows, with a page
    // open over it: a profile of the same name takes its place; without one
    // the device asks who is watching.
    void shellAfterAPullRemovedTheActiveProfile_data()
    {
        QTest::addColumn<QByteArray>("pulled");
        QTest::addColumn<bool>("picker");
        QTest::addColumn<QString>("active");
        QTest::newRow("same name survives")
            << QByteArray(
                   R"({"profiles":[{"id":"k","name":"Kinder","isKids":true},{"id":"a","name":"Standard","at":7},)"
                   R"({"id":"b","name":"Standard","at":9,"del":true}],"active":"b"})")
            << false << "a";
        QTest::newRow("nobody takes its place")
            << QByteArray(R"({"profiles":[{"id":"k","name":"Kinder","isKids":true},{"id":"m","name":"Mia"},)"
                          R"({"id":"b","name":"Standard","at":9,"del":true}],"active":"b"})")
            << true << "m";
    }
    void shellAfterAPullRemovedTheActiveProfile()
    {
        QFETCH(QByteArray, pulled);
        QFETCH(bool, picker);
        QFETCH(QString, active);
        ShellEnv env(true);
        pull(env, R"({"profiles":[{"id":"b","name":"Standard","at":5},{"id":"k","name":"Kinder","isKids":true}],)"
                  R"("active":"b"})");
        IptvApp app(new HomeShell);
        QVERIFY(showActive(&app));
        frames();
        routes::open(app.navigation()->top(), routes::settings(routes::Settings::Licences));
        QTRY_COMPARE(app.navigation()->depth(), 2);

        pull(env, pulled);
        QCOMPARE(pm().activeId, active);
        if (!picker) {
            frames(10);
            QCOMPARE(app.navigation()->depth(), 2);
            QVERIFY(qobject_cast<HomeShell *>(app.navigation()->widget(0)));
            return;
        }
        QTRY_VERIFY(topAs<ProfilePickerScreen>(app));
        QCOMPARE(app.navigation()->depth(), 1);
        QCOMPARE(tileNames(topAs<ProfilePickerScreen>(app)), QStringList({"profile-k", "profile-m"}));
        QTRY_COMPARE(focusName(), QStringLiteral("profile-m"));
    }

    // Gast, without a PIN, is active and deletes itself on its page: the
    // device asks who is watching, and Standard, which holds the place, asks
    // its PIN when chosen.
    void deletingTheActiveProfileAsksWhoIsWatching()
    {
        ShellEnv env(true);
        pull(env, R"({"profiles":[{"id":"s","name":"Standard","pin":"2222"},{"id":"g","name":"Gast"}],"active":"g"})");
        IptvApp app(new HomeShell);
        QVERIFY(showActive(&app));
        frames();
        app.navigation()->push(new ProfileDetailScreen(QStringLiteral("g")));
        frames();
        auto *detail = topAs<ProfileDetailScreen>(app);
        QVERIFY(detail);
        auto *del = detail->findChild<QPushButton *>(QStringLiteral("delete"));
        QVERIFY2(del, "the page offers no delete");
        del->click();
        QTRY_VERIFY(dialogNamed("deleteProfileDialog"));
        for (QPushButton *b : dialogNamed("deleteProfileDialog")->findChildren<QPushButton *>())
            if (b->text() == QStringLiteral("Delete"))
                b->click();

        QTRY_VERIFY2(topAs<ProfilePickerScreen>(app), "no picker after the active profile was deleted");
        QCOMPARE(app.navigation()->depth(), 1);
        QCOMPARE(tileNames(topAs<ProfilePickerScreen>(app)), QStringList{"profile-s"});
        QTRY_COMPARE(focusName(), QStringLiteral("profile-s"));
        key(&app, Qt::Key_Return);
        QTRY_VERIFY(dialogNamed("pinDialog"));
        typePin(QStringLiteral("1111"));
        frames();
        QVERIFY(topAs<ProfilePickerScreen>(app));
    }
};

QTEST_MAIN(TestProfilePicker)
#include "tst_profile_picker.moc"
