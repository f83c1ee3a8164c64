/*
 * Checks the way from an ARD page to something playable: JSON pages are parsed into lists, each
 * list entry carries a wrapped page address, and resolving that address yields a stream. The first
 * tests call the parsing functions on bytes in memory; the later ones go through XtreamClient or
 * ArdSource to a FakeArd that answers on a FakeProvider server. The host and the kept home page
 * are static state of ArdSource, so a test that makes requests starts its gateway and sets the
 * host first, and cleanup drops the kept page afterwards. A ManualClock moves the page's age
 * without waiting.
 */
#include "core/config/settings_fixture.h"
#include "core/playback/pseudo_address.h"
#include "core/source/ard_answers.h"
#include "core/source/ard_source.h"
#include "core/net/http_client.h"
#include "core/source/stable_id.h"
#include "core/xtream/xtream_client.h"
#include "support/fake_ard.h"
#include "support/fake_provider.h"
#include "support/manual_clock.h"
#include "support/source_dir.h"

#include <QFile>
#include <QImage>
#include <QTest>

using namespace vyl;
using test::FakeArd;
using test::FakeProvider;

namespace {

// A file that cannot be opened gives empty bytes and no error here, so the caller has to check
// what it parsed.
QByteArray fixture(const char *name)
{
    QFile f(test::sourceDir() + QStringLiteral("/tests/core/source/fixtures/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A media page with these media objects in its one stream.
QByteArray mediaPage(const char *media)
{
    // The text goes between the brackets as it is: several objects need their commas from the
    // caller.
    return QByteArray("{\"widgets\":[{\"mediaCollection\":{\"embedded\":{\"streams\":[{\"kind\":\"main\",\"media\":[") +
           media + "]}]}}}]}";
}

} // namespace

// Qt Test runs the private slots as tests, apart from init and cleanup, which it calls around
// every test and data row, and the _data slots, which fill the table for the slot they are named
// after.
class TestArdSource : public QObject {
    Q_OBJECT
    std::unique_ptr<test::ManualClock> m_clock;

private Q_SLOTS:
    void init() { m_clock = std::make_unique<test::ManualClock>(); }
    void cleanup()
    {
        // The kept page outlives the ArdSource objects, so it is dropped here; otherwise one
        // test's page could answer the next test and spoil its request counts.
        ArdSource::forget();
        m_clock.reset();
    }

    void bestStream_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("stream");
        const QByteArray hls = "{\"url\":\"https://m/x/master.m3u8\",\"mimeType\":\"application/vnd.apple.mpegurl\"}";
        const QByteArray p720 = "{\"url\":\"https://m/x_1280x720.mp4\",\"mimeType\":\"video/mp4\"}";
        const QByteArray p1080 = "{\"url\":\"https://m/x_1920x1080.mp4\",\"mimeType\":\"video/mp4\"}";
        const QByteArray plain = "{\"url\":\"https://m/x.mp4\"}";
        // The HLS address comes first in the list and still loses to the MP4 files; of those, 1920
        // beats 1280.
        QTest::newRow("widest progressive") << mediaPage(hls + "," + p720 + "," + p1080) << "https://m/x_1920x1080.mp4";
        QTest::newRow("widest first") << mediaPage(p1080 + "," + p720) << "https://m/x_1920x1080.mp4";
        // Neither name holds a size, so nothing sets the two apart and the order in the page
        // decides.
        QTest::newRow("equal width: the first")
            << mediaPage(plain + ",{\"url\":\"https://m/y.mp4\"}") << "https://m/x.mp4";
        QTest::newRow("HLS only") << mediaPage(hls) << "https://m/x/master.m3u8";
        // An empty address and a missing one both count as no medium, so the result is empty and
        // not the second object's type.
        QTest::newRow("no media") << mediaPage("{\"url\":\"\"},{\"mimeType\":\"video/mp4\"}") << QString();
        QTest::newRow("no streams list") << QByteArray(
                                                "{\"widgets\":[{\"mediaCollection\":{\"embedded\":{\"streams\":{}}}}]}")
                                         << QString();
        QTest::newRow("widgets empty") << QByteArray("{\"widgets\":[]}") << QString();
        QTest::newRow("widgets wrong type") << QByteArray("{\"widgets\":\"x\"}") << QString();
        QTest::newRow("not JSON") << QByteArray("<html>") << QString();
    }
    void bestStream()
    {
        QFETCH(QByteArray, page);
        QFETCH(QString, stream);
        QCOMPARE(ard::bestStream(ard::parsePage(page)), stream);
    }

    // Wrongly typed or incomplete parts count as absent instead of failing.
    void oddPage()
    {
        // Parsing must give a page in spite of the odd parts; the lists below then show what was
        // left out of it.
        const auto page = ard::parsePage(fixture("ard_home_odd.json"));
        QVERIFY(page);
        const VodItemList movies = ard::movies(page);
        QCOMPARE(movies.size(), 2);
        QCOMPARE(movies.at(0)->name, QStringLiteral("Kurz")); // shortTitle before title
        QCOMPARE(movies.at(0)->icon, QStringLiteral("https://img.example/a?w=640&h=640"));
        QCOMPARE(movies.at(0)->categoryId, QStringLiteral("7"));
        QCOMPARE(movies.at(1)->icon, QString()); // only web images
        QVERIFY(!movies.at(1)->durationSecs);
        QCOMPARE(ard::categories(page, QStringLiteral("vod")).size(), 1);
        QVERIFY(ard::shows(page, nullptr).isEmpty());
        QCOMPARE(ard::episodes(page).size(), 2);
    }

    void pseudoAddresses()
    {
        // The non-ASCII letter in the query shows that wrapping and unwrapping give back the same
        // text, not an encoded form of it.
        const QString page =
            QStringLiteral("https://gw.example/page-gateway/pages/ard/item/Y3JpZDovL2Rhc2Vyc3RlLmRl?x=ä");
        QCOMPARE(ard::unwrap(ard::wrap(page)), page);
        QVERIFY(ArdSource::isWrapped(ard::wrap(page)));
        // Wrapping accepts this address, but unwrapping looks at what is inside and gives an empty
        // string for a file address. The next line does the same for an ard address that wrap did
        // not make.
        QCOMPARE(ard::unwrap(ard::wrap(QStringLiteral("file:///etc/passwd"))), QString());
        QCOMPARE(ard::unwrap(QStringLiteral("ard://page/1")), QString());
        // The parameters are joined with "&" where the address already has a query and with "?"
        // where it has none.
        QCOMPARE(ard::mediaPageAddress(QStringLiteral("https://g/p?a=1")),
                 QStringLiteral("https://g/p?a=1&embedded=false&mcV6=true"));
        QCOMPARE(ard::mediaPageAddress(QStringLiteral("https://g/p")),
                 QStringLiteral("https://g/p?embedded=false&mcV6=true"));
    }

    void catalogueThroughTheClient()
    {
        FakeProvider provider;
        QVERIFY(provider.listen());
        FakeArd gateway(provider);
        // The slash at the end is on purpose: the other tests pass the host without it, and both
        // forms must reach the same gateway.
        ArdSource::setHost(gateway.host() + "/");
        const XtreamClient client(XtreamConfig{{}, {}, {}, SourceKind::ard, {}});

        const auto live = test::await(client.getLiveStreams());
        QCOMPARE(live.size(), 2);
        QCOMPARE(live.at(0)->name, QStringLiteral("Das Erste"));
        QCOMPARE(live.at(1)->name, QStringLiteral("Kanal Zwei"));
        QCOMPARE(live.at(0)->categoryId, QStringLiteral("Live"));
        QCOMPARE(test::await(client.getLiveCategories()).first()->id, QStringLiteral("Live"));

        const auto movieCategories = test::await(client.getVodCategories());
        QCOMPARE(movieCategories.size(), 1); // the untitled section is none
        QCOMPARE(movieCategories.first()->name, QStringLiteral("Filme"));
        QCOMPARE(movieCategories.first()->count, 2); // the poster is not counted
        const auto movies = test::await(client.getVodStreams());
        // The list is longer than the count above, since the poster and the movie of another
        // section are in it too.
        QCOMPARE(movies.size(), FakeArd::Movies);
        QCOMPARE(movies.at(2)->name, QStringLiteral("Film 3")); // the poster is listed
        QCOMPARE(movies.at(3)->categoryId, QStringLiteral("ARD"));
        // 5400 seconds are 90 minutes.
        QCOMPARE(movies.at(0)->durationSecs, 5400);
        // The fake serves the pictures it names, so they can be seen by hand.
        QVERIFY(movies.at(0)->icon.startsWith(gateway.host()));
        QVERIFY(!QImage::fromData(test::await(HttpClient().get(movies.at(0)->icon)).body).isNull());
        // The id is the hash of a prefix and the page address, so it does not depend on the
        // movie's place in the list.
        QCOMPARE(movies.at(0)->streamId, stableId(QString(QStringLiteral("ard-vod:") + gateway.moviePage(0))));

        const auto shows = test::await(client.getSeries());
        QCOMPARE(shows.size(), FakeArd::Shows); // teased twice, listed once
        QCOMPARE(shows.at(0)->categoryId, QStringLiteral("Serien"));
        QCOMPARE(test::await(client.getSeriesCategories()).first()->count, 2);
        QCOMPARE(gateway.homeRequests(), 1); // eight operations, one home page

        // Thirty minutes later the home page is loaded again.
        m_clock->advance(ArdSource::HomeKeepMs - 1);
        test::await(client.getVodStreams());
        QCOMPARE(gateway.homeRequests(), 1);
        m_clock->advance(1);
        test::await(client.getVodStreams());
        QCOMPARE(gateway.homeRequests(), 2);
    }

    void episodesOfAShowNeverListed()
    {
        FakeProvider provider;
        QVERIFY(provider.listen());
        FakeArd gateway(provider);
        ArdSource::setHost(gateway.host());
        // The id is worked out by hand, without asking for a list. The source therefore has to
        // load the home page itself to find which show has this id, which is the one request
        // counted below.
        const int id =
            stableId(QString(gateway.host() + "/page-gateway/pages/ard/grouping/show-1").prepend("ard-show:"));
        const auto details =
            test::await(XtreamClient(XtreamConfig{{}, {}, {}, SourceKind::ard, {}}).getSeriesDetails(id));
        QCOMPARE(gateway.homeRequests(), 1);
        const EpisodeList eps = details.season(1);
        QCOMPARE(eps.size(), FakeArd::EpisodesPerShow);
        for (int i = 0; i < eps.size(); ++i) {
            QCOMPARE(eps.at(i)->episodeNum, i + 1);
            QCOMPARE(eps.at(i)->season, 1);
        }
        // Indexes in the fake start at 0 while episode numbers start at 1: this is the third
        // episode of show-1.
        QCOMPARE(ard::unwrap(eps.at(2)->url), gateway.episodePage(1, 2));
        // An id that matches no show gives an empty list, not an exception.
        QVERIFY(test::await(ArdSource().episodesOf(12345)).isEmpty());
    }

    // A failed home page is not kept: the next request asks again and
    // then keeps the answer. A playlist switch drops it.
    void failuresAndForget()
    {
        test::SettingsFixture settings;
        FakeProvider provider;
        QVERIFY(provider.listen());
        FakeArd gateway(provider);
        ArdSource::setHost(gateway.host());
        test::await(settings.s.saveArd());
        // Just one answer fails. The first call gets an empty list, the second loads the page, and
        // getSeries reads the kept one, which makes two requests.
        gateway.failHome(503, 1);
        const XtreamClient client(settings.s.xtreamConfig());
        QVERIFY(test::await(client.getVodStreams()).isEmpty());
        QCOMPARE(test::await(client.getVodStreams()).size(), FakeArd::Movies);
        test::await(client.getSeries());
        QCOMPARE(gateway.homeRequests(), 2);

        // The playlist switched to is the one already active, and the kept page must go all the
        // same.
        test::await(settings.s.switchPlaylist(settings.s.activePlaylistId));
        test::await(client.getVodStreams());
        QCOMPARE(gateway.homeRequests(), 3);
    }

    void resolve()
    {
        test::SettingsFixture settings;
        FakeProvider provider;
        QVERIFY(provider.listen());
        FakeArd gateway(provider);
        ArdSource::setHost(gateway.host());
        ArdSource source;
        const auto movies = test::await(source.getVodStreams());
        // This goes through the general resolver and not through the source object, the way that
        // is also used for the refusal at the end.
        const QString stream = test::await(PseudoAddresses::resolve(movies.first()->url));
        QCOMPARE(stream, gateway.host() + "/ard-media/film-0/1920x1080.ts");
        const auto live = test::await(source.getLiveStreams());
        QCOMPARE(test::await(source.resolve(live.first()->url)), gateway.host() + "/ard-media/live-1/index.m3u8");
        QCOMPARE(provider.http().requests().last().query.toString(), QStringLiteral("embedded=false&mcV6=true"));

        // A page with a query gets the parameters after "&"; a page without
        // streams leaves the address as it was, which the player refuses.
        const QString withQuery = ard::wrap(gateway.host() + "/page-gateway/pages/ard/grouping/show-0?devicetype=pc");
        // The source itself reports no error and hands the address back unchanged. The general
        // resolver below turns the same case into a PseudoAddressError.
        QCOMPARE(test::await(source.resolve(withQuery)), withQuery);
        QCOMPARE(provider.http().requests().last().query.toString(),
                 QStringLiteral("devicetype=pc&embedded=false&mcV6=true"));
        try {
            test::await(PseudoAddresses::resolve(withQuery));
            // QFAIL returns from the test and throws nothing, so the handler below cannot swallow
            // it.
            QFAIL("an address without streams must not reach the player");
        } catch (const PseudoAddressError &e) {
            QVERIFY(e.message().contains(QStringLiteral("keine Adresse")));
        }
    }
};

// The requests need the application object this macro creates. The .moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestArdSource)
#include "tst_ard_source.moc"
