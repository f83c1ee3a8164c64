/*
 * Checks the TMDB client in two ways: its pure helpers for titles, age ratings, trailer scores and
 * key forms run through data tables, and its requests run against a local fake server. A request
 * test calls server() or installs a FakeTmdb, which points the client's hosts at the fake, then
 * sets routes, awaits the client and inspects both the result and the requests that arrived.
 * Hosts, deadlines and refused keys are shared by all clients, so a test that changes them affects
 * later ones until they are set again.
 */
#include "core/metadata/tmdb_client.h"
#include "core/metadata/tmdb_key_state.h"
#include "core/net/http_client.h"
#include "core/utils/redact.h"
#include "l10n/locale_controller.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/fake_tmdb.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace vyl;
using namespace vyl::test;

using OptInt = std::optional<int>;
// Lets the type serve as a column in test data. OptInt() means no value and differs from
// OptInt(0), a real age rating. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(OptInt)

namespace {

// Wraps a JSON array in the envelope of a TMDB search answer.
FakeHttpServer::Reply search(const QByteArray &results)
{
    return FakeHttpServer::Reply::json("{\"page\":1,\"results\":" + results + "}");
}

} // namespace

class TstTmdbClient : public QObject {
    Q_OBJECT

    FakeHttpServer *m_server = nullptr;

    // A fresh server for each test, answering as the test routes it.
    FakeHttpServer &server()
    {
        // Destroys the server of the previous call, so a reference from an earlier server() is
        // dead from here on. Routes and recorded requests start empty; the last server goes with
        // the test object, its parent.
        delete m_server;
        m_server = new FakeHttpServer(this);
        m_server->listen();
        // In order: API, images, and the video pages with their embed check. The /img prefix lets
        // a test see that a picture address was built from the image host.
        TmdbClient::setHosts({m_server->baseUrl(), m_server->baseUrl() + "/img", m_server->baseUrl()});
        return *m_server;
    }

private Q_SLOTS:
    // Fixes the UI language, on which the de-DE search parameter and the choice of trailers below
    // depend.
    void initTestCase() { LocaleController::instance().setValue(QStringLiteral("de")); }
    void cleanupTestCase() { TmdbClient::setHosts(TmdbClient::defaultHosts()); }

    // The text is lowered, umlauts and sharp s are spelt out, and each run of other characters
    // outside a-z and 0-9 shrinks to one blank, with none left at the ends. So " & " and " (" each
    // give a single blank, and the accented letter in Amélie splits the word.
    void normalizeTitle_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("normal");
        QTest::newRow("umlauts and punctuation") << "Die Schöne & das Biest (2017)"
                                                 << "die schoene das biest 2017";
        QTest::newRow("upper umlaut, trimmed") << "  ÄRGER!!  "
                                               << "aerger";
        QTest::newRow("accent becomes blank") << "Amélie"
                                              << "am lie";
        QTest::newRow("sharp s") << "Straße\tder\nNacht"
                                 << "strasse der nacht";
        QTest::newRow("other script") << "東京 Story"
                                      << "story";
        // The Kelvin sign becomes a plain k when lowered. Filtering before lowering would lose it
        // and leave "ino nacht".
        QTest::newRow("sign that lowers to a letter") << QStringLiteral("\u212Aino-Nacht")
                                                      << "kino nacht";
        QTest::newRow("umlaut after a blank") << "ZDF | Übertragung"
                                              << "zdf uebertragung";
        QTest::newRow("empty") << ""
                               << "";
    }
    void normalizeTitle()
    {
        QFETCH(QString, title);
        QFETCH(QString, normal);
        QCOMPARE(TmdbClient::normalizeTitle(title), normal);
    }

    // Both titles are normalised first. Equal ones score 1.0, one starting with the other 0.8, one
    // inside the other 0.7; otherwise the score is shared words divided by all distinct words.
    // "alpha beta gamma" and "alpha beta delta" share 2 of 4, hence 0.5. The fixed scores win over
    // the word count: "pate" in "der pate ii" would otherwise get 1/3.
    void similarity_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<double>("score");
        QTest::newRow("prefix") << "Der Pate"
                                << "Der Pate 2" << 0.8;
        QTest::newRow("prefix, other way") << "Der Pate 2"
                                           << "der pate" << 0.8;
        QTest::newRow("contained") << "pate"
                                   << "der pate ii" << 0.7;
        QTest::newRow("word overlap, all") << "der pate"
                                           << "pate der" << 1.0;
        QTest::newRow("word overlap, half") << "alpha beta gamma"
                                            << "alpha beta delta" << 0.5;
        QTest::newRow("equal after normalising") << "Amélie!"
                                                 << "am lie" << 1.0;
        QTest::newRow("empty side") << "???"
                                    << "der pate" << 0.0;
        QTest::newRow("nothing shared") << "eins"
                                        << "zwei" << 0.0;
    }
    void similarity()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(double, score);
        QCOMPARE(TmdbClient::similarity(a, b), score);
    }

    // Takes the first run of digits, at most two of them, and accepts it if it is a known rating.
    // "123" is read as 12. In "ab 7 oder 12" the 7 is no rating and the search ends there, so the
    // 12 is not used.
    void certification_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<OptInt>("fsk");
        QTest::newRow("plain") << "16" << OptInt(16);
        QTest::newRow("with words") << "FSK 12" << OptInt(12);
        QTest::newRow("plus") << "18+" << OptInt(18);
        QTest::newRow("zero") << "0" << OptInt(0);
        QTest::newRow("not a rating") << "7" << OptInt();
        QTest::newRow("three digits read as two") << "123" << OptInt(12);
        QTest::newRow("only the first run") << "ab 7 oder 12" << OptInt();
        QTest::newRow("empty") << "" << OptInt();
        QTest::newRow("no digits") << "PG" << OptInt();
    }
    void certification()
    {
        QFETCH(QString, text);
        QFETCH(OptInt, fsk);
        QCOMPARE(TmdbClient::fskFromCertification(text), fsk);
    }

    // The scores fit a sum: 100 for a trailer, 60 for a teaser, 30 for the UI language, 10 for
    // English and 15 for official. An official German trailer under a German UI gets 100 + 30 + 15
    // = 145. Under an English UI both language parts apply to an English one: 100 + 30 + 10 = 140.
    // Case is ignored in type and language.
    void trailerScore_data()
    {
        QTest::addColumn<QString>("ui");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("official");
        QTest::addColumn<int>("score");
        QTest::newRow("de: official German trailer") << "de"
                                                     << "Trailer"
                                                     << "de" << true << 145;
        QTest::newRow("de: English trailer") << "de"
                                             << "Trailer"
                                             << "en" << false << 110;
        QTest::newRow("de: German teaser") << "de"
                                           << "Teaser"
                                           << "DE" << false << 90;
        QTest::newRow("de: featurette, no language") << "de"
                                                     << "Featurette"
                                                     << "" << false << 0;
        QTest::newRow("en: English trailer") << "en"
                                             << "trailer"
                                             << "en" << false << 140;
        QTest::newRow("en: official German trailer") << "en"
                                                     << "Trailer"
                                                     << "de" << true << 115;
        QTest::newRow("en: English teaser, official") << "en"
                                                      << "Teaser"
                                                      << "en" << true << 115;
    }
    void trailerScore()
    {
        QFETCH(QString, ui);
        QFETCH(QString, type);
        QFETCH(QString, language);
        QFETCH(bool, official);
        QFETCH(int, score);
        QCOMPARE(TmdbClient::trailerScore({QStringLiteral("k"), type, language, official}, ui), score);
    }

    void rankTrailersKeepsOrderOfEqualsAndTakesFive()
    {
        QList<TmdbVideo> videos;
        videos.append({"clip1", "Clip", "", false});
        for (int i = 0; i < 5; ++i)
            videos.append({QStringLiteral("t%1").arg(i), "Trailer", "fr", false});
        videos.append({"best", "Trailer", "de", true});
        // Seven videos go in. The German one rises from last to first, the equal French ones keep
        // their order, and the limit of five cuts off t4 and the clip.
        QCOMPARE(TmdbClient::rankTrailers(videos, "de"), (QStringList{"best", "t0", "t1", "t2", "t3"}));
    }

    // One result with a title similarity of 0.5 released in 2010.
    void yearBonus_data()
    {
        // The same year adds 0.3 to the title score and a year's difference 0.15. An id needs more
        // than 0.5, so 0.65 passes while a match two years off, or one without a year, does not.
        QTest::addColumn<OptInt>("year");
        QTest::addColumn<OptInt>("id");
        QTest::newRow("same year: 0.8") << OptInt(2010) << OptInt(42);
        QTest::newRow("one year off: 0.65") << OptInt(2011) << OptInt(42);
        QTest::newRow("two years off: 0.5") << OptInt(2012) << OptInt();
        QTest::newRow("no year: 0.5") << OptInt() << OptInt();
    }
    void yearBonus()
    {
        QFETCH(OptInt, year);
        QFETCH(OptInt, id);
        server().route("/3/search/movie", [](const auto &) {
            return search(R"([{"id":42,"title":"Alpha Beta Gamma","release_date":"2010-05-01"}])");
        });
        QCOMPARE(await(TmdbClient("k3y").findMovieId("alpha beta delta", year)), id);
    }

    void searchReadsDefensivelyAndFirstOfEqualsWins()
    {
        auto &s = server();
        // The first five entries fail on their form: no object, an id that is text or a fraction,
        // or no id. Id 6 has no title to compare. Ids 8 and 9 both score 1.0, the latter through
        // its original name, and the earlier one is kept.
        s.route("/3/search/tv", [](const auto &) {
            return search(R"([7, "x", {"id":"5","name":"Lost"}, {"id":1.5,"name":"Lost"}, {"name":"Lost"},
                            {"id":6}, {"id":8,"name":"Lost","original_name":"Lost"}, {"id":9,"original_name":"lost"}])");
        });
        QCOMPARE(await(TmdbClient("k3y").findTvId("Lost", std::nullopt)), OptInt(8));
        QCOMPARE(s.count("/3/search/tv"), 1); // no year: asked once
        const QUrlQuery q = s.requests().constLast().query;
        QCOMPARE(q.queryItemValue("include_adult"), QString("false"));
        QCOMPARE(q.queryItemValue("language"), QString("de-DE"));
        QVERIFY(!q.hasQueryItem("first_air_date_year"));
    }

    void searchWithYearAsksAgainWithout()
    {
        auto &s = server();
        s.route("/3/search/movie", [](const FakeHttpServer::Request &r) {
            // The filtered search finds nothing, which forces the second request. Its hit is from
            // 1991, 26 years off, and still counts because the equal title is enough without a
            // year bonus.
            if (r.query.hasQueryItem("year"))
                return search("[]");
            return search(R"([{"id":3,"title":"Die Schöne & das Biest","release_date":"1991"}])");
        });
        QCOMPARE(await(TmdbClient("k3y").findMovieId("Die Schöne & das Biest", 2017)), OptInt(3));
        const auto requests = s.requests();
        QCOMPARE(requests.size(), 2);
        // The order of the requests matters: the narrow search with the year comes first, the wide
        // one is the fallback.
        QCOMPARE(requests[0].query.queryItemValue("year"), QString("2017"));
        // the title arrives whole, "&" included, after the key
        QCOMPARE(requests[1].query.queryItemValue("query", QUrl::FullyDecoded), QString("Die Schöne & das Biest"));
        QCOMPARE(requests[1].query.queryItems().first().first, QString("api_key"));
        QCOMPARE(requests[1].query.queryItemValue("api_key"), QString("k3y"));
    }

    // Word overlap of 3 of 5: enough for an id, not for a poster.
    void posterNeedsMoreThanAnId()
    {
        server().route("/3/search/movie",
                       [](const auto &) { return search(R"([{"id":4,"title":"a b c d","poster_path":"/p.jpg"}])"); });
        TmdbClient client("k3y");
        // The 3 of 5 shared words give 0.6, enough for an id. A poster asks for more: "a b c" gets
        // it as a prefix of the listed title, with 0.8.
        QCOMPARE(await(client.findMovieId("a b c e", std::nullopt)), OptInt(4));
        QVERIFY(await(client.posterForMovie("a b c e", std::nullopt)).isNull());
        QCOMPARE(await(client.posterForMovie("a b c", std::nullopt)), m_server->baseUrl() + "/img/t/p/w342/p.jpg");
    }

    void posterSwallowsErrors()
    {
        server().route("/3/search/tv", [](const auto &) { return FakeHttpServer::Reply::text("oops", 500); });
        // Poster lookups turn a failed request into a null string, unlike the cast request in
        // errorsReachTheCallerWithoutTheKey, which throws.
        QVERIFY(await(TmdbClient("k3y").posterForTv("Lost", 2004)).isNull());
    }

    void bearerKeyGoesInTheHeaderOnly_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("as is") << "eyJhbGciOiJIUzI1NiJ9.e30.sig";
        // A pasted token with blanks and a line break is sent trimmed.
        QTest::newRow("pasted") << "  eyJhbGciOiJIUzI1NiJ9.e30.sig\r\n";
    }

    void bearerKeyGoesInTheHeaderOnly()
    {
        QFETCH(QString, stored);
        auto &s = server();
        s.route("/3/movie/", [](const auto &) { return FakeHttpServer::Reply::json(""); });
        const QString token = "eyJhbGciOiJIUzI1NiJ9.e30.sig";
        QCOMPARE(await(TmdbClient(stored).getMovieFskDE(1)), OptInt()); // an empty body reads as {}
        const auto r = s.requests().constLast();
        // Both rows expect the same header, since a line break inside a header value would break
        // the request. A key in token form must not appear in the address as well, where short
        // keys go as api_key.
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer ") + token.toUtf8());
        QVERIFY(!r.query.hasQueryItem("api_key"));
        QVERIFY(!r.query.hasQueryItem("language")); // age ratings carry no language
    }

    void errorsReachTheCallerWithoutTheKey()
    {
        server().route("/3/tv/", [](const auto &) { return FakeHttpServer::Reply::json("{}", 401); });
        const QString key = "secret-tmdb-key-123";
        try {
            // Has to throw. If it returns, the next line ends the test as failed, so the checks in
            // the handler can't be skipped unnoticed.
            await(TmdbClient(key).getTvCast(5));
            QFAIL("no error");
        } catch (const HttpError &e) {
            QCOMPARE(e.status, 401);
            QVERIFY2(!QString::fromUtf8(e.what()).contains(key), e.what());
        }
        // also where it shows up outside a query parameter
        QCOMPARE(Redact::text("key " + key + " rejected"), QString("key *** rejected"));
        // A successful status with a broken body is an error too, not an empty list of credits.
        server().route("/3/person/", [](const auto &) { return FakeHttpServer::Reply::json("{not json"); });
        QVERIFY_THROWS_EXCEPTION(std::exception, await(TmdbClient(key).getPersonMovieCredits(1)));
    }

    // Entering a key asks TMDB once: taken, refused (401) or not reached. A
    // refusal, also of any later request, is remembered for that key only,
    // until TMDB takes it again.
    void keyCheckAndRefusal()
    {
        TmdbKeyState &state = TmdbKeyState::instance();
        // The state is shared by the whole process, so refusals learnt in earlier tests have to go
        // first.
        state.resetForTest();
        FakeTmdb tmdb;
        QVERIFY(tmdb.listen());
        tmdb.install();
        const QString good = QStringLiteral("0123456789abcdef0123456789abcdef");
        const QString withdrawn = QStringLiteral("fedcba9876543210fedcba9876543210");
        QCOMPARE(await(TmdbClient(good).checkKey()), TmdbKeyCheck::Accepted);
        QCOMPARE(tmdb.http().requests().constLast().path, QStringLiteral("/3/configuration"));
        QCOMPARE(await(TmdbClient(QStringLiteral("wrong-key")).checkKey()), TmdbKeyCheck::Refused);
        QVERIFY(state.refused(QStringLiteral("wrong-key")));

        tmdb.refuseKey(withdrawn);
        // Created after the refusal of wrong-key, so it counts the signal for the withdrawn key
        // alone.
        QSignalSpy changed(&state, &TmdbKeyState::changed);
        // An ordinary request, not a key check, meets the refusal here. It throws and also records
        // the key as refused.
        QVERIFY_THROWS_EXCEPTION(TmdbKeyRefused, await(TmdbClient(withdrawn).getMovieCast(1)));
        QVERIFY(state.refused(withdrawn));
        QVERIFY(!state.refused(good));
        QCOMPARE(changed.size(), 1);

        // TMDB out of reach: nothing is learnt about the key.
        server().setFallback([](const auto &) { return FakeHttpServer::Reply{.drop = true}; });
        // The call to server() has moved the hosts away from the FakeTmdb to a server that drops
        // connections. The good key must not be marked as refused for that.
        QCOMPARE(await(TmdbClient(good).checkKey()), TmdbKeyCheck::Unreachable);
        QVERIFY(!state.refused(good));
        state.resetForTest();
    }

    // Only texts of a real key's form pass (what pairing accepts).
    void keyForm_data()
    {
        // An API key is exactly 32 hex digits in either case; a token may also hold dots, - and _,
        // but no blank. The 5000 characters are all valid hex digits, so it is the length that
        // rules them out.
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("form");
        QTest::newRow("api key") << "0123456789abcdefABCDEF0123456789" << true;
        QTest::newRow("token") << "eyJhbGciOiJIUzI1NiJ9.eyJhdWQiOiJ4In0.c2ln-_x" << true;
        QTest::newRow("31 digits") << "0123456789abcdef0123456789abcde" << false;
        QTest::newRow("not hex") << "0123456789abcdef0123456789abcdeg" << false;
        QTest::newRow("5000 characters") << QString(5000, QLatin1Char('a')) << false;
        QTest::newRow("long token") << "eyJ" + QString(2100, QLatin1Char('a')) << false;
        QTest::newRow("token with a blank") << "eyJhbGci OiJ9.e30.sig" << false;
        QTest::newRow("empty") << "" << false;
    }
    void keyForm()
    {
        QFETCH(QString, key);
        QFETCH(bool, form);
        QCOMPARE(TmdbClient::hasKeyForm(key), form);
    }

    // An answer that trickles in a byte now and then never lets the receive
    // time-out strike; the overall limit ends the request with the time-out
    // error. The trailer check moves on to the next video.
    void tricklingAnswerRunsIntoTheDeadline()
    {
        auto trickle = [](const auto &) {
            return FakeHttpServer::Reply::streamed(std::make_shared<FakeHttpServer::Reply::Stream>(), -1, -1, 200, 1);
        };
        FakeHttpServer &http = server();
        http.route("/3/movie/", trickle);
        // The embed check passes the address of the video page, which contains the video key. So
        // "slow" gets the trickling answer and "fast" a complete one.
        http.route("/oembed", [trickle](const FakeHttpServer::Request &r) {
            if (r.query.queryItemValue("url", QUrl::FullyDecoded).contains("slow"))
                return trickle(r);
            return FakeHttpServer::Reply::json("{}");
        });
        // The first limit is for API requests, the second for the embed check of one video. Both
        // lie far below the 20000 ms that await allows, so a limit that fails to strike shows up
        // as a failure.
        TmdbClient::setDeadlinesForTest(1500, 1000);
        QElapsedTimer took;
        took.start();
        HttpErrorKind kind = HttpErrorKind::None;
        QString error;
        try {
            await(TmdbClient("k").getMovieFskDE(7), 20000);
        } catch (const HttpError &e) {
            kind = e.kind;
            error = QString::fromUtf8(e.what());
        }
        // restart() returns the time so far and starts again from zero, so the embed check is
        // timed on its own.
        const qint64 apiTook = took.restart();
        const QString embeddable = await(TmdbClient("k").firstEmbeddable({"slow", "fast"}), 20000);
        const qint64 embedTook = took.elapsed();
        // Has to come before the checks: a failing one leaves the function at once, and the short
        // limits would then hold for later tests.
        TmdbClient::setDeadlinesForTest(0, 0);
        QCOMPARE(kind, HttpErrorKind::ReceiveTimeout);
        QVERIFY2(error.startsWith(QStringLiteral("Zeitüberschreitung beim Empfangen: ")), qPrintable(error));
        // The 100 ms of slack below the limit allows for coarse timers. An earlier end would mean
        // that something other than the limit stopped the request.
        QVERIFY2(apiTook >= 1400, qPrintable(QString::number(apiTook)));
        QCOMPARE(embeddable, QStringLiteral("fast"));
        QVERIFY2(embedTook >= 900, qPrintable(QString::number(embedTook)));
        QCOMPARE(TmdbClient::DeadlineMs, 30000);
        QCOMPARE(TmdbClient::EmbedDeadlineMs, 10000);
    }

    void germanRatingIsTheFirstThatReads()
    {
        // The US rating is skipped although it could be read. In the first German entry nothing
        // reads as a rating, the 7 included, so the search moves on to the next one and stops at
        // its first hit, 12, before reaching 16.
        server().route("/3/movie/", [](const auto &) {
            return FakeHttpServer::Reply::json(R"({"results":[
                {"iso_3166_1":"US","release_dates":[{"certification":"16"}]},
                {"iso_3166_1":"DE","release_dates":[{"certification":""},7,{"certification":"7"}]},
                {"iso_3166_1":"DE","release_dates":[{"certification":"FSK 12"},{"certification":"16"}]}]})");
        });
        QCOMPARE(await(TmdbClient("k3y").getMovieFskDE(9)), OptInt(12));
        QCOMPARE(m_server->requests().constLast().path, QString("/3/movie/9/release_dates"));
    }

    void castSkipsMalformedAndStopsAtTwenty()
    {
        // The text id, the entry without a name and the bare string are dropped; id 3 stays
        // although it has no picture. With the 25 generated people that makes 26 usable entries,
        // of which the first 20 are kept. Malformed entries don't use up places in that limit.
        server().route("/3/movie/", [](const auto &) {
            QByteArray cast = R"({"id":"1","name":"Text Id"},{"id":2},"x",{"id":3,"name":"Ohne Bild"})";
            for (int i = 0; i < 25; ++i)
                cast += QStringLiteral(R"(,{"id":%1,"name":"P%1","character":"R%1","profile_path":"/%1.jpg"})")
                            .arg(10 + i)
                            .toUtf8();
            return FakeHttpServer::Reply::json("{\"cast\":[" + cast + "]}");
        });
        const PersonList cast = await(TmdbClient("k3y").getMovieCast(1));
        QCOMPARE(cast.size(), 20);
        QCOMPARE(cast[0]->id, 3);
        QVERIFY(cast[0]->character.isNull());
        QVERIFY(cast[0]->profileUrl.isNull());
        QCOMPARE(cast[1]->name, QString("P10"));
        QCOMPARE(cast[1]->character, QString("R10"));
        QCOMPARE(cast[1]->profileUrl, m_server->baseUrl() + "/img/t/p/w185/10.jpg");
    }

    void trailerKeysFromTheAnswer()
    {
        auto &s = server();
        s.route("/3/tv/", [](const auto &) {
            return FakeHttpServer::Reply::json(R"({"results":[
                {"key":"feat","site":"YouTube","type":"Featurette"},
                {"key":"vimeo","site":"Vimeo","type":"Trailer","iso_639_1":"de"},
                {"key":"","site":"YouTube","type":"Trailer"},
                {"key":"en","site":"youtube","type":"Trailer","iso_639_1":"en"},
                {"key":"de","site":"YouTube","type":"Trailer","iso_639_1":"de","official":true}]})");
        });
        // Other sites are dropped, and the site name is compared without regard to case. The rest
        // is sorted by trailer score: 145 for the official German one, 110 for the English one,
        // and the featurette last.
        QCOMPARE(await(TmdbClient("k3y").tvTrailerKeys(5)), (QStringList{"de", "en", "feat"}));
        QCOMPARE(s.requests().constLast().query.queryItemValue("include_video_language", QUrl::FullyDecoded),
                 QString("de,en,null"));
        s.route("/3/movie/", [](const auto &) { return FakeHttpServer::Reply{.drop = true}; });
        // A lost connection gives an empty list instead of an error.
        QVERIFY(await(TmdbClient("k3y").movieTrailerKeys(5)).isEmpty());
    }

    void firstEmbeddableChecksInOrder()
    {
        auto &s = server();
        s.route("/oembed", [](const FakeHttpServer::Request &r) {
            // The page address arrives as a parameter and has a query of its own, so it is decoded
            // first and then parsed again for the video key.
            const QUrl page(r.query.queryItemValue("url", QUrl::FullyDecoded));
            const QString key = QUrlQuery(page).queryItemValue("v");
            return FakeHttpServer::Reply::json("{}", key == "b" ? 200 : 401);
        });
        QCOMPARE(await(TmdbClient("k3y").firstEmbeddable({"a", "b", "c"})), QString("b"));
        const auto requests = s.requests();
        // The check stops at the first video that passes: a is refused, b accepted, and c is never
        // asked about.
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].query.queryItemValue("format"), QString("json"));
        QCOMPARE(QUrl(requests[1].query.queryItemValue("url", QUrl::FullyDecoded)), QUrl(s.baseUrl() + "/watch?v=b"));
        QVERIFY(await(TmdbClient("k3y").firstEmbeddable({"a", "c"})).isNull());
    }

    // Parts are ordered by date, not by their place in the answer: 1999, 2002, 2005. After id 1
    // comes "Zwei", whose name is found under original_title, and after id 3 nothing, as the
    // undated part doesn't count as later. If the movie is not among the parts, its own date
    // decides: after 2003 the next is "Drei" from 2005. Without that date the first other part is
    // taken.
    void nextCollectionPart_data()
    {
        QTest::addColumn<QByteArray>("movie");
        QTest::addColumn<QByteArray>("parts");
        QTest::addColumn<QString>("title");
        QTest::addColumn<OptInt>("year");
        const QByteArray three = R"([{"id":3,"title":"Drei","release_date":"2005-01-01"},
            {"id":1,"title":"Eins","release_date":"1999-01-01"},{"id":9,"title":"Ohne Datum"},
            {"id":2,"original_title":"Zwei","release_date":"2002-06-01"}])";
        QTest::newRow("the one after it")
            << QByteArray(R"({"release_date":"1999-01-01"})") << three << "Zwei" << OptInt(2002);
        QTest::newRow("last part") << QByteArray(R"({"release_date":"2005-01-01","id3":1})") << three << QString()
                                   << OptInt();
        QTest::newRow("missing, no own date: first other")
            << QByteArray("{}") << QByteArray(R"([{"id":5,"title":"Fünf","release_date":"2010-02-02"}])") << "Fünf"
            << OptInt(2010);
        QTest::newRow("missing, dated: first later part")
            << QByteArray(R"({"release_date":"2003-01-01"})") << QByteArray(three).replace("\"id\":1,", "\"id\":11,")
            << "Drei" << OptInt(2005);
        QTest::newRow("no title") << QByteArray("{}") << QByteArray(R"([{"id":5,"title":"","release_date":"2010"}])")
                                  << QString() << OptInt();
        QTest::newRow("short date: no year")
            << QByteArray("{}") << QByteArray(R"([{"id":5,"title":"F","release_date":"201"}])") << "F" << OptInt();
    }
    void nextCollectionPart()
    {
        QFETCH(QByteArray, movie);
        QFETCH(QByteArray, parts);
        QFETCH(QString, title);
        QFETCH(OptInt, year);
        // The movie asked about is id 1 (id 3 in the "last part" row).
        const int id = movie.contains("id3") ? 3 : 1;
        auto &s = server();
        s.route("/3/movie/", [movie](const auto &) {
            QByteArray m = movie;
            // Inserts the collection right after the opening brace. The comma is left out for
            // "{}", because JSON allows none before the closing brace.
            m.insert(1,
                     movie == "{}" ? R"("belongs_to_collection":{"id":77})" : R"("belongs_to_collection":{"id":77},)");
            return FakeHttpServer::Reply::json(m);
        });
        s.route("/3/collection/77",
                [parts](const auto &) { return FakeHttpServer::Reply::json("{\"parts\":" + parts + "}"); });
        const auto next = await(TmdbClient("k3y").nextCollectionPart(id));
        // A null title in the data row stands for no next part.
        QCOMPARE(next.has_value(), !title.isNull());
        if (next) {
            QCOMPARE(next->title, title);
            QCOMPARE(next->year, year);
        }
    }

    void noCollectionOrAnErrorGivesNothing()
    {
        auto &s = server();
        // The collection id is text here, not a number, and is treated as no collection. The count
        // of 0 below shows that no second request was made.
        s.route("/3/movie/",
                [](const auto &) { return FakeHttpServer::Reply::json(R"({"belongs_to_collection":{"id":"77"}})"); });
        QVERIFY(!await(TmdbClient("k3y").nextCollectionPart(1)));
        QCOMPARE(s.count("/3/collection/77"), 0);
        s.route("/3/movie/", [](const auto &) { return FakeHttpServer::Reply::text("down", 503); });
        QVERIFY(!await(TmdbClient("k3y").nextCollectionPart(1)));
    }

    void creditsNewestFirst()
    {
        // Ids 3 and 4 are dropped, one for its text id, the other for lacking a title. The rest is
        // sorted by year, newest first, with the undated film at the end; its title is taken from
        // original_title.
        server().route("/3/person/", [](const auto &) {
            return FakeHttpServer::Reply::json(R"({"cast":[
                {"id":1,"title":"A","release_date":"2001-03-03"},
                {"id":2,"original_title":"B"},
                {"id":"3","title":"Text Id"}, {"id":4},
                {"id":5,"title":"C","original_title":"C orig","release_date":"2019-01-01"}]})");
        });
        const auto credits = await(TmdbClient("k3y").getPersonMovieCredits(1));
        QCOMPARE(credits.size(), 3);
        QCOMPARE(credits[0].title, QString("C"));
        QCOMPARE(credits[0].originalTitle, QString("C orig"));
        QCOMPARE(credits[0].year, OptInt(2019));
        QCOMPARE(credits[1].year, OptInt(2001));
        QCOMPARE(credits[2].title, QString("B"));
        QCOMPARE(credits[2].year, OptInt());
    }

    // Round trips against the fake with the fake provider's titles.
    void fakeRoundTrip()
    {
        FakeTmdb fake;
        QVERIFY(fake.listen());
        fake.install();
        TmdbClient client("k3y");
        const FakeCatalogue catalogue;
        // Splits the provider's title into name and year, as the search wants them apart. A year
        // of 0 means that the title had none, and it is passed on as no value.
        const FakeTmdb::Title listed = FakeTmdb::splitTitle(catalogue.movieTitle(2));
        const auto id = await(client.findMovieId(listed.title, listed.year ? OptInt(listed.year) : OptInt()));
        QCOMPARE(id, OptInt(fake.movies()[2].id));
        QCOMPARE(await(client.getMovieFskDE(*id)), OptInt(FakeTmdb::fskOf(2)));
        const QString poster = await(client.posterForMovie(listed.title, std::nullopt));
        QVERIFY(!poster.isEmpty());
        const HttpResponse image = await(HttpClient().get(poster));
        // Loading the picture proves that the built address works, not just that it isn't empty.
        QVERIFY(!QImage::fromData(image.body).isNull());

        const PersonList cast = await(client.getMovieCast(*id));
        QCOMPARE(cast.size(), 3);
        QVERIFY(!QImage::fromData(await(HttpClient().get(cast[0]->profileUrl)).body).isNull());
        QVERIFY(!await(client.getPersonMovieCredits(cast[0]->id)).isEmpty());

        const QStringList keys = await(client.movieTrailerKeys(*id));
        QCOMPARE(keys.size(), 2);
        QCOMPARE(await(client.firstEmbeddable(keys)), keys.first());

        const auto next = await(client.nextCollectionPart(*id));
        // Ends the test if there is no next part, as reading an empty optional below would be
        // undefined.
        QVERIFY(next);
        // Entry 3 follows entry 2 in the fake's own movie list, so both lie in one collection with
        // 3 as the later film.
        QCOMPARE(next->title, fake.movies()[3].title);

        const auto tv = await(client.findTvId(catalogue.seriesTitle(1), std::nullopt));
        QCOMPARE(tv, OptInt(fake.series()[1].id));
        QCOMPARE(await(client.getTvFskDE(*tv)), OptInt(FakeTmdb::fskOf(1)));
        QVERIFY(!await(client.posterForTv(catalogue.seriesTitle(1), std::nullopt)).isEmpty());
    }
};

// Runs with a QCoreApplication, which gives the awaits an event loop without needing a display.
// The image checks work there because QImage needs no GUI application.
QTEST_GUILESS_MAIN(TstTmdbClient)
#include "tst_tmdb_client.moc"
