#include "app/iptv_app.h"
#include "app/navigation_stack.h"
#include "core/config/settings_fixture.h"
#include "core/ui_rules/window_placement.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"
#include "support/await.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using namespace vyl;

namespace {
// A screen that counts the language changes it receives.
class CountingScreen : public QLabel {
public:
    int languageChanges = 0;
    void changeEvent(QEvent *e) override
    {
        if (e->type() == QEvent::LanguageChange)
            ++languageChanges;
        QLabel::changeEvent(e);
    }
};

// A screen that counts the Back keys it handles.
class BackCountingScreen : public QLabel {
public:
    int backs = 0;

protected:
    void keyPressEvent(QKeyEvent *e) override
    {
        if (e->key() == Qt::Key_Escape) {
            ++backs;
            return;
        }
        QLabel::keyPressEvent(e);
    }
};
} // namespace

class TestIptvApp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { LocaleController::resetForTest(); }
    void cleanup() { LocaleController::resetForTest(); }

    void rootFollowsAccentAndKeepsScreens()
    {
        test::SettingsFixture settings;
        settings.put("{\"accent\":\"lagoon\"}");
        settings.load();
        auto *home = new CountingScreen;
        IptvApp root(home);
        QCOMPARE(root.windowTitle(), QStringLiteral("Vyl"));
        QCOMPARE(root.theme().accent, AppAccent(AppAccent::lagoon));
        QCOMPARE(qApp->palette().color(QPalette::Window).rgba(), 0xFF061214u);
        QCOMPARE(qApp->styleSheet(), root.theme().styleSheet);

        auto *detail = new CountingScreen;
        root.navigation()->push(detail);
        QCOMPARE(root.navigation()->depth(), 2);

        // A counted change rebuilds the theme; the open screens stay and
        // receive the language change.
        QSignalSpy rebuilt(&root, &IptvApp::rebuilt);
        AppSettings::instance().accent = QStringLiteral("ember");
        test::await(AppSettings::instance().saveControls(false, std::nullopt));
        QTRY_COMPARE(rebuilt.count(), 1);
        QCOMPARE(root.theme().accent, AppAccent(AppAccent::ember));
        QCOMPARE(qApp->palette().color(QPalette::Highlight).rgba(), 0xFFE23E57u);
        QCOMPARE(root.navigation()->depth(), 2);
        QCOMPARE(root.navigation()->top(), detail);
        QVERIFY(detail->languageChanges >= 1);
        QVERIFY(home->languageChanges >= 1);
    }

    // The window comes back as large as it was left, and maximised when it
    // was; the frame it had before maximising is what a restore gives.
    void windowKeepsItsSizeAndMaximisedState()
    {
        test::SettingsFixture settings;
        const auto stored = [&] { return window_placement::decode(settings.app.read("window.json")); };
        // A size that fits the test's screen and is not the first one.
        const QSize left(500, 380);
        {
            IptvApp root(new CountingScreen);
            root.setMinimumSize(320, 240);
            QVERIFY(!root.rememberPlacement()); // nothing stored yet
            root.show();
            QVERIFY(QTest::qWaitForWindowExposed(&root));
            root.resize(left);
            QTRY_VERIFY_WITH_TIMEOUT(stored() && stored()->normal.size() == left, 5000);
            root.showMaximized();
            QTRY_VERIFY_WITH_TIMEOUT(stored() && stored()->maximised, 5000);
            QCOMPARE(stored()->normal.size(), left);
            settings.app.waitForWrites();
        }
        IptvApp again(new CountingScreen);
        again.setMinimumSize(320, 240);
        QVERIFY(again.rememberPlacement());
        QCOMPARE(again.size(), left);
    }

    void localeAndTexts()
    {
        test::SettingsFixture settings;
        settings.put("{\"appLanguage\":\"it\"}");
        settings.load();
        LocaleController::instance().load();
        auto *screen = new CountingScreen;
        IptvApp root(screen);
        QCOMPARE(root.appLocale().language(), QLocale::Italian);
        QVERIFY(root.texts());
        QCOMPARE(root.texts()->localeName(), QStringLiteral("it"));
        // A language change rebuilds with the new texts; the screen stays.
        const int before = screen->languageChanges;
        LocaleController::instance().setValue(QStringLiteral("fr"));
        QTRY_COMPARE(root.texts()->localeName(), QStringLiteral("fr"));
        QCOMPARE(root.appLocale().language(), QLocale::French);
        // The toolkit's own texts (a text field's menu) follow the language.
        QVERIFY(QCoreApplication::translate("QLineEdit", "&Copy") != QStringLiteral("&Copy"));
        QCOMPARE(root.navigation()->top(), screen);
        QVERIFY(screen->languageChanges > before);
        // No chosen language: the system's languages decide, else English.
        LocaleController::setSystemLocalesForTest([] { return QStringList{"sw", "xx"}; });
        LocaleController::instance().setValue(std::nullopt);
        QTRY_COMPARE(root.texts()->localeName(), QStringLiteral("en"));
        QCOMPARE(IptvApp::supportedLocales().size(), 24);
        QCOMPARE(IptvApp::supportedLocales().first(), QStringLiteral("ar"));
    }

    // Chinese, Japanese and Korean draw Han characters in their own forms.
    void scriptFontFollowsTheLanguage()
    {
        test::SettingsFixture settings;
        settings.put("{\"appLanguage\":\"zh\"}");
        settings.load();
        LocaleController::instance().load();
        IptvApp root(new QLabel);
        const auto cjk = [] {
            QStringList out;
            for (const QString &f : QApplication::font().families())
                if (f.startsWith(QStringLiteral("Noto Sans CJK")))
                    out << f;
            return out;
        };
        QCOMPARE(cjk(), QStringList{QStringLiteral("Noto Sans CJK SC")});
        LocaleController::instance().setValue(QStringLiteral("ja"));
        QTRY_COMPARE(cjk(), QStringList{QStringLiteral("Noto Sans CJK JP")});
        LocaleController::instance().setValue(QStringLiteral("ko"));
        QTRY_COMPARE(cjk(), QStringList{QStringLiteral("Noto Sans CJK KR")});
        LocaleController::instance().setValue(QStringLiteral("de"));
        QTRY_VERIFY(cjk().isEmpty());
        QVERIFY(!QApplication::font().families().isEmpty());
    }

    void rightToLeftForArabic()
    {
        test::SettingsFixture settings;
        settings.put("{\"appLanguage\":\"ar\"}");
        settings.load();
        LocaleController::instance().load();
        {
            IptvApp root(new QLabel);
            QCOMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
        }
        settings.put("{\"appLanguage\":\"de\"}");
        settings.restart();
        LocaleController::instance().load();
        IptvApp root(new QLabel);
        QCOMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
        // Switching the language turns the direction and turns it back.
        LocaleController::instance().setValue(QStringLiteral("ar"));
        QTRY_COMPARE(QGuiApplication::layoutDirection(), Qt::RightToLeft);
        QVERIFY(root.isRightToLeft());
        LocaleController::instance().setValue(QStringLiteral("hi"));
        QTRY_COMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
        QVERIFY(!root.isRightToLeft());
    }

    void navigationStack()
    {
        QWidget host;
        auto *stack = new NavigationStack(&host);
        auto *first = new QLabel("first");
        stack->push(first);
        QVERIFY(!stack->pop()); // the last screen stays
        auto *inner = new QLabel("second");
        stack->push(inner);
        auto *child = new QLabel(inner);
        QCOMPARE(NavigationStack::of(child), stack);
        QCOMPARE(NavigationStack::of(inner), stack);
        QCOMPARE(NavigationStack::of(&host), nullptr);

        QPointer<QLabel> replaced(inner);
        auto *third = new QLabel("third");
        stack->replace(third);
        QCOMPARE(stack->depth(), 2);
        QCOMPARE(stack->top(), third);
        QTRY_VERIFY(!replaced); // deleted later
        QVERIFY(stack->pop());
        QCOMPARE(stack->top(), first);
        QCOMPARE(stack->currentWidget(), first);
    }

    // Back while no control has the focus (the focused one went away)
    // reaches the screen on top as if it had the focus; with the focus in
    // the screen it arrives once, not again through the window.
    void backWithoutFocusReachesTheTopScreen()
    {
        auto *home = new BackCountingScreen;
        IptvApp root(home);
        root.show();
        QApplication::setActiveWindow(&root);
        QVERIFY(QTest::qWaitForWindowActive(&root, 30000));
        if (QWidget *f = QApplication::focusWidget())
            f->clearFocus();
        QTest::keyClick(&root, Qt::Key_Escape);
        QCOMPARE(home->backs, 1);
        auto *field = new QLineEdit(home);
        field->show();
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Escape);
        QCOMPARE(home->backs, 2);
    }

    void pushForResult()
    {
        QWidget host;
        auto *stack = new NavigationStack(&host);
        stack->push(new QLabel("home"));

        auto *pair = new QLabel("pair");
        QTimer::singleShot(10, stack, [stack] { stack->pop(true); });
        const std::optional<QVariant> r = test::await(stack->pushForResult(pair));
        QVERIFY(r);
        QCOMPARE(r->toBool(), true);

        // Back (a pop without a value) gives none; so does being replaced.
        QTimer::singleShot(10, stack, [stack] { stack->pop(); });
        QVERIFY(!test::await(stack->pushForResult(new QLabel("x"))));
        QTimer::singleShot(10, stack, [stack] { stack->replace(new QLabel("y")); });
        QVERIFY(!test::await(stack->pushForResult(new QLabel("z"))));
        QCOMPARE(stack->depth(), 2);

        // A stack that goes away (the application ends) ends the wait
        // without a result: the waiting caller does not go on.
        auto *doomed = new NavigationStack;
        doomed->push(new QLabel("home"));
        QTimer::singleShot(10, [doomed] { delete doomed; });
        QVERIFY_THROWS_EXCEPTION(PageNavigatorClosed, test::await(doomed->pushForResult(new QLabel("w"))));
    }
};

QTEST_MAIN(TestIptvApp)
#include "tst_iptv_app.moc"
