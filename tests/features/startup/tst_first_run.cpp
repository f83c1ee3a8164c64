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
template<typename T>
T *topAs(IptvApp &app)
{
    return qobject_cast<T *>(app.navigation()->top());
}

// Presses a key until the focus lands on the named widget (at most n times).
bool keyUntil(QWidget *window, int k, const QString &name, int n = 12)
{
    for (int i = 0; i < n; ++i) {
        if (focusName() == name)
            return true;
        key(window, k);
        frames(3);
    }
    return focusName() == name;
}
// With VYL_SHOT_DIR set, saves what the window shows (for looking at it).
void shot(QWidget *w, const char *name)
{
    const QByteArray dir = qgetenv("VYL_SHOT_DIR");
    if (dir.isEmpty())
        return;
    frames(5);
    QTest::qWait(250); // focus frames fade in
    w->grab().save(QString::fromLocal8Bit(dir) + "/" + qgetenv("VYL_SHOT_TAG") + name + ".png");
}
// The key a user presses for a side of the form: Left and Right swap places
// when the layout runs right to left.
int sideKey(int k)
{
    if (QGuiApplication::layoutDirection() != Qt::RightToLeft)
        return k;
    return k == Qt::Key_Left ? Qt::Key_Right : k == Qt::Key_Right ? Qt::Key_Left : k;
}
} // namespace

class TestFirstRun : public QObject {
    Q_OBJECT
private Q_SLOTS:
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
        pm.profiles.first().setPin(QStringLiteral("4711"));
        IptvApp app(new ProfilePickerScreen);
        QVERIFY(showActive(&app));
        frames();
        auto *picker = topAs<ProfilePickerScreen>(app);
        QCOMPARE(picker->tiles().size(), 1);
        QVERIFY(picker->tiles().first()->findChild<QWidget *>("lockBadge"));
        for (const QString entry : {QStringLiteral("0000"), QStringLiteral("4711")}) {
            QCOMPARE(focusName(), picker->tiles().first()->objectName());
            key(&app, Qt::Key_Return);
            frames();
            AppDialog *d = dialogNamed("pinDialog");
            QVERIFY(d);
            if (entry == "0000" && !qgetenv("VYL_SHOT_DIR").isEmpty()) {
                frames(5);
                d->grab().save(QString::fromLocal8Bit(qgetenv("VYL_SHOT_DIR")) + "/pin.png");
            }
            QTest::keyClicks(QApplication::focusWidget(), entry); // the PIN field edits at once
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
        SetupScreen::backend().store = [&saves](SetupSave s) -> QCoro::Task<void> {
            saves.append(s);
            co_await AppSettings::instance().saveArd();
        };
        SetupScreen::backend().pullAfterSetup = []() -> QCoro::Task<void> { co_return; };
        IptvApp app(new SplashScreen);
        QVERIFY(showActive(&app));
        if (auto *splash = topAs<SplashScreen>(app)) {
            splash->setProgressForTest(0.85);
            shot(&app, "splash");
        }
        key(&app, Qt::Key_Return); // a key skips the splash
        frames(5);
        QVERIFY(topAs<SetupScreen>(app));
        if (!qgetenv("VYL_SHOT_DIR").isEmpty()) {
            QTest::qWait(700); // the fade-in
            shot(&app, "setup");
        }
        // Down into the kind selector, Right to "ARD", select it, down to Next.
        QVERIFY(keyUntil(&app, Qt::Key_Down, "kind-Xtream"));
        QVERIFY(keyUntil(&app, Qt::Key_Right, "kind-ARD"));
        key(&app, Qt::Key_Return);
        frames();
        QCOMPARE(topAs<SetupScreen>(app)->kind(), SetupKind::ard);
        QVERIFY(keyUntil(&app, Qt::Key_Down, "next"));
        key(&app, Qt::Key_Return);
        QTRY_VERIFY(topAs<ProfilePickerScreen>(app));
        QCOMPARE(saves.size(), 1);
        frames(5);
        shot(&app, "picker");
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
        shot(&app, "shell");
        shell->select(Section::Weitere);
        shot(&app, "more");
        SetupScreen::backend() = SetupBackend{};
    }

    // Only with VYL_SHOT_DIR: the first run by keys in a window that fills
    // the screen, in TV mode with VYL_SHOT_TV=1 (run it with the TV scale in
    // QT_SCALE_FACTOR), with a picture of each focused control; in the
    // language VYL_SHOT_LANG (a language code) when set.
    void screensByKeysForLooking()
    {
        if (qEnvironmentVariableIsEmpty("VYL_SHOT_DIR"))
            QSKIP("only for looking at the screens");
        const bool tv = qgetenv("VYL_SHOT_TV") == "1";
        ShellEnv env(tv);
        if (const QString language = qEnvironmentVariable("VYL_SHOT_LANG"); !language.isEmpty()) {
            AppSettings::instance().appLanguage = language; // kept when the profile is chosen
            LocaleController::instance().setValue(language);
        }
        SetupScreen::backend().store = [](SetupSave) -> QCoro::Task<void> {
            co_await AppSettings::instance().saveArd();
        };
        SetupScreen::backend().pullAfterSetup = []() -> QCoro::Task<void> { co_return; };
        IptvApp app(new SetupScreen);
        QVERIFY(showActive(&app));
        app.resize(app.screen()->availableGeometry().size());
        QTest::qWait(700);
        shot(&app, "setup");
        for (const char *name : {"server", "user", "pass"}) {
            QVERIFY2(keyUntil(&app, Qt::Key_Down, name), qPrintable(focusName()));
            shot(&app, (QByteArray("setup-") + name).constData());
        }
        QVERIFY(keyUntil(&app, sideKey(Qt::Key_Right), "showPassword"));
        shot(&app, "setup-eye");
        QVERIFY(keyUntil(&app, Qt::Key_Down, "next"));
        shot(&app, "setup-next");
        for (int i = 0; i < 8 && !focusName().startsWith("kind-"); ++i) {
            key(&app, Qt::Key_Up);
            frames(3);
        }
        QVERIFY(keyUntil(&app, sideKey(Qt::Key_Left), "kind-Xtream"));
        QVERIFY(keyUntil(&app, sideKey(Qt::Key_Right), "kind-M3U"));
        shot(&app, "setup-kind");
        QVERIFY(keyUntil(&app, sideKey(Qt::Key_Right), "kind-ARD"));
        key(&app, Qt::Key_Return);
        QVERIFY(keyUntil(&app, Qt::Key_Up, "kind-ARD"));
        shot(&app, "setup-kind-chosen");
        QVERIFY(keyUntil(&app, Qt::Key_Down, "next"));
        key(&app, Qt::Key_Return);
        QTRY_VERIFY(topAs<ProfilePickerScreen>(app));
        shot(&app, "picker");
        key(&app, Qt::Key_Return);
        QTRY_VERIFY(topAs<HomeShell>(app));
        frames(10);
        shot(&app, "shell");
        if (tv) {
            QVERIFY(keyUntil(&app, Qt::Key_Down, "rail-2"));
            shot(&app, "shell-rail");
        } else {
            for (int i = 0; i < 12 && !focusName().startsWith("bar-"); ++i) {
                key(&app, Qt::Key_Down);
                frames(3);
            }
            QVERIFY(focusName().startsWith("bar-"));
            shot(&app, "shell-bar");
            key(&app, sideKey(Qt::Key_Right));
            frames(3);
            shot(&app, "shell-bar-next");
        }
        SetupScreen::backend() = SetupBackend{};
    }
};

QTEST_MAIN(TestFirstRun)
#include "tst_first_run.moc"
