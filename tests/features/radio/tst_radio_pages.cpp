#include "../home/shell_fixture.h"
#include "app/iptv_app.h"
#include "core/config/app_settings.h"
#include "core/config/service_config.h"
#include "core/profiles/profile_manager.h"
#include "core/radio/my_radio_stations.h"
#include "core/radio/radio_upkeep.h"
#include "features/radio/radio_add_screen.h"
#include "features/radio/radio_screen.h"
#include "features/radio/radio_station_list.h"
#include "features/shared/app_dialog.h"
#include "features/shared/category_sidebar.h"
#include "features/shared/directional_focus.h"
#include "features/shared/page_load.h"
#include "features/shared/snack_bar.h"
#include "features/shared/tv_content_area.h"
#include "features/shared/tv_text_field.h"
#include "l10n/app_localizations.h"
#include "support/await.h"
#include "support/fake_radio.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QDir>
#include <QAbstractButton>
#include <QApplication>
#include <QListView>
#include <QLabel>
#include <QScopeGuard>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTest>

using namespace vyl;

namespace {

QStringList namesOf(const RadioStationList &list)
{
    QStringList names;
    for (const RadioStation &s : list)
        names << s.name;
    return names;
}

QString profile()
{
    return ProfileManager::instance().active().id;
}

// The radio page inside a real home shell (desktop at 1920x1080 with its
// bottom bar, TV at 1280x720 with its rail), once the page is the shown
// section and its empty view is laid out.
RadioScreen *openInShell(HomeShell &shell, bool tv, QWidget *window = nullptr)
{
    if (!window)
        window = &shell;
    if (!test::showActive(window))
        return nullptr;
    if (!tv)
        window->resize(1920, 1080);
    test::frames();
    shell.select(Section::Weitere);
    test::frames();
    shell.select(Section::Radio);
    auto *page = qobject_cast<RadioScreen *>(shell.pageAt(Section::Radio));
    auto *empty = page ? page->findChild<QPushButton *>(QStringLiteral("radioEmptyAdd")) : nullptr;
    const auto laidOut = [&] {
        return empty && page->isVisible() && page->showsEmptyView() && empty->isVisible()
            && page->addButton()->isVisible() && empty->geometry().top() > 0
            && page->width() > shell.width() / 2;
    };
    if (!QTest::qWaitFor(laidOut, 10000)) {
        qWarning() << "the radio page did not show its empty view in the shell";
        return nullptr;
    }
    test::frames();
    return page;
}

// Answers the next dialog with its filled action.
void confirmNextDialog()
{
    QTimer::singleShot(0, [] {
        QTRY_VERIFY(!AppDialog::openDialogs().isEmpty());
        AppDialog::openDialogs().first()->closeWith(1);
    });
}

} // namespace

class TestRadioPages : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;
    std::unique_ptr<test::FakeRadioDirectory> m_directory;

    RadioStation fromDirectory(int i) const
    {
        const auto &s = m_directory->stations().at(i);
        RadioStation r;
        r.stationuuid = s.uuid;
        r.name = s.name;
        r.url = s.url;
        r.bitrate = s.bitrate;
        return r;
    }

    // The services in their start state in the given mode, one profile,
    // and the fake directory as the app's.
    void resetServices(bool tv)
    {
        test::resetUiServices(tv);
        ProfileManager::instance().profiles = {Profile("p1", "Anna")};
        ProfileManager::instance().activeId = "p1";
        ServiceConfig c = ServiceConfig::current();
        c.radioDirectory = m_directory->bases();
        ServiceConfig::setForTest(c);
        AppSettings::instance().xtreamHost = QStringLiteral("http://iptv.example:8080");
    }

private Q_SLOTS:
    void init()
    {
        m_folder.reset();
        m_folder = std::make_unique<test::TempAppFolder>();
        m_directory = std::make_unique<test::FakeRadioDirectory>(QStringLiteral("http://127.0.0.1:9"));
        QVERIFY(m_directory->listen());
        resetServices(false);
    }
    void cleanup()
    {
        test::closeOpenDialogs();
        QVERIFY(m_folder->waitForWrites());
        test::resetUiServices();
    }

    // An empty list takes over the older favourites as "Favoriten" (one
    // group: no group list); removing every station (named in a message)
    // shows the empty view without the check button, and a new page imports
    // them again.
    void importsFavouritesWhileTheListIsEmpty()
    {
        ProfileManager::instance().radioFavorites = {m_directory->stations().at(1).uuid, "unknown-id"};
        auto page = std::make_unique<RadioScreen>();
        page->resize(1280, 720);
        page->show();
        QTRY_COMPARE(namesOf(page->shown()), QStringList({"Klassik Nord"}));
        QCOMPARE(MyRadioStations::instance().fuerProfil(profile()).first().gruppe, QStringLiteral("Favoriten"));
        QVERIFY(!page->showsGroups());
        QVERIFY(!page->groupButton()->isVisible());
        QVERIFY(page->checkButton()->isVisible());

        Q_EMIT page->listView()->removeRequested(0);
        QTRY_VERIFY(page->showsEmptyView());
        QVERIFY(!page->checkButton()->isVisible());
        // Removed at once, and said by name.
        QTRY_COMPARE(SnackBar::current(page.get()), L::of()->radioRemovedOne("Klassik Nord"));

        page = std::make_unique<RadioScreen>();
        page->show();
        QTRY_COMPARE(namesOf(page->shown()), QStringList({"Klassik Nord"}));
    }

    // The empty view's wrapped description gets the height its lines need
    // at its width (no line cut off under the heading), in both modes.
    void emptyViewShowsTheWholeDescription_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::newRow("desktop") << false;
        QTest::newRow("tv") << true;
    }
    void emptyViewShowsTheWholeDescription()
    {
        QFETCH(bool, tv);
        test::resetUiServices(tv);
        ProfileManager::instance().profiles = {Profile("p1", "Anna")};
        ProfileManager::instance().activeId = "p1";
        // The application's style sheet styles every widget (as in the app).
        qApp->setStyleSheet(QStringLiteral("QWidget { color: white; }"));
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        auto page = std::make_unique<RadioScreen>();
        page->resize(1280, 720);
        page->show();
        QTRY_VERIFY(page->showsEmptyView());
        auto *text = page->findChild<QLabel *>(QStringLiteral("radioEmptyText"));
        QVERIFY(text);
        QTRY_VERIFY(text->isVisible());
        QVERIFY2(text->height() >= text->heightForWidth(text->width()),
                 qPrintable(QStringLiteral("%1 px high, its lines need %2 at %3 px")
                                .arg(text->height())
                                .arg(text->heightForWidth(text->width()))
                                .arg(text->width())));
    }

    // In the shell, Down on the app bar's add button reaches the empty
    // view's "Add station", not the bottom bar's or rail's entry below the
    // button; Up goes back. The empty view's button takes the focus when
    // the page shows.
    void emptyPageInTheShell_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::newRow("desktop") << false;
        QTest::newRow("tv") << true;
    }
    void emptyPageInTheShell()
    {
        QFETCH(bool, tv);
        test::resetUiServices(tv);
        test::await(ProfileManager::instance().init());
        for (Profile &p : ProfileManager::instance().profiles)
            p.startseite = false;
        test::await(CrashLog::init());
        HomeShell shell;
        RadioScreen *page = openInShell(shell, tv);
        QVERIFY(page);
        QTRY_COMPARE(test::focusName(), QStringLiteral("radioEmptyAdd"));

        page->addButton()->setFocus(Qt::OtherFocusReason);
        QCOMPARE(test::focusName(), QStringLiteral("radio-appbar"));
        test::key(&shell, Qt::Key_Down);
        test::frames();
        QCOMPARE(test::focusName(), QStringLiteral("radioEmptyAdd"));
        test::key(&shell, Qt::Key_Up);
        test::frames();
        QCOMPARE(test::focusName(), QStringLiteral("radio-appbar"));
    }

    // The first station added from the empty view: back on the radio page
    // the focus is in the new list, not on the bottom bar or the rail that
    // the vanished "Add station" button handed it to.
    void firstStationAddedFocusesTheList_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::newRow("desktop") << false;
        QTest::newRow("tv") << true;
    }
    void firstStationAddedFocusesTheList()
    {
        QFETCH(bool, tv);
        resetServices(tv);
        test::await(ProfileManager::instance().init());
        for (Profile &p : ProfileManager::instance().profiles)
            p.startseite = false;
        test::await(CrashLog::init());
        auto *shell = new HomeShell;
        IptvApp app(shell);
        RadioScreen *page = openInShell(*shell, tv, &app);
        QVERIFY(page);
        QTRY_COMPARE(test::focusName(), QStringLiteral("radioEmptyAdd"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Select);
        RadioAddScreen *add = nullptr;
        QTRY_VERIFY(add = qobject_cast<RadioAddScreen *>(app.navigation()->top()));
        QTRY_VERIFY(!add->loading() && add->resultList()->isVisible());
        QVERIFY(add->enterContent());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Select);
        QTRY_COMPARE(MyRadioStations::instance().fuerProfil(profile()).size(), 1);
        test::key(&app, Qt::Key_Escape);
        QTRY_COMPARE(app.navigation()->top(), static_cast<QWidget *>(shell));
        QTRY_COMPARE(test::focusName(), QStringLiteral("radioStationList"));
        // No focus move still to come (a screen's first control) takes it away.
        QTRY_VERIFY(!DirectionalFocus::focusMovePending());
        QCOMPARE(test::focusName(), QStringLiteral("radioStationList"));
    }

    // Groups with stations without one: the group list shows; a selected
    // group whose last station goes falls back to all; dead stations carry
    // the no-longer-answers line.
    void groupsSortingAndMarks()
    {
        auto &mine = MyRadioStations::instance();
        test::await(mine.init());
        test::await(mine.uebernehmen(profile(), {fromDirectory(0), fromDirectory(1)}, "Pop"));
        test::await(mine.hinzufuegen(profile(), fromDirectory(3)));
        m_folder->put("radio.json", QByteArray("{\"befund\":{\"geprueftAm\":1,\"tot\":[\"")
                                        + m_directory->stations().at(3).uuid.toUtf8() + "\"]}}");
        test::await(RadioUpkeep::instance().init());

        RadioScreen page;
        page.resize(1280, 720);
        page.show();
        QTRY_COMPARE(page.shown().size(), 3);
        QVERIFY(page.showsGroups());
        page.setSortKey("qualitaet");
        QCOMPARE(namesOf(page.shown()), QStringList({"Klassik Nord", "Alpen Jazz", "Radio Rheinwelle"}));
        const QModelIndex jazz = page.listView()->model()->index(1, 0);
        QVERIFY(jazz.data(RadioStationModel::DeadRole).toBool());
        QCOMPARE(jazz.data(RadioStationModel::SubtitleRole).toString(), L::of()->radioNoResponse("192 kbit/s"));

        page.setGroup("Ohne Rubrik");
        QCOMPARE(namesOf(page.shown()), QStringList({"Alpen Jazz"}));
        test::await(mine.entfernen(profile(), m_directory->stations().at(3).uuid));
        QCOMPARE(namesOf(page.shown()), QStringList({"Klassik Nord", "Radio Rheinwelle"}));
        QVERIFY(!page.showsGroups());
    }

    // The group list offers all stations with their number, then the
    // groups: beside the stations in TV mode, in a side drawer opened from
    // the app bar elsewhere; a choice in the drawer closes it.
    void groupListBesideOrInTheDrawer_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::newRow("desktop") << false;
        QTest::newRow("tv") << true;
    }
    void groupListBesideOrInTheDrawer()
    {
        QFETCH(bool, tv);
        test::resetUiServices(tv);
        ProfileManager::instance().profiles = {Profile("p1", "Anna")};
        ProfileManager::instance().activeId = "p1";
        auto &mine = MyRadioStations::instance();
        test::await(mine.init());
        test::await(mine.uebernehmen(profile(), {fromDirectory(0), fromDirectory(1)}, "Pop"));
        test::await(mine.hinzufuegen(profile(), fromDirectory(3)));

        RadioScreen page;
        page.resize(1280, 720);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTRY_COMPARE(page.shown().size(), 3);
        CategorySidebar *groups = page.groupList();
        QCOMPARE(groups->isVisible(), tv);
        QCOMPARE(page.groupButton() != nullptr, !tv);
        if (!tv) {
            QVERIFY(page.groupButton()->isVisible());
            QTest::mouseClick(page.groupButton(), Qt::LeftButton);
            QTRY_VERIFY(page.drawer()->isVisible());
            QVERIFY(groups->isVisible());
            QVERIFY2(page.drawer()->geometry().left() == 0 && page.drawer()->height() == page.height(),
                     "the drawer covers the page's left edge");
        }
        QStringList labels;
        QAbstractItemModel *model = groups->listView()->model();
        for (int r = 0; r < model->rowCount(); ++r)
            labels << model->index(r, 0).data().toString();
        const int all = int(labels.indexOf(L::of()->radioAllWithCount(3)));
        QVERIFY2(all >= 0, qPrintable(labels.join(" | ")));
        QCOMPARE(labels.mid(all), QStringList({L::of()->radioAllWithCount(3), "Pop", "Ohne Rubrik"}));

        groups->config().onSelect(QStringLiteral("Ohne Rubrik"));
        QCOMPARE(namesOf(page.shown()), QStringList({"Alpen Jazz"}));
        if (!tv)
            QVERIFY(!page.drawer()->isVisible());
        groups->config().onSelect(QStringLiteral("__alle__"));
        QCOMPARE(page.shown().size(), 3);
        groups->config().onSelect(std::nullopt);
        QCOMPARE(page.selectedGroup(), QStringLiteral("__alle__"));
    }

    // By keys the category list stays reachable: Left from the results and
    // from the search field goes to it, Right leads back into the content.
    void addPageCategoriesByKeys_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::newRow("desktop") << false;
        QTest::newRow("tv") << true;
    }
    void addPageCategoriesByKeys()
    {
        QFETCH(bool, tv);
        resetServices(tv);
        RadioAddScreen page;
        QVERIFY(test::showActive(&page));
        QTRY_VERIFY(!page.loading() && page.resultList()->isVisible());
        const auto inCategories = [&] { return DirectionalFocus::focusInside(page.categoryList()); };
        const auto inContent = [&] { return DirectionalFocus::focusInside(page.contentArea()); };

        QVERIFY(page.enterContent());
        QCOMPARE(test::focusName(), QStringLiteral("radioAddResults"));
        test::key(&page, Qt::Key_Left);
        QTRY_VERIFY2(inCategories(), qPrintable(test::focusName()));
        test::key(&page, Qt::Key_Right);
        QTRY_VERIFY2(inContent(), qPrintable(test::focusName()));

        page.searchField()->setFocus(Qt::OtherFocusReason);
        test::key(&page, Qt::Key_Left);
        QTRY_VERIFY2(inCategories(), qPrintable(test::focusName()));
    }

    // TV mode: the group list beside the stations is reached with Left from
    // the list and left again with Right.
    void groupListByKeysInTv()
    {
        resetServices(true);
        auto &mine = MyRadioStations::instance();
        test::await(mine.init());
        test::await(mine.uebernehmen(profile(), {fromDirectory(0), fromDirectory(1)}, "Pop"));
        test::await(mine.hinzufuegen(profile(), fromDirectory(3)));
        RadioScreen page;
        QVERIFY(test::showActive(&page));
        QTRY_VERIFY(page.groupList()->isVisible() && page.listView()->isVisible());
        QVERIFY(page.enterContent());
        test::key(&page, Qt::Key_Left);
        QTRY_VERIFY2(DirectionalFocus::focusInside(page.groupList()), qPrintable(test::focusName()));
        test::key(&page, Qt::Key_Right);
        QTRY_COMPARE(test::focusName(), QStringLiteral("radioStationList"));
    }

    // With every mirror down the page shows the load error and its retry;
    // mirrors that answer with empty lists show the empty text instead.
    void unreachableDirectoryOffersARetry()
    {
        using Mode = test::FakeRadioDirectory::Mode;
        for (int m = 0; m < 3; ++m)
            m_directory->setMode(m, Mode::Error500);
        RadioAddScreen page;
        page.resize(1280, 720);
        page.show();
        QTRY_VERIFY(!page.loading());
        QCOMPARE(page.loadView()->state(), LoadView::State::Failed);
        QVERIFY(page.loadView()->errorPanel() && page.loadView()->errorPanel()->retryButton());
        QCOMPARE(m_directory->count(2), 1);
        // The panel names the radio directory and what each of its servers
        // did, not the provider's server and no DNS trouble.
        const LoadError *panel = page.loadView()->errorPanel();
        QCOMPARE(panel->titleText(), L::of()->radioDirectoryDownTitle());
        QVERIFY2(panel->serverText().contains(QStringLiteral("127.0.0.1"))
                     && !panel->serverText().contains(QStringLiteral("iptv.example")),
                 qPrintable(panel->serverText()));
        QVERIFY2(!panel->bodyText().contains(QStringLiteral("DNS")), qPrintable(panel->bodyText()));
        for (const QString &base : m_directory->bases())
            QVERIFY2(panel->detailsText().contains(base + QStringLiteral(": ")), qPrintable(panel->detailsText()));

        m_directory->setMode(2, Mode::Normal);
        qobject_cast<QAbstractButton *>(page.loadView()->errorPanel()->retryButton())->click();
        QTRY_VERIFY(page.loadView()->state() == LoadView::State::Content && !page.loading());
        QCOMPARE(page.results().size(), 7);

        for (int m = 0; m < 3; ++m)
            m_directory->setMode(m, Mode::Empty);
        page.setRubrik("jazz");
        QTRY_VERIFY(!page.loading());
        QCOMPARE(page.loadView()->state(), LoadView::State::Content);
        QVERIFY(page.results().isEmpty() && page.nothingText()->isVisible());
    }

    // The page starts with Germany; one character shows the category again
    // after 600 ms, two start a name search whose stations are grouped
    // "Suche: <text>"; another category clears the search.
    void directorySearchAndAdding()
    {
        test::ManualClock clock;
        RadioAddScreen page;
        page.resize(1280, 720);
        page.show();
        QTRY_VERIFY(!page.loading());
        QCOMPARE(page.results().size(), 7);
        QCOMPARE(m_directory->requests(1).last().query.queryItemValue("countrycode"), QStringLiteral("DE"));

        page.searchField()->setText("ro");
        clock.advance(RadioAddScreen::DebounceMs - 50);
        QCOMPARE(page.searchText(), QString());
        clock.advance(100);
        QTRY_VERIFY(!page.loading());
        QCOMPARE(namesOf(page.results()), QStringList({"Rock Antenne Süd", "Elektro Puls", "Country Road FM"}));
        test::await(page.einen(0));
        QCOMPARE(MyRadioStations::instance().fuerProfil(profile()).first().gruppe, QStringLiteral("Suche: ro"));
        QVERIFY(page.resultList()->model()->index(0, 0).data(RadioStationModel::ListedRole).toBool());
        QCOMPARE(SnackBar::current(&page), L::of()->radioAddedOne("Rock Antenne Süd"));

        page.searchField()->setText("r");
        clock.advance(RadioAddScreen::DebounceMs);
        QTRY_VERIFY(!page.loading());
        QCOMPARE(page.results().size(), 7);

        page.setRubrik("klassik");
        QCOMPARE(page.searchField()->text(), QString());
        QTRY_VERIFY(!page.loading());
        QCOMPARE(namesOf(page.results()), QStringList({"Klassik Nord", "Stille Nacht Radio"}));
        confirmNextDialog();
        test::await(page.alle());
        QCOMPARE(SnackBar::current(&page), L::of()->radioTakenOver(2, "Klassik"));
        confirmNextDialog();
        test::await(page.alle());
        QCOMPARE(SnackBar::current(&page), L::of()->radioAllAlreadyInList());
        QCOMPARE(MyRadioStations::instance().fuerProfil(profile()).size(), 3);
    }

    // A station added while the list file cannot be written is not "in your
    // list": the page says why, and neither it nor the list shows the
    // station as listed.
    void addingWhileTheListCannotBeWrittenSaysSo()
    {
        RadioAddScreen page;
        page.resize(1280, 720);
        page.show();
        QTRY_VERIFY(!page.loading());
        test::await(MyRadioStations::instance().init());
        // The temporary file cannot be made where a folder stands.
        QVERIFY(QDir().mkpath(m_folder->file("radio_stations.json.tmp")));
        test::await(page.einen(0));
        const QString name = page.results().at(0).name;
        QCOMPARE(SnackBar::current(&page),
                 L::of()->storeNotSavedUndone(L::of()->storeReasonOther()));
        QVERIFY(SnackBar::current(&page) != L::of()->radioAddedOne(name));
        QVERIFY(MyRadioStations::instance().fuerProfil(profile()).isEmpty());
        QVERIFY(!page.resultList()->model()->index(0, 0).data(RadioStationModel::ListedRole).toBool());
    }
};

QTEST_MAIN(TestRadioPages)
#include "tst_radio_pages.moc"
