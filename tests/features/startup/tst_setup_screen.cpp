/*
 * Checks the first-setup form, the PIN dialogs and the profile avatars by driving real widgets and
 * reading back what they show. The form's saves and its follow-up pull go to a stub, which writes
 * them into a Captured that the test then inspects. Dialogs that answer through a coroutine are
 * started first, operated from the test body, and judged once a done flag is set. Branding, the
 * service configuration and the application style sheet are shared by the whole process, so tests
 * that change them have to put them back.
 */
#include "../home/shell_fixture.h"
#include "../shared/focus_look_check.h"

#include "core/config/app_accent.h"
#include "core/config/branding.h"
#include "core/config/service_config.h"
#include "core/storage/safe_file.h"
#include "features/shared/focus_ring.h"
#include "features/shared/snack_bar.h"
#include "features/shared/tv_text_field.h"
#include "features/shared/pin_dialog.h"
#include "features/shared/profile_avatar.h"
#include "features/startup/setup_screen.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace vyl;
using namespace vyl::test;

namespace {
// What the stub backend saw during one test. It lives on the test's stack and is reached through a
// raw pointer, so it must stay alive as long as a form can still save.
struct Captured {
    QList<SetupSave> saves;
    int pulls = 0;
    // Makes the store throw before it records anything, so a failed save leaves no entry in saves.
    bool fail = false;
};

// Replaces both backend hooks for forms used afterwards. The hooks belong to the class and not to
// one form, so each test that saves installs its own Captured before it calls next().
void installBackend(Captured *c)
{
    SetupScreen::backend().store = [c](SetupSave s) -> QCoro::Task<void> {
        // The throw happens inside a coroutine, so the form meets the error when it awaits the
        // task and not at the call itself.
        if (c->fail)
            throw IoError("Schreiben fehlgeschlagen: settings.json");
        c->saves.append(s);
        co_return;
    };
    // Counts only. Comparing pulls with saves tells whether the pull followed a successful save: 1
    // in lockedDomain(), 0 after the failed save.
    SetupScreen::backend().pullAfterSetup = [c]() -> QCoro::Task<void> {
        ++c->pulls;
        co_return;
    };
}
} // namespace

// Qt Test runs the private slots in the order they are declared, each as a test of its own, except
// for reserved names such as cleanup().
class TestSetupScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after each test function, also when a check failed and returned early, so a locked
    // domain can't leak into the next test.
    void cleanup() { Branding::resetForTest(); }

    void validationMessages()
    {
        ShellEnv env(true);
        Captured c;
        installBackend(&c);
        c.fail = true; // nothing valid may reach the store in this test
        SetupScreen s;
        s.show();
        QCOMPARE(s.kind(), SetupKind::xtream);
        // Three spaces: blank input has to count as missing, just like the untouched server and
        // password fields.
        s.userField()->setText("   ");
        s.next();
        QCOMPARE(s.messageFor(s.serverField()), QStringLiteral("Server URL missing"));
        QCOMPARE(s.messageFor(s.userField()), QStringLiteral("Username missing"));
        QCOMPARE(s.messageFor(s.passField()), QStringLiteral("Password missing"));
        // Filling a field takes its message away at once; the others stay.
        s.serverField()->setText("HTTP://host:8080");
        // Read before the next call of next(), so it is the edit itself that removes the message
        // and not a new validation.
        QVERIFY(s.messageFor(s.serverField()).isEmpty());
        QCOMPARE(s.messageFor(s.userField()), QStringLiteral("Username missing"));
        s.next();
        // The scheme in capitals passes the check for a missing address but fails the prefix
        // check, which is therefore case-sensitive.
        QCOMPARE(s.messageFor(s.serverField()), QStringLiteral("Must start with http:// or https://"));
        // Stalker: MAC without separators fails; user and password are not asked.
        s.setKind(SetupKind::stalker);
        // isHidden() is true only when the field itself was hidden. The second half covers a field
        // that disappears because a container between it and the form is hidden.
        QVERIFY(s.userField()->isHidden() || !s.userField()->isVisibleTo(&s));
        // Twelve hex digits, so the length of the address is right and only the separators are
        // lacking.
        s.macField()->setText("001A79123456");
        s.next();
        QCOMPARE(s.messageFor(s.macField()), QStringLiteral("Sechs Zweiergruppen, z. B. 00:1A:79:12:34:56"));
        // The first next() had left "Username missing" here, so this also proves that a message
        // from another kind does not linger.
        QVERIFY(s.messageFor(s.userField()).isEmpty());
        // M3U.
        s.setKind(SetupKind::m3u);
        s.next();
        QVERIFY(!s.messageFor(s.m3uField()).isEmpty());
        QVERIFY(c.saves.isEmpty());
        QVERIFY(!s.busy());
        // The typed server address survives the kind changes.
        s.setKind(SetupKind::xtream);
        QCOMPARE(s.serverField()->text(), QStringLiteral("HTTP://host:8080"));
    }

    void lockedDomain()
    {
        ShellEnv env(true);
        Captured c;
        installBackend(&c);
        // Both values are set before the form is constructed, so the test covers a form that is
        // locked from the start.
        Branding::instance().lockDomain = true;
        Branding::instance().hiddenDomain = "http://brand.example:8080";
        SetupScreen s;
        s.show();
        // isVisible() is false for any child of a window that isn't shown, so these checks say
        // something only after show().
        QVERIFY(!s.kindSelector()->isVisible());
        QVERIFY(!s.serverField()->isVisible());
        QVERIFY(!s.pairButton()->isVisible());
        s.userField()->setText("anna");
        s.passField()->setText("pw");
        s.next();
        // The save runs through coroutines, so the check keeps the event loop going until the
        // entry arrives or the time runs out.
        QTRY_COMPARE(c.saves.size(), 1);
        QCOMPARE(c.saves[0].kind, SetupKind::xtream);
        // Nothing was typed as a server: the host in the save comes from the hidden domain.
        QCOMPARE(c.saves[0].host, QStringLiteral("http://brand.example:8080"));
        QTRY_COMPARE(c.pulls, 1);
    }

    // Pairing goes through the service backend: without an address for it
    // the first setup does not offer it (no phone could ever answer).
    void pairingOnlyWithABackend()
    {
        ShellEnv env(true);
        // Precondition for the first half: the configuration in force must have no backend address
        // of its own.
        QVERIFY(!ServiceConfig::current().hasBackend());
        SetupScreen without;
        without.show();
        QVERIFY(!without.pairButton()->isVisible());
        ServiceConfig with = ServiceConfig::defaults();
        with.backendUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
        ServiceConfig::setForTest(with);
        // A second form is built after the override, so each of the two is judged by the
        // configuration it was created under.
        SetupScreen offered;
        offered.show();
        QVERIFY(offered.pairButton()->isVisible());
        // cleanup() resets only Branding, so the service configuration is put back here.
        ServiceConfig::resetForTest();
    }

    // A store that throws must bring the form back: error shown, no longer busy, Next usable and
    // focused, and no pull started.
    void saveFailureLeavesFormUsable()
    {
        ShellEnv env(true);
        Captured c;
        installBackend(&c);
        c.fail = true;
        SetupScreen s;
        s.show();
        s.activateWindow();
        // A widget reports hasFocus() only in the active window, so the focus checks below depend
        // on this wait.
        QVERIFY(QTest::qWaitForWindowActive(&s));
        // This kind gets past validation with nothing typed, so next() goes straight to the
        // failing store.
        s.setKind(SetupKind::ard);
        s.nextButton()->setFocus();
        QTRY_VERIFY(s.nextButton()->hasFocus());
        s.next();
        QTRY_VERIFY(!s.errorText().isEmpty());
        // The file name comes from the thrown IoError, which shows that its text reaches the user.
        QVERIFY(s.errorText().contains("settings.json"));
        QVERIFY(!s.busy());
        QVERIFY(s.nextButton()->isEnabled());
        // The keys go on from Next, not from the pairing button after it.
        QCOMPARE(QApplication::focusWidget(), s.nextButton());
        QCOMPARE(c.pulls, 0);
    }

    // Keys alone through the Xtream form: Down goes from field to field (not
    // to the show-password button beside the password), Right reaches it.
    void keysGoFromFieldToField()
    {
        ShellEnv env(true);
        applyTheme(AppAccent(AppAccent::Default).theme());
        Captured c;
        installBackend(&c);
        SetupScreen s;
        QVERIFY(showActive(&s));
        s.serverField()->setFocus();
        key(&s, Qt::Key_Down);
        QCOMPARE(focusName(), QStringLiteral("user"));
        key(&s, Qt::Key_Down);
        QCOMPARE(focusName(), QStringLiteral("pass"));
        key(&s, Qt::Key_Return); // edits the password; nothing is revealed
        QVERIFY(s.passField()->isEditing());
        QCOMPARE(s.passField()->lineEdit()->echoMode(), QLineEdit::Password);
        // Ends the edit first, so that the following Right moves between widgets and is not taken
        // by the text editor.
        key(&s, Qt::Key_Escape);
        key(&s, Qt::Key_Right);
        QCOMPARE(focusName(), QStringLiteral("showPassword"));
        key(&s, Qt::Key_Down);
        QCOMPARE(focusName(), QStringLiteral("next"));
        // Up from Next returns to the password field, although Down had come from the
        // show-password button.
        key(&s, Qt::Key_Up);
        QCOMPARE(focusName(), QStringLiteral("pass"));
        // Two steps, from pass over user to server, so the way up mirrors the way down.
        key(&s, Qt::Key_Up);
        key(&s, Qt::Key_Up);
        QCOMPARE(focusName(), QStringLiteral("server"));
        // The theme is applied to the whole application, so it is cleared for the tests that
        // follow.
        qApp->setStyleSheet(QString());
    }

    // The form's own buttons in the theme: focus shows clearly and labels
    // stay readable (the chosen source and Next were washed out before).
    void focusedButtonsShowAndRead()
    {
        ShellEnv env(true);
        Captured c;
        installBackend(&c);
        for (const AppAccent &accent : AppAccent::values()) {
            applyTheme(accent.theme());
            SetupScreen s;
            QVERIFY(showActive(&s));
            // Takes the focus while a button is pictured without it, so the unfocused picture does
            // not depend on where the focus was before.
            auto *holder = s.serverField();
            // The form starts as Xtream, so kind-Xtream is the chosen source and kind-M3U one that
            // is not chosen; both states are measured.
            for (const char *name : {"next", "kind-Xtream", "kind-M3U", "showPassword"}) {
                auto *b = s.findChild<QPushButton *>(QString::fromLatin1(name));
                QVERIFY(b);
                const QString label = b->text();
                // What shows the focus: the ring around the button, where there is one.
                QWidget *shown = qobject_cast<FocusRing *>(b->parentWidget()) ? b->parentWidget() : b;
                // Pictures the button with or without focus. To find the label's colours it takes
                // a second picture with the text removed: what differs between the two is the
                // label. The text is put back afterwards, so the next call starts from the same
                // button.
                auto look = [&](bool focused) {
                    (focused ? static_cast<QWidget *>(b) : holder)->setFocus();
                    frames();
                    const QImage labelled = seen(shown);
                    LabelColours lc;
                    if (!label.isEmpty()) {
                        b->setText(QString());
                        lc = labelColours(labelled, seen(shown));
                        b->setText(label);
                    }
                    return std::pair(labelled, lc);
                };
                const auto [before, beforeColours] = look(false);
                const auto [after, afterColours] = look(true);
                const QString what = accent.name() + QLatin1Char(' ') + QLatin1String(name);
                // Compares the two focus states with each other and not with fixed colours, so the
                // same limit serves each accent.
                QVERIFY2(changedShare(before, after, 150) >= 0.03, qPrintable(what));
                // The contrast must hold in both states; a button without text has no label to
                // measure and passes.
                for (const LabelColours &lc : {beforeColours, afterColours})
                    QVERIFY2(label.isEmpty() || lc.contrast >= 4.5,
                             qPrintable(what + QStringLiteral(": %1 on %2").arg(lc.text.name(), lc.background.name())));
            }
        }
        qApp->setStyleSheet(QString());
    }

    void pinDialog()
    {
        ShellEnv env(true);
        QWidget host;
        QVERIFY(showActive(&host));
        // Starts with a value no PIN can have, so a result that was never written can't pass for a
        // cancelled or finished dialog.
        std::optional<QString> result = QStringLiteral("unset");
        bool done = false;
        // The lambda captures nothing and takes pointers as parameters. The closure is a temporary
        // that is gone after this statement, while the coroutine is still waiting for the dialog;
        // captures would dangle, but parameters are kept in the coroutine's own frame.
        auto t = [](QWidget *h, std::optional<QString> *r, bool *d) -> QCoro::Task<void> {
            *r = co_await promptPin(h, true, QStringLiteral("Neue PIN"));
            *d = true;
        }(&host, &result, &done);
        frames();
        AppDialog *d = dialogNamed("pinDialog");
        QVERIFY(d);
        auto *pin = d->findChild<TvTextField *>("pin");
        auto *repeat = d->findChild<TvTextField *>("pinRepeat");
        auto *error = d->findChild<QLabel *>("pinError");
        auto ok = [d] {
            for (QPushButton *b : d->findChildren<QPushButton *>())
                if (b->text() == "OK")
                    b->click();
        };
        QTest::keyClicks(pin->lineEdit(), "12a3");
        QCOMPARE(pin->text(), QStringLiteral("123")); // digits only
        // Three digits are too few, and the dialog has to stay open, because the same fields are
        // used again below.
        ok();
        QCOMPARE(error->text(), QStringLiteral("Please enter exactly 4 digits."));
        // The field holds 123: the 4 still fits and the 5 is dropped.
        QTest::keyClicks(pin->lineEdit(), "45");
        QCOMPARE(pin->text(), QStringLiteral("1234")); // at most four
        repeat->setText("1235");
        ok();
        QCOMPARE(error->text(), QStringLiteral("The entries do not match."));
        repeat->setText("1234");
        ok();
        QTRY_VERIFY(done);
        QCOMPARE(result, std::optional<QString>("1234"));
    }

    void pinDialogByKeys()
    {
        ShellEnv env(true);
        QWidget host;
        QVERIFY(showActive(&host));
        // Cancel comes first, on the same host, so the second round also shows that the dialog can
        // be opened again after an Escape.
        for (const bool cancel : {true, false}) {
            std::optional<QString> result = QStringLiteral("unset");
            bool done = false;
            auto t = [](QWidget *h, std::optional<QString> *r, bool *d) -> QCoro::Task<void> {
                *r = co_await promptPin(h, true, QStringLiteral("New PIN"));
                *d = true;
            }(&host, &result, &done);
            frames();
            AppDialog *d = dialogNamed("pinDialog");
            QVERIFY(d);
            // Whatever a field shows inside itself fits it.
            for (const char *name : {"pin", "pinRepeat"}) {
                QLineEdit *edit = d->findChild<TvTextField *>(name)->lineEdit();
                // The width inside the field's frame; a placeholder measured in the field's own
                // font must not be wider than this.
                const int room = edit->contentsRect().width();
                QVERIFY2(edit->placeholderText().isEmpty()
                             || QFontMetrics(edit->font()).horizontalAdvance(edit->placeholderText()) <= room,
                         qPrintable(QStringLiteral("%1: \"%2\" is cut at %3 px")
                                        .arg(name, edit->placeholderText()).arg(room)));
            }
            if (cancel) {
                // The key goes to whatever has the focus and not to a chosen field, so the dialog
                // must have taken the focus by itself.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                QTRY_VERIFY2(done, "one Escape did not close the PIN dialog");
                QCOMPARE(result, std::nullopt);
                continue;
            }
            // Digits typed at once go into the PIN; Down moves to the repeat.
            auto type = [] {
                for (const char c : QByteArray("2580"))
                    QTest::keyClick(QApplication::focusWidget(), c);
            };
            type();
            QCOMPARE(d->findChild<TvTextField *>("pin")->text(), QStringLiteral("2580"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            frames(3);
            type();
            // Return in the repeat field submits the dialog; the OK button is not needed.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            QTRY_VERIFY(done);
            QCOMPARE(result, std::optional<QString>("2580"));
        }
    }

    void wrongAndRightPin()
    {
        ShellEnv env(true);
        QWidget host;
        QVERIFY(showActive(&host));
        Profile p("p1", "Anna");
        p.setPin(QStringLiteral("4711"));
        // The wrong PIN comes first. The same host then serves the right one, which must succeed
        // without a message.
        for (const QString entry : {QStringLiteral("1111"), QStringLiteral("4711")}) {
            bool done = false, ok = false;
            // The profile is passed by value, so the coroutine owns a copy for as long as the
            // dialog is open.
            auto t = [](QWidget *h, Profile pr, bool *o, bool *d) -> QCoro::Task<void> {
                *o = co_await verifyProfilePin(h, pr);
                *d = true;
            }(&host, p, &ok, &done);
            frames();
            AppDialog *d = dialogNamed("pinDialog");
            QVERIFY(d);
            QCOMPARE(d->windowTitle(), QStringLiteral("PIN for \"Anna\""));
            d->findChild<TvTextField *>("pin")->setText(entry);
            for (QPushButton *b : d->findChildren<QPushButton *>())
                if (b->text() == "OK")
                    b->click();
            QTRY_VERIFY(done);
            QCOMPARE(ok, entry == "4711");
            QCOMPARE(SnackBar::current(&host), entry == "4711" ? QString() : QStringLiteral("Wrong PIN."));
            // Takes the message of the first round away; otherwise it could still be showing when
            // the second round expects none.
            SnackBar::clear(&host);
            frames();
        }
        // An empty stored PIN asks nothing.
        Profile open("p2", "Ben");
        open.pin = QString();
        // No one answers a dialog here, so the task can finish with true only if none is asked
        // for.
        QVERIFY(await(verifyProfilePin(&host, open)));
    }

    void avatars()
    {
        // Slots wrap around at 12, also below zero: 12 gives 0, 25 - 24 gives 1, and -1 + 12 gives
        // 11. A plain % in C++ would leave -1 negative.
        QCOMPARE(ProfileAvatar(12, 44).slot(), 0);
        QCOMPARE(ProfileAvatar(25, 44).slot(), 1);
        QCOMPARE(ProfileAvatar(-1, 44).slot(), 11);
        ShellEnv env(true);
        QWidget host;
        QVERIFY(showActive(&host));
        std::optional<int> picked = 99;
        bool done = false;
        auto t = [](QWidget *h, std::optional<int> *r, bool *d) -> QCoro::Task<void> {
            *r = co_await showAvatarPicker(h, 3);
            *d = true;
        }(&host, &picked, &done);
        frames();
        AppDialog *d = dialogNamed("avatarPicker");
        QVERIFY(d);
        QTest::keyClick(d, Qt::Key_Escape);
        QTRY_VERIFY(done);
        // Escape yields no choice at all: neither the 3 passed to the picker nor the initial 99.
        QCOMPARE(picked, std::nullopt);
    }
};

// Supplies main() with an application object and runs the class. The moc file has to be included
// below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestSetupScreen)
#include "tst_setup_screen.moc"
