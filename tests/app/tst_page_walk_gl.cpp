// Walks every section page and every page type the route table opens through
// what the shell and the remote control ask of a page after its load: enter
// the content, enter the categories, focus the app bar; and, for a pushed
// page, leave it with its visible back control (as a mouse or touch user
// does) and with the Back key.

#include "app/navigation_stack.h"
#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/library/private_library.h"
#include "core/radio/my_radio_stations.h"
#include "core/profiles/profile_manager.h"
#include "core/xtream/xtream_client.h"
#include "features/library/private_library_screen.h"
#include "features/live/live_screen.h"
#include "features/radio/radio_screen.h"
#include "features/recordings/recordings_screen.h"
#include "features/search/global_search_screen.h"
#include "features/series/series_list_screen.h"
#include "features/settings/settings_screen.h"
#include "features/shared/page_load.h"
#include "features/shared/routes.h"
#include "features/shared/section_page.h"
#include "features/shared/tv_content_area.h"
#include "features/shared/trailer_screen.h"
#include "features/shared/tv_focus_registry.h"
#include "features/vod/vod_list_screen.h"
#include "l10n/locale_controller.h"
#include "player/mpv_player_controller.h"
#include "player/player_registry.h"
#include "support/await.h"
#include "support/fake_provider.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QTest>
#include <functional>
#include <memory>

using namespace vyl;
using namespace vyl::test;

namespace {

// What the walk needs of the catalogue: one item of each kind.
struct Catalogue {
    LiveChannelList channels;
    VodItemList movies;
    SeriesItemList series;
};

using MakePage = std::function<QWidget *(const Catalogue &)>;

struct Row {
    MakePage make;
    bool pushed = true;
    bool appBar = true; // the page has a first app-bar control
    bool upWraps = false; // its list wraps Up from the first row to the last
};

bool isInside(const QWidget *page, const QWidget *w)
{
    return w && (w == page || page->isAncestorOf(w));
}

// Where the focus is, for a failure message.
QByteArray focusText()
{
    const QWidget *w = QApplication::focusWidget();
    if (!w)
        return QByteArrayLiteral("focus nowhere (active window: ") +
               (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none") + ")";
    return QByteArrayLiteral("focus on ") + w->metaObject()->className() + " " + w->objectName().toUtf8();
}

// Waits until no load of the page shows its loading state any more.
bool loadsSettled(QWidget *page)
{
    for (const LoadView *view : page->findChildren<LoadView *>())
        if (view->isVisibleTo(page) && view->state() == LoadView::State::Loading)
            return false;
    return true;
}

} // namespace

Q_DECLARE_METATYPE(Row)

class TestPageWalk : public QObject {
    Q_OBJECT

    std::unique_ptr<TempAppFolder> m_folder;
    std::unique_ptr<FakeProvider> m_provider;
    Catalogue m_catalogue;

private Q_SLOTS:
    void initTestCase()
    {
        m_folder = std::make_unique<TempAppFolder>();
        EmbeddedTrailer::setWebViewAllowedForTest(false);
        QString error;
        QVERIFY2(FakeProvider::prepareMedia(&error), qPrintable(error));
        MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"hwdec", "no"}});
    }

    void init()
    {
        resetUiServices(true);
        await(ProfileManager::instance().init());
        await(CrashLog::init());
        m_provider = std::make_unique<FakeProvider>(CatalogueSizes{});
        m_provider->listen();
        await(AppSettings::instance().saveAccess(m_provider->baseUrl(), m_provider->password(),
                                                 m_provider->username()));
        XtreamClient client(AppSettings::instance().xtreamConfig());
        m_catalogue.channels = await(client.getLiveStreams());
        m_catalogue.movies = await(client.getVodStreams());
        m_catalogue.series = await(client.getSeries());
        QVERIFY(!m_catalogue.channels.isEmpty() && !m_catalogue.movies.isEmpty() && !m_catalogue.series.isEmpty());
    }

    void cleanupTestCase() { PlayerRegistry::resetForTest(); }

    void cleanup()
    {
        closeOpenDialogs();
        LocaleController::instance().setValue(std::nullopt);
        m_provider.reset();
    }

    void walk_data()
    {
        QTest::addColumn<Row>("row");
        auto section = [](MakePage make) { return Row{std::move(make), false, true}; };
        // Sections of the shell.
        QTest::newRow("live") << Row{[](const Catalogue &) { return new LiveScreen; }, false, true, true};
        QTest::newRow("movies") << section([](const Catalogue &) { return new VodListScreen; });
        QTest::newRow("series") << section([](const Catalogue &) { return new SeriesListScreen; });
        // The search's app-bar control shows with results only.
        QTest::newRow("search") << Row{[](const Catalogue &) { return new GlobalSearchScreen; }, false, false};
        QTest::newRow("recordings") << section([](const Catalogue &) { return new RecordingsScreen; });
        // Pages whose app-bar actions sit above a list with content.
        QTest::newRow("radio") << section([](const Catalogue &) {
            RadioStation station;
            station.stationuuid = QStringLiteral("walk-1");
            station.name = QStringLiteral("Walk FM");
            station.url = QStringLiteral("http://127.0.0.1:9/walk");
            MyRadioStations &stations = MyRadioStations::instance();
            await(stations.init());
            await(stations.hinzufuegen(ProfileManager::instance().activeId, station, QString()));
            return new RadioScreen;
        });
        QTest::newRow("library") << section([](const Catalogue &) {
            await(PrivateLibrary::instance().addCategory(false, PrivateKind::Video, QStringLiteral("Family")));
            return new PrivateLibraryScreen;
        });
        QTest::newRow("settings") << section([](const Catalogue &) { return new SettingsScreen({}); });
        // Pages the route table opens.
        QTest::newRow("movie") << Row{[](const Catalogue &c) { return routes::movie(c.movies.first()); }};
        QTest::newRow("series page") << Row{[](const Catalogue &c) { return routes::series(c.series.first()); }};
        QTest::newRow("person") << Row{[](const Catalogue &) {
            return routes::person(Person::make({.id = 7, .name = QStringLiteral("Ada Example")}));
        }, true, false};
        QTest::newRow("trailer") << Row{[](const Catalogue &) { return routes::trailer("Title", "abc"); }, true, false};
        QTest::newRow("guide") << Row{[](const Catalogue &c) { return routes::guide(c.channels); }};
        QTest::newRow("live player") << Row{[](const Catalogue &c) {
            return routes::livePlayer(c.channels.mid(0, 3), 0, c.channels);
        }, true, false};
        QTest::newRow("file player") << Row{[](const Catalogue &) {
            return routes::filePlayer(QStringLiteral("/nonexistent/recording.ts"));
        }, true, false};
        QTest::newRow("recordings folder") << Row{[](const Catalogue &) {
            return routes::recordingsFolder(QDir::tempPath() + QStringLiteral("/vyl-walk-none"));
        }};
        QTest::newRow("support chat") << Row{[](const Catalogue &) { return routes::supportChat(); }};
        QTest::newRow("pairing") << Row{[](const Catalogue &) { return routes::pairReceive(); }};
        QTest::newRow("settings group") << Row{[](const Catalogue &) {
            return routes::settings(routes::Settings::AccessGroup);
        }};
        QTest::newRow("settings placeholder") << Row{[](const Catalogue &) {
            return routes::settings(routes::Settings::Tmdb);
        }};
        QTest::newRow("licence text") << Row{[](const Catalogue &) { return routes::licenceText(1); }, true, false};
    }

    void walk()
    {
        QFETCH(Row, row);
        NavigationStack stack;
        auto *below = new QWidget;
        below->setObjectName(QStringLiteral("below"));
        below->setFocusPolicy(Qt::StrongFocus);
        stack.push(below);
        stack.resize(1280, 720);
        stack.show();
        stack.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&stack));

        QWidget *made = row.make(m_catalogue);
        QVERIFY2(made, "the route made no page");
        auto *page = qobject_cast<SectionPage *>(made);
        QVERIFY2(page, "every page is a SectionPage");
        QPointer<SectionPage> guard(page);
        if (row.pushed) {
            stack.push(page);
        } else {
            // A section stands alone in its navigator, as inside the shell.
            stack.replace(page);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(loadsSettled(page), "the page's load did not end", 30000);
        // Players hold the window full screen, which under an X server
        // without a window manager takes the activation away.
        stack.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&stack));

        // Content and categories: when a page reports it took the focus,
        // the focus is on the page.
        if (page->enterContent())
            QTRY_VERIFY2(isInside(page, QApplication::focusWidget()), "enterContent: " + focusText());
        if (page->enterCategories())
            QTRY_VERIFY2(isInside(page, QApplication::focusWidget()), "enterCategories: " + focusText());
        // The app bar: registered under the page's key and focusable.
        QCOMPARE(page->focusAppBar(), row.appBar);
        if (row.appBar) {
            QWidget *bar = TvFocusRegistry::appBarFor(page->sectionKey());
            QVERIFY(isInside(page, bar));
            QTRY_VERIFY2(QApplication::focusWidget() == bar, "app bar: " + focusText());
        }
        // Up from the content's first row climbs to the page's bar (its
        // app-bar control, or a pushed page's back control).
        if (page->topBar() && (row.appBar || row.pushed) && !row.upWraps && page->enterContent()) {
            QTRY_VERIFY2(isInside(page->contentArea(), QApplication::focusWidget()), "enterContent: " + focusText());
            for (int i = 0; i < 40 && !isInside(page->topBar(), QApplication::focusWidget()); ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
                QCoreApplication::processEvents();
            }
            QVERIFY2(isInside(page->topBar(), QApplication::focusWidget()), "Up never reached the bar: " + focusText());
        }
        if (!row.pushed) {
            QVERIFY2(!page->findChild<QWidget *>(QStringLiteral("page-back")),
                     "a section inside the shell gets no back control of the page base");
            return;
        }

        // A visible back control leaves the page.
        QTRY_VERIFY2(page->backControl() && page->backControl()->isVisibleTo(page), "no visible back control");
        QTest::mouseClick(page->backControl(), Qt::LeftButton);
        QTRY_COMPARE(stack.depth(), 1);
        QTRY_VERIFY2(!guard, "the page left was not deleted");

        // So does Back, from the page's first control.
        QWidget *again = row.make(m_catalogue);
        QPointer<QWidget> second(again);
        stack.push(again);
        QTRY_VERIFY_WITH_TIMEOUT(loadsSettled(again), 30000);
        stack.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&stack));
        QWidget *focus = QApplication::focusWidget();
        QTest::keyClick(isInside(again, focus) ? focus : again, Qt::Key_Escape);
        QTRY_COMPARE(stack.depth(), 1);
        QTRY_VERIFY(!second);
    }
};

QTEST_MAIN(TestPageWalk)
#include "tst_page_walk_gl.moc"
