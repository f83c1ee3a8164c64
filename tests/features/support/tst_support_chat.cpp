/*
 * Runs the support chat from both ends against a fake HTTP backend: the customer's chat with its
 * name question and remote help, and the supporter's login, inbox and replies. Screens are pushed
 * onto the navigation stack of a real IptvApp and operated by keys or through their accessors; the
 * backend's transcript and recorded requests then show what was really sent. SupportService,
 * RemoteService and AppSettings are single instances shared by screens and tests, so their state
 * is prepared before a screen opens. Refreshes and polls are called directly where a test needs
 * their result at a definite moment.
 */
#include "../home/shell_fixture.h"

#include "app/iptv_app.h"
#include "app/navigation_stack.h"
#include "core/support/chat_rules.h"
#include "features/settings/gruppe_zugaenge_screen.h"
#include "features/settings/settings_screen.h"
#include "features/shared/settings_widgets.h"
#include "features/shared/snack_bar.h"
#include "features/shared/tv_text_field.h"
#include "features/support/chat_widgets.h"
#include "features/shared/busy_spinner.h"
#include "features/shared/remote_help_banner.h"
#include "features/support/support_chat_screen.h"
#include "features/support/supporter_screens.h"
#include "l10n/app_localizations.h"
#include "support/fake_provider.h"
#include "support/chat_backend.h"

#include <QAction>
#include <QComboBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

using namespace vyl;
using namespace vyl::test;

namespace {

// Gives null while another kind of screen is on top, so it serves both as a condition to wait for
// and as access to the screen. Screens can be deleted once popped, so fetch the pointer again
// after each navigation.
template <typename T>
T *topAs(IptvApp &app)
{
    return qobject_cast<T *>(app.navigation()->top());
}

// Types into the focused field by keys and submits with Enter.
void typeAndSubmit(QWidget *window, const QString &text)
{
    // A failed check in here returns from this helper only; the calling test carries on with its
    // next line.
    QVERIFY(QApplication::focusWidget());
    // The first character starts editing: the rest goes to the editor.
    for (const QChar c : text)
        QTest::keyClicks(QApplication::focusWidget(), QString(c));
    // The focus is looked up anew because typing may have moved it to the editor; with no focus at
    // all the window gets the key.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_Return);
    frames();
}

// The label must exist under this name: the result of findChild() is used without a null check.
QString labelText(QWidget *root, const char *name) { return root->findChild<QLabel *>(name)->text(); }

// The progress sign inside a button (it has no meta-object of its own).
BusySpinner *spinnerIn(QWidget *button)
{
    // Walks through the plain widgets with dynamic_cast, because Qt's own lookup by type needs the
    // meta-object that the spinner lacks.
    for (QWidget *w : button->findChildren<QWidget *>())
        if (auto *s = dynamic_cast<BusySpinner *>(w))
            return s;
    // Callers test the pointer before they use it, so a button without a spinner fails the test
    // instead of crashing it.
    return nullptr;
}

} // namespace

class TestSupportChat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test function and puts an empty function in place of the quit handler, so
    // calling it during a test has no effect.
    void init() { HomeShell::quitHandler() = [] {}; }

    // A playlist's chat from the access group: its own key, the name asked
    // once, the remote-help code, and messages both ways.
    void playlistChatBothWays()
    {
        // Declared first and therefore destroyed last: the app and its screens go before the
        // backend, and the backend before the environment.
        ShellEnv env(false);
        ChatBackend backend;
        await(AppSettings::instance().addSourcePlaylist("http://zweit.example", SourceKind::xtream, "Zweitliste", "pw2",
                                                       {}, "bert"));
        // The key follows from host, user name and password alone, so the test can work it out
        // without opening the chat.
        const QString secondKey = SupportService::keyFuerListe("http://zweit.example", "bert", "pw2");
        // Makes the first playlist the active one, so that the chat opened below belongs to a
        // playlist that is not in use.
        await(AppSettings::instance().switchPlaylist(AppSettings::instance().playlists.first().id));
        QVERIFY(SupportService::instance().accountKey() != secondKey); // not the active playlist
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        app.navigation()->push(new GruppeZugaengeScreen);
        frames();
        auto *group = topAs<GruppeZugaengeScreen>(app);
        QVERIFY(group);
        // Looks the position up by host, because the support buttons in the group carry the
        // playlist's index in their names.
        int second = -1;
        for (int i = 0; i < AppSettings::instance().playlists.size(); ++i)
            if (AppSettings::instance().playlists[i].host == "http://zweit.example")
                second = i;
        group->findChild<QPushButton *>(QStringLiteral("playlistSupport-%1").arg(second))->click();
        QTRY_VERIFY(topAs<SupportChatScreen>(app));
        auto *chat = topAs<SupportChatScreen>(app);
        QCOMPARE(chat->titleLabel()->text(), QStringLiteral("Support · Zweitliste"));
        // Opening this chat points the shared service at the second playlist's key. The last check
        // of this test sees it turned back.
        QCOMPARE(SupportService::instance().accountKey(), secondKey);

        QTRY_VERIFY(!chat->loading());
        QCOMPARE(chat->kanal(), SupportKanal::bereit);
        QVERIFY(chat->inputBar()->isVisible());
        QVERIFY(!chat->hint()->isVisible());
        QCOMPARE(labelText(chat, "chatEmpty"), L::of()->supEmpty());
        QTRY_VERIFY(chat->remoteCard()->isVisible());
        // The label shows the code in groups, so the backend's plain code goes through the same
        // grouping before the comparison.
        QCOMPARE(labelText(chat, "remoteCode"), chat_rules::groupedCode(backend->remoteLastCode()));
        QVERIFY(labelText(chat, "remoteCode").contains(' '));

        // Blank text is not sent; a message goes out by keys.
        chat->inputBar()->field()->setText(QStringLiteral("   "));
        chat->inputBar()->send();
        // Read straight after send(): blank text must not even start the sending state.
        QVERIFY(!chat->inputBar()->sending());
        // Tries to enter the content again on each round of the wait until the input field really
        // has the focus.
        QTRY_VERIFY(chat->enterContent() && chat->inputBar()->field()->isFieldFocused());
        typeAndSubmit(&app, QStringLiteral("Sender Eins steht"));
        // Before the first message the name is asked, not taken from the
        // provider's user name.
        QTRY_VERIFY(dialogNamed("supportNameDialog"));
        // The playlist's user name is "bert"; an empty field shows that it was not offered as the
        // person's name.
        QCOMPARE(dialogNamed("supportNameDialog")->findChild<TvTextField *>()->text(), QString());
        QTRY_VERIFY(dialogNamed("supportNameDialog")->findChild<TvTextField *>()->isFieldFocused());
        typeAndSubmit(&app, QStringLiteral("Anna"));
        QTRY_COMPARE(AppSettings::instance().supportName, QStringLiteral("Anna"));
        QTRY_COMPARE(chat->model()->rowCount(), 1);
        // The field is emptied once the message has gone out; a text that was not sent stays, as
        // supporterAnswers() checks.
        QCOMPARE(chat->inputBar()->field()->text(), QString());
        // The transcript marks the customer's lines with "c: " and the supporter's with "s: ".
        // Reading it under secondKey proves that the message went to this playlist's thread.
        QCOMPARE(backend->chatTranscript(secondKey), QStringList{QStringLiteral("c: Sender Eins steht")});
        QCOMPARE(backend->chatState(secondKey)->value("name").toString(), QStringLiteral("Anna"));

        QVERIFY(backend->supporterSays(secondKey, QStringLiteral("Bitte App neu starten.")));
        // Fetches at once, so the test does not depend on a timer of the chat.
        chat->refresh();
        QTRY_COMPARE(chat->model()->rowCount(), 2);
        // Row 0 is the message sent above and row 1 the reply: the oldest message comes first.
        const QModelIndex reply = chat->model()->index(1, 0);
        QCOMPARE(reply.data(ChatMessageModel::BodyRole).toString(), QStringLiteral("Bitte App neu starten."));
        QVERIFY(!reply.data(ChatMessageModel::OwnRole).toBool());
        QVERIFY(chat->model()->index(0, 0).data(ChatMessageModel::OwnRole).toBool());
        chat->refresh(); // nothing new: nothing twice
        QTRY_COMPARE(SupportService::instance().unread(), 0);
        QCOMPARE(chat->model()->rowCount(), 2);

        // Closing hands the current access data back and hides the code.
        app.navigation()->pop();
        QTRY_VERIFY(RemoteService::instance().code().isEmpty());
        QTRY_VERIFY(SupportService::instance().accountKey() != secondKey);
    }

    // On a remote the conversation is read upwards from the input field: a
    // move down from the bar above goes straight to the field however many
    // messages there are, and Up from the field starts at the newest one.
    // The conversation loads behind the turning sign.
    void remoteReachesTheInputAtOnce()
    {
        ShellEnv env(true);
        ChatBackend backend;
        // With a name already saved, no name question gets in the way of the messages.
        await(AppSettings::instance().saveSupportName(QStringLiteral("Anna")));
        auto &support = SupportService::instance();
        // The key exchange has to succeed before the messages below can be sent.
        QCOMPARE(await(support.schluesselTauschen("Anna")), SupportKanal::bereit);
        for (int i = 0; i < 8; ++i)
            QVERIFY(await(support.send(QStringLiteral("Nachricht %1").arg(i), "Anna")));
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        app.navigation()->push(new SupportChatScreen);
        auto *chat = topAs<SupportChatScreen>(app);
        // Checked right after the push, before the event loop runs again, so the chat is still
        // loading.
        QVERIFY(dynamic_cast<BusySpinner *>(chat->findChild<QWidget *>("chatLoadingSpinner")));
        QTRY_VERIFY(!chat->loading());
        QTRY_COMPARE(chat->model()->rowCount(), 8);
        auto *attach = chat->findChild<QWidget *>("attachAction");
        QVERIFY(attach);
        // Starts from the bar above the conversation, so that Down has the whole message list
        // between itself and the input field.
        attach->setFocus(Qt::OtherFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), attach);
        QTest::keyClick(attach, Qt::Key_Down);
        // On failure the message names the widget that got the focus instead, which tells where
        // the Down went.
        QTRY_VERIFY2(chat->inputBar()->field()->isFieldFocused(),
                     qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : "none"));
        auto *list = chat->findChild<QListView *>("chatList");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
        QTRY_COMPARE(QApplication::focusWidget(), list);
        // Eight messages take the rows 0 to 7, so row 7 is the newest one.
        QCOMPARE(list->currentIndex().row(), 7);
    }

    // A connected supporter shows in the chat as well, with every change of
    // one round of commands; "End" there ends the session.
    void remoteHelpShowsInTheChat()
    {
        ShellEnv env(true);
        ChatBackend backend;
        // A provider that answers, so the lists reload.
        FakeProvider provider;
        QVERIFY(provider.listen());
        // The password comes before the user name in this call.
        await(AppSettings::instance().saveAccess(provider.baseUrl(), provider.password(), provider.username()));
        await(AppSettings::instance().saveSupportName(QStringLiteral("Anna")));
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        app.navigation()->push(new SupportChatScreen);
        auto *chat = topAs<SupportChatScreen>(app);
        QTRY_VERIFY(!chat->loading());
        QVERIFY(!chat->remoteBanner()->isVisible());
        // Waits for the code to arrive, because the device is looked up by it and the supporter
        // connects with it.
        QTRY_VERIFY(!RemoteService::instance().code().isEmpty());
        const QString device = backend->remoteDeviceOfCode(RemoteService::instance().code());
        QVERIFY(backend->remoteConnect(RemoteService::instance().code()));
        // Both commands are queued before the one poll below, so they arrive in the same round. A
        // second change that overwrote the first would show up here.
        backend->remoteQueue(device, {{"id", 1}, {"cmd", "clear_cache"}});
        backend->remoteQueue(device, {{"id", 2}, {"cmd", "reload_lists"}});
        // One poll by hand brings the connection and both commands, so the banner can be checked
        // without waiting.
        await(RemoteService::instance().poll());
        QVERIFY(chat->remoteBanner()->isVisible());
        // One line for each command, in the order they were queued.
        const QString both = QStringLiteral("Der Support hat den Zwischenspeicher geleert.\n"
                                            "Der Support hat die Listen neu geladen.");
        QCOMPARE(chat->remoteBanner()->changeLabel()->text(), both);
        QCOMPARE(SnackBar::current(chat), both);
        QTest::mouseClick(chat->remoteBanner()->endButton(), Qt::LeftButton);
        QTRY_VERIFY(!chat->remoteBanner()->isVisible());
        QVERIFY(!RemoteService::instance().polling());
        // In place of the code: that remote help has ended and how to get a
        // new code, which the next opening of the chat shows.
        QVERIFY(chat->remoteCard()->isVisible());
        QCOMPARE(labelText(chat, "remoteHint"), L::of()->supRemoteEnded());
        QVERIFY(!chat->findChild<QLabel *>("remoteCode")->isVisible());
        // Turns null when the screen is deleted, which may happen some time after the pop. Waiting
        // for this keeps the old chat's closing from getting mixed up with the new one's opening.
        const QPointer<SupportChatScreen> closed(chat);
        app.navigation()->pop();
        QTRY_VERIFY(!closed);
        app.navigation()->push(new SupportChatScreen);
        // The old pointer refers to a deleted screen by now, so it is replaced before any further
        // use.
        chat = topAs<SupportChatScreen>(app);
        QTRY_VERIFY(chat->remoteCard()->isVisible());
        QCOMPARE(labelText(chat, "remoteHint"), L::of()->supRemoteCodeHint());
        // The label's spaces are for reading only; without them it must equal the service's code.
        QCOMPARE(labelText(chat, "remoteCode").remove(' '), RemoteService::instance().code());
    }

    // Cancelling the name question sends without a name, and the question
    // does not come back with the next message.
    void nameAskedOnceEvenWhenCancelled()
    {
        ShellEnv env(true);
        ChatBackend backend;
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        app.navigation()->push(new SupportChatScreen);
        auto *chat = topAs<SupportChatScreen>(app);
        QTRY_VERIFY(!chat->loading());
        chat->inputBar()->field()->setText(QStringLiteral("Erste"));
        chat->inputBar()->send();
        QTRY_VERIFY(dialogNamed("supportNameDialog"));
        // Closes the dialog with 0, the result that stands for cancelling here; the waiting
        // message must still go out.
        dialogNamed("supportNameDialog")->closeWith(0);
        QTRY_COMPARE(chat->model()->rowCount(), 1);
        chat->inputBar()->field()->setText(QStringLiteral("Zweite"));
        chat->inputBar()->send();
        QTRY_COMPARE(chat->model()->rowCount(), 2);
        // Checked after the second message has arrived, so the question had its chance to appear
        // and did not.
        QVERIFY(!dialogNamed("supportNameDialog"));
        QVERIFY(AppSettings::instance().supportName.isEmpty());
        // Looks through the body of each recorded request and not only at the chat calls. A body
        // that isn't JSON reads as an empty object and so has no name either.
        for (const FakeHttpServer::Request &r : backend->http().requests())
            QVERIFY2(!QJsonDocument::fromJson(r.body).object().contains("name"), r.body.constData());
    }

    void noSupportForThePlaylist()
    {
        ShellEnv env(true);
        ChatBackend backend;
        // Set before the chat opens, because the answer to the loading decides which parts of the
        // page are shown.
        backend->setChatWithoutSupport(true);
        await(AppSettings::instance().saveSupportName(QStringLiteral("Anna")));
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        app.navigation()->push(new SupportChatScreen);
        auto *chat = topAs<SupportChatScreen>(app);
        QTRY_VERIFY(!chat->loading());
        QCOMPARE(chat->kanal(), SupportKanal::keinAnbieter);
        QVERIFY(!chat->inputBar()->isVisible());
        QVERIFY(!chat->remoteCard()->isVisible());
        QCOMPARE(labelText(chat, "chatHintText"), L::of()->supNoSupportForPlaylist());
        // The hint already explains the situation, so the text for an empty conversation has to
        // stay blank.
        QCOMPARE(labelText(chat, "chatEmpty"), QString());
        QVERIFY(chat->enterContent()); // the attach button takes the focus

        chat->openAttachDialog();
        // The dialog is tested first and its field only if it exists, so the wait can run while
        // nothing is open yet.
        QTRY_VERIFY(dialogNamed("attachDialog") && dialogNamed("attachDialog")->findChild<TvTextField *>()->isFieldFocused());
        typeAndSubmit(&app, QStringLiteral("haendl42"));
        // The fake backend knows this code and answers with the supporter's name; the second code
        // below is unknown to it.
        QTRY_COMPARE(SnackBar::current(chat), L::of()->supAttachedWith(QStringLiteral("TV-Laden Nord")));
        chat->openAttachDialog();
        QTRY_VERIFY(dialogNamed("attachDialog") && dialogNamed("attachDialog")->findChild<TvTextField *>()->isFieldFocused());
        typeAndSubmit(&app, QStringLiteral("FALSCH12"));
        QTRY_COMPARE(SnackBar::current(chat), L::of()->supAttachUnknown());

        // Without the server the hint says that no key was exchanged.
        app.navigation()->pop();
        // The failure is switched on between two visits, so the second chat meets it while
        // loading. An answer of 503 counts as no connection and not as a playlist without support.
        backend->setFailStatus(503);
        app.navigation()->push(new SupportChatScreen);
        chat = topAs<SupportChatScreen>(app);
        QTRY_VERIFY(!chat->loading());
        QCOMPARE(chat->kanal(), SupportKanal::keinNetz);
        QCOMPARE(labelText(chat, "chatHintText"), L::of()->supNoServerNoKey());
    }

    // The settings' support row follows the backend's unread count.
    void unreadBadgeFromTheBackend()
    {
        ShellEnv env(false);
        ChatBackend backend;
        auto &support = SupportService::instance();
        QCOMPARE(await(support.schluesselTauschen("Anna")), SupportKanal::bereit);
        // The pointer is kept because the menu stays the app's first page, where its support row
        // is read below.
        auto *menu = new SettingsScreen([] {});
        IptvApp app(menu);
        QVERIFY(showActive(&app));
        for (int i = 0; i < 3; ++i)
            QVERIFY(backend->supporterSays(support.accountKey(), QStringLiteral("Nachricht %1").arg(i)));
        // Asks the backend for the count directly; the row's text has to change along with the
        // service's value.
        await(support.checkUnread());
        QCOMPARE(support.unread(), 3);
        // The support entry is addressed by its position, so adding or moving rows above it means
        // adjusting the 7 here and below.
        QCOMPARE(menu->rows()[7]->subtitle(), L::of()->setSupportUnread());
        await(support.markSeen());
        QCOMPARE(menu->rows()[7]->subtitle(), L::of()->setSupportGroupSubtitle());
        // Asks again, so the zero comes from the backend and is not just the local count that
        // markSeen() cleared.
        await(support.checkUnread());
        QCOMPARE(support.unread(), 0);
    }

    // While a message goes out or a supporter logs in, the button shows a
    // turning progress sign in place of its icon or text.
    void busyButtonsShowATurningSign()
    {
        ShellEnv env(false);
        ChatBackend backend;
        // A public signal: awaiting a private one is undefined behaviour.
        QAction gate;
        QWidget host;
        auto *box = new QVBoxLayout(&host);
        // The send function stops at the gate, so the bar stays in its sending state until the
        // test triggers the action. A real request could be over before the checks below.
        auto *bar = new ChatInputBar([&gate](QString) -> QCoro::Task<bool> {
            co_await qCoro(&gate, &QAction::triggered);
            co_return true;
        });
        box->addWidget(bar);
        QVERIFY(showActive(&host));
        QPushButton *send = bar->sendButton();
        BusySpinner *sign = spinnerIn(send);
        // The sign is part of the button from the start and merely hidden, so one pointer serves
        // both states.
        QVERIFY(sign && !sign->isVisible());
        bar->field()->setText(QStringLiteral("Hallo"));
        bar->send();
        // No waiting needed: a QCoro task runs at once up to its first suspension, which here is
        // the gate.
        QVERIFY(bar->sending());
        QVERIFY(!send->isEnabled());
        QVERIFY2(sign->isVisible() && sign->isTurning(), "no turning sign while sending");
        QVERIFY(send->icon().isNull());
        QVERIFY(send->text().isEmpty());
        gate.trigger();
        QTRY_VERIFY(!bar->sending());
        QVERIFY(!sign->isVisible());
        QVERIFY(!send->icon().isNull());
        // The bar's window makes room before the app window has to become the active one.
        host.close();

        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        app.navigation()->push(new SupporterLoginScreen);
        auto *login = topAs<SupporterLoginScreen>(app);
        // Looked up anew, because the login button has a spinner of its own.
        sign = spinnerIn(login->loginButton());
        QVERIFY(sign && !sign->isVisible());
        // A wrong password ends the login with an error on the same page, so the button's return
        // to normal can be seen.
        login->passwordField()->setText(QStringLiteral("falsch"));
        login->login();
        // Read directly after login(), before the event loop can deliver the server's answer.
        QVERIFY(!login->loginButton()->isEnabled());
        QVERIFY2(sign->isVisible() && sign->isTurning(), "no turning sign while logging in");
        QVERIFY(login->loginButton()->text().isEmpty());
        QTRY_VERIFY(login->errorLabel()->isVisible());
        QVERIFY(!sign->isVisible());
        QCOMPARE(login->loginButton()->text(), L::of()->supLogin());
    }

    // The supporter logs in with the one-time code, sees the thread and
    // answers; the customer's device reads the answer.
    void supporterAnswers()
    {
        ShellEnv env(false);
        ChatBackend backend;
        auto &support = SupportService::instance();
        // Kept from the customer's side to read this thread in the backend's transcript later,
        // after the supporter has answered.
        const QString key = support.accountKey();
        QCOMPARE(await(support.schluesselTauschen("Anna")), SupportKanal::bereit);
        QVERIFY(await(support.send(QStringLiteral("Kein Bild auf Kanal 3"), "Anna")));
        // An expiry three days ahead; the inbox must mark this thread as expiring further down.
        await(support.reportExpiry(QDateTime::currentDateTime().addDays(3), "Anna"));

        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        app.navigation()->push(new SupporterLoginScreen);
        auto *login = topAs<SupporterLoginScreen>(app);
        QVERIFY(login->enterContent());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); // start editing
        // The spaces around the name are typed on purpose: the request must carry "support"
        // without them, while the space within the password is kept.
        typeAndSubmit(&app, QStringLiteral(" support "));
        login->passwordField()->setText(QStringLiteral("geheim 1"));
        // The third entry of the list; the login request below must carry it as "6h".
        login->lifetime()->setCurrentIndex(2);
        // The first attempt goes without a one-time code. The refusal is what makes the code field
        // appear, and the second attempt then fills it.
        login->login();
        QTRY_VERIFY(login->errorLabel()->isVisible());
        QCOMPARE(login->errorLabel()->text(), QStringLiteral("Bitte den 2FA-Code aus deiner Authenticator-App eingeben."));
        QVERIFY(login->otpField()->isVisible());
        login->otpField()->setText(QStringLiteral("123456"));
        login->login();
        QTRY_VERIFY(topAs<SupporterInboxScreen>(app));
        // Each login request overwrites the one before, so what remains is the last attempt, the
        // one with the code.
        QJsonObject loginBody;
        for (const FakeHttpServer::Request &r : backend->http().requests())
            if (r.query.queryItemValue("do") == "login")
                loginBody = QJsonDocument::fromJson(r.body).object();
        QCOMPARE(loginBody.value("ttl").toString(), QStringLiteral("6h"));
        QCOMPARE(loginBody.value("user").toString(), QStringLiteral("support"));
        QCOMPARE(loginBody.value("pass").toString(), QStringLiteral("geheim 1"));
        auto *inbox = topAs<SupporterInboxScreen>(app);
        QTRY_COMPARE(inbox->model()->rowCount(), 1);
        const QModelIndex thread = inbox->model()->index(0, 0);
        QCOMPARE(thread.data(ChatThreadModel::TitleRole).toString(), QStringLiteral("Anna"));
        QVERIFY(thread.data(ChatThreadModel::ExpiringRole).toBool());
        // The customer's one message is unread until the supporter opens the thread; back in the
        // inbox the count must be 0.
        QCOMPARE(thread.data(ChatThreadModel::UnreadRole).toInt(), 1);
        QVERIFY(inbox->enterContent());
        QTest::keyClick(inbox->list(), Qt::Key_Return);
        QTRY_VERIFY(topAs<SupporterChatScreen>(app));
        auto *chat = topAs<SupporterChatScreen>(app);
        QTRY_COMPARE(chat->model()->rowCount(), 1);
        QCOMPARE(chat->model()->index(0, 0).data(ChatMessageModel::BodyRole).toString(),
                 QStringLiteral("Kein Bild auf Kanal 3"));
        QVERIFY(chat->findChild<QLabel *>("supporterPlainNotice")->isVisible());
        QVERIFY(chat->enterContent());
        typeAndSubmit(&app, QStringLiteral("Ist behoben."));
        QTRY_COMPARE(chat->model()->rowCount(), 2);
        QVERIFY(chat->model()->index(1, 0).data(ChatMessageModel::OwnRole).toBool());
        // Fetches as the customer's device, so the reply is checked at the receiving end and not
        // only in the supporter's own list.
        QCOMPARE(await(support.fetch()).last().body, QStringLiteral("Ist behoben."));
        QCOMPARE(backend->chatTranscript(key).last(), QStringLiteral("s: Ist behoben."));
        app.navigation()->pop();
        QTRY_COMPARE(inbox->model()->index(0, 0).data(ChatThreadModel::UnreadRole).toInt(), 0);

        // The login expires while a chat is open: the reply is neither sent
        // nor lost. It stays in the field and the page says why; back leads
        // to the login page, and after the next login the reply waits in
        // this customer's chat.
        QTest::keyClick(inbox->list(), Qt::Key_Return);
        QTRY_VERIFY(topAs<SupporterChatScreen>(app));
        chat = topAs<SupporterChatScreen>(app);
        QTRY_COMPARE(chat->model()->rowCount(), 2);
        // Ends the login on the backend only. The app learns of it when the next reply is refused,
        // which is the case to be tested.
        backend->expireSupporterLogins();
        QVERIFY(chat->enterContent());
        typeAndSubmit(&app, QStringLiteral("Noch da?"));
        QTRY_VERIFY(!support.supporterLoggedIn());
        QTRY_VERIFY(!chat->inputBar()->sending());
        // The same object is still on top: the page must not close by itself and take the unsent
        // text with it.
        QCOMPARE(topAs<SupporterChatScreen>(app), chat);
        QCOMPARE(chat->inputBar()->field()->text(), QStringLiteral("Noch da?"));
        QCOMPARE(SnackBar::current(chat), L::of()->supSupporterLoginExpired());
        // The last line is still the earlier reply, so the refused one did not reach the thread.
        QCOMPARE(backend->chatTranscript(key).last(), QStringLiteral("s: Ist behoben."));
        QVERIFY(app.navigation()->pop());
        QTRY_VERIFY(topAs<SupporterLoginScreen>(app));
        login = topAs<SupporterLoginScreen>(app);
        // The reason is shown again on the login page, because the message on the chat went away
        // with that page.
        QCOMPARE(SnackBar::current(login), L::of()->supSupporterLoginExpired());

        login->userField()->setText(QStringLiteral("support"));
        login->passwordField()->setText(QStringLiteral("geheim 1"));
        // The code is given right away this time, so a single attempt is enough.
        login->otpField()->setText(QStringLiteral("123456"));
        login->login();
        QTRY_VERIFY(topAs<SupporterInboxScreen>(app));
        inbox = topAs<SupporterInboxScreen>(app);
        QTRY_COMPARE(inbox->model()->rowCount(), 1);
        QVERIFY(inbox->enterContent());
        QTest::keyClick(inbox->list(), Qt::Key_Return);
        QTRY_VERIFY(topAs<SupporterChatScreen>(app));
        chat = topAs<SupporterChatScreen>(app);
        // Read without waiting: the kept reply has to be in the field as soon as the chat is open.
        QCOMPARE(chat->inputBar()->field()->text(), QStringLiteral("Noch da?"));
        chat->inputBar()->send();
        // The kept text goes out with a plain send(), and the empty field after it shows that the
        // draft is used up.
        QTRY_COMPARE(backend->chatTranscript(key).last(), QStringLiteral("s: Noch da?"));
        QTRY_COMPARE(chat->inputBar()->field()->text(), QString());
        QVERIFY(app.navigation()->pop());
        QTRY_VERIFY(topAs<SupporterInboxScreen>(app));
    }
};

// Generates main() for this class, so these tests are a program of their own and share no running
// state with other test programs.
QTEST_MAIN(TestSupportChat)
#include "tst_support_chat.moc"
