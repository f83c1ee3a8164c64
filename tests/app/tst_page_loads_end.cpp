// A page's network load ends when the page closes: its request is aborted
// at once, not left to run until its deadline. Each row opens a page whose
// load reaches a server on 127.0.0.1 that answers with status 200 and then
// trickles its body without end, closes the page with Back while the load
// runs, and waits for the server to see the connection go.

#include "app/navigation_stack.h"
#include "core/config/app_settings.h"
#include "core/config/service_config.h"
#include "core/diagnostics/crash_log.h"
#include "core/metadata/tmdb_client.h"
#include "core/models/person.h"
#include "core/profiles/profile_manager.h"
#include "core/radio/my_radio_stations.h"
#include "features/radio/radio_screen.h"
#include "features/settings/hilfe_screen.h"
#include "features/shared/routes.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTest>
#include <functional>
#include <memory>

using namespace vyl;
using namespace vyl::test;

namespace {

// Points the page's peer at the server (base: its address) and makes the
// page; path: the prefix of the requests the load sends.
struct LoadRow {
    QString path;
    std::function<void(const QString &base)> peer;
    std::function<QWidget *()> make;
};

// Well below every deadline of the peers (20 to 30 s): a request that only
// its deadline ends fails the test.
constexpr int EndsWithinMs = 8000;

} // namespace

Q_DECLARE_METATYPE(LoadRow)

class TestPageLoadsEnd : public QObject {
    Q_OBJECT

    std::unique_ptr<TempAppFolder> m_folder;

private Q_SLOTS:
    void initTestCase() { m_folder = std::make_unique<TempAppFolder>(); }

    void init()
    {
        resetUiServices(false);
        await(ProfileManager::instance().init());
        await(CrashLog::init());
    }

    void cleanup()
    {
        closeOpenDialogs();
        TmdbClient::setHosts(TmdbClient::defaultHosts());
        ServiceConfig::resetForTest();
    }

    void closingThePageEndsItsLoad_data()
    {
        QTest::addColumn<LoadRow>("row");
        const auto directory = [](const QString &base) {
            ServiceConfig config = ServiceConfig::defaults();
            config.radioDirectory = {base};
            ServiceConfig::setForTest(config);
        };
        const auto backend = [](const QString &base) {
            ServiceConfig config = ServiceConfig::defaults();
            config.backendUrl = QUrl(base);
            ServiceConfig::setForTest(config);
        };
        QTest::newRow("radio directory search")
            << LoadRow{QStringLiteral("/json/"), directory, [] { return routes::radioAddStation(); }};
        // The radio page's one action of its own: older favourites are looked
        // up in the directory while the station list is empty.
        QTest::newRow("radio favourites import")
            << LoadRow{QStringLiteral("/json/stations/byuuid/"), directory, [] {
                           await(MyRadioStations::instance().init());
                           ProfileManager::instance().radioFavorites = {QStringLiteral("walk-1"),
                                                                        QStringLiteral("walk-2")};
                           return new RadioScreen;
                       }};
        QTest::newRow("help topics")
            << LoadRow{QStringLiteral("/hilfe/api.php"), backend,
                       [] { return routes::settings(routes::Settings::Help); }};
        QTest::newRow("help topic")
            << LoadRow{QStringLiteral("/hilfe/api.php"), backend, [] {
                           return new HilfeThemaScreen(QStringLiteral("start"), QStringLiteral("Start"));
                       }};
        QTest::newRow("filmography")
            << LoadRow{QStringLiteral("/3/"),
                       [](const QString &base) {
                           TmdbClient::setHosts({base, base, base});
                           AppSettings::instance().tmdbApiKey = QStringLiteral("0123456789abcdef0123456789abcdef");
                       },
                       [] {
                           return routes::person(Person::make({.id = 7, .name = QStringLiteral("Ada Example")}));
                       }};
    }

    void closingThePageEndsItsLoad()
    {
        QFETCH(LoadRow, row);
        FakeHttpServer server;
        QVERIFY(server.listen());
        QList<std::shared_ptr<FakeHttpServer::Reply::Stream>> answers;
        server.setFallback([&answers](const FakeHttpServer::Request &) {
            auto stream = std::make_shared<FakeHttpServer::Reply::Stream>();
            answers << stream;
            return FakeHttpServer::Reply::streamed(stream, -1, -1, 200, 1);
        });
        row.peer(server.baseUrl());

        NavigationStack stack;
        stack.push(new QWidget);
        stack.resize(1280, 720);
        stack.show();
        QWidget *page = row.make();
        QVERIFY2(page, "the route made no page");
        QPointer<QWidget> guard(page);
        stack.push(page);
        QTRY_VERIFY2_WITH_TIMEOUT(!answers.isEmpty(), "the page's load never reached the server", 10000);
        QVERIFY2(server.requests().first().path.startsWith(row.path),
                 qPrintable(QStringLiteral("unexpected request ") + server.requests().first().path));
        QVERIFY2(!answers.first()->closed, "the load ended before the page closed");

        QElapsedTimer sinceClosed;
        sinceClosed.start();
        QVERIFY(routes::back(page));
        QTRY_VERIFY2(!guard, "the page was not deleted when it closed");
        // Waits outlast every deadline, so a request that only its deadline
        // ends is told apart by the time it took.
        QTRY_VERIFY2_WITH_TIMEOUT(answers.first()->closed, "the closed page's request never ended", 60000);
        QVERIFY2(sinceClosed.elapsed() < EndsWithinMs,
                 qPrintable(QStringLiteral("the closed page's request ran on for %1 ms").arg(sinceClosed.elapsed())));
    }
};

QTEST_MAIN(TestPageLoadsEnd)
#include "tst_page_loads_end.moc"
