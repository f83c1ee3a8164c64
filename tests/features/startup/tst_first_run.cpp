/*
 * Drives the app from its splash screen to the home shell with simulated clicks and keys, checking
 * which screen lies on top of the navigation after each step. Without a saved source the splash
 * gives way to the setup, with one to the profile picker, and a picked profile opens the shell.
 * The tests share process-wide state, the settings, the profiles and the setup backend, so each
 * prepares what it needs before it builds the app.
 */
#include "../home/shell_fixture.h"

#include "app/iptv_app.h"
#include "features/startup/profile_picker_screen.h"
#include "features/startup/setup_screen.h"
#include "features/startup/splash_screen.h"
#include "features/shared/rail_hooks.h"
#include "features/shared/snack_bar.h"
#include "features/shared/tv_text_field.h"

#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

using namespace vyl;
using namespace vyl::test;

namespace {
// Null when the top screen is of another type, so the result also serves as the check of which
// screen is showing.
template<typename T>
T *topAs(IptvApp &app)
{
    return qobject_cast<T *>(app.navigation()->top());
}

// Presses a key until the focus lands on the named widget (at most n times).
bool keyUntil(QWidget *window, int k, const QString &name, int n = 12)
{
    // The name is checked before each press, so a widget that already has the focus costs no key.
    // With n = 12 the twelfth press is judged by the return after the loop.
    for (int i = 0; i < n; ++i) {
        if (focusName() == name)
            return true;
        key(window, k);
        frames(3);
    }
    return focusName() == name;
}
} // namespace

class TestFirstRun : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before each test function, so a quit request in any of them calls an empty
    // handler.
    void init() { HomeShell::quitHandler() = [] {}; }

    void splashToSetupWithoutSource()
    {
        ShellEnv env(true);
        IptvApp app(new SplashScreen);
        QVERIFY(showActive(&app));
        auto *splash = topAs<SplashScreen>(app);
        QVERIFY(splash);
        QTest::mouseClick(splash, Qt::LeftButton); // a tap skips at once
        frames();
        QVERIFY(topAs<SetupScreen>(app));
        QCOMPARE(app.navigation()->depth(), 1); // Back never returns to the splash
    }

    // No input is sent here: the splash has to move on by itself, and the 5 s limit leaves 2.4 s
    // beyond the animation.
    void splashRunsToPickerWithSource()
    {
        ShellEnv env(true);
        await(AppSettings::instance().saveArd());
        IptvApp app(new SplashScreen);
        QVERIFY(showActive(&app));
        // The animation ends by itself after 2.6 s.
        QTRY_VERIFY_WITH_TIMEOUT(topAs<ProfilePickerScreen>(app), 5000);
    }

    void wrongThenRightPinOpensShell()
    {
        ShellEnv env(true);
        auto &pm = ProfileManager::instance();
        // Set before the picker is built, so its tile is created for a profile that already has a
        // PIN.
        pm.profiles.first().setPin(QStringLiteral("4711"));
        IptvApp app(new ProfilePickerScreen);
        QVERIFY(showActive(&app));
        frames();
        auto *picker = topAs<ProfilePickerScreen>(app);
        QCOMPARE(picker->tiles().size(), 1);
        QVERIFY(picker->tiles().first()->findChild<QWidget *>("lockBadge"));
        // The wrong PIN goes first. The second round then also proves that the focus came back to
        // the tile and that the dialog can be opened again.
        for (const QString entry : {QStringLiteral("0000"), QStringLiteral("4711")}) {
            QCOMPARE(focusName(), picker->tiles().first()->objectName());
            key(&app, Qt::Key_Return);
            frames();
            AppDialog *d = dialogNamed("pinDialog");
            QVERIFY(d);
            for (const QChar c : entry) // typed digits go into the PIN field
                QTest::keyClick(QApplication::focusWidget(), c.toLatin1());
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            frames(10);
            if (entry == "0000") {
                QCOMPARE(SnackBar::current(&app), QStringLiteral("Wrong PIN."));
                QVERIFY(topAs<ProfilePickerScreen>(app));
                frames();
            }
        }
        QTRY_VERIFY(topAs<HomeShell>(app));
    }

    void wholeFirstRunWithKeysOnly()
    {
        ShellEnv env(true);
        QList<SetupSave> saves;
        // Stands in for the real saving: it records what the setup hands over, then stores the ARD
        // source. The list is captured by reference, so this function must not be called after the
        // test has ended.
        SetupScreen::backend().store = [&saves](SetupSave s) -> QCoro::Task<void> {
            saves.append(s);
            co_await AppSettings::instance().saveArd();
        };
        SetupScreen::backend().pullAfterSetup = []() -> QCoro::Task<void> { co_return; };
        IptvApp app(new SplashScreen);
        QVERIFY(showActive(&app));
        key(&app, Qt::Key_Return); // a key skips the splash
        frames(5);
        QVERIFY(topAs<SetupScreen>(app));
        // Down into the kind selector, Right to "ARD", select it, down to Next.
        QVERIFY(keyUntil(&app, Qt::Key_Down, "kind-Xtream"));
        QVERIFY(keyUntil(&app, Qt::Key_Right, "kind-ARD"));
        key(&app, Qt::Key_Return);
        frames();
        QCOMPARE(topAs<SetupScreen>(app)->kind(), SetupKind::ard);
        QVERIFY(keyUntil(&app, Qt::Key_Down, "next"));
        key(&app, Qt::Key_Return);
        QTRY_VERIFY(topAs<ProfilePickerScreen>(app));
        // One press on Next must save exactly once.
        QCOMPARE(saves.size(), 1);
        frames(5);
        key(&app, Qt::Key_Return); // the only profile, without PIN
        QTRY_VERIFY(topAs<HomeShell>(app));
        frames(5);
        // In the shell: the rail, then into the movies section with keys.
        auto *shell = topAs<HomeShell>(app);
        QVERIFY(keyUntil(&app, Qt::Key_Down, "rail-2"));
        key(&app, Qt::Key_Right);
        frames(10);
        QCOMPARE(shell->index(), int(Section::Vod));
        showAndFocusRailHook(false);
        shell->select(Section::Weitere);
        // The backend outlives this test but its store function refers to the local list, so a
        // default one replaces it.
        SetupScreen::backend() = SetupBackend{};
    }
};

QTEST_MAIN(TestFirstRun)
#include "tst_first_run.moc"
