// The pages that play a movie, an episode, a recording or a library file get
// their player from the application's player factory, which the route table
// hands them: with another factory installed, each page opened through its
// route plays through that factory's player.

#include "core/config/app_settings.h"
#include "core/models/series_item.h"
#include "core/models/vod_item.h"
#include "features/shared/fake_film_controller.h"
#include "features/shared/routes.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <functional>
#include <memory>

using namespace vyl;
using namespace vyl::test;

namespace {

// Makes the page through its route.
using MakePage = std::function<QWidget *()>;

// A closed port of this host: nothing is ever fetched.
const QString Closed = QStringLiteral("http://127.0.0.1:9");

} // namespace

Q_DECLARE_METATYPE(MakePage)

class TestFilmPlayerRoutes : public QObject {
    Q_OBJECT

    std::unique_ptr<TempAppFolder> m_folder;
    QString m_file;

private Q_SLOTS:
    void initTestCase()
    {
        m_folder = std::make_unique<TempAppFolder>();
        m_file = QDir(m_folder->root()).filePath("Arte - Doku_2026-01-05_20-15.ts");
        QFile f(m_file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("ts");
    }

    void init()
    {
        resetUiServices(false);
        AppSettings &s = AppSettings::instance();
        s.xtreamHost = Closed;
        s.xtreamUsername = QStringLiteral("user");
        s.xtreamPassword = QStringLiteral("pass");
    }

    void cleanup() { routes::setPlayers(nullptr); }

    void pagesPlayThroughTheInstalledFactory_data()
    {
        QTest::addColumn<MakePage>("make");
        // What the page opens on its own (empty: it waits for a choice).
        QTest::addColumn<QString>("plays");
        QTest::newRow("movie, autoplay") << MakePage([] {
            return routes::movie(VodItem::make({.streamId = 7, .name = "Film", .url = Closed + "/movie/7.mp4"}), true);
        }) << Closed + "/movie/7.mp4";
        QTest::newRow("series") << MakePage([] {
            return routes::series(SeriesItem::make({.seriesId = 5, .name = "Serie"}));
        }) << QString();
        QTest::newRow("recording") << MakePage([file = m_file] { return routes::filePlayer(file); }) << m_file;
        QTest::newRow("library stream") << MakePage([] {
            return routes::streamPlayer(Closed + "/share/film.mkv", QStringLiteral("Film"));
        }) << Closed + "/share/film.mkv";
    }
    void pagesPlayThroughTheInstalledFactory()
    {
        QFETCH(MakePage, make);
        QFETCH(QString, plays);
        const std::shared_ptr<FakeFilmPlayers> players = installFakeFilmPlayers();
        std::unique_ptr<QWidget> page(make());
        QVERIFY(page);
        QCOMPARE(players->filmPlayers, 1);
        QPointer<FakeFilmController> player = FakeFilmController::latest();
        QVERIFY2(player && player->initialised, "the page did not start the factory's player");
        if (plays.isEmpty())
            return;
        QTRY_VERIFY2(!player->opens.isEmpty(), "the factory's player never opened anything");
        QCOMPARE(player->opens.first().url, plays);
    }
};

QTEST_MAIN(TestFilmPlayerRoutes)
#include "tst_film_player_routes.moc"
