#include "core/config/app_settings.h"
#include "core/epg/epg_repository.h"
#include "core/live/live_list_now_lines.h"
#include "core/live/live_player_session.h"
#include "core/metadata/new_items_tracker.h"
#include "core/metadata/workload_gate.h"
#include "core/perf/memory_janitor.h"
#include "core/profiles/profile_manager.h"
#include "features/live/live_channel_model.h"
#include "features/live/live_player_screen.h"
#include "features/live/live_preview_pane.h"
#include "features/live/live_screen.h"
#include "features/shared/page_load.h"
#include "features/shared/routes.h"
#include "features/shared/tv_content_area.h"
#include "features/shared/tv_text_field.h"
#include "l10n/app_localizations.h"
#include "live_fixture.h"
#include "player/mpv_player_controller.h"
#include "player/player_registry.h"
#include "support/await.h"
#include "support/fake_provider.h"
#include "support/fake_stalker.h"
#include "support/manual_clock.h"
#include "support/recording_navigator.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

using namespace vyl;
using namespace vyl::test;

namespace {

void frames(int n = 5)
{
    for (int i = 0; i < n; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

QByteArray streamsJson(const QList<std::tuple<int, QString, QString>> &channels)
{
    QByteArray out = "[";
    for (const auto &[id, name, cat] : channels) {
        if (out.size() > 1)
            out += ',';
        out += QStringLiteral(R"({"stream_id":%1,"name":"%2","category_id":"%3","stream_icon":""})")
                   .arg(id)
                   .arg(name, cat)
                   .toUtf8();
    }
    return out + ']';
}

// Whether the row stands in the list's view from its top to its bottom.
bool rowInView(const QAbstractItemView *list, const QModelIndex &row)
{
    const QRect r = list->visualRect(row);
    return r.top() >= 0 && r.bottom() < list->viewport()->height();
}

QList<int> shownIds(const LiveScreen &s)
{
    QList<int> out;
    for (const auto &c : s.shownChannels())
        out << c->id;
    return out;
}

// Counts the presses of one key that reach a widget unused by its children.
class KeyWatch : public QObject {
public:
    KeyWatch(QWidget *on, int key, int *count) : QObject(on), m_key(key), m_count(count)
    {
        on->installEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == m_key)
            ++*m_count;
        return false;
    }

private:
    int m_key;
    int *m_count;
};

// Counts the paint events a widget receives while it lives.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(QWidget *on) : m_on(on) { on->installEventFilter(this); }
    ~PaintWatch() override
    {
        if (m_on)
            m_on->removeEventFilter(this);
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return false;
    }
    int count = 0;

private:
    QPointer<QWidget> m_on;
};

} // namespace

// The live page against the fake provider: loading, categories and their
// restore, filters, bundles, the new-channels category, kids profiles, the
// preview hand-over and the load error with retry.
class TestLiveScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<TempAppFolder> m_folder;
    std::unique_ptr<FakeProvider> m_provider;
    std::unique_ptr<ManualClock> m_clock;
    std::shared_ptr<PreviewPlayer::Log> m_log;

    std::unique_ptr<LiveScreen> open(int width = 1280)
    {
        auto screen = std::make_unique<LiveScreen>(routes::players());
        screen->resize(width, 720);
        screen->show();
        QTest::qWaitFor([&] { return !screen->loader()->running(); }, 30000);
        frames();
        return screen;
    }
    void advance(qint64 ms)
    {
        m_clock->advance(ms);
        frames();
    }

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<TempAppFolder>();
        resetUiServices();
        m_clock = std::make_unique<ManualClock>(QDateTime::currentMSecsSinceEpoch());
        await(ProfileManager::instance().init());
        m_provider = std::make_unique<FakeProvider>();
        QVERIFY(m_provider->listen() != 0);
        auto &s = AppSettings::instance();
        s.xtreamHost = m_provider->baseUrl();
        s.xtreamUsername = m_provider->username();
        s.xtreamPassword = m_provider->password();
        NewItemsTracker::instance().resetForTest();
        PlayerRegistry::resetForTest();
        m_log = installPreviewPlayers();
    }
    void cleanup()
    {
        frames();
        routes::setPlayers(nullptr);
        PlayerRegistry::resetForTest();
        WorkloadGate::resetForTest();
        NewItemsTracker::instance().resetForTest();
        closeOpenDialogs();
        QVERIFY2(endGuideRequests(), "guide requests of the screen did not end within 60 s");
        m_clock.reset();
        m_provider.reset();
        EpgRepository::resetForTest();
        m_folder.reset();
    }

    // With a remote the rows wrap around at both ends; on the desktop Up on
    // the first row climbs to the search field and Down on the last is left
    // to the page's surroundings (the shell's bottom bar).
    void listEndsByMode_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::newRow("desktop") << false;
        QTest::newRow("tv") << true;
    }
    void listEndsByMode()
    {
        QFETCH(bool, tv);
        AppSettings::instance().tvMode = tv;
        auto s = open();
        // On the desktop the shell's bottom bar lies below the page, with
        // an entry straight below the app bar's actions at the right.
        QWidget host;
        auto *column = new QVBoxLayout(&host);
        auto *below = new QPushButton(QStringLiteral("below"), &host);
        below->setFocusPolicy(Qt::StrongFocus);
        const auto release = qScopeGuard([&s] {
            if (s)
                s->setParent(nullptr);
        });
        if (!tv) {
            column->addWidget(s.get());
            column->addWidget(below, 0, Qt::AlignRight);
            host.resize(1280, 780);
            host.show();
            QVERIFY(QTest::qWaitForWindowExposed(&host));
            frames();
        }
        auto *list = s->findChild<LiveChannelListView *>();
        QVERIFY(list && list->model()->rowCount() > 1);
        const int last = list->model()->rowCount() - 1;
        list->setFocus();
        list->setCurrentIndex(list->model()->index(0, 0));
        QTRY_VERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_Up);
        frames();
        if (tv) {
            QCOMPARE(list->currentIndex().row(), last);
        } else {
            auto *search = s->findChild<TvTextField *>(QStringLiteral("live-search"));
            QVERIFY2(search && search->isAncestorOf(QApplication::focusWidget()) ||
                         QApplication::focusWidget() == search,
                     "Up on the first row did not reach the search field");
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
            frames();
            QVERIFY2(s->topBar()->isAncestorOf(QApplication::focusWidget()),
                     "Up from the search field did not reach the app bar");
            // Down from the action at the right edge enters the content, not
            // what lies straight below it.
            QWidget *action = nullptr;
            for (QWidget *w : s->topBar()->findChildren<QWidget *>())
                if (w->isVisible() && w->focusPolicy() & Qt::TabFocus &&
                    (!action || w->mapTo(s.get(), QPoint()).x() > action->mapTo(s.get(), QPoint()).x()))
                    action = w;
            QVERIFY(action);
            action->setFocus();
            QTest::keyClick(action, Qt::Key_Down);
            frames();
            QVERIFY2(s->contentArea()->isAncestorOf(QApplication::focusWidget()),
                     "Down from the app bar did not enter the content");
        }
        // Down on the last row: wraps, or goes on past the page.
        int downsLeft = 0;
        const auto watch = std::make_unique<KeyWatch>(s.get(), Qt::Key_Down, &downsLeft);
        list->setFocus();
        list->setCurrentIndex(list->model()->index(last, 0));
        QTRY_VERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_Down);
        frames();
        if (tv) {
            QTRY_COMPARE(list->currentIndex().row(), 0);
            QCOMPARE(downsLeft, 0);
        } else {
            QCOMPARE(list->currentIndex().row(), last);
            QCOMPARE(downsLeft, 1);
        }
    }

    void loadsCategoriesAndOpensTheFirst()
    {
        auto s = open();
        QCOMPARE(s->loader()->view()->state(), LoadView::State::Content);
        QCOMPARE(s->categories().size(), 6);
        QCOMPARE(s->selectedCategory(), std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(s->shownChannels().size(), 7); // channels 0, 6, ..., 36
        QCOMPARE(s->model()->rowCount(), 7);
        QCOMPARE(s->countLabel()->text(), QStringLiteral("7 of 40 channels"));
        s->openDrawer();
        QVERIFY(s->drawer()->isVisible());
        QCOMPARE(s->drawerSidebar()->entryKeys().mid(0, 3),
                 (QStringList{QStringLiteral("guide"), QStringLiteral("alle"), QStringLiteral("cat:1")}));
        // Called from the sidebar's own configuration, as the sidebar does.
        s->drawerSidebar()->config().onSelect(QStringLiteral("2")); // choosing closes the drawer
        QVERIFY(!s->drawer()->isVisible());
        QCOMPARE(s->selectedCategory(), std::optional<QString>(QStringLiteral("2")));
        // Both requests of one load went out once.
        QCOMPARE(m_provider->requestCount(QStringLiteral("get_live_streams")), 1);
        QCOMPARE(m_provider->requestCount(QStringLiteral("get_live_categories")), 1);

        s->setCategory(std::nullopt);
        QCOMPARE(s->shownChannels().size(), 40);
        QCOMPARE(ProfileManager::instance().lastCategoryFor(QStringLiteral("live")), std::nullopt);
    }

    void restoresTheChosenCategory_data()
    {
        QTest::addColumn<QString>("saved");
        QTest::addColumn<QString>("opened");
        QTest::newRow("a category") << "3"
                                    << "3";
        QTest::newRow("all channels") << ""
                                      << "1";
        QTest::newRow("new channels") << "__neu__"
                                      << "1";
        QTest::newRow("gone") << "77"
                              << "1";
    }
    void restoresTheChosenCategory()
    {
        QFETCH(QString, saved);
        QFETCH(QString, opened);
        ProfileManager::instance().saveLastCategory(QStringLiteral("live"), saved);
        auto s = open();
        QCOMPARE(s->selectedCategory(), std::optional<QString>(opened));
        s->setCategory(QStringLiteral("4"));
        QCOMPARE(ProfileManager::instance().lastCategoryFor(QStringLiteral("live")),
                 std::optional<QString>(QStringLiteral("4")));
        // A reload of the same page keeps the current choice.
        s->reload();
        QTRY_VERIFY(!s->loader()->running());
        QCOMPARE(s->selectedCategory(), std::optional<QString>(QStringLiteral("4")));
    }

    void searchAndFavourites()
    {
        auto s = open();
        s->setCategory(std::nullopt);
        const QString name = m_provider->catalogue().channelName(11); // "DE: <word> 12 HD"
        s->searchField()->setText(QStringLiteral("  12 hd "));
        QCOMPARE(shownIds(*s), QList<int>{FakeCatalogue::channelId(11)});
        const QString shown = s->model()->data(s->model()->index(0), Qt::DisplayRole).toString();
        QVERIFY2(shown.contains(QStringLiteral("12")) && !shown.contains(QStringLiteral("HD")), qPrintable(shown));
        QVERIFY(name.contains(shown.section(QLatin1Char(' '), -2)));
        s->searchField()->setText(QString());

        s->toggleFavoriteRow(4);
        s->toggleFavoriteRow(2);
        s->setFavoritesOnly(true);
        QCOMPARE(shownIds(*s), (QList<int>{FakeCatalogue::channelId(2), FakeCatalogue::channelId(4)}));
        QVERIFY(s->model()->data(s->model()->index(0), LiveChannelModel::FavoriteRole).toBool());
        s->toggleFavoriteRow(0);
        QCOMPARE(shownIds(*s), QList<int>{FakeCatalogue::channelId(4)});
        // A star changed on another device arrives with the profiles' reload:
        // the open list follows without a key press.
        ProfileManager::instance().toggleFavorite(QStringLiteral("live"), FakeCatalogue::channelId(7));
        Q_EMIT ProfileManager::instance().profilesChanged();
        QCOMPARE(shownIds(*s), (QList<int>{FakeCatalogue::channelId(4), FakeCatalogue::channelId(7)}));
        s->setFavoritesOnly(false);
        QCOMPARE(s->shownChannels().size(), 40);
    }

    void searchSwitchesThePreviewOffButClearingDoesNot()
    {
        auto s = open();
        s->activateRow(0);
        QVERIFY(s->previewOn());
        s->searchField()->setText(QStringLiteral("DE"));
        QVERIFY(!s->previewOn());
        QVERIFY(!s->previewChannel());
        s->activateRow(1);
        QVERIFY(s->previewOn());
        auto *clear = s->findChild<QAbstractButton *>(QStringLiteral("live-search-clear"));
        QVERIFY(clear && !clear->isHidden());
        clear->click();
        QCOMPARE(s->searchField()->text(), QString());
        QVERIFY(s->previewOn());
        s->setCategory(QStringLiteral("2")); // a category change switches it off
        QVERIFY(!s->previewOn());
    }

    void bundlesShowTheBestVariantAndTheSummary()
    {
        m_provider->setBody(QStringLiteral("get_live_streams"),
                            streamsJson({{1, QStringLiteral("Sport SD"), QStringLiteral("1")},
                                         {2, QStringLiteral("Sport FHD"), QStringLiteral("2")},
                                         {3, QStringLiteral("Sport HD"), QStringLiteral("2")},
                                         {4, QStringLiteral("<i>Kino</i>"), QStringLiteral("1")}}));
        auto s = open();
        QCOMPARE(s->selectedCategory(), std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(shownIds(*s), (QList<int>{2, 4}));
        QCOMPARE(s->countLabel()->text(), QStringLiteral("2 of 4 channels"));
        const QModelIndex bundle = s->model()->index(0);
        QCOMPARE(bundle.data(Qt::DisplayRole).toString(), QStringLiteral("Sport"));
        QCOMPARE(bundle.data(LiveChannelModel::QualityRole).toString(), QStringLiteral("FHD · HD · SD"));
        QCOMPARE(s->model()->index(1).data(LiveChannelModel::QualityRole).toString(), QString());
        QCOMPARE(s->model()->primaryIdAt(0), 1);

        // The preview plays the lowest variant, the pane shows the best one.
        s->activateRow(0);
        QCOMPARE(s->previewPane()->channel()->id, 2);
        advance(LivePreviewPane::StartDelayMs);
        QCOMPARE(m_log->opened.size(), 1);
        QVERIFY(m_log->opened.value(0).endsWith(QStringLiteral("/1.ts")));

        // A favourite star marks only the best variant; unmarking removes all.
        ProfileManager &pm = ProfileManager::instance();
        s->toggleFavoriteRow(0);
        QVERIFY(pm.isFavorite(QStringLiteral("live"), 2) && !pm.isFavorite(QStringLiteral("live"), 1));
        pm.toggleFavorite(QStringLiteral("live"), 1);
        s->toggleFavoriteRow(0);
        QVERIFY(pm.favoritesFor(QStringLiteral("live")).isEmpty());

        AppSettings::instance().bundleChannels = false;
        s->setCategory(QStringLiteral("2"));
        QCOMPARE(shownIds(*s), (QList<int>{2, 3}));
    }

    void newChannelsCategoryFromTheTracker()
    {
        const QString account = m_provider->baseUrl() + QStringLiteral("|") + m_provider->username();
        QSet<int> some;
        for (int i = 0; i < 30; ++i)
            some.insert(FakeCatalogue::channelId(i));
        await(NewItemsTracker::instance().syncLive(some, account)); // the baseline
        some.insert(FakeCatalogue::channelId(30));
        some.insert(FakeCatalogue::channelId(31));
        await(NewItemsTracker::instance().syncLive(some, account));
        QCOMPARE(NewItemsTracker::instance().neueSenderAnzahl(), 2);

        auto s = open();
        QCOMPARE(s->categories().first()->id, QStringLiteral("__neu__"));
        QCOMPARE(s->categories().first()->name, QStringLiteral("New channels"));
        QCOMPARE(s->selectedCategory(), std::optional<QString>(QStringLiteral("1"))); // never restored
        QCOMPARE(s->categories().first()->count, std::optional<int>(2));              // counted before this load's sync
        // This load's own sync (not awaited) marks channels 32..39 as new too.
        QTRY_COMPARE(NewItemsTracker::instance().neueSenderAnzahl(), 10);
        s->setCategory(QStringLiteral("__neu__"));
        QCOMPARE(s->shownChannels().size(), 10);
        QCOMPARE(shownIds(*s).mid(0, 2), (QList<int>{FakeCatalogue::channelId(30), FakeCatalogue::channelId(31)}));
    }

    void kidsProfiles()
    {
        ProfileManager &pm = ProfileManager::instance();
        const Profile kid = await(pm.createProfile(QStringLiteral("Kind"), true));
        await(pm.switchTo(kid.id));
        QVERIFY(pm.active().isKids);
        {
            auto s = open();
            QVERIFY(s->categories().isEmpty());
            QVERIFY(s->shownChannels().isEmpty());
            QCOMPARE(s->emptyLabel()->text(),
                     QStringLiteral("No categories allowed yet —\nadults: Settings → Profiles → Allowed categories."));
            QVERIFY(s->playerChannels().isEmpty());
        }
        pm.profileById(kid.id)->allowed[QStringLiteral("live")] = {QStringLiteral("2"), QStringLiteral("3")};
        auto s = open();
        QCOMPARE(s->categories().size(), 2);
        QCOMPARE(s->selectedCategory(), std::optional<QString>(QStringLiteral("2")));
        s->setCategory(std::nullopt);
        QCOMPARE(s->shownChannels().size(), 14);
        // The player only gets the allowed channels as variants.
        QCOMPARE(s->playerChannels().size(), 14);
        for (const auto &c : s->playerChannels())
            QVERIFY(c->categoryId == QLatin1String("2") || c->categoryId == QLatin1String("3"));
    }

    void tapsPreviewThenOpenThePlayer()
    {
        auto s = open();
        test::RecordingNavigator navigator;
        navigator.hold(s.get());
        QVERIFY(s->isWide());
        s->activateRow(2);
        QVERIFY(s->previewOn());
        QVERIFY(s->model()->index(2).data(LiveChannelModel::SelectedRole).toBool());
        advance(LivePreviewPane::StartDelayMs);
        QCOMPARE(m_log->opened.size(), 1);
        QCOMPARE(WorkloadGate::playing(), 1);

        s->activateRow(2); // the second tap hands over to the player
        QVERIFY(!s->previewOn());
        advance(LiveScreen::PlayerHandOverMs - 1);
        QVERIFY(navigator.pushed.isEmpty());
        QCOMPARE(WorkloadGate::playing(), 0); // the preview's player was released first
        advance(1);
        QCOMPARE(navigator.pushed, QStringList{QStringLiteral("vyl::LivePlayerScreen")});
        QVERIFY(s->previewOn()); // back from the player: the preview plays again
        advance(LivePreviewPane::StartDelayMs);
        QCOMPARE(m_log->opened.size(), 2);

        // Leaving the section switches the preview off; the channel stays.
        ActiveSection::set(2);
        QVERIFY(!s->previewOn());
        QVERIFY(s->previewChannel());
    }

    // The preview's player has its wait from the moment it is asked to
    // stop: the time its stop takes counts in it.
    void theStopCountsInTheWait()
    {
        auto s = open();
        test::RecordingNavigator navigator;
        navigator.hold(s.get());
        s->activateRow(2);
        advance(LivePreviewPane::StartDelayMs);
        const qint64 stopMs = 100;
        m_log->whileStopping = [this, stopMs] { m_clock->advance(stopMs); };
        s->activateRow(2);
        QCOMPARE(m_log->stops, 1);
        advance(LiveScreen::PlayerHandOverMs - stopMs - 1);
        QVERIFY(navigator.pushed.isEmpty());
        advance(1);
        QCOMPARE(navigator.pushed, QStringList{QStringLiteral("vyl::LivePlayerScreen")});
    }

    // The player page is built while the preview's player stops: hidden,
    // with an idle engine that does not count as playing. Leaving the list
    // during the wait takes that page and its engine along; nothing opens.
    void leavingDuringTheHandOverReleasesThePageBuiltAhead()
    {
        auto s = open();
        test::RecordingNavigator navigator;
        navigator.hold(s.get());
        s->activateRow(1);
        advance(LivePreviewPane::StartDelayMs);
        s->activateRow(1);
        // Without OpenGL (here) the page waits outside any window.
        QPointer<LivePlayerScreen> page;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *p = qobject_cast<LivePlayerScreen *>(w))
                page = p;
        QVERIFY(page);
        QVERIFY(!page->isVisible());
        QVERIFY(page->startsOnShow());
        QPointer<MpvPlayerController> player = qobject_cast<MpvPlayerController *>(page->player());
        QVERIFY(player && player->hasEngine());
        advance(LiveScreen::PlayerHandOverMs / 2);
        QCOMPARE(WorkloadGate::playing(), 0);
        QCOMPARE(PlayerRegistry::count(), 0);
        QVERIFY(!page->session()->playing());

        s.reset();
        QVERIFY(!page);
        QVERIFY(!player);
        advance(LiveScreen::PlayerHandOverMs);
        QVERIFY(navigator.pushed.isEmpty());
        QCOMPARE(WorkloadGate::playing(), 0);
    }

    // Back from the player the list is laid out while the window still has
    // its full-screen size, and shrinks once the window manager restores the
    // window: the current row, in view at the larger size, stays in view; a
    // current row the viewer scrolled away from is left out of view.
    void theCurrentRowStaysInViewWhenTheListShrinks_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("scrolledAway");
        QTest::newRow("last row") << 39 << false;
        QTest::newRow("near the end") << 35 << false;
        QTest::newRow("in the middle") << 20 << false;
        QTest::newRow("first row, scrolled away") << 0 << true;
    }
    void theCurrentRowStaysInViewWhenTheListShrinks()
    {
        QFETCH(int, row);
        QFETCH(bool, scrolledAway);
        auto s = open();
        s->setCategory(std::nullopt);
        s->resize(1920, 1080);
        frames();
        LiveChannelListView *list = s->listView();
        const QModelIndex at = s->model()->index(row);
        list->setCurrentIndex(at);
        if (scrolledAway)
            list->scrollToBottom();
        else
            list->scrollTo(at, QAbstractItemView::PositionAtCenter);
        QCOMPARE(rowInView(list, at), !scrolledAway);
        s->resize(1280, 720);
        frames();
        QCOMPARE(rowInView(list, at), !scrolledAway);
    }

    void aNarrowWindowOpensThePlayerAtOnce()
    {
        auto s = open(800);
        test::RecordingNavigator navigator;
        navigator.hold(s.get());
        QVERIFY(!s->isWide());
        QVERIFY(s->previewPane()->isHidden());
        s->activateRow(0);
        QVERIFY(!s->previewOn());
        frames();
        QCOMPARE(navigator.pushed, QStringList{QStringLiteral("vyl::LivePlayerScreen")});
        QCOMPARE(m_log->created, 0);
    }

    void nowLinesWaitHalfASecond()
    {
        auto s = open();
        QTest::qWait(50);
        QCOMPARE(m_provider->requestCount(QStringLiteral("get_short_epg")), 0);
        QVERIFY(s->nowLines()->pendingCount() > 0);
        advance(LiveNowLines::DelayMs);
        QTRY_VERIFY(m_provider->requestCount(QStringLiteral("get_short_epg")) > 0);
        QTRY_VERIFY(!s->model()->index(0).data(LiveChannelModel::NowTimesRole).toString().isEmpty());
        QVERIFY(
            s->model()->index(0).data(LiveChannelModel::NowTimesRole).toString().startsWith(QStringLiteral("Now: ")));
        QVERIFY(
            s->model()->index(0).data(LiveChannelModel::NowTitleRole).toString().startsWith(QStringLiteral("Sendung")));
    }

    // The half-hour ends while nobody touches the list: its rows are
    // painted anew and show the programme that is on now, and the preview's
    // programme moves on with them.
    void nowLinesMoveOnWhenTheProgrammeEnds()
    {
        auto s = open();
        s->activateRow(0);
        advance(LiveNowLines::DelayMs);
        const QModelIndex first = s->model()->index(0);
        QTRY_VERIFY(first.data(LiveChannelModel::NowTitleRole).toString().endsWith(QStringLiteral("Teil 1")));
        QWidget *viewport = s->findChild<LiveChannelListView *>()->viewport();
        PaintWatch paints(viewport);
        frames();
        paints.count = 0;
        const qint64 halfHour = 30 * 60 * 1000;
        const qint64 now = m_clock->nowMs();
        advance(halfHour - now % halfHour);
        QTRY_VERIFY2(paints.count > 0, "the list was not painted anew when its programmes ended");
        QVERIFY(first.data(LiveChannelModel::NowTitleRole).toString().endsWith(QStringLiteral("Teil 2")));
        const QStringList pane = s->findChild<LivePreviewPane *>()->infoTexts();
        QVERIFY2(pane.value(1).endsWith(QStringLiteral("Teil 2")),
                 qPrintable(QStringLiteral("the preview still shows: ") + pane.join(QStringLiteral(" | "))));
    }

    void aFailedLoadShowsTheErrorAndRetryLoadsAgain()
    {
        m_provider->setFault(QStringLiteral("get_live_streams"), FakeProvider::Fault::Status, 1);
        auto s = open();
        QCOMPARE(s->loader()->view()->state(), LoadView::State::Failed);
        QVERIFY(s->loader()->view()->errorPanel());
        QVERIFY(s->shownChannels().isEmpty());
        // Down from the app bar enters the page at its retry button.
        QApplication::setActiveWindow(s.get());
        QVERIFY(QTest::qWaitForWindowActive(s.get(), 30000));
        QVERIFY(s->enterContent());
        QCOMPARE(QApplication::focusWidget(), s->loader()->view()->errorPanel()->retryButton());
        QMetaObject::invokeMethod(s->loader()->view()->errorPanel()->retryButton(), "click");
        QTRY_VERIFY(!s->loader()->running());
        QCOMPARE(s->loader()->view()->state(), LoadView::State::Content);
        QCOMPARE(s->shownChannels().size(), 7);
    }

    // A wrong password (the provider answers {"user_info":{"auth":0}}), or a
    // Stalker portal that does not know the box's MAC address: the panel
    // says so in the interface's language, the remote control enters it at
    // the way to the access data, and that opens the access data page.
    void aRefusedLoginLeadsToTheAccessData_data()
    {
        QTest::addColumn<bool>("portal");
        QTest::newRow("wrong password") << false;
        QTest::newRow("unknown box") << true;
    }
    void aRefusedLoginLeadsToTheAccessData()
    {
        QFETCH(bool, portal);
        auto &settings = AppSettings::instance();
        std::unique_ptr<FakeStalker> stalker;
        const auto restore = qScopeGuard([&settings] { settings.sourceKind = SourceKind::xtream; });
        if (portal) {
            stalker = std::make_unique<FakeStalker>(*m_provider);
            settings.sourceKind = SourceKind::stalker;
            settings.xtreamHost = stalker->portalUrl();
            settings.xtreamUsername = QStringLiteral("00:1A:79:00:00:01");
            settings.xtreamPassword.clear();
        } else {
            settings.xtreamPassword = QStringLiteral("falsch");
        }
        auto s = open();
        RecordingNavigator navigator;
        navigator.hold(s.get());
        QCOMPARE(s->loader()->view()->state(), LoadView::State::Failed);
        LoadError *panel = s->loader()->view()->errorPanel();
        QVERIFY(panel);
        QVERIFY2(panel->accessButton(), "the panel offers no way to the access data");
        if (portal) {
            QCOMPARE(panel->titleText(), L::of()->portalRefusedTitle());
            QCOMPARE(panel->bodyText(), L::of()->portalRefusedBody());
        } else {
            QCOMPARE(panel->bodyText(),
                     QStringLiteral("The provider refused the username or password. Check the account details."));
            QCOMPARE(panel->detailsText(), QStringLiteral("Der Anbieter hat Benutzername oder Passwort abgelehnt."));
        }
        QApplication::setActiveWindow(&navigator);
        QVERIFY(QTest::qWaitForWindowActive(&navigator, 30000));
        QVERIFY(s->enterContent());
        QCOMPARE(QApplication::focusWidget(), panel->accessButton());
        QMetaObject::invokeMethod(panel->accessButton(), "click");
        QTRY_COMPARE(navigator.pushed, QStringList{QStringLiteral("vyl::AccessSettingsScreen")});
    }

    void logosAreLoadedThroughTheImageLoader()
    {
        auto s = open();
        const QModelIndex first = s->model()->index(0);
        first.data(LiveChannelModel::LogoRole); // asks for it
        QTRY_VERIFY(!first.data(LiveChannelModel::LogoRole).value<QImage>().isNull());
        const QSize size = first.data(LiveChannelModel::LogoRole).value<QImage>().size();
        QVERIFY(size.width() <= LiveChannelModel::LogoDecodePx && size.height() <= LiveChannelModel::LogoDecodePx);
        // A player starting over the list relieves the image cache: the
        // logos the list shows stay, so it shows them at once on return.
        MemoryJanitor::entlaste(QStringLiteral("Wiedergabe beginnt"), false, true);
        QVERIFY2(!first.data(LiveChannelModel::LogoRole).value<QImage>().isNull(),
                 "the shown logo went with the relief: the row shows its placeholder");
    }
};

QTEST_MAIN(TestLiveScreen)
#include "tst_live_screen.moc"
