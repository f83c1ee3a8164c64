// Walks every section page and every page type the route table opens through
// what the shell and the remote control ask of a page after its load: enter
// the content, enter the categories, focus the app bar; and, for a pushed
// page, leave it with its visible back control (as a mouse or touch user
// does) and with the Back key. Every entry of the route table has a row:
// a new route without one fails the walk's own check.

#include "app/iptv_app.h"
#include "app/navigation_stack.h"
#include "core/config/app_settings.h"
#include "core/config/service_config.h"
#include "core/diagnostics/crash_log.h"
#include "core/library/private_library.h"
#include "core/radio/my_radio_stations.h"
#include "core/profiles/profile_manager.h"
#include "core/xtream/xtream_client.h"
#include "features/library/private_library_screen.h"
#include "features/live/live_player_screen.h"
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
#include "support/source_dir.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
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
    // Up at the top of the content stays in it: its list wraps Up from the
    // first row to the last, or the page has no way up to its bar.
    bool upStays = false;
    // The entry of the route table the row walks ("radioPlayer", a
    // settings page as "settings:Help"); empty for a section of the shell.
    QString route;
};

// Route entries that have no row, each for a reason: the start-up pages
// replace the page they are opened from and are no section pages (the
// application's own tests walk them), and the prepared live player is the
// live player's page built ahead.
const QSet<QString> RoutesWithoutRow = {
    QStringLiteral("profilePicker"),
    QStringLiteral("setup"),
    QStringLiteral("homeShell"),
    QStringLiteral("preparedLivePlayer"),
};

// The entries of the route table: its page functions, and one entry per
// settings page ("settings:<enumerator>").
QSet<QString> routeTable(QString *error)
{
    QFile file(sourceDir() + QStringLiteral("/src/features/shared/routes.h"));
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.fileName() + QStringLiteral(": ") + file.errorString();
        return {};
    }
    const QString text = QString::fromUtf8(file.readAll());
    QSet<QString> out;
    static const QRegularExpression page(QStringLiteral(R"(^QWidget \*(\w+)\()"), QRegularExpression::MultilineOption);
    for (const QRegularExpressionMatch &m : page.globalMatch(text))
        if (m.captured(1) != QLatin1String("settings"))
            out.insert(m.captured(1));
    static const QRegularExpression settings(QStringLiteral(R"(enum class Settings \{([^}]*)\})"));
    const QRegularExpressionMatch block = settings.match(text);
    if (!block.hasMatch()) {
        *error = QStringLiteral("no settings pages in the route table");
        return {};
    }
    static const QRegularExpression enumerator(QStringLiteral(R"(\b(\w+)\s*,)"));
    for (const QRegularExpressionMatch &m : enumerator.globalMatch(block.captured(1)))
        out.insert(QStringLiteral("settings:") + m.captured(1));
    return out;
}

// A picture the image viewer can show.
QString walkPicture()
{
    const QString path = QDir::temp().filePath(QStringLiteral("vyl-walk-picture.png"));
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(40, 90, 160));
    image.save(path);
    return path;
}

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


struct NamedRow {
    const char *name;
    Row row;
};

// A pushed page that the route table opens.
Row routeRow(QString route, MakePage make, bool appBar = true)
{
    return Row{.make = std::move(make), .pushed = true, .appBar = appBar, .route = std::move(route)};
}

// A settings page, opened through the route table. upStays: its list wraps
// Up from the first row to the last (nothing above it in the content).
NamedRow settingsRow(const char *name, routes::Settings page, const char *enumerator, bool upStays = false)
{
    Row row = routeRow(QStringLiteral("settings:") + QLatin1String(enumerator),
                       [page](const Catalogue &) { return routes::settings(page); });
    row.upStays = upStays;
    return {name, row};
}

// No peer on the internet: the radio directory is a closed port of this host.
void offlineDirectory()
{
    ServiceConfig config = ServiceConfig::defaults();
    config.radioDirectory = {QStringLiteral("http://127.0.0.1:9")};
    ServiceConfig::setForTest(config);
}

RadioStation walkStation()
{
    RadioStation station;
    station.stationuuid = QStringLiteral("walk-1");
    station.name = QStringLiteral("Walk FM");
    station.url = QStringLiteral("http://127.0.0.1:9/walk");
    return station;
}

// Waits for the page it opens, as every page that opens another does, and
// tells whether it went on after that page closed.
QCoro::Task<void> openAndNoteTheReturn(QPointer<QWidget> from, QWidget *page, std::shared_ptr<bool> wentOn)
{
    co_await routes::openAndWait(from, page);
    *wentOn = true;
}

QList<NamedRow> rows()
{
    auto section = [](MakePage make) { return Row{std::move(make), false, true}; };
    using S = routes::Settings;
    return {
        // Sections of the shell.
        {"live", Row{[](const Catalogue &) { return new LiveScreen(routes::players()); }, false, true, true}},
        {"movies", section([](const Catalogue &) { return new VodListScreen; })},
        {"series", section([](const Catalogue &) { return new SeriesListScreen; })},
        // The search's app-bar control shows with results only.
        {"search", Row{[](const Catalogue &) { return new GlobalSearchScreen; }, false, false}},
        {"recordings", section([](const Catalogue &) { return new RecordingsScreen; })},
        // Pages whose app-bar actions sit above a list with content.
        {"radio", section([](const Catalogue &) {
             MyRadioStations &stations = MyRadioStations::instance();
             await(stations.init());
             await(stations.hinzufuegen(ProfileManager::instance().activeId, walkStation(), QString()));
             offlineDirectory();
             return new RadioScreen;
         })},
        {"library", section([](const Catalogue &) {
             await(PrivateLibrary::instance().addCategory(false, PrivateKind::Video, QStringLiteral("Family")));
             return new PrivateLibraryScreen;
         })},
        {"settings", section([](const Catalogue &) { return new SettingsScreen({}); })},
        // Pages the route table opens.
        {"movie", routeRow("movie", [](const Catalogue &c) { return routes::movie(c.movies.first()); })},
        {"series page", routeRow("series", [](const Catalogue &c) { return routes::series(c.series.first()); })},
        {"person", routeRow("person", [](const Catalogue &) {
             return routes::person(Person::make({.id = 7, .name = QStringLiteral("Ada Example")}));
         }, false)},
        {"trailer", routeRow("trailer", [](const Catalogue &) { return routes::trailer("Title", "abc"); }, false)},
        {"guide", routeRow("guide", [](const Catalogue &c) { return routes::guide(c.channels); })},
        {"live player", routeRow("livePlayer", [](const Catalogue &c) {
             return routes::livePlayer(c.channels.mid(0, 3), 0, c.channels);
         }, false)},
        {"file player", routeRow("filePlayer", [](const Catalogue &) {
             return routes::filePlayer(QStringLiteral("/nonexistent/recording.ts"));
         }, false)},
        {"stream player", routeRow("streamPlayer", [](const Catalogue &) {
             return routes::streamPlayer(QStringLiteral("http://127.0.0.1:9/stream.ts"), QStringLiteral("Stream"));
         }, false)},
        {"recordings folder", routeRow("recordingsFolder", [](const Catalogue &) {
             return routes::recordingsFolder(QDir::tempPath() + QStringLiteral("/vyl-walk-none"));
         })},
        {"radio player", routeRow("radioPlayer", [](const Catalogue &) {
             return routes::radioPlayer({walkStation()}, 0);
         })},
        // A bar with the title only: no app-bar control, and Up stays in the
        // categories and stations.
        {"radio add", [] {
             Row row = routeRow("radioAddStation", [](const Catalogue &) {
                 offlineDirectory();
                 return routes::radioAddStation();
             }, false);
             row.upStays = true;
             return row;
         }()},
        // Full screen without a bar; its own back control sits on the picture.
        {"image viewer", routeRow("imageViewer", [](const Catalogue &) {
             MediaEntry entry;
             entry.name = QStringLiteral("vyl-walk-picture.png");
             entry.isImage = true;
             entry.file = walkPicture();
             return routes::imageViewer(entry);
         }, false)},
        {"folder picker", routeRow("folderPicker", [](const Catalogue &) {
             return routes::folderPicker(QStringLiteral("Folder"));
         })},
        {"support chat", routeRow("supportChat", [](const Catalogue &) { return routes::supportChat(); })},
        {"pairing receive", routeRow("pairReceive", [](const Catalogue &) { return routes::pairReceive(); })},
        {"pairing send", routeRow("pairSend", [](const Catalogue &) { return routes::pairSend(); })},
        // Every page below the settings menu.
        settingsRow("settings recordings folder", S::RecordingsFolder, "RecordingsFolder"),
        settingsRow("settings extra content", S::ExtraContent, "ExtraContent"),
        settingsRow("settings help", S::Help, "Help"),
        settingsRow("settings categories", S::Categories, "Categories"),
        settingsRow("settings access group", S::AccessGroup, "AccessGroup"),
        settingsRow("settings licences", S::Licences, "Licences"),
        {"licence text", routeRow("licenceText", [](const Catalogue &) { return routes::licenceText(1); }, false)},
        settingsRow("settings profiles", S::Profiles, "Profiles"),
        settingsRow("settings support group", S::SupportGroup, "SupportGroup"),
        settingsRow("settings playback group", S::PlaybackGroup, "PlaybackGroup"),
        settingsRow("settings access", S::Access, "Access"),
        settingsRow("settings controls", S::Controls, "Controls"),
        settingsRow("settings video scale", S::VideoScale, "VideoScale"),
        settingsRow("settings buffer", S::Buffer, "Buffer", true),
        settingsRow("settings autostart", S::Autostart, "Autostart"),
        settingsRow("settings tmdb", S::Tmdb, "Tmdb"),
        settingsRow("settings vpn", S::Vpn, "Vpn"),
        settingsRow("settings problem report", S::ProblemReport, "ProblemReport", true),
        settingsRow("settings benchmark", S::Benchmark, "Benchmark"),
    };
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
        for (const auto &[name, row] : rows())
            QTest::newRow(name) << row;
    }

    // The walk has a row for every entry of the route table.
    void everyRouteHasARow()
    {
        QString error;
        const QSet<QString> table = routeTable(&error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QVERIFY2(table.contains(QStringLiteral("movie")) && table.contains(QStringLiteral("settings:Help")),
                 "the route table was not read");
        QSet<QString> walked;
        for (const auto &[name, row] : rows())
            if (!row.route.isEmpty())
                walked.insert(row.route);
        QStringList missing;
        for (const QString &route : table)
            if (!walked.contains(route) && !RoutesWithoutRow.contains(route))
                missing << route;
        missing.sort();
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("routes without a row: ") + missing.join(", ")));
        QStringList unknown;
        for (const QString &route : walked + RoutesWithoutRow)
            if (!table.contains(route))
                unknown << route;
        unknown.sort();
        QVERIFY2(unknown.isEmpty(), qPrintable(QStringLiteral("rows of no route: ") + unknown.join(", ")));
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
        if (page->topBar() && (row.appBar || row.pushed) && !row.upStays && page->enterContent()) {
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

    // The application ends (its window closed, as by Alt+F4 or a SIGTERM's
    // quit) while a full-screen page plays over the page that opened it:
    // the window goes without a crash, no page reacts to the closing of the
    // page it opened (the live list does not switch its preview on again),
    // and every player is gone.
    void closingTheWindowWithAFullScreenPageOpen_data()
    {
        QTest::addColumn<QString>("route");
        for (const char *route : {"livePlayer", "filePlayer", "streamPlayer", "radioPlayer", "movie", "series",
                                  "imageViewer", "trailer"})
            QTest::newRow(route) << QString::fromLatin1(route);
    }

    void closingTheWindowWithAFullScreenPageOpen()
    {
        QFETCH(QString, route);
        const bool live = route == QLatin1String("livePlayer");
        QWidget *below = live ? static_cast<QWidget *>(new LiveScreen(routes::players())) : new QWidget;
        below->setFocusPolicy(Qt::StrongFocus);
        QPointer<IptvApp> root = new IptvApp(below);
        root->setAttribute(Qt::WA_DeleteOnClose);
        root->resize(1280, 720);
        root->show();
        root->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(root));
        NavigationStack *stack = root->navigation();

        auto wentOn = std::make_shared<bool>(false);
        if (live) {
            // The list previews a channel; the second OK opens it full screen.
            auto *list = static_cast<LiveScreen *>(below);
            QTRY_VERIFY_WITH_TIMEOUT(loadsSettled(list) && !list->shownChannels().isEmpty(), 30000);
            list->activateRow(0);
            QVERIFY(list->previewOn());
            list->activateRow(0);
        } else if (route == QLatin1String("movie")) {
            openAndNoteTheReturn(below, routes::movie(m_catalogue.movies.first(), true), wentOn);
        } else {
            for (const auto &[name, row] : rows())
                if (row.route == route)
                    openAndNoteTheReturn(below, row.make(m_catalogue), wentOn);
        }
        QTRY_VERIFY2_WITH_TIMEOUT(stack->depth() == 2, "the full-screen page did not open", 30000);
        QPointer<QWidget> page = stack->top();
        QTRY_VERIFY_WITH_TIMEOUT(loadsSettled(page), 30000);
        if (live)
            QTRY_VERIFY_WITH_TIMEOUT(PlayerRegistry::count() > 0, 30000);
        // What the live list does when its player closes, seen right after
        // the list heard of it.
        bool previewBack = false;
        connect(stack, &NavigationStack::screenClosed, stack, [&](QWidget *closed) {
            if (live && qobject_cast<LivePlayerScreen *>(closed))
                previewBack = static_cast<LiveScreen *>(below)->previewOn();
        });

        QVERIFY(root->close());
        QTRY_VERIFY2_WITH_TIMEOUT(!root, "the window was not taken down", 30000);
        QVERIFY(!page);
        QVERIFY2(!*wentOn, "the page below went on while the window was taken down");
        QVERIFY2(!previewBack, "the live list switched its preview on while the window was taken down");
        QTRY_COMPARE_WITH_TIMEOUT(PlayerRegistry::count(), 0, 30000);
    }
};

QTEST_MAIN(TestPageWalk)
#include "tst_page_walk_gl.moc"
