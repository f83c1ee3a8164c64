/*
 * Drives the settings pages through a real IptvApp window and checks what they show and what they
 * store. Each test sets up a ShellEnv, fills the shared AppSettings or branding it needs, opens an
 * app on a start screen and pushes pages on its navigation stack, where topAs() finds them again.
 * Input goes in as clicks, key events or direct page calls; results are read from the widgets, the
 * snack bar and the settings singletons. Network answers come from local fake servers. Saving and
 * loading finish later than the click that starts them, so the tests poll with the QTRY macros
 * before they compare.
 */
#include "settings_page_keys.h"

#include "app/iptv_app.h"
#include "app/navigation_stack.h"
#include "core/config/key_bindings.h"
#include "core/config/service_config.h"
#include "core/settings/licence_texts.h"
#include "core/xtream/xtream_client.h"
#include "features/shared/busy_spinner.h"
#include "features/settings/access_settings_screen.h"
#include "features/settings/controls_settings_screen.h"
#include "features/settings/extra_inhalte_screen.h"
#include "features/settings/gruppe_zugaenge_screen.h"
#include "features/settings/gruppe_wiedergabe_screen.h"
#include "features/settings/gruppe_support_screen.h"
#include "features/settings/profiles_settings_screen.h"
#include "features/settings/licence_text_screen.h"
#include "features/settings/licences_screen.h"
#include "features/settings/settings_screen.h"
#include "features/shared/page_load.h"
#include "features/shared/routes.h"
#include "features/shared/snack_bar.h"
#include "features/shared/tv_text_field.h"
#include "core/update/update_service.h"
#include "core/utils/clock.h"
#include "l10n/app_localizations.h"
#include "support/fake_backend.h"
#include "support/fake_provider.h"
#include "support/manual_clock.h"
#include "support/sync_installations.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QJsonObject>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>

using namespace vyl;
using namespace vyl::test;

namespace {

// The cast doubles as a check: when another kind of page is on top the result is null, so a
// QVERIFY on it proves that the expected page opened.
template <typename T>
T *topAs(IptvApp &app)
{
    return qobject_cast<T *>(app.navigation()->top());
}

// Compares the whole visible label, so callers pass the English wording that the dialogs show. The
// first match in findChildren() order wins and the result is null when no button matches.
QPushButton *buttonWithText(QWidget *root, const QString &text)
{
    for (QPushButton *b : root->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Stores an Xtream source of the fake provider with the given password.
void storeXtream(FakeProvider &provider, const QString &pass)
{
    // Note the argument order of saveAccess(): the server first, then the password, then the user
    // name. Swapping the last two would still compile, as they are both strings.
    await(AppSettings::instance().saveAccess(provider.baseUrl(), pass, provider.username()));
}

// Pushes a new page at every call, on top of any access page opened before. Tests that call it
// again after changing the settings get a page built from the new state and go on with the
// returned pointer.
AccessSettingsScreen *openAccess(IptvApp &app)
{
    app.navigation()->push(new AccessSettingsScreen);
    frames();
    return topAs<AccessSettingsScreen>(app);
}

// Fills the add dialog for a kind and presses Add.
void addPlaylist(AccessSettingsScreen *page, const char *kind, const QMap<QString, QString> &fields)
{
    // Opens the dialog by the page's own method; frames() then lets it appear before it is looked
    // up by its object name.
    page->addDialog();
    frames();
    AppDialog *d = dialogNamed("addPlaylist");
    // QVERIFY leaves only this helper when it fails; the calling test runs on and notices through
    // its own checks on the number of playlists.
    QVERIFY(d);
    // The kind is the tail of the button's object name: "M3U" looks for "kind-M3U". It must be
    // clicked before the fields are filled, since it decides what the dialog is going to add.
    d->findChild<QPushButton *>(QStringLiteral("kind-") + kind)->click();
    // The map's keys are object names of text fields in the dialog, so "server" or "m3uUrl" must
    // match exactly; the lookup result is used without a null check.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        d->findChild<TvTextField *>(it.key())->setText(it.value());
    // The new list is not necessarily stored when this helper returns, which is why callers poll
    // playlists.size() first and check the details after it.
    buttonWithText(d, QStringLiteral("Add"))->click();
    frames();
}

// Notes whether a spinner was shown (a shown spinner turns).
struct ShowWatch : QObject {
    // Points to a flag owned by the test. The flag has to be declared before the watch so that it
    // outlives it.
    bool *shown;
    // Being an event filter, the watch sees a Show event even when the spinner is hidden again
    // before the test can poll. Qt drops the filter by itself when the watch is destroyed.
    ShowWatch(QWidget *w, bool *s) : shown(s) { w->installEventFilter(this); }
    bool eventFilter(QObject *, QEvent *e) override
    {
        *shown = *shown || e->type() == QEvent::Show;
        // False passes the event on, so the watched widget behaves as it would without the filter.
        // The flag is only ever raised, never lowered.
        return false;
    }
};

} // namespace

// Qt Test runs the private slots below as separate tests, apart from init(). In each one the
// environment and any fake server are declared before the app, so C++ destroys them after it and
// the pages never outlive what they talk to.
class TestSettingsPages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // Qt Test calls init() before every test function. The empty handler makes a quit request
        // from the shell do nothing, so it cannot end the test run.
        HomeShell::quitHandler() = [] {};
    }

    void menuRowsAndSummaries()
    {
        ShellEnv env(false);
        auto &pm = ProfileManager::instance();
        // The environment already has one profile; this second one makes the count in the profile
        // row's subtitle 2. Radio is stored as off so that the extra content row starts from a
        // known summary.
        await(pm.createProfile(QStringLiteral("Kind"), true));
        await(AppSettings::instance().saveRadio(false));
        // The callback holds a reference to this counter, so it is declared before the menu and
        // the app that keep the callback.
        int backs = 0;
        auto *menu = new SettingsScreen([&backs] { ++backs; });
        IptvApp app(menu);
        QVERIFY(showActive(&app));
        frames();
        const QList<SettingsTile *> rows = menu->rows();
        QCOMPARE(rows.size(), 9);
        QCOMPARE(rows[0]->objectName(), QStringLiteral("settings-first"));
        // The registry must lead to the first row, as this is where the focus enters the settings
        // section. The cast gives both sides of QCOMPARE the same type.
        QCOMPARE(TvFocusRegistry::categoryFor(QStringLiteral("settings")), static_cast<QWidget *>(rows[0]));
        // The order is part of the check, and other code here relies on it by index: row 1 opens
        // the extra content, 2 the help, 7 is support and 8 opens the playback group.
        const QStringList titles = {"Recordings",           "Extra content", "Help",    "Categories", "Access",
                                    "Open-source licenses", "Profiles",      "Support", "Playback"};
        for (int i = 0; i < 9; ++i)
            QCOMPARE(rows[i]->title(), titles[i]);
        QCOMPARE(rows[0]->subtitle(), QStringLiteral("Default (Downloads/IPTV-Aufnahmen)"));
        QCOMPARE(rows[1]->subtitle(), QStringLiteral("alles aus"));
        QCOMPARE(rows[6]->subtitle(), QStringLiteral("Active: %1 • 2 profiles").arg(pm.active().name));
        // Only the end of the footer is compared, so the text before the version may vary. The
        // number has to be changed here together with the application's version.
        QVERIFY(menu->findChild<QLabel *>("versionFooter")->text().endsWith(QStringLiteral("  •  Version 1.19.213")));

        // The support row follows the unread count while the menu is open.
        SupportService::instance().setUnread(3);
        // The rows are asked for again instead of using the list taken above, so the check also
        // holds if the menu builds new tiles when the unread count changes. There is no polling:
        // the subtitle must follow within setUnread().
        QCOMPARE(menu->rows()[7]->subtitle(), QStringLiteral("New message from support!"));
        SupportService::instance().setUnread(0);
        QCOMPARE(menu->rows()[7]->subtitle(), L::of()->setSupportGroupSubtitle());

        // The radio switched on in the extra content page shows when back.
        menu->rows()[1]->click();
        frames();
        auto *extra = topAs<ExtraInhalteScreen>(app);
        QVERIFY(extra);
        extra->row<SettingsSwitch>("radio")->click();
        // The switch saves asynchronously. Waiting for the setting before the page is popped makes
        // sure that the menu can already read the new value when it is on top again.
        QTRY_VERIFY(AppSettings::instance().radio);
        QVERIFY(app.navigation()->pop());
        frames();
        QCOMPARE(menu->rows()[1]->subtitle(), QStringLiteral("Radio"));

        // The back arrow leaves the section; it pops nothing.
        menu->appBarButton()->click();
        QCOMPARE(backs, 1);
        // The counter shows that the callback ran once; this shows that the menu itself stayed on
        // the stack. Leaving the section is up to whoever supplied the callback.
        QCOMPARE(topAs<SettingsScreen>(app), menu);
    }

    // OK on a licence row opens the component's licence text, which the
    // arrow keys scroll; a component without a text says so with a retry.
    void licenceRowsOpenTheirText()
    {
        ShellEnv env(false);
        QTemporaryDir docs;
        // Only this one package directory is created under the temporary root. QCoro therefore
        // finds its text, while the component behind licence-0 finds none and serves as the
        // failing case below.
        QVERIFY(QDir(docs.path()).mkpath(QStringLiteral("libqcoro6core0")));
        QString text;
        for (int i = 0; i < 400; ++i)
            text += QStringLiteral("Permission is hereby granted, line %1\n").arg(i);
        QFile file(docs.filePath(QStringLiteral("libqcoro6core0/copyright")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        // Closing flushes the text to disk before the page reads the file through another handle.
        file.close();
        // The root is shared state outside this test, so it is set before the page opens and
        // cleared again in the last line.
        licences::setDocRootForTest(docs.path());
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        app.navigation()->push(routes::settings(routes::Settings::Licences));
        frames();
        auto *page = topAs<LicencesScreen>(app);
        QVERIFY(page);
        SettingsTile *qcoro = page->row<SettingsTile>(QStringLiteral("licence-1"));
        QCOMPARE(qcoro->title(), QStringLiteral("QCoro"));
        qcoro->setFocus();
        // This row is opened with the Return key and licence-0 further down with a click, so both
        // ways of opening a text are covered.
        QTest::keyClick(qcoro, Qt::Key_Return);
        QTRY_VERIFY(topAs<LicenceTextScreen>(app));
        auto *shown = topAs<LicenceTextScreen>(app);
        // The text arrives after the page has opened, hence the polling. Once its start is there
        // the whole text is, so the last line is checked without waiting.
        QTRY_VERIFY(shown->textView()->toPlainText().startsWith(QStringLiteral("Permission is hereby granted, line 0\n")));
        QVERIFY(shown->textView()->toPlainText().contains(QStringLiteral("line 399")));
        QVERIFY(shown->textView()->isVisible());
        // The focus must move into the text first, because the Down keys below go to whichever
        // widget has it. The scroll bar is read at 0 before that, so any value above 0 comes from
        // the keys.
        QVERIFY(shown->enterContent());
        QScrollBar *bar = shown->textView()->verticalScrollBar();
        QCOMPARE(bar->value(), 0);
        for (int i = 0; i < 5; ++i)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QVERIFY2(bar->value() > 0, "Down does not scroll the text");
        QVERIFY(app.navigation()->pop());
        frames();

        page->row<SettingsTile>(QStringLiteral("licence-0"))->click();
        QTRY_VERIFY(topAs<LicenceTextScreen>(app));
        // The loader has to end in its failed state, not stay loading or show an empty text as if
        // it were a licence.
        QTRY_COMPARE(topAs<LicenceTextScreen>(app)->loader()->view()->state(), LoadView::State::Failed);
        licences::setDocRootForTest({});
    }

    // Starts from a stored but wrong password, tries inputs that must be refused, then saves good
    // ones and proves with a real request that the stored data work.
    void wrongPasswordCorrected()
    {
        ShellEnv env(false);
        FakeProvider provider;
        provider.listen();
        storeXtream(provider, QStringLiteral("falsch"));
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        auto *page = openAccess(app);
        // The provider refuses the wrong password: no card, no message.
        QTRY_COMPARE(page->accountState(), AccessSettingsScreen::AccountState::Hidden);
        QCOMPARE(page->passField()->lineEdit()->echoMode(), QLineEdit::Password);

        // The validation table, on Save only.
        struct Case {
            // The three texts typed into the form, the field that is expected to carry the
            // message, and the message itself.
            QString server, user, pass;
            TvTextField *field;
            QString message;
        };
        const QList<Case> refused = {
            {QString(), "anna", "x", page->serverField(), "Server URL missing"},
            {"HTTP://host", "anna", "x", page->serverField(), "Must start with http:// or https://"},
            {"ftp://host", "anna", "x", page->serverField(), "Must start with http:// or https://"},
            {"http://host", "  ", "x", page->userField(), "Username missing"},
            {"http://host", "anna", "", page->passField(), "Password missing"},
        };
        for (const Case &c : refused) {
            page->serverField()->setText(c.server);
            page->userField()->setText(c.user);
            page->passField()->setText(c.pass);
            page->save();
            // Read straight after save(), without polling: validation happens within the call, and
            // saving() staying false shows that no save was started.
            QCOMPARE(page->messageFor(c.field), c.message);
            QVERIFY(!page->saving());
        }
        // None of the refused inputs reached the settings; the password stored at the start is
        // still there.
        QCOMPARE(AppSettings::instance().xtreamPassword, QStringLiteral("falsch"));

        // Blanks and a trailing slash pass and are trimmed away.
        const int revision = AppSettings::instance().revision();
        page->serverField()->setText(QStringLiteral("  ") + provider.baseUrl() + QStringLiteral("/ "));
        page->userField()->setText(provider.username());
        page->passField()->setText(provider.password());
        page->saveButton()->click();
        QTRY_VERIFY(!page->saving());
        QCOMPARE(AppSettings::instance().xtreamHost, provider.baseUrl());
        QCOMPARE(AppSettings::instance().xtreamPassword, provider.password());
        QVERIFY(AppSettings::instance().revision() > revision);
        // Exactly one pull: the good save asks the sync service once, and the five refused ones
        // did not ask at all.
        QCOMPARE(SyncService::instance().calls().pullAfterSetup, 1);
        QCOMPARE(SnackBar::current(page), QStringLiteral("Saved — sections are reloading."));
        QTRY_COMPARE(page->accountState(), AccessSettingsScreen::AccountState::Shown);
        // The live section loads with the corrected data.
        XtreamClient client(AppSettings::instance().xtreamConfig());
        QVERIFY(!await(client.getLiveStreams()).isEmpty());
    }

    // Down through the access page in a low window: every control that gets
    // the focus is scrolled wholly into view, down to Save.
    void accessControlsComeIntoView()
    {
        // Walks the page by key presses alone, as a remote control would, and looks at the focused
        // widget after each step.
        ShellEnv env(true);
        FakeProvider provider;
        provider.listen();
        storeXtream(provider, provider.password());
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        app.resize(1000, 420); // as low as the window goes
        auto *page = openAccess(app);
        // The account card takes up room in the page when it appears. Waiting for it first keeps
        // the layout from shifting in the middle of the walk.
        QTRY_COMPARE(page->accountState(), AccessSettingsScreen::AccountState::Shown);
        page->serverField()->setFocus();
        QStringList trail{focusName()};
        // Twelve presses are the upper limit, so a focus that gets stuck ends the loop instead of
        // hanging the test; the comparison after it then fails. The trail names the controls
        // passed, for the failure message.
        for (int i = 0; i < 12 && focusName() != QLatin1String("save"); ++i) {
            key(&app, Qt::Key_Down);
            frames(3);
            QWidget *focus = QApplication::focusWidget();
            QVERIFY(focus);
            trail << focusName();
            // visibleRegion() leaves out what the scroll area clips. Its bounding rectangle equals
            // the widget's own only when no edge is cut off. Polling gives the scrolling time to
            // finish.
            QTRY_VERIFY2(focus->visibleRegion().boundingRect() == focus->rect(), qPrintable(trail.join(" > ")));
        }
        QCOMPARE(focusName(), QStringLiteral("save"));
    }

    void accountCardWithManualClock()
    {
        ShellEnv env(false);
        // Fixes the time at noon on 5 March 2026, so the date and the days left can be compared as
        // plain text whatever day the test runs.
        ManualClock clock(QDateTime(QDate(2026, 3, 5), QTime(12, 0)).toMSecsSinceEpoch());
        FakeProvider provider;
        provider.listen();
        storeXtream(provider, provider.password());
        // Thirty hours after noon on the 5th is 18:00 on the 6th. That is one whole day and six
        // hours, and the card counts whole days: "1 days left". The division turns milliseconds
        // into the seconds the provider reports.
        const qint64 expiry = clock.nowMs() / 1000 + 30 * 3600;
        // The values are strings, numbers included, so the page has to convert them. The trial
        // flag "1" adds "(Trial)" to the status. The answer holds active connections but no
        // maximum.
        provider.setBody(QString(), QStringLiteral(R"({"user_info":{"exp_date":"%1","status":"Active","is_trial":"1",)"
                                                   R"("active_cons":"1"}})")
                                        .arg(expiry)
                                        .toUtf8());
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        auto *page = openAccess(app);
        QTRY_COMPARE(page->accountState(), AccessSettingsScreen::AccountState::Shown);
        QVERIFY(!page->accountExpired());
        // No maximum of connections: no connections line.
        QCOMPARE(page->accountLines(), (QStringList{"Runs until 06.03.2026  (1 days left)", "Status: Active (Trial)"}));
    }

    // Builds up four lists in a fixed order, which the index in the object names follows: 0
    // Xtream, 1 M3U, 2 the portal, 3 the broadcaster library. It then switches, renames and
    // deletes by these indexes.
    void playlistsOfEveryKind()
    {
        ShellEnv env(false);
        FakeProvider provider;
        provider.listen();
        storeXtream(provider, provider.password());
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        auto *page = openAccess(app);
        AppSettings &s = AppSettings::instance();
        QCOMPARE(s.playlists.size(), 1);
        QVERIFY(!page->findChild<QPushButton *>("delete-0")); // one list: no delete

        // A list that cannot work is refused in the dialog.
        page->addDialog();
        frames();
        AppDialog *d = dialogNamed("addPlaylist");
        d->findChild<QPushButton *>("kind-M3U")->click();
        // Add is pressed with the address left empty. The dialog must stay open and show the
        // reason in its own label, so the user can correct the input.
        buttonWithText(d, QStringLiteral("Add"))->click();
        frames();
        QVERIFY(dialogNamed("addPlaylist"));
        QCOMPARE(d->findChild<QLabel *>("addError")->text(), L::of()->setM3uUrlMissing());
        // Closing without a result counts as cancelling: the number of lists stays at 1.
        d->closeWith(std::nullopt);
        frames();
        QCOMPARE(s.playlists.size(), 1);

        addPlaylist(page, "M3U", {{"m3uUrl", provider.m3uUrl()}});
        QTRY_COMPARE(s.playlists.size(), 2);
        // An added list becomes the active one at once; the source kind follows each addition
        // below as well.
        QCOMPARE(s.sourceKind, SourceKind::m3u);
        QTRY_COMPARE(page->accountState(), AccessSettingsScreen::AccountState::None); // no card for M3U
        QVERIFY(page->accountLines().isEmpty());
        addPlaylist(page, "MAC", {{"server", "http://portal.example/c/"}, {"user", "00:1a:79:12:34:56"}});
        QTRY_COMPARE(s.playlists.size(), 3);
        // The address was typed in small letters and is stored in capitals, in the user field,
        // where a portal list keeps it.
        QCOMPARE(s.playlists[2].user, QStringLiteral("00:1A:79:12:34:56"));
        QCOMPARE(s.sourceKind, SourceKind::stalker);
        addPlaylist(page, "ARD", {});
        QTRY_COMPARE(s.playlists.size(), 4);
        QCOMPARE(s.playlists[3].name, QStringLiteral("ARD Mediathek"));
        QCOMPARE(s.activePlaylistId, s.playlists[3].id);
        QCOMPARE(page->userField()->text(), QString()); // the fields show the ARD list's empty data
        // With more than one list there is something to fall back on, so the delete buttons are
        // offered now.
        QVERIFY(page->findChild<QPushButton *>("delete-0"));
        // The M3U row shows its address without the password.
        const auto m3uRow = page->findChild<SettingsTile *>("playlistRow-1");
        QVERIFY(m3uRow->subtitle().startsWith(QStringLiteral("M3U · ") + provider.baseUrl()));
        QVERIFY(m3uRow->subtitle().contains(QStringLiteral("password=***")));
        QVERIFY(!m3uRow->subtitle().contains(provider.password()));

        // Switch back to the Xtream list: the fields and the card follow.
        page->findChild<SettingsTile *>("playlistRow-0")->click();
        QTRY_COMPARE(s.sourceKind, SourceKind::xtream);
        QCOMPARE(page->passField()->text(), provider.password());
        QTRY_COMPARE(page->accountState(), AccessSettingsScreen::AccountState::Shown);

        // Rename: a blank name is refused, a real one stored.
        page->findChild<QPushButton *>("rename-1")->click();
        frames();
        AppDialog *r = dialogNamed("renamePlaylist");
        QVERIFY(r);
        // Three blanks are not an empty string, so this shows that the name is trimmed before it
        // is checked.
        r->findChild<QLineEdit *>("name")->setText(QStringLiteral("   "));
        buttonWithText(r, QStringLiteral("Save"))->click();
        QTRY_COMPARE(SnackBar::current(page), QStringLiteral("The name must not be empty."));
        // Opened by id here instead of by the row's button. Return in the name field must then
        // confirm the dialog just as its Save button does.
        page->renameDialog(s.playlists[1].id, s.playlists[1].name);
        frames();
        r = dialogNamed("renamePlaylist");
        r->findChild<QLineEdit *>("name")->setText(QStringLiteral("Zweitanbieter"));
        QTest::keyClick(r->findChild<QLineEdit *>("name"), Qt::Key_Return);
        QTRY_COMPARE(s.playlists[1].name, QStringLiteral("Zweitanbieter"));
        QTRY_COMPARE(page->findChild<SettingsTile *>("playlistRow-1")->title(), QStringLiteral("Zweitanbieter"));

        // Deleting the active list makes the first remaining one active.
        page->findChild<QPushButton *>("delete-0")->click();
        QTRY_COMPARE(s.playlists.size(), 3);
        QCOMPARE(s.activePlaylistId, s.playlists[0].id);
        QCOMPARE(s.sourceKind, SourceKind::m3u);
        QTRY_COMPARE(page->serverField()->text(), QString());
    }

    // The page shows and saves the access data of the active playlist's kind:
    // saving a portal keeps it a portal.
    void theAccessFieldsAreThoseOfTheActiveKind()
    {
        ShellEnv env(false);
        AppSettings &s = AppSettings::instance();
        // The arguments are host, kind, name, password, M3U address and hardware address. Only
        // those that the kind uses are filled, and the hardware address ends up as the list's
        // user.
        await(s.addSourcePlaylist("http://portal.example/c", SourceKind::stalker, "Portal", {}, {}, "00:1a:79:12:34:56"));
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        auto *page = openAccess(app);
        QCOMPARE(page->shownKind(), SetupKind::stalker);
        // isVisibleTo() looks at whether a widget or a parent was hidden, not at what is on
        // screen, so a field that is merely scrolled out of view still counts as shown.
        const auto shown = [page](QWidget *w) { return w->isVisibleTo(page); };
        QVERIFY(shown(page->serverField()) && shown(page->userField()));
        QVERIFY(!shown(page->passField()) && !shown(page->findChild<QPushButton *>("showPassword")));
        QVERIFY(!shown(page->urlField()));
        QCOMPARE(page->userField()->text(), QStringLiteral("00:1A:79:12:34:56"));
        // "anna" passes as an Xtream user name but not as a hardware address: the check has to
        // follow the kind of the active list.
        page->userField()->setText(QStringLiteral("anna"));
        page->save();
        QCOMPARE(page->messageFor(page->userField()), QString::fromUtf8(MacFormatText));
        page->userField()->setText(QStringLiteral("00:1a:79:ab:cd:ef"));
        page->serverField()->setText(QStringLiteral("http://portal2.example/c/"));
        bool turned = false; // the save may end within the click
        ShowWatch watch(page->saveSpinner(), &turned);
        page->saveButton()->click();
        QTRY_VERIFY(!page->saving());
        QVERIFY2(turned, "Save showed no turning ring while it saved");
        QVERIFY(!page->saveSpinner()->isVisible());
        QCOMPARE(SnackBar::current(page), QStringLiteral("Saved — sections are reloading."));
        // Saving changes the active list in place. A count of 2 would mean that the edited portal
        // had been added as a new list.
        QCOMPARE(s.playlists.size(), 1);
        QCOMPARE(s.playlists.first().kind, QStringLiteral("stalker"));
        QCOMPARE(s.playlists.first().user, QStringLiteral("00:1A:79:AB:CD:EF"));
        QCOMPARE(s.playlists.first().host, QStringLiteral("http://portal2.example/c"));
        QCOMPARE(s.sourceKind, SourceKind::stalker);

        // An M3U list shows and saves its address.
        await(s.addSourcePlaylist({}, SourceKind::m3u, "Liste", {}, "http://h.example/list.m3u", {}));
        // The list was added behind the page's back, so a fresh page is opened to show the fields
        // of the new kind.
        page = openAccess(app);
        QVERIFY(shown(page->urlField()) && !shown(page->serverField()) && !shown(page->userField()));
        QCOMPARE(page->urlField()->text(), QStringLiteral("http://h.example/list.m3u"));
        page->urlField()->setText(QStringLiteral("http://h.example/other.m3u"));
        page->save();
        QTRY_VERIFY(!page->saving());
        QCOMPARE(s.playlists.size(), 2);
        QCOMPARE(s.playlists.last().url, QStringLiteral("http://h.example/other.m3u"));
        QCOMPARE(s.playlists.last().kind, QStringLiteral("m3u"));

        // The broadcaster library has no access data: a note, nothing to save;
        // switching back to the portal brings its fields back.
        await(s.addSourcePlaylist({}, SourceKind::ard, {}, {}, {}, {}));
        page = openAccess(app);
        QVERIFY(!shown(page->saveButton()) && shown(page->findChild<QLabel *>("ardNote")));
        QVERIFY(!shown(page->urlField()) && !shown(page->userField()) && !shown(page->passField()));
        // Unlike the steps before, this switches the kind within an open page, so fields that were
        // hidden at its start have to come back.
        page->switchTo(s.playlists.first().id);
        QTRY_COMPARE(page->shownKind(), SetupKind::stalker);
        QVERIFY(shown(page->saveButton()) && shown(page->userField()) && !shown(page->passField()));
    }

    // The M3U address carries the password: the field shows it as the
    // playlist card above it does, and in clear only while it is edited;
    // what is typed is saved whole.
    void theM3uAddressIsMaskedUnlessEdited()
    {
        ShellEnv env(false);
        FakeProvider provider;
        provider.listen();
        AppSettings &s = AppSettings::instance();
        await(s.saveM3u(provider.m3uUrl()));
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        auto *page = openAccess(app);
        TvTextField *field = page->urlField();
        // Two texts are compared throughout: field->text() is the real address that gets saved,
        // edit->text() is what stands on the screen. They may differ only while the field is not
        // being edited.
        QLineEdit *edit = field->lineEdit();
        const QString card = page->findChild<SettingsTile *>("playlistRow-0")->subtitle();
        QCOMPARE(QStringLiteral("M3U · ") + edit->text(), card);
        QVERIFY2(!edit->text().contains(provider.password()), qPrintable(edit->text()));
        QCOMPARE(field->text(), provider.m3uUrl());

        // Editing by keys shows the address itself and changes it.
        field->setFocus(Qt::OtherFocusReason);
        // Focus alone keeps the mask; Return starts editing. The address is swapped in before the
        // first key is typed, as otherwise the masked text would be edited and saved.
        key(&app, Qt::Key_Return);
        QTRY_VERIFY(field->isEditing());
        QCOMPARE(edit->text(), provider.m3uUrl());
        // End puts the cursor behind the last character, so "&x=1" is appended wherever editing
        // placed the cursor.
        QTest::keyClick(edit, Qt::Key_End);
        QTest::keyClicks(edit, QStringLiteral("&x=1"));
        key(&app, Qt::Key_Return);
        QTRY_VERIFY(!field->isEditing());
        QVERIFY2(!edit->text().contains(provider.password()), qPrintable(edit->text()));
        QVERIFY(edit->text().endsWith(QStringLiteral("&x=1")));
        QCOMPARE(field->text(), provider.m3uUrl() + QStringLiteral("&x=1"));

        // A character typed on the field starts editing with it, at the
        // address's end, not in the masked form.
        key(&app, Qt::Key_Backspace);
        QTRY_VERIFY(field->isEditing());
        QCOMPARE(edit->text(), provider.m3uUrl() + QStringLiteral("&x="));
        QTest::keyClick(edit, Qt::Key_2);
        // Escape ends the editing but keeps what was typed, so the address saved below ends in
        // "&x=2".
        key(&app, Qt::Key_Escape);
        QTRY_VERIFY(!field->isEditing());

        page->saveButton()->click();
        QTRY_VERIFY(!page->saving());
        QCOMPARE(s.m3uUrl, provider.m3uUrl() + QStringLiteral("&x=2"));
        QCOMPARE(s.playlists.first().url, s.m3uUrl);
        QCOMPARE(field->text(), s.m3uUrl);
        QVERIFY2(!edit->text().contains(provider.password()), qPrintable(edit->text()));
    }

    // Without a backend address the online entry points say at once that
    // the online service is not set up, or are not offered, instead of
    // waiting for an answer that can never come.
    void onlineEntriesWithoutBackend()
    {
        ShellEnv env(false);
        // The whole test depends on this state, so it is checked before anything else.
        QVERIFY(!ServiceConfig::current().hasBackend());
        auto *menu = new SettingsScreen([] {});
        IptvApp app(menu);
        QVERIFY(showActive(&app));
        frames();
        const QString notSetUp = L::of()->supOnlineNotSetUp();
        QCOMPARE(notSetUp, QStringLiteral("The online service is not set up."));
        // The old message is cleared first, so that an earlier entry's text cannot pass for this
        // one. After a few frames, without polling, the message must be there and the same page
        // still on top. A failed check leaves only the lambda, not the test.
        auto saysAtOnce = [&](QPushButton *entry) {
            QVERIFY(entry);
            QWidget *before = app.navigation()->top();
            SnackBar::clear(before);
            entry->click();
            frames();
            QCOMPARE(app.navigation()->top(), before);
            QCOMPARE(SnackBar::current(before), notSetUp);
        };
        saysAtOnce(menu->rows()[2]); // help
        app.navigation()->push(new GruppeSupportScreen);
        frames();
        auto *support = topAs<GruppeSupportScreen>(app);
        for (const char *name : {"supportChat", "report", "checkUpdates"})
            saysAtOnce(support->findChild<QPushButton *>(name));
        // An update check that ended early must not leave the page marked as busy.
        QVERIFY(!support->checking());
        app.navigation()->push(new ProfilesSettingsScreen);
        frames();
        saysAtOnce(topAs<ProfilesSettingsScreen>(app)->findChild<QPushButton *>("sync"));
        auto *access = openAccess(app);
        QVERIFY(!access->findChild<QPushButton *>("pairReceive"));
        QVERIFY(!access->findChild<QPushButton *>("pairSend"));

        // With a backend they are there.
        ServiceConfig with = ServiceConfig::defaults();
        // Nothing needs to answer at this address; having one configured is enough for the buttons
        // to be offered. The access page is opened anew because the earlier one was built without
        // a backend.
        with.backendUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
        ServiceConfig::setForTest(with);
        access = openAccess(app);
        QVERIFY(access->findChild<QPushButton *>("pairReceive"));
        QVERIFY(access->findChild<QPushButton *>("pairSend"));
        ServiceConfig::resetForTest();
    }

    // The kinds of a new playlist, at the TV's 960x540: each label fits its
    // button also in its bold, chosen form (focused, with the thicker frame).
    void newPlaylistKindsFitTheirLabels()
    {
        ShellEnv env(true);
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        app.resize(960, 540);
        auto *page = openAccess(app);
        page->addDialog();
        QTRY_VERIFY(dialogNamed("addPlaylist"));
        AppDialog *d = dialogNamed("addPlaylist");
        frames();
        for (const char *kind : {"Xtream", "M3U", "MAC", "ARD"}) {
            auto *b = d->findChild<QPushButton *>(QStringLiteral("kind-") + kind);
            // The click makes this kind the chosen one and setFocus() adds the focus frame, so the
            // button is measured in its widest form.
            b->click();
            b->setFocus();
            frames();
            QFont bold = b->font();
            bold.setWeight(QFont::DemiBold);
            // The label is measured in the heavier weight, plus 11 px on each side. A label 40 px
            // wide would need 40 + 22 = 62 px. The width is worked out from the font because a
            // cut-off label cannot be seen from the button's text.
            const int needed = QFontMetrics(bold).horizontalAdvance(b->text()) + 2 * (9 + 2);
            QVERIFY2(b->width() >= needed,
                     qPrintable(QStringLiteral("%1: %2 px wide, its label needs %3").arg(kind).arg(b->width()).arg(needed)));
        }
    }

    // While the update check runs, its row turns the shared spinner in place
    // of its icon and keeps the focus; the icon is back when it ends.
    void updateCheckRowTurnsWhileChecking()
    {
        ShellEnv env(false);
        QTemporaryDir dir;
        FakeBackend backend(dir.path(), QStringLiteral("ab").repeated(24));
        QVERIFY(backend.listen());
        ServiceConfig::setForTest(SyncInstallations::testConfig(backend.baseUrl()));
        // The guard puts the configuration back on every way out, also when a failed check returns
        // early. Otherwise the following tests would run with this backend.
        const auto restore = qScopeGuard([] { ServiceConfig::resetForTest(); });
        // The gate holds back any request for version.json until it is opened, which freezes the
        // check in its busy state for as long as the test needs.
        backend.http().closeGate(QStringLiteral("version"),
                                 [](const FakeHttpServer::Request &r) { return r.path.endsWith("/version.json"); });
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        app.navigation()->push(new GruppeSupportScreen);
        frames();
        auto *support = topAs<GruppeSupportScreen>(app);
        support->findChild<SettingsTile *>(QStringLiteral("checkUpdates"))->setFocus();
        key(&app, Qt::Key_Return);
        // One held request proves that the check has reached the server and is waiting there, so
        // the busy row can be examined without a race.
        QTRY_COMPARE_WITH_TIMEOUT(backend.http().held(QStringLiteral("version")), 1, 10000);
        auto *tile = support->findChild<SettingsTile *>(QStringLiteral("checkUpdates"));
        QVERIFY(tile->isBusy());
        // Found by object name and cast without a type check, so this relies on the widget named
        // "busy" being the spinner. The null test after it covers a missing one.
        auto *spinner = static_cast<BusySpinner *>(tile->findChild<QWidget *>(QStringLiteral("busy")));
        QVERIFY2(spinner, "no spinner on the row");
        QTRY_VERIFY2(spinner->isVisible() && spinner->isTurning(), "the row's spinner does not turn");
        QCOMPARE(focusName(), QStringLiteral("checkUpdates"));
        backend.http().openGate(QStringLiteral("version"));
        QTRY_VERIFY_WITH_TIMEOUT(!support->checking(), 10000);
        // The tile is looked up again instead of using the earlier pointer, in case the page
        // rebuilt its rows when the check ended.
        QVERIFY(!support->findChild<SettingsTile *>(QStringLiteral("checkUpdates"))->isBusy());
    }

    // A newer version waits for this device's turn in a staged rollout: the
    // check says that it is there, not that this version is the newest.
    void updateCheckNamesAVersionThatWaitsForItsTurn()
    {
        ShellEnv env(false);
        QTemporaryDir dir;
        FakeBackend backend(dir.path(), QStringLiteral("ab").repeated(24));
        QVERIFY(backend.listen());
        ServiceConfig::setForTest(SyncInstallations::testConfig(backend.baseUrl()));
        // The pending update is held by a singleton, so it is cleared along with the
        // configuration; a later test would otherwise start with an update waiting.
        const auto restore = qScopeGuard([] {
            ServiceConfig::resetForTest();
            UpdateService::instance().resetForTest();
        });
        // One version above the 1.19.213 of the menu's footer. The rollout starts an hour from now
        // and is spread over 48 hours, so no device can have its turn yet, whatever its place in
        // the order. The start is taken from the application's clock, in seconds.
        const QJsonObject entry{{"version", "1.19.214"},
                                {"versionCode", 286},
                                {"url", backend.baseUrl() + "/update/pkg/Vyl-1.19.214.tar.gz"},
                                {"sha256", QString(64, QLatin1Char('a'))},
                                {"rolloutStart", double(Clock::instance().nowMs() / 1000 + 3600)},
                                {"rolloutHours", 48}};
        backend.setVersionFile({{UpdateService::section(), entry}});
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        app.navigation()->push(new GruppeSupportScreen);
        frames();
        auto *support = topAs<GruppeSupportScreen>(app);
        support->checkForUpdates();
        QTRY_VERIFY_WITH_TIMEOUT(!support->checking(), 10000);
        // The waiting version is kept as pending even though it is not offered for installation;
        // the message takes its number from the version file.
        QVERIFY(UpdateService::instance().pending());
        QCOMPARE(SnackBar::current(support), L::of()->shUpdateWaitingTurn(QStringLiteral("1.19.214")));
    }

    void lockedDomainStoresOnlyItsHost()
    {
        ShellEnv env(false);
        FakeProvider provider;
        provider.listen();
        // Set before the app and the page exist, since the page decides from these values which
        // controls it offers.
        Branding::instance().lockDomain = true;
        Branding::instance().hiddenDomain = provider.baseUrl();
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        auto *page = openAccess(app);
        QVERIFY(!page->playlistsCard());
        // The server field still exists, only hidden, which is why a text can be set on it below.
        // The save must take the host from the branding instead.
        QVERIFY(!page->serverField()->isVisibleTo(page));
        QVERIFY(!page->findChild<QPushButton *>("pairReceive"));
        page->serverField()->setText(QStringLiteral("http://other.example")); // hidden: never stored
        page->userField()->setText(provider.username());
        page->passField()->setText(provider.password());
        page->save();
        QTRY_VERIFY(!page->saving());
        QCOMPARE(AppSettings::instance().xtreamHost, provider.baseUrl());
        QCOMPARE(AppSettings::instance().xtreamUsername, provider.username());
    }

    void tvModeSwitchRebuildsTheShell()
    {
        ShellEnv env(false);
        // A source without access data is enough for the shell to start on its normal pages, so no
        // fake provider is needed.
        await(AppSettings::instance().saveArd());
        auto *shell = new HomeShell;
        IptvApp app(shell);
        QVERIFY(showActive(&app));
        frames();
        // Outside TV mode the side rail may be missing or merely hidden; both are accepted.
        QVERIFY(!shell->railScope() || !shell->railScope()->isVisible());
        shell->select(Section::Settings);
        frames();
        auto *menu = qobject_cast<SettingsScreen *>(shell->pageAt(Section::Settings));
        QVERIFY(menu);
        menu->rows()[8]->click(); // playback
        frames();
        auto *group = topAs<GruppeWiedergabeScreen>(app);
        QVERIFY(group);
        QCOMPARE(group->row<SettingsTile>("controls")->subtitle(), QStringLiteral("Mouse and finger"));
        group->row<SettingsTile>("controls")->click();
        frames();
        auto *controls = topAs<ControlsSettingsScreen>(app);
        QVERIFY(controls);
        controls->row<SettingsSwitch>("tvMode")->click();
        QTRY_VERIFY(AppSettings::instance().tvMode);
        // Records that the user made the choice, apart from the value of the mode itself.
        QVERIFY(AppSettings::instance().tvModeChosen);
        frames();
        // Two settings pages still cover the shell, so isVisible() would be false. isVisibleTo()
        // tells whether the rail will be seen once the shell is on top again.
        QVERIFY(shell->railScope() && shell->railScope()->isVisibleTo(shell));
        QVERIFY(!shell->bottomBar()->isVisibleTo(shell));
        QVERIFY(app.navigation()->pop());
        frames();
        // The group page stayed on the stack while the mode changed, so its row has to be
        // refreshed when it comes back.
        QCOMPARE(group->row<SettingsTile>("controls")->subtitle(), QStringLiteral("Remote control (TV mode)"));
        // And off again: the bottom bar returns.
        QVERIFY(app.navigation()->pop());
        frames();
        shell->select(Section::Settings);
        // The menu is fetched again because the change of mode may have replaced the shell's
        // pages, which would leave the old pointer dangling.
        menu = qobject_cast<SettingsScreen *>(shell->pageAt(Section::Settings));
        menu->rows()[8]->click();
        frames();
        topAs<GruppeWiedergabeScreen>(app)->row<SettingsTile>("controls")->click();
        frames();
        topAs<ControlsSettingsScreen>(app)->row<SettingsSwitch>("tvMode")->click();
        QTRY_VERIFY(!AppSettings::instance().tvMode);
        frames();
        QVERIFY(shell->bottomBar()->isVisibleTo(shell));
    }

    void keyLearnedAndReset()
    {
        ShellEnv env(false);
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        app.navigation()->push(new ControlsSettingsScreen);
        frames();
        auto *page = topAs<ControlsSettingsScreen>(app);
        // With no learned key there is nothing to reset, so the button is missing altogether.
        QVERIFY(!page->row("resetAll"));
        page->row<SettingsTile>("key-seekBack")->click();
        frames();
        AppDialog *d = dialogNamed("learnKey");
        QVERIFY(d);
        QWidget *prompt = QApplication::focusWidget();
        QCOMPARE(prompt->objectName(), QStringLiteral("keyPrompt"));
        // Repeats and releases are swallowed; the first key-down wins,
        // Escape included.
        QTest::sendKeyEvent(QTest::Press, prompt, Qt::Key_F5, QString(), Qt::NoModifier);
        frames();
        QTRY_COMPARE(AppSettings::instance().keymap, (KeyBindings::LearnedMap{{"seekBack", Qt::Key_F5}}));
        // The learned key has to reach the lookup that the player uses, not just the stored map.
        QCOMPARE(KeyBindings::actionFor(Qt::Key_F5), PlayerAction::seekBack);
        QCOMPARE(SnackBar::current(page), QStringLiteral("\"Rewind\" is now on: F5"));
        QCOMPARE(page->row<SettingsTile>("key-seekBack")->subtitle(), QStringLiteral("Learned: F5"));

        // The same key learned for play/pause moves there; Escape is learned too.
        page->learn(PlayerAction::playPause);
        frames();
        prompt = QApplication::focusWidget();
        // The last argument marks the press as an auto-repeat, as a key held down from before
        // would send. Neither this nor the release may be learned, so the dialog is still open
        // after both.
        QKeyEvent repeat(QEvent::KeyPress, Qt::Key_F5, Qt::NoModifier, QString(), true);
        QApplication::sendEvent(prompt, &repeat);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_F5, Qt::NoModifier);
        QApplication::sendEvent(prompt, &release);
        frames();
        QVERIFY(dialogNamed("learnKey"));
        QTest::sendKeyEvent(QTest::Press, prompt, Qt::Key_F5, QString(), Qt::NoModifier);
        // A key serves one action at a time. Learning F5 for play/pause removes it from rewind, so
        // the map holds one entry and not two, and the rewind row falls back to its default.
        QTRY_COMPARE(AppSettings::instance().keymap, (KeyBindings::LearnedMap{{"playPause", Qt::Key_F5}}));
        QTRY_VERIFY(page->row<SettingsTile>("key-seekBack")->subtitle().startsWith(QStringLiteral("Default: ")));
        page->learn(PlayerAction::exitFullscreen);
        frames();
        QTest::sendKeyEvent(QTest::Press, QApplication::focusWidget(), Qt::Key_Escape, QString(), Qt::NoModifier);
        QTRY_COMPARE(AppSettings::instance().keymap.value("exitFullscreen"), int(Qt::Key_Escape));
        QCOMPARE(topAs<ControlsSettingsScreen>(app), page); // Escape did not close the page

        // Cancel changes nothing.
        page->learn(PlayerAction::showControls);
        frames();
        buttonWithText(dialogNamed("learnKey"), QStringLiteral("Cancel"))->click();
        frames();
        // The two entries are F5 for play/pause and Escape for leaving full screen; the cancelled
        // dialog added none.
        QCOMPARE(AppSettings::instance().keymap.size(), 2);

        // Reset one row, then all: the button goes with the last learned key.
        page->row<QPushButton>("reset-playPause")->click();
        QTRY_COMPARE(AppSettings::instance().keymap.size(), 1);
        // Escape is still learned at this point, so the button for all keys has to stay until the
        // map is empty.
        QVERIFY(page->row("resetAll"));
        page->row<QPushButton>("resetAll")->click();
        QTRY_VERIFY(AppSettings::instance().keymap.isEmpty());
        QTRY_VERIFY(!page->row("resetAll"));
    }
};

// Supplies main() with a QApplication, which the widgets need. The class is declared in a source
// file, so its generated meta-object code has to be included after it.
QTEST_MAIN(TestSettingsPages)
#include "tst_settings_pages.moc"
