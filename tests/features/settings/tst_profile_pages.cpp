// The profile pages driven as a user would: adding and deleting profiles,
// switching with a PIN, the kids limits behind the adult PIN, the kids
// categories, the language, edits while the store reloads, and the
// category order reaching the live list.
#include "settings_page_keys.h"
#include "../live/live_fixture.h"

#include "app/iptv_app.h"
#include "app/navigation_stack.h"
#include "core/config/category_order_store.h"
#include "core/profiles/profile_look.h"
#include "core/utils/app_paths.h"
#include "features/live/live_screen.h"
#include "features/settings/access_settings_screen.h"
#include "features/settings/categories_settings_screen.h"
#include "features/settings/gruppe_zugaenge_screen.h"
#include "features/settings/category_list_view.h"
#include "features/settings/kids_categories_screen.h"
#include "features/settings/profile_actions.h"
#include "features/settings/profile_detail_screen.h"
#include "features/settings/profile_look_sheets.h"
#include "features/settings/profiles_settings_screen.h"
#include "features/settings/settings_screen.h"
#include "features/settings/start_settings_screen.h"
#include "features/settings/vpn_settings_screen.h"
#include "features/shared/routes.h"
#include "features/shared/busy_spinner.h"
#include "features/shared/directional_focus.h"
#include "features/shared/focus_ring.h"
#include "features/shared/page_load.h"
#include "features/shared/snack_bar.h"
#include "features/shared/tv_text_field.h"
#include "core/settings/category_tick_model.h"
#include "l10n/app_localizations.h"
#include "support/fake_provider.h"
#include "support/sync_installations.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

using namespace vyl;
using namespace vyl::test;

namespace {

template <typename T>
T *topAs(IptvApp &app)
{
    return qobject_cast<T *>(app.navigation()->top());
}

bool clickText(QWidget *root, const QString &text)
{
    for (QPushButton *b : root->findChildren<QPushButton *>())
        if (b->text() == text && b->isVisible()) {
            b->click();
            return true;
        }
    return false;
}

// Answers the open PIN dialog: the entry, or cancel when empty.
void answerPin(const QString &entry)
{
    QTRY_VERIFY(dialogNamed("pinDialog"));
    AppDialog *d = dialogNamed("pinDialog");
    if (entry.isEmpty()) {
        QVERIFY(clickText(d, "Cancel"));
    } else {
        d->findChild<TvTextField *>("pin")->setText(entry);
        QVERIFY(clickText(d, "OK"));
    }
    QTRY_VERIFY(!dialogNamed("pinDialog"));
    frames();
}

Profile &byName(const QString &name)
{
    for (Profile &p : ProfileManager::instance().profiles)
        if (p.name == name)
            return p;
    qFatal("no profile %s", qPrintable(name));
}

Profile &addProfile(const QString &name, bool kids = false, const QString &pin = {})
{
    auto &pm = ProfileManager::instance();
    const Profile made = await(pm.createProfile(name, kids));
    Profile *p = pm.profileById(made.id);
    if (!pin.isEmpty()) {
        p->setPin(pin);
        await(pm.saveProfiles(made.id));
    }
    return *pm.profileById(made.id);
}

ProfileDetailScreen *openDetail(IptvApp &app, const QString &id)
{
    app.navigation()->push(new ProfileDetailScreen(id));
    frames();
    return topAs<ProfileDetailScreen>(app);
}

QByteArray liveCategories()
{
    const QStringList names{"Nachrichten", "Kinderfilme", "FAMILY HD", "Disney Junior",
                            "Nickelodeon", "Dokumentation", "Kids XXX"};
    QJsonArray list;
    for (int i = 0; i < names.size(); ++i)
        list.append(QJsonObject{{"category_id", QString::number(i + 1)}, {"category_name", names[i]}});
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

QByteArray profilesFile()
{
    QFile f(AppPaths::supportFile("profiles.json"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void useProvider(FakeProvider &provider)
{
    QVERIFY(provider.listen() != 0);
    auto &s = AppSettings::instance();
    s.sourceKind = SourceKind::xtream;
    s.xtreamHost = provider.baseUrl();
    s.xtreamUsername = provider.username();
    s.xtreamPassword = provider.password();
}

} // namespace

class TestProfilePages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { HomeShell::quitHandler() = [] {}; }

    void addAndDeleteFromTheList()
    {
        ShellEnv env(false);
        auto &pm = ProfileManager::instance();
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        app.navigation()->push(new ProfilesSettingsScreen);
        frames();
        auto *page = topAs<ProfilesSettingsScreen>(app);
        QVERIFY(page);
        // One profile: nothing to delete, neither here nor on its page.
        QVERIFY(!page->row("delete-0"));
        QVERIFY(!await(profile_actions::deleteAsked(page, pm.profiles[0], true)));
        QVERIFY(!dialogNamed("deleteProfileDialog"));

        // An empty name becomes "Profil <n+1>"; the same name in another
        // case adds nothing.
        for (const QString &name : {QString(), QStringLiteral("profil 2")}) {
            page->row<SettingsTile>("add")->click();
            QTRY_VERIFY(dialogNamed("addProfileDialog"));
            if (name.isEmpty()) {
                // The dialog opens on its main button, not in the name field;
                // the field is reached by keys and its editing by Select.
                auto *field = dialogNamed("addProfileDialog")->findChild<TvTextField *>("name");
                QTRY_VERIFY(QApplication::focusWidget());
                QVERIFY2(!field->isFieldFocused(), qPrintable(focusName()));
                QCOMPARE(qobject_cast<QPushButton *>(QApplication::focusWidget())->text(), QStringLiteral("Create"));
                for (int i = 0; i < 3 && !field->isFieldFocused(); ++i)
                    key(&app, Qt::Key_Up);
                QVERIFY2(field->isFieldFocused(), qPrintable(focusName()));
                QVERIFY(!field->isEditing());
            }
            dialogNamed("addProfileDialog")->findChild<TvTextField *>("name")->setText(name);
            // The field's label stays in sight while a name is in the field.
            bool labelShown = false;
            for (QLabel *l : dialogNamed("addProfileDialog")->findChildren<QLabel *>())
                labelShown = labelShown || (l->isVisible() && l->text() == L::of()->setbProfileNameExample());
            QVERIFY2(labelShown, "the name field has no visible label");
            QVERIFY(clickText(dialogNamed("addProfileDialog"), "Create"));
            if (!name.isEmpty()) {
                // The taken name creates nothing: the dialog stays with the
                // typed name and says why.
                frames();
                AppDialog *d = dialogNamed("addProfileDialog");
                QVERIFY2(d, "the dialog closed on a taken name");
                QCOMPARE(d->findChild<TvTextField *>("name")->text(), name);
                QCOMPARE(d->findChild<QLabel *>("nameTaken")->text(),
                         QStringLiteral("A profile named “Profil 2” already exists."));
                QVERIFY(clickText(d, "Cancel"));
            }
            QTRY_VERIFY(!dialogNamed("addProfileDialog"));
            QTRY_COMPARE(pm.profiles.size(), 2);
            frames();
        }
        QCOMPARE(pm.profiles[1].name, QStringLiteral("Profil 2"));
        QTRY_VERIFY(page->row<SettingsTile>("profile-1")); // the page redraws once the profile is stored
        QCOMPARE(page->row<SettingsTile>("profile-1")->subtitle(), QStringLiteral("Adult profile"));
        QVERIFY(page->row("delete-0") && page->row("delete-1"));

        // A PIN-protected profile asks its PIN before it can be deleted.
        pm.profiles[1].setPin(QStringLiteral("4711"));
        await(pm.saveProfiles(pm.profiles[1].id));
        frames();
        page->row<QToolButton>("delete-1")->click();
        answerPin("1111");
        QVERIFY(!dialogNamed("deleteProfileDialog"));
        QCOMPARE(pm.profiles.size(), 2);
        page->row<QToolButton>("delete-1")->click();
        answerPin("4711");
        QTRY_VERIFY(dialogNamed("deleteProfileDialog"));
        QVERIFY(clickText(dialogNamed("deleteProfileDialog"), "Delete"));
        QTRY_COMPARE(pm.profiles.size(), 1);
        QTRY_VERIFY(!page->row("delete-0"));
        QVERIFY(page->row("profile-0") && !page->row("profile-1"));
    }

    void activateNeedsThePin_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<bool>("switched");
        QTest::newRow("right") << "4711" << true;
        QTest::newRow("wrong") << "1111" << false;
        QTest::newRow("cancelled") << "" << false;
    }
    void activateNeedsThePin()
    {
        QFETCH(QString, entry);
        QFETCH(bool, switched);
        ShellEnv env(false);
        auto &pm = ProfileManager::instance();
        const QString first = pm.activeId;
        const QString mia = addProfile("Mia", false, "4711").id;
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        auto *page = openDetail(app, mia);
        QVERIFY(page->row("activate") && !page->row("active"));
        page->row<SettingsTile>("activate")->click();
        answerPin(entry);
        QTRY_COMPARE(pm.activeId, switched ? mia : first);
        QTRY_COMPARE(page->row("active") != nullptr, switched);
        QCOMPARE(SnackBar::current(page), entry == "1111" ? QStringLiteral("Wrong PIN.") : QString());
    }

    // A kids profile reaches the pages with access data, playlists, profiles,
    // VPN and the account's support chat only with the adult PIN.
    void accountPagesNeedTheAdultPinInAKidsProfile_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("screen");
        QTest::newRow("access group") << int(routes::Settings::AccessGroup) << "GruppeZugaengeScreen";
        QTest::newRow("access data") << int(routes::Settings::Access) << "AccessSettingsScreen";
        QTest::newRow("profiles") << int(routes::Settings::Profiles) << "ProfilesSettingsScreen";
        QTest::newRow("vpn") << int(routes::Settings::Vpn) << "VpnSettingsScreen";
        QTest::newRow("support chat") << -1 << "SupportChatScreen";
        QTest::newRow("categories") << int(routes::Settings::Categories) << "CategoriesSettingsScreen";
    }
    void accountPagesNeedTheAdultPinInAKidsProfile()
    {
        QFETCH(int, page);
        QFETCH(QString, screen);
        ShellEnv env(false);
        auto &pm = ProfileManager::instance();
        addProfile("Mum", false, "4711");
        await(pm.switchTo(addProfile("Kid", true).id));
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        QWidget *menu = app.navigation()->top();
        const auto entry = [page] {
            return page < 0 ? routes::supportChat() : routes::settings(routes::Settings(page));
        };
        const auto topName = [&app] { return QString::fromLatin1(app.navigation()->top()->metaObject()->className()); };
        for (const QString &refused : {QString(), QStringLiteral("1111")}) {
            routes::open(menu, entry());
            answerPin(refused);
            QCOMPARE(topName(), QStringLiteral("vyl::SettingsScreen"));
        }
        routes::open(menu, entry());
        answerPin("4711");
        QTRY_COMPARE(topName(), "vyl::" + screen);
    }

    void thePinOpensTheAccessPagesBehindIt()
    {
        ShellEnv env(false);
        auto &pm = ProfileManager::instance();
        const QString adult = pm.activeId;
        addProfile("Mum", false, "4711");
        await(pm.switchTo(addProfile("Kid", true).id));
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        QWidget *menu = app.navigation()->top();
        const auto top = [&app] { return app.navigation()->top(); };
        routes::open(menu, routes::settings(routes::Settings::AccessGroup));
        answerPin("4711");
        QTRY_VERIFY(qobject_cast<GruppeZugaengeScreen *>(top()));
        // Pages opened from the group ask no more, nor do the pages opened
        // from those.
        routes::open(top(), routes::settings(routes::Settings::Access));
        QTRY_VERIFY(qobject_cast<AccessSettingsScreen *>(top()));
        QVERIFY(!dialogNamed("pinDialog"));
        routes::open(top(), routes::settings(routes::Settings::Vpn));
        QTRY_VERIFY(qobject_cast<VpnSettingsScreen *>(top()));
        QVERIFY(!dialogNamed("pinDialog"));
        // Back in the menu the next visit asks again.
        while (top() != menu)
            QVERIFY(routes::close(top()));
        routes::open(menu, routes::settings(routes::Settings::Access));
        QTRY_VERIFY(dialogNamed("pinDialog"));
        answerPin("");
        QCOMPARE(top(), menu);
        // An adult profile opens them at once.
        await(pm.switchTo(adult));
        routes::open(menu, routes::settings(routes::Settings::Access));
        QVERIFY(qobject_cast<AccessSettingsScreen *>(top()));
        QVERIFY(!dialogNamed("pinDialog"));
    }

    // What an adult opened does not stay open for a child: when a kids
    // profile becomes active, the pages behind the adult PIN close and the
    // next visit asks it.
    void adultPagesCloseWhenAKidsProfileBecomesActive_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("adultPin");
        QTest::newRow("switch to the kids profile on its page") << "switch" << true;
        QTest::newRow("kids mode on for the active adult") << "kids on" << true;
        QTest::newRow("categories page, switched elsewhere") << "categories" << true;
        QTest::newRow("no adult PIN: the pages stay") << "switch" << false;
    }
    void adultPagesCloseWhenAKidsProfileBecomesActive()
    {
        QFETCH(QString, how);
        QFETCH(bool, adultPin);
        ShellEnv env(false);
        auto &pm = ProfileManager::instance();
        const QString adult = pm.activeId;
        if (adultPin)
            addProfile("Mum", false, "2222");
        const QString kid = addProfile("Kid", true).id;
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        QWidget *menu = app.navigation()->top();
        const auto top = [&app] { return app.navigation()->top(); };
        const routes::Settings first = how == "categories" ? routes::Settings::Categories : routes::Settings::Profiles;
        routes::open(menu, routes::settings(first));
        QVERIFY2(!dialogNamed("pinDialog"), "an adult profile was asked for a PIN");
        QTRY_VERIFY(top() != menu);
        if (how == "categories") {
            await(pm.switchTo(kid));
        } else {
            // The card of the kids profile, or of the active adult.
            auto *list = qobject_cast<ProfilesSettingsScreen *>(top());
            QVERIFY(list);
            const QString shown = how == "switch" ? kid : adult;
            int card = 0;
            while (pm.profiles[card].id != shown)
                ++card;
            list->row<SettingsTile>(QStringLiteral("profile-%1").arg(card))->click();
            QTRY_VERIFY(qobject_cast<ProfileDetailScreen *>(top()));
            auto *detail = qobject_cast<ProfileDetailScreen *>(top());
            QCOMPARE(detail->profileId(), shown);
            if (how == "switch")
                detail->row<SettingsTile>("activate")->click();
            else
                detail->row<SettingsSwitch>("kids")->click();
            QTRY_VERIFY(pm.active().isKids);
            QVERIFY(!dialogNamed("pinDialog"));
        }
        if (!adultPin) {
            frames();
            QVERIFY(qobject_cast<ProfileDetailScreen *>(top()));
            return;
        }
        QTRY_VERIFY2(top() == menu, "the pages an adult opened stayed open for the kids profile");
        routes::open(menu, routes::settings(first));
        answerPin("");
        QCOMPARE(top(), menu);
    }

    // While a kids profile is active every change on the profile pages asks
    // the adult PIN, also on pages the PIN opened; kids mode for the profile
    // whose PIN guards the kids profiles asks that PIN, whoever is active.
    void changesAskTheAdultPin()
    {
        ShellEnv env(false);
        auto &pm = ProfileManager::instance();
        const QString mum = addProfile("Mum", false, "2222").id;
        const QString kid = addProfile("Kid", true).id;
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        auto *page = openDetail(app, mum);
        page->row<SettingsSwitch>("kids")->click();
        QTRY_VERIFY(dialogNamed("pinDialog"));
        QVERIFY2(!page->row<SettingsSwitch>("kids")->isChecked(), "the switch flipped before the PIN was given");
        answerPin("1111");
        QTRY_VERIFY(!page->row<SettingsSwitch>("kids")->isChecked());
        QVERIFY(!pm.profileById(mum)->isKids);
        QVERIFY(routes::close(page));

        await(pm.switchTo(kid));
        QWidget *menu = app.navigation()->top();
        routes::open(menu, routes::settings(routes::Settings::Profiles));
        answerPin("2222");
        QTRY_VERIFY(topAs<ProfilesSettingsScreen>(app));
        auto *list = topAs<ProfilesSettingsScreen>(app);
        list->row<SettingsTile>("add")->click();
        answerPin("");
        QVERIFY(!dialogNamed("addProfileDialog"));
        list->row<SettingsTile>("profile-1")->click(); // Mum
        QTRY_VERIFY(topAs<ProfileDetailScreen>(app));
        page = topAs<ProfileDetailScreen>(app);
        page->row<SettingsTile>("rename")->click();
        answerPin("");
        QVERIFY(!dialogNamed("renameDialog"));
        page->row<SettingsSwitch>("kids")->click();
        answerPin("1111");
        QTRY_VERIFY(!page->row<SettingsSwitch>("kids")->isChecked());
        QVERIFY(!pm.profileById(mum)->isKids);
        // Mum's own PIN is asked once, though it guards the kids too.
        page->row<SettingsTile>("removePin")->click();
        answerPin("2222");
        QTRY_VERIFY(!pm.profileById(mum)->hasPin());
        QVERIFY(!dialogNamed("pinDialog"));
    }

    // The pages an adult opened close when a kids profile becomes active on
    // one of them: the focus comes back to the menu row they were opened
    // from, where the remote can go on, and no page that closed takes it.
    void focusReturnsToTheMenuWhenTheGuardedPagesClose_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::newRow("desktop") << false;
        QTest::newRow("tv") << true;
    }
    void focusReturnsToTheMenuWhenTheGuardedPagesClose()
    {
        QFETCH(bool, tv);
        ShellEnv env(tv);
        auto &pm = ProfileManager::instance();
        addProfile("Mum", false, "2222");
        addProfile("Kid", true); // the third card
        auto *shell = new HomeShell;
        IptvApp app(shell);
        QVERIFY(showActive(&app));
        shell->select(Section::Settings);
        auto *menu = qobject_cast<SettingsScreen *>(shell->pageAt(Section::Settings));
        QVERIFY(menu);
        menu->firstRow()->setFocus();
        QVERIFY(keyUntil(&app, Qt::Key_Down, "settings-7")); // Profiles
        key(&app, Qt::Key_Return);
        QTRY_VERIFY(topAs<ProfilesSettingsScreen>(app));
        QVERIFY(keyUntil(&app, Qt::Key_Down, "profile-2"));
        key(&app, Qt::Key_Return);
        QTRY_VERIFY(topAs<ProfileDetailScreen>(app));
        QPointer<QWidget> detail = app.navigation()->top();
        QVERIFY(keyUntil(&app, Qt::Key_Down, "activate"));
        key(&app, Qt::Key_Return);
        QTRY_VERIFY(pm.active().isKids);
        QTRY_COMPARE(app.navigation()->top(), static_cast<QWidget *>(shell));
        QTRY_VERIFY(!detail); // the closed page is gone, with whatever it did last
        QTRY_COMPARE(focusName(), QStringLiteral("settings-7"));
        QWidget *focus = QApplication::focusWidget();
        QVERIFY2(focus->isVisible() && menu->isAncestorOf(focus), "the focus is on no row of the menu");
        key(&app, Qt::Key_Down);
        QCOMPARE(focusName(), QStringLiteral("settings-8"));
    }

    void kidsLimitsNeedTheAdultPin()
    {
        ShellEnv env(false);
        auto &pm = ProfileManager::instance();
        addProfile("Papa", false, "4711");
        const QString kid = addProfile("Mia", true).id;
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        auto *page = openDetail(app, kid);
        // A kids profile: age limit and categories, no PIN rows.
        QVERIFY(page->row("ageLimit") && page->row("allowed-live") && !page->row("pin"));
        QCOMPARE(page->row<SettingsTile>("ageLimit")->subtitle(), QStringLiteral("Age rating 12"));

        page->row<SettingsTile>("ageLimit")->click();
        answerPin("1111");
        QVERIFY(!dialogNamed("ageDialog"));
        page->row<SettingsTile>("allowed-live")->click();
        answerPin("");
        QCOMPARE(app.navigation()->top(), page);

        const int revision = AppSettings::instance().revision();
        page->row<SettingsTile>("ageLimit")->click();
        answerPin("4711");
        QTRY_VERIFY(dialogNamed("ageDialog"));
        QVERIFY(!dialogNamed("ageDialog")->findChild<QWidget *>("age-18"));
        dialogNamed("ageDialog")->findChild<SettingsTile *>("age-6")->click();
        QTRY_COMPARE(pm.profileById(kid)->maxFsk, 6);
        QTRY_COMPARE(AppSettings::instance().revision(), revision + 1);

        // Kids mode off: the switch stays on while the PIN is asked; cancelled
        // leaves it on, the PIN turns it off.
        page->row<SettingsSwitch>("kids")->click();
        QTRY_VERIFY(dialogNamed("pinDialog"));
        QVERIFY2(page->row<SettingsSwitch>("kids")->isChecked(), "the switch flipped before the PIN was given");
        answerPin("");
        QTRY_VERIFY(page->row<SettingsSwitch>("kids")->isChecked());
        QVERIFY(pm.profileById(kid)->isKids);
        page->row<SettingsSwitch>("kids")->click();
        answerPin("4711");
        QTRY_VERIFY(!pm.profileById(kid)->isKids);
        QTRY_VERIFY(page->row("pin") && !page->row("ageLimit"));
        // On again needs nothing.
        page->row<SettingsSwitch>("kids")->click();
        QTRY_VERIFY(pm.profileById(kid)->isKids);
        QVERIFY(!dialogNamed("pinDialog"));
    }

    void kidsCategoriesSuggestAndStore()
    {
        ShellEnv env(false);
        FakeProvider provider;
        provider.setBody("get_live_categories", liveCategories());
        useProvider(provider);
        auto &pm = ProfileManager::instance();
        const QString kid = addProfile("Mia", true).id;
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        app.navigation()->push(new KidsCategoriesScreen(kid, "live", "Live TV", sectionLoader("live")));
        auto *page = topAs<KidsCategoriesScreen>(app);
        QTRY_COMPARE(page->loader()->view()->state(), LoadView::State::Content);
        QCOMPARE(page->findChild<QPushButton *>("appbar-kinder-kategorien")->text(), QStringLiteral("Mia: Live TV"));
        // The adult-sounding category is never offered.
        QCOMPARE(page->tickModel()->ids(), QStringList({"1", "2", "3", "4", "5", "6"}));

        const int revision = AppSettings::instance().revision();
        page->findChild<QPushButton *>("suggest")->click();
        QCOMPARE(pm.profileById(kid)->allowed.value("live"), QStringList({"2", "3", "4", "5"}));
        page->findChild<QPushButton *>("suggest")->click();
        QCOMPARE(pm.profileById(kid)->allowed.value("live"), QStringList({"2", "3", "4", "5"}));
        // Keys: onto the list, the first row (Nachrichten) is ticked.
        page->listView()->setFocus();
        page->listView()->setCurrentIndex(page->tickModel()->index(0));
        key(&app, Qt::Key_Return);
        QCOMPARE(pm.profileById(kid)->allowed.value("live"), QStringList({"2", "3", "4", "5", "1"}));
        QCOMPARE(page->tickModel()->index(0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
        // Stored for the other devices too: the written list holds it.
        QTRY_VERIFY(pm.listText().contains(QStringLiteral("\"1\"")));
        key(&app, Qt::Key_Escape);
        QTRY_VERIFY(!topAs<KidsCategoriesScreen>(app));
        QCOMPARE(AppSettings::instance().revision(), revision + 1);
    }

    // Back from a kids category page the rows are built anew and the remote
    // goes on the row that opened it, also when the focus was put on the
    // page's first row meanwhile (the next OK there would switch profiles).
    void backFromKidsCategoriesKeepsTheRow()
    {
        ShellEnv env(true);
        const QString kid = addProfile("Mia", true).id;
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        auto *page = openDetail(app, kid);
        page->row("activate")->setFocus();
        frames();
        page->rebuildFocusing("allowed-live");
        QTRY_COMPARE(focusName(), QStringLiteral("allowed-live"));
        // No focus move still to come (the return of a vanished row, a
        // screen's first control) takes it away.
        QTRY_VERIFY(!DirectionalFocus::focusMovePending());
        QCOMPARE(focusName(), QStringLiteral("allowed-live"));
    }

    void languageRetranslatesTheOpenShell_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("direction");
        QTest::newRow("German") << "de" << int(Qt::LeftToRight);
        QTest::newRow("Arabic, right to left") << "ar" << int(Qt::RightToLeft);
    }
    void languageRetranslatesTheOpenShell()
    {
        QFETCH(QString, code);
        QFETCH(int, direction);
        ShellEnv env(false);
        ProfileLook::install(); // as the start-up does
        await(AppSettings::instance().saveArd());
        auto *shell = new HomeShell;
        IptvApp app(shell);
        QVERIFY(showActive(&app));
        shell->select(Section::Settings);
        frames();
        auto *menu = qobject_cast<SettingsScreen *>(shell->pageAt(Section::Settings));
        QCOMPARE(menu->rows()[6]->title(), QStringLiteral("Profiles"));
        menu->rows()[6]->click();
        frames();
        auto *list = topAs<ProfilesSettingsScreen>(app);
        list->row<SettingsTile>("profile-0")->click();
        QTRY_VERIFY(topAs<ProfileDetailScreen>(app));
        auto *page = topAs<ProfileDetailScreen>(app);
        page->row<SettingsTile>("language")->click();
        QTRY_VERIFY(dialogNamed("languageSheet"));
        // The 24 languages after "Like the device".
        QCOMPARE(dialogNamed("languageSheet")->findChildren<SettingsTile *>().size(), 25);
        dialogNamed("languageSheet")->findChild<SettingsTile *>("lang-" + code)->click();
        const auto texts = lookupL(code);
        QTRY_COMPARE(ProfileManager::instance().active().language, code);
        // The shell under the pages and the page itself speak it at once.
        auto barTexts = [shell] {
            QStringList out;
            for (QToolButton *b : shell->bottomBar()->findChildren<QToolButton *>())
                out << b->text();
            return out;
        };
        QTRY_VERIFY(barTexts().contains(texts->navLive()));
        QTRY_COMPARE(page->row<SettingsTile>("language")->title(), texts->language());
        // So do the titles of the pages below it, down to the menu.
        QTRY_COMPARE(list->appBarButton()->text(), texts->profiles());
        QTRY_COMPARE(menu->appBarButton()->text(), texts->setTitle());
        QTRY_COMPARE(int(QGuiApplication::layoutDirection()), direction);
        // Like the device: back to the device's language.
        page->row<SettingsTile>("language")->click();
        QTRY_VERIFY(dialogNamed("languageSheet"));
        dialogNamed("languageSheet")->findChild<SettingsTile *>("lang-device")->click();
        QTRY_VERIFY(barTexts().contains(QStringLiteral("Live TV")));
        QTRY_COMPARE(list->appBarButton()->text(), QStringLiteral("Profiles"));
        QTRY_COMPARE(QGuiApplication::layoutDirection(), Qt::LeftToRight);
    }

    // The language list on a TV (at 720 and 1080 lines the window has
    // 960 x 540 points) and at 1280 x 720: the last
    // language, reached by keys, stands wholly in view with its focus ring.
    void lastLanguageInViewWithItsRing_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("tv-720-lines") << QSize(960, 540);
        QTest::newRow("1280x720") << QSize(1280, 720);
    }
    void lastLanguageInViewWithItsRing()
    {
        QFETCH(QSize, size);
        ShellEnv env(true);
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        app.resize(size);
        frames();
        auto answer = profile_look_sheets::language(&app, QString());
        QTRY_VERIFY(dialogNamed("languageSheet"));
        AppDialog *sheet = dialogNamed("languageSheet");
        const QList<SettingsTile *> rows = sheet->findChildren<SettingsTile *>();
        QCOMPARE(rows.size(), 25);
        QTRY_COMPARE(focusName(), QStringLiteral("lang-device"));
        for (int i = 1; i < rows.size(); ++i) {
            key(&app, Qt::Key_Down);
            frames(2);
        }
        QWidget *last = QApplication::focusWidget();
        QVERIFY(last && last->objectName().startsWith(QStringLiteral("lang-")));
        key(&app, Qt::Key_Down);
        frames(4);
        QCOMPARE(QApplication::focusWidget(), last); // the last one
        auto *list = sheet->findChild<SettingsList *>();
        QWidget *viewport = list->viewport();
        const QRect ringed = QRect(last->mapTo(viewport, QPoint(0, 0)), last->size())
                                 .adjusted(-FocusRing::kPadding, -FocusRing::kPadding, FocusRing::kPadding,
                                           FocusRing::kPadding);
        QVERIFY2(viewport->rect().contains(ringed),
                 qPrintable(QStringLiteral("%1 with its ring at %2..%3 of a view %4 high").arg(last->objectName())
                                .arg(ringed.top()).arg(ringed.bottom()).arg(viewport->height())));
        // Nothing around the list cuts it: not the sheet, not the window.
        const QRect inSheet(viewport->mapTo(sheet, ringed.topLeft()), ringed.size());
        QVERIFY2(sheet->rect().contains(inSheet),
                 qPrintable(QStringLiteral("%1 with its ring at %2..%3 of a sheet %4 high").arg(last->objectName())
                                .arg(inSheet.top()).arg(inSheet.bottom()).arg(sheet->height())));
        const QRect sheetInWindow(sheet->mapTo(&app, QPoint(0, 0)), sheet->size());
        QVERIFY2(app.rect().contains(sheetInWindow),
                 qPrintable(QStringLiteral("the sheet at %1..%2 of a window %3 high").arg(sheetInWindow.top())
                                .arg(sheetInWindow.bottom()).arg(app.height())));
        sheet->closeWith(std::nullopt);
        await(std::move(answer));
    }

    // A PIN whose profile list cannot be written is not set: the page says
    // why, and the row still offers to set one.
    void aPinThatIsNotStoredIsNotShownAsSet()
    {
        ShellEnv env(false);
        auto &pm = ProfileManager::instance();
        const QString id = addProfile("Mia").id;
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        auto *page = openDetail(app, id);
        // The temporary file cannot be made where a folder stands.
        QVERIFY(QDir().mkpath(AppPaths::supportFile("profiles.json.tmp")));
        page->row<SettingsTile>("pin")->click();
        QTRY_VERIFY(dialogNamed("pinDialog"));
        AppDialog *d = dialogNamed("pinDialog");
        d->findChild<TvTextField *>("pin")->setText("1234");
        d->findChild<TvTextField *>("pinRepeat")->setText("1234");
        QVERIFY(clickText(d, "OK"));
        QTRY_VERIFY(!dialogNamed("pinDialog"));
        const auto tx = L::of();
        QTRY_COMPARE(SnackBar::current(page), tx->storeNotSavedUndone(tx->storeReasonOther()));
        QVERIFY2(!pm.profileById(id)->pin, "a PIN that is not stored is set");
        QTRY_COMPARE(page->row<SettingsTile>("pin")->title(), tx->setbSetPin());
        QVERIFY(QDir(AppPaths::supportFile("profiles.json.tmp")).removeRecursively());
    }

    void editsSurviveAReloadOfTheStore()
    {
        ShellEnv env(false);
        auto &pm = ProfileManager::instance();
        const QString id = addProfile("Mia").id;
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        auto *page = openDetail(app, id);
        // A synchronisation pull replaces every record while the page shows.
        await(pm.reload());
        frames();
        page->row<SettingsTile>("rename")->click();
        QTRY_VERIFY(dialogNamed("renameDialog"));
        dialogNamed("renameDialog")->findChild<TvTextField *>("name")->setText("  Mia-Sophie ");
        QVERIFY(clickText(dialogNamed("renameDialog"), "Save"));
        QTRY_COMPARE(pm.profileById(id)->name, QStringLiteral("Mia-Sophie"));
        QTRY_VERIFY(profilesFile().contains("Mia-Sophie"));
        await(pm.reload());
        QCOMPARE(pm.profileById(id)->name, QStringLiteral("Mia-Sophie"));
        QTRY_COMPARE(page->appBarButton()->text(), QStringLiteral("Mia-Sophie"));
        // Blanks keep the name.
        page->row<SettingsTile>("rename")->click();
        QTRY_VERIFY(dialogNamed("renameDialog"));
        dialogNamed("renameDialog")->findChild<TvTextField *>("name")->setText("   ");
        QVERIFY(clickText(dialogNamed("renameDialog"), "Save"));
        QTRY_VERIFY(!dialogNamed("renameDialog"));
        QCOMPARE(pm.profileById(id)->name, QStringLiteral("Mia-Sophie"));
    }

    void categoryOrderReachesTheLiveList()
    {
        ShellEnv env(false);
        FakeProvider provider;
        useProvider(provider);
        auto log = installPreviewPlayers();
        IptvApp app(new SettingsScreen([] {}));
        QVERIFY(showActive(&app));
        app.navigation()->push(new CategoriesSettingsScreen);
        frames();
        topAs<CategoriesSettingsScreen>(app)->row<SettingsTile>("section-live")->click();
        QTRY_VERIFY(topAs<CategoryVisibilityScreen>(app));
        auto *page = topAs<CategoryVisibilityScreen>(app);
        QTRY_COMPARE(page->loader()->view()->state(), LoadView::State::Content);
        const QStringList provided = page->tickModel()->ids();
        QVERIFY(provided.size() >= 3);
        CategoryListView *view = page->listView();
        // First row: the two upward moves are off.
        QVERIFY(!view->moveEnabled(0, category_order_rules::Move::Top));
        QVERIFY(view->moveEnabled(0, category_order_rules::Move::Bottom));

        // By keys: the third row, Right to "to the top", Enter.
        view->setFocus();
        view->setCurrentIndex(page->tickModel()->index(2));
        key(&app, Qt::Key_Right);
        QCOMPARE(view->cursor(), 1);
        key(&app, Qt::Key_Return);
        QStringList moved = provided;
        moved.move(2, 0);
        QCOMPARE(page->tickModel()->ids(), moved);
        QCOMPARE(view->currentIndex().row(), 0);
        // Left back to the tick box, Down, Enter: the second row is hidden.
        key(&app, Qt::Key_Left);
        key(&app, Qt::Key_Down);
        key(&app, Qt::Key_Return);
        QTRY_VERIFY(CategoryOrderStore::instance().hiddenFor("live").contains(moved[1]));
        const int revision = AppSettings::instance().revision();
        key(&app, Qt::Key_Escape);
        QTRY_VERIFY(!topAs<CategoryVisibilityScreen>(app));
        QCOMPARE(AppSettings::instance().revision(), revision + 1);

        // Opened again: the order is kept, the hidden one unticked.
        topAs<CategoriesSettingsScreen>(app)->row<SettingsTile>("section-live")->click();
        QTRY_VERIFY(topAs<CategoryVisibilityScreen>(app));
        page = topAs<CategoryVisibilityScreen>(app);
        QTRY_COMPARE(page->loader()->view()->state(), LoadView::State::Content);
        QCOMPARE(page->tickModel()->ids(), moved);
        QVERIFY(!page->tickModel()->ticked().contains(moved[1]));

        // The live list follows: the moved category first, the hidden gone.
        LiveScreen live(routes::players());
        live.resize(1280, 720);
        live.show();
        QTRY_VERIFY(!live.loader()->running());
        QStringList liveIds;
        for (const VodCategoryPtr &c : live.categories())
            liveIds << c->id;
        QCOMPARE(liveIds.value(0), moved[0]);
        QVERIFY(!liveIds.contains(moved[1]));
        routes::setPlayers(nullptr);
    }

    void syncNowReachesAnotherInstallation()
    {
        resetUiServices(false);
        SyncInstallations inst(2);
        inst.use(1);
        inst.start();
        inst.use(0);
        inst.start();
        auto &pm = ProfileManager::instance();
        addProfile("Mia", true);
        QVERIFY(SyncInstallations::idle());

        // The second installation: opening the page pulls, and Mia shows.
        inst.use(1);
        await(pm.init());
        auto *page = new ProfilesSettingsScreen;
        QVERIFY(showActive(page));
        // (The untouched automatic profile of this installation stays: Mia is
        // a kids profile, and the household keeps a grown-up one.)
        const auto titles = [page] {
            QStringList out;
            for (int i = 0; page->row(QStringLiteral("profile-%1").arg(i)); ++i)
                out << page->row<SettingsTile>(QStringLiteral("profile-%1").arg(i))->title();
            return out;
        };
        QTRY_VERIFY2(titles().contains("Mia"), qPrintable(titles().join(", ")));
        QVERIFY2(titles().contains("Standard"), qPrintable(titles().join(", ")));
        QVERIFY(byName("Mia").isKids);

        // Sync now lists what the account holds; unticking all imports nothing.
        page->row<SettingsTile>("sync")->click();
        QTRY_VERIFY(dialogNamed("foundProfilesDialog"));
        AppDialog *d = dialogNamed("foundProfilesDialog");
        const auto rows = d->findChildren<SettingsTile *>();
        QCOMPARE(d->windowTitle(), QStringLiteral("%1 profile(s) found").arg(rows.size()));
        bool miaListed = false;
        for (int i = 0; i < rows.size(); ++i) {
            auto *row = d->findChild<SettingsTile *>(QStringLiteral("found-%1").arg(i));
            QVERIFY(row);
            if (row->title() == "Mia") {
                miaListed = true;
                QCOMPARE(row->subtitle(), QStringLiteral("Already here · from: Wiedergabeliste"));
            }
            row->click();
            frames();
        }
        QVERIFY(miaListed);
        const qsizetype count = pm.profiles.size();
        QVERIFY(clickText(d, "Import and sync"));
        QTRY_COMPARE(SnackBar::current(page), QStringLiteral("Sync complete — %1 profile(s).").arg(count));
        QVERIFY(!page->busy());

        // Without a reachable service the page says so instead of "complete".
        ServiceConfig::setForTest(SyncInstallations::testConfig(QStringLiteral("http://127.0.0.1:9")));
        SnackBar::clear(page);
        page->row<SettingsTile>("sync")->click();
        // While it works the card turns a progress sign in place of its icon.
        QVERIFY(page->busy());
        const auto spinning = [page] {
            const QList<QWidget *> inCard = page->row("sync")->findChildren<QWidget *>();
            return std::any_of(inCard.begin(), inCard.end(), [](QWidget *w) { return dynamic_cast<BusySpinner *>(w); });
        };
        QVERIFY2(spinning(), "the sync card shows no progress sign while it works");
        QTRY_COMPARE(SnackBar::current(page), L::of()->setbSyncFailed());
        QVERIFY(!page->busy());
        QTRY_VERIFY(page->row("sync") && !spinning());
        delete page;
        ServiceConfig::setForTest(inst.config());
    }

    // "Sync now" on a first installation while the backend answers reads
    // but refuses uploads: the account stores nothing, and the page says
    // why instead of "complete".
    void syncNowSaysCompleteOnlyWhenTheAccountStoredIt()
    {
        resetUiServices(false);
        SyncInstallations inst(1);
        inst.use(0);
        inst.backend().setSyncUploadStatus(500);
        inst.start();
        addProfile("Mia");
        QVERIFY(SyncInstallations::idle());
        const QString key = SyncService::instance().lineAccount().accountKey;
        auto *page = new ProfilesSettingsScreen;
        QVERIFY(showActive(page));

        page->row<SettingsTile>("sync")->click();
        QTRY_VERIFY(!page->busy());
        QCOMPARE(SnackBar::current(page), L::of()->setbSyncNotStoredRefused(500));
        QVERIFY(!inst.backend().syncEntry(key));

        // Taken now: the account holds this installation's profiles, which
        // the page then lists for a choice as the account's.
        inst.backend().setSyncUploadStatus(0);
        SnackBar::clear(page);
        page->row<SettingsTile>("sync")->click();
        QTRY_VERIFY(dialogNamed("foundProfilesDialog"));
        QVERIFY(inst.backend().syncEntry(key));
        QVERIFY(clickText(dialogNamed("foundProfilesDialog"), "Cancel"));
        QTRY_VERIFY(!page->busy());
        QCOMPARE(SnackBar::current(page), QString());
        delete page;
    }

    void deletingTheLastProfileNeverPurges()
    {
        resetUiServices(false);
        SyncInstallations inst(1);
        inst.use(0);
        inst.start();
        auto &pm = ProfileManager::instance();
        QCOMPARE(pm.profiles.size(), 1);
        QWidget host;
        QVERIFY(showActive(&host));
        // The found-profiles dialog offers no delete for the only profile
        // here; asked directly, nothing is deleted and nothing is purged.
        FoundProfile only{pm.profiles[0], QStringLiteral("Wiedergabeliste"), nullptr, true};
        bool done = false;
        auto t = [](QWidget *h, FoundProfile f, bool *d) -> QCoro::Task<void> {
            co_await ProfilesSettingsScreen::chooseFound(h, {f});
            *d = true;
        }(&host, only, &done);
        QTRY_VERIFY(dialogNamed("foundProfilesDialog"));
        QVERIFY(!dialogNamed("foundProfilesDialog")->findChild<QWidget *>("deleteFound-0"));
        QVERIFY(clickText(dialogNamed("foundProfilesDialog"), "Cancel"));
        QTRY_VERIFY(done);
        const int posts = inst.count("POST");
        QVERIFY(!await(profile_actions::deleteAsked(&host, pm.profiles[0], false)));
        QCOMPARE(pm.profiles.size(), 1);
        QVERIFY(SyncInstallations::idle());
        QCOMPARE(inst.count("POST"), posts);
    }
};

QTEST_MAIN(TestProfilePages)
#include "tst_profile_pages.moc"
