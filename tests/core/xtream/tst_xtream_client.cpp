/*
 * Exercises the provider client against a fake HTTP server: parsing, retries, time-outs, refused
 * logins and the addresses built for playback. Many tests queue a body or a fault for one action,
 * await a call and compare the result with what the server counted. Tests of retry pauses create a
 * manual clock before starting the load and advance it by hand, while network traffic still runs
 * on real events. The decoders behind the client are also called directly, without a network.
 */
#include "core/net/http_client.h"
#include "core/shell/load_failure.h"
#include "core/source/ard_source.h"
#include "core/xtream/xtream_answers.h"
#include "core/xtream/xtream_client.h"
#include "core/xtream/xtream_parsers.h"
#include "support/await.h"
#include "support/fake_provider.h"
#include "support/manual_clock.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>

using namespace vyl;
using test::FakeProvider;

namespace {

// A task that runs while the test drives the clock.
template<typename T>
struct Pending {
    // Set last, after value or error, so a test that sees it true may read the other fields.
    bool done = false;
    // Stays empty when the task failed; check error before dereferencing it.
    std::optional<T> value;
    QString error;
    // Stays None on success and also for exceptions other than HttpError, so it cannot stand in
    // for a check of error.
    HttpErrorKind kind = HttpErrorKind::None;
};

// Takes both arguments by value because the coroutine outlives the call in start(): its frame has
// to own the task and a share of the state. Exceptions end here as text, since nobody awaits the
// returned task and could receive them.
template<typename T>
QCoro::Task<void> run(std::shared_ptr<Pending<T>> p, QCoro::Task<T> task)
{
    try {
        p->value = co_await std::move(task);
    } catch (const HttpError &e) {
        // Handled ahead of the general case, which would lose the kind.
        p->error = QString::fromStdString(e.what());
        p->kind = e.kind;
    } catch (const std::exception &e) {
        p->error = QString::fromStdString(e.what());
    }
    p->done = true;
}

// QCoro tasks start eagerly and go on when their handle is dropped, so the load is already under
// way when this returns. The caller polls done while it drives the clock.
template<typename T>
std::shared_ptr<Pending<T>> start(QCoro::Task<T> task)
{
    auto p = std::make_shared<Pending<T>>();
    run(p, std::move(task)); // runs on; the state is shared
    return p;
}


// The task's failure as a page's load would catch it.
LoadFailure failureOf(auto task)
{
    try {
        test::await(std::move(task));
    } catch (...) {
        // The current exception can be fetched only inside the handler.
        return LoadFailure::from(std::current_exception());
    }
    // A task that succeeds yields a default failure, whose text does not match the message a
    // caller expects.
    return {};
}

} // namespace

class TestXtreamClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        provider = std::make_unique<FakeProvider>();
        QVERIFY(provider->listen());
    }
    void cleanup()
    {
        provider.reset();
        // The limits are static and shared by all clients, so shortened ones would carry over into
        // the next test.
        XtreamClient::setTimeoutsForTest(0, 0);
        XtreamClient::setDeadlinesForTest(0, 0);
    }

    // Walks one client through its operations. Expected sizes and names come from the catalogue
    // that the fake serves, so they follow when the catalogue changes. The account call has to
    // stay last, because the closing checks look at the latest request.
    void loadsTheWholeCatalogue()
    {
        XtreamClient client(provider->xtreamConfig());
        const auto &cat = provider->catalogue();

        const auto live = test::await(client.getLiveCategories());
        QCOMPARE(live.size(), cat.sizes().liveCategories);
        QCOMPARE(live[0]->id, QStringLiteral("1"));
        QCOMPARE(live[2]->id, QStringLiteral("3")); // sent as the number 3
        QVERIFY(live[0]->name.startsWith(QLatin1String("Live ")));
        QCOMPARE(test::await(client.getVodCategories()).size(), cat.sizes().vodCategories);
        QCOMPARE(test::await(client.getSeriesCategories()).size(), cat.sizes().seriesCategories);

        const auto channels = test::await(client.getLiveStreams());
        QCOMPARE(channels.size(), cat.sizes().channels);
        QCOMPARE(channels[0]->id, test::FakeCatalogue::channelId(0));
        QCOMPARE(channels[0]->name, cat.channelName(0));
        // The login becomes two path segments between the kind of stream and the id. Movies follow
        // the same pattern with the extension of their own container.
        QCOMPARE(channels[0]->url, provider->baseUrl() + QStringLiteral("/live/anna/geheim/1000.ts"));
        QVERIFY(channels[0]->tvArchive);
        QVERIFY(!channels[1]->tvArchive);
        QCOMPARE(channels[0]->categoryId, QStringLiteral("1"));
        QVERIFY(channels[0]->logo.endsWith(QLatin1String("/logos/1000.png")));

        const auto movies = test::await(client.getVodStreams());
        QCOMPARE(movies.size(), cat.sizes().movies);
        const auto m0 = movies[0];
        QCOMPARE(m0->url, provider->baseUrl() + QStringLiteral("/movie/anna/geheim/100000.mp4"));
        QVERIFY(!m0->name.contains(QLatin1Char('('))); // the year went into year
        QVERIFY(m0->year.has_value());
        // Putting name and year back together must give the listed title, which shows that the
        // split lost nothing else.
        QCOMPARE(QStringLiteral("%1 (%2)").arg(m0->name).arg(*m0->year), cat.movieTitle(0));
        QVERIFY(movies[7]->streamId == 100007); // id sent as text
        QVERIFY(m0->added.isValid());
        QVERIFY(m0->rating.has_value());
        const auto inCategory = test::await(client.getVodStreams(QStringLiteral("102")));
        // Guards the loop below, which would pass without checking anything if the list were
        // empty.
        QVERIFY(!inCategory.isEmpty());
        for (const auto &m : inCategory)
            QCOMPARE(m->categoryId, QStringLiteral("102"));

        const auto series = test::await(client.getSeries());
        QCOMPARE(series.size(), cat.sizes().series);
        QCOMPARE(series[0]->lastModified, QStringLiteral("1690000000"));
        QVERIFY(!series[0]->plot.isEmpty());

        const auto details = test::await(client.getSeriesDetails(series[0]->seriesId));
        // One entry per season, so the size is compared with the number of seasons, not of
        // episodes.
        QCOMPARE(details.episodes.size(), cat.sizes().seasons);
        QCOMPARE(details.episodes[0].number, 1);
        const auto s1 = details.season(1);
        QCOMPARE(s1.size(), cat.sizes().episodesPerSeason);
        QCOMPARE(s1[0]->episodeNum, 1); // sorted (the provider lists them backwards)
        QCOMPARE(s1[0]->title, QStringLiteral("Folge 1"));
        QCOMPARE(s1[0]->durationSecs, 2700);
        QVERIFY(s1[0]->url.startsWith(provider->baseUrl() + QStringLiteral("/series/anna/geheim/")));
        QVERIFY(s1[0]->url.endsWith(QLatin1String(".mkv")));
        // In minutes, while durationSecs is in seconds: 45 × 60 gives the 2700 above.
        QCOMPARE(details.episodeRunTime, 45);
        QCOMPARE(details.rating, 8.1);
        QVERIFY(details.releaseDate.isValid());

        QDateTime reported;
        // The sink is static and captures a local variable by reference, so it must be removed
        // before this function ends; that happens right after the call.
        XtreamClient::setReleaseDateSink([&](int, const QDateTime &d) { reported = d; });
        const auto full = test::await(client.getVodDetails(m0));
        XtreamClient::setReleaseDateSink({});
        // The details come back as another item, not as the listed one.
        QVERIFY(full != m0);
        // 1 h 30 min 5 s: 3600 + 1800 + 5.
        QCOMPARE(full->durationSecs, 5405);
        QCOMPARE(full->genre, QStringLiteral("Drama, Krimi"));
        QCOMPARE(full->tmdbId, test::FakeCatalogue::movieTmdbId(0));
        QCOMPARE(full->year, m0->year); // keeps the listed year
        QCOMPARE(full->releaseDate.date().month(), 5);
        QCOMPARE(reported, full->releaseDate);
        QCOMPARE(full->name, m0->name);

        // The same answer in two forms: getVodInfo returns the decoded JSON as nested maps,
        // getVodMeta picks typed fields out of it. Both have to agree on the id.
        const auto info = test::await(client.getVodInfo(m0->streamId));
        QCOMPARE(info.value(QStringLiteral("info")).toMap().value(QStringLiteral("tmdb_id")).toLongLong(), test::FakeCatalogue::movieTmdbId(0));
        const auto meta = test::await(client.getVodMeta(m0->streamId));
        QCOMPARE(meta.tmdbId, test::FakeCatalogue::movieTmdbId(0));
        QCOMPARE(meta.genre, QStringLiteral("Drama, Krimi"));

        const auto epg = test::await(client.getShortEpg(1000, 3));
        QCOMPARE(epg.size(), 3);
        QCOMPARE(epg[0]->title, QStringLiteral("Sendung 1000 – Teil 1"));
        QCOMPARE(epg[0]->description, QStringLiteral("Beschreibung 1"));
        QCOMPARE(epg[0]->start.secsTo(epg[0]->stop), 1800);

        const auto account = test::await(client.getAccountInfo());
        QCOMPARE(account.status, QStringLiteral("Active"));
        QVERIFY(account.expiry > QDateTime::currentDateTime());
        QCOMPARE(account.activeConnections, 1);
        QCOMPARE(account.maxConnections, 2);
        QVERIFY(!account.trial);

        QCOMPARE(provider->lastHeader(QStringLiteral("/player_api.php"), "User-Agent"), QByteArray("Vyl/1.19.213"));
        // The account request just made. The login parameters must lead the query in this order.
        const auto req = provider->requests().last();
        QCOMPARE(req.query.queryItems().at(0).first, QStringLiteral("username"));
        QCOMPARE(req.query.queryItems().at(1).first, QStringLiteral("password"));
    }

    void timeshiftAddress()
    {
        // No server takes part: the address is put together from the configuration alone.
        XtreamClient client({QStringLiteral("http://h:8080"), QStringLiteral("u"), QStringLiteral("p"), SourceKind::xtream, {}});
        // The first argument comes before the start time and the id behind it. A colon separates
        // date and hour, and a hyphen replaces the colon of the time.
        QCOMPARE(client.timeshiftUrl(90, QDateTime(QDate(2024, 3, 5), QTime(20, 15)), 1234),
                 QStringLiteral("http://h:8080/timeshift/u/p/90/2024-03-05:20-15/1234.ts"));
        // A first argument of 0 is raised to 1, and hour and minute are padded to two digits: 7:05
        // becomes 07-05.
        QCOMPARE(client.timeshiftUrl(0, QDateTime(QDate(2025, 1, 9), QTime(7, 5)), 7),
                 QStringLiteral("http://h:8080/timeshift/u/p/1/2025-01-09:07-05/7.ts"));
    }

    void categoriesAskTwiceThenFail()
    {
        // Has to exist before the load starts, so that the client's pause waits for this clock and
        // not for real time.
        test::ManualClock clock;
        // Two empty answers: one for the first request, one for its repeat.
        provider->setFault(QStringLiteral("get_live_categories"), FakeProvider::Fault::EmptyList, 2);
        XtreamClient client(provider->xtreamConfig());
        auto p = start(client.getLiveCategories());
        QTRY_COMPARE(provider->requestCount(QStringLiteral("get_live_categories")), 1);
        // The pause begins after the empty answer has been handled, which is later than the
        // request was counted. Advancing the clock before that would not shorten the pause.
        QTRY_COMPARE(clock.pendingTimers(), 1);
        clock.advance(1199);
        // Gives a request sent too early real time to reach the server; without it the next check
        // could pass by haste.
        test::settle(50);
        QCOMPARE(provider->requestCount(QStringLiteral("get_live_categories")), 1);
        clock.advance(1);
        QTRY_VERIFY(p->done);
        QCOMPARE(provider->requestCount(QStringLiteral("get_live_categories")), 2);
        const auto times = provider->requestTimes(QStringLiteral("get_live_categories"));
        // 1199 + 1 on the manual clock. The exact comparison works because the server stamps its
        // requests with that clock too.
        QCOMPARE(times[1] - times[0], 1200);
        QCOMPARE(p->error, QStringLiteral("Kategorien konnten nicht geladen werden (get_live_categories)."));

        // Once empty, then the list: the second answer counts.
        provider->setFault(QStringLiteral("get_vod_categories"), FakeProvider::Fault::EmptyList, 1);
        // The clock already stands at 1200 from the first half. A pause counts from its own start,
        // so it takes another 1200.
        auto q = start(client.getVodCategories());
        QTRY_COMPARE(clock.pendingTimers(), 1);
        clock.advance(1200);
        QTRY_VERIFY(q->done);
        QVERIFY(q->error.isEmpty());
        QCOMPARE(q->value->size(), provider->catalogue().sizes().vodCategories);
    }

    void failedConnectionsAreTriedThreeTimes()
    {
        // Nothing listens: every attempt fails to connect. After the first
        // failure the client waits 600 ms, after the second 1,200 ms, and
        // after the third it gives up.
        test::ManualClock clock;
        auto config = provider->xtreamConfig();
        config.host = FakeProvider::refusingBaseUrl();
        XtreamClient client(config);
        auto p = start(client.getLiveStreams());
        for (int pause : {600, 1200}) {
            // In the second round this waits for the next attempt to fail as well, since the
            // longer pause starts only then.
            QTRY_COMPARE(clock.pendingTimers(), 1);
            // Stops one millisecond short, at 599 and then 1199, so that the last step pins the
            // exact length of the pause.
            clock.advance(pause - 1);
            test::settle(30);
            QCOMPARE(clock.pendingTimers(), 1); // still waiting
            QVERIFY(!p->done);
            clock.advance(1);
        }
        QTRY_VERIFY(p->done);
        QCOMPARE(clock.pendingTimers(), 0);
        QCOMPARE(p->kind, HttpErrorKind::Connection);
        // The request address carries the password, and it must not get into the error text.
        QVERIFY(!p->error.contains(QLatin1String("geheim")));

        // A retry that gets through is the answer (connections closed without
        // an answer count as failed connections).
        provider->setFault(QStringLiteral("get_series"), FakeProvider::Fault::Drop, 2);
        XtreamClient working(provider->xtreamConfig());
        auto q = start(working.getSeries());
        QTRY_COMPARE(clock.pendingTimers(), 1);
        clock.advance(600);
        // Either the load is finished after the first pause or a second one has begun. Both
        // courses are accepted, and the branch below supplies the longer pause when it is needed.
        QTRY_VERIFY(q->done || clock.pendingTimers() == 1);
        if (!q->done)
            clock.advance(1200);
        QTRY_VERIFY(q->done);
        QVERIFY2(q->error.isEmpty(), qPrintable(q->error));
        QCOMPARE(q->value->size(), provider->catalogue().sizes().series);
    }

    void ownerGoneStopsRetries()
    {
        // The first attempt fails to connect; the owner goes during the
        // pause: no further request, the load ends as cancelled.
        test::ManualClock clock;
        auto config = provider->xtreamConfig();
        config.host = FakeProvider::refusingBaseUrl();
        auto owner = std::make_unique<QObject>();
        XtreamClient client(config, owner.get());
        auto p = start(client.getLiveStreams());
        // The client must be inside its first pause before the owner goes, or another case would
        // be tested.
        QTRY_COMPARE(clock.pendingTimers(), 1);
        owner.reset();
        // Runs the pause to its end, the moment at which a second attempt would go out.
        clock.advance(600);
        QTRY_VERIFY(p->done);
        QCOMPARE(p->kind, HttpErrorKind::Cancelled);
        // A failed second attempt would have left the pause of 1200 ms behind.
        QCOMPARE(clock.pendingTimers(), 0);
        // A client whose owner is already gone sends nothing.
        auto gone = std::make_unique<QObject>();
        // The owner is alive while the client is built and goes before the first call, so here
        // even the first request is held back.
        XtreamClient orphan(provider->xtreamConfig(), gone.get());
        gone.reset();
        auto q = start(orphan.getAccountInfo());
        QTRY_VERIFY(q->done);
        QCOMPARE(q->kind, HttpErrorKind::Cancelled);
        // The first client was aimed at the refusing address, so a request in this log could come
        // only from the second one.
        QCOMPARE(provider->requests().size(), 0);
    }

    void receiveTimeoutIsNotRetried()
    {
        // Shortens the receive limit to 300 ms, so the stalled answer does not hold up the test
        // for the real 30 seconds.
        XtreamClient::setTimeoutsForTest(0, 300);
        provider->setFault(QStringLiteral("get_vod_streams"), FakeProvider::Fault::Stall);
        XtreamClient client(provider->xtreamConfig());
        try {
            test::await(client.getVodStreams());
            QFAIL("no error");
        } catch (const HttpError &e) {
            QCOMPARE(e.kind, HttpErrorKind::ReceiveTimeout);
            QVERIFY(!QString::fromStdString(e.what()).contains(QLatin1String("geheim")));
        }
        // Failed connections are repeated, but this request did reach the provider; a retry would
        // show up here as a second request.
        QCOMPARE(provider->requestCount(QStringLiteral("get_vod_streams")), 1);
        // The run above used a shortened limit; these lines pin the real ones at 30 and 15
        // seconds.
        QCOMPARE(XtreamClient::ReceiveTimeoutMs, 30000);
        QCOMPARE(XtreamClient::ConnectTimeoutMs, 15000);
    }

    // A provider that sends a byte now and then never lets the receive
    // time-out strike; the overall deadline ends the request all the same,
    // with the time-out error and without a retry. Lists get longer.
    void tricklingProviderRunsIntoTheDeadline_data()
    {
        QTest::addColumn<QString>("action");
        // Repeats the deadlines set in the test body: 3000 for lists, 1500 for small answers.
        // Change both places together.
        QTest::addColumn<int>("deadlineMs");
        QTest::newRow("small call") << "get_vod_info" << 1500;
        QTest::newRow("big list") << "get_live_streams" << 3000;
    }
    void tricklingProviderRunsIntoTheDeadline()
    {
        QFETCH(QString, action);
        QFETCH(int, deadlineMs);
        // Five times the trickle interval of 200 ms: each byte arrives well inside the receive
        // limit, so the deadline alone can end the request.
        XtreamClient::setTimeoutsForTest(0, 1000);
        XtreamClient::setDeadlinesForTest(3000, 1500);
        provider->setTrickleInterval(200);
        provider->setFault(action, FakeProvider::Fault::Trickle);
        XtreamClient client(provider->xtreamConfig());
        // Measures real time; this test uses no manual clock.
        QElapsedTimer took;
        took.start();
        QString error;
        HttpErrorKind kind = HttpErrorKind::None;
        try {
            if (action == "get_vod_info")
                test::await(client.getVodInfo(1));
            else
                test::await(client.getLiveStreams());
        } catch (const HttpError &e) {
            error = QString::fromStdString(e.what());
            kind = e.kind;
        }
        QCOMPARE(kind, HttpErrorKind::ReceiveTimeout);
        QVERIFY2(error.startsWith(QStringLiteral("Zeitüberschreitung beim Empfangen: ")), qPrintable(error));
        QVERIFY2(!error.contains(provider->username()) && !error.contains(provider->password()), qPrintable(error));
        // The margin of 100 ms allows for timer inaccuracy. The bounds of 1400 and 2900 ms still
        // exclude an end by the receive limit at 1000 and, for the list, by the shorter deadline
        // at 1500.
        QVERIFY2(took.elapsed() >= deadlineMs - 100, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(provider->requestCount(action), 1);
        // The real deadlines, 120 seconds for lists and 30 for small answers, which the short test
        // values had replaced.
        QCOMPARE(XtreamClient::ListDeadlineMs, 120000);
        QCOMPARE(XtreamClient::AnswerDeadlineMs, 30000);
    }

    void badAnswers()
    {
        XtreamClient client(provider->xtreamConfig());
        using F = FakeProvider::Fault;
        // Lists tolerate what is not JSON; the other operations fail with the decoder's error.
        provider->setFault(QStringLiteral("get_live_streams"), F::NotJson, 1);
        QVERIFY(test::await(client.getLiveStreams()).isEmpty());
        provider->setFault(QStringLiteral("get_vod_streams"), F::EmptyBody, 1);
        QVERIFY(test::await(client.getVodStreams()).isEmpty());
        provider->setFault(QStringLiteral("get_short_epg"), F::NotJson, 1);
        const QString notJson = test::errorOf(client.getShortEpg(1, 3));
        QVERIFY2(notJson.contains(QStringLiteral("kein gültiges JSON")), qPrintable(notJson));
        provider->setFault(QStringLiteral(""), F::Status, 1);
        try {
            // The fault is used up after one request. A retry would meet a good answer and throw
            // nothing, so the error arriving here also shows that a status error is not retried.
            test::await(client.getAccountInfo());
            QFAIL("no error");
        } catch (const HttpError &e) {
            QCOMPARE(e.status, 500);
        }
        // Wrongly typed text fields are type errors.
        for (const char *action : {"get_live_categories", "get_vod_streams", "get_series", "get_live_streams",
                                   "get_series_info", "get_vod_info", "get_short_epg", ""})
            provider->setFault(QString::fromLatin1(action), F::WrongTypes, 1);
        // The message has to name the offending field. Each fault is armed for one request, so
        // every call below uses up the one of its own action.
        QVERIFY(test::errorOf(client.getLiveCategories()).contains(QLatin1String("category_name")));
        // With the quotation marks the check matches the whole field name and not the end of a
        // longer one.
        QVERIFY(test::errorOf(client.getVodStreams()).contains(QStringLiteral("\u201ename\u201c")));
        QVERIFY(test::errorOf(client.getSeries()).contains(QLatin1String("name")));
        QVERIFY(test::errorOf(client.getLiveStreams()).contains(QLatin1String("name")));
        QVERIFY(test::errorOf(client.getSeriesDetails(1)).contains(QLatin1String("plot")));
        // Made by hand with an id and a name, so that no list has to be loaded first and use up a
        // fault.
        QVERIFY(test::errorOf(client.getVodDetails(VodItem::make({.streamId = 1, .name = QStringLiteral("x")})))
                    .contains(QLatin1String("genre")));
        QVERIFY(test::errorOf(client.getShortEpg(1, 1)).contains(QLatin1String("title")));
        QVERIFY(test::errorOf(client.getAccountInfo()).contains(QLatin1String("status")));
    }

    void tolerantFields_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("count");
        // Compared only when count is not 0; rows without a result carry 0 as a filler.
        QTest::addColumn<int>("firstId");
        // Read as a decimal number: the zero in front neither makes it octal nor stays in the
        // stream address, which ends in /123.ts.
        QTest::newRow("id as text with a leading zero") << QByteArray(R"([{"stream_id":"0123","name":"A"}])") << 1 << 123;
        QTest::newRow("non-objects skipped") << QByteArray(R"([1,[2],"x",{"stream_id":5,"name":"B"}])") << 1 << 5;
        // An entry needs an id and a name that is more than blanks. Of the four, only the one with
        // id 3 has both.
        QTest::newRow("no id, no name, blank name")
            << QByteArray(R"([{"name":"A"},{"stream_id":1},{"stream_id":2,"name":"  "},{"stream_id":3,"name":"C"}])") << 1 << 3;
        // 1.5 is not cut down to 1, which could clash with the id of another stream.
        QTest::newRow("real number id skipped") << QByteArray(R"([{"stream_id":1.5,"name":"A"},{"stream_id":2,"name":"B"}])") << 1 << 2;
        QTest::newRow("null body") << QByteArray("null") << 0 << 0;
        QTest::newRow("an object") << QByteArray(R"({"stream_id":1})") << 0 << 0;
        // The first entry is complete, yet it is dropped too: a broken body gives an empty list,
        // not the part read so far.
        QTest::newRow("truncated") << QByteArray("[{\"stream_id\":1,\"name\":\"A\"},{\"stream_id\":2,\"na") << 0 << 0;
        QTest::newRow("trailing junk") << QByteArray(R"([{"stream_id":1,"name":"A"}] x)") << 0 << 0;
        // A number as name is an error in an entry that counts. This one has no id and is passed
        // over, so its name does no harm and the list goes on.
        QTest::newRow("type error in skipped element")
            << QByteArray(R"([{"name":7},{"stream_id":4,"name":"D"}])") << 1 << 4;
    }
    void tolerantFields()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, count);
        QFETCH(int, firstId);
        provider->setBody(QStringLiteral("get_live_streams"), body, 1);
        const auto list = test::await(XtreamClient(provider->xtreamConfig()).getLiveStreams());
        QCOMPARE(list.size(), count);
        if (count) {
            QCOMPARE(list[0]->id, firstId);
            QVERIFY(list[0]->url.endsWith(QStringLiteral("/%1.ts").arg(firstId)));
        }
    }

    void movieFields()
    {
        // The four entries vary how providers send the same field: flags as text, number or
        // boolean, an extension with blanks or path characters, and a year in the title, in its
        // own field, or both.
        provider->setBody(QStringLiteral("get_vod_streams"), R"J([
            {"stream_id":1,"name":"Inception (2010)","is_adult":"1","container_extension":" mkv ","rating":"7.5"},
            {"stream_id":2,"name":"Inception (2010)","year":"2011","is_adult":1,"tmdb":"","tmdb_id":"27205"},
            {"stream_id":3,"name":"Film (1880)","is_adult":true,"container_extension":"../x?y"},
            {"stream_id":4,"name":"Film (2099)","stream_icon":null,"category_id":7,"added":"1700000000"}])J", 1);
        const auto m = test::await(XtreamClient(provider->xtreamConfig()).getVodStreams());
        QCOMPARE(m.size(), 4);
        QCOMPARE(m[0]->name, QStringLiteral("Inception"));
        QCOMPARE(m[0]->year, 2010);
        // The text 1 and the number 1 both mark an adult title; the boolean true of the third
        // entry does not.
        QVERIFY(m[0]->isAdult);
        // The blanks around the extension are removed before it goes into the address.
        QVERIFY(m[0]->url.endsWith(QLatin1String("/1.mkv")));
        QCOMPARE(m[0]->rating, 7.5);
        // The year field wins over the 2010 in the title, but the bracket is cut from the name all
        // the same.
        QCOMPARE(m[1]->year, 2011);
        QCOMPARE(m[1]->name, QStringLiteral("Inception"));
        QVERIFY(m[1]->isAdult);
        // The empty tmdb field does not count as an answer, so tmdb_id supplies the number.
        QCOMPARE(m[1]->tmdbId, 27205);
        // 1880 lies outside the accepted years, so the bracket remains part of the name and year
        // stays unset.
        QCOMPARE(m[2]->name, QStringLiteral("Film (1880)"));
        QVERIFY(!m[2]->year);
        QVERIFY(!m[2]->isAdult);
        QVERIFY(m[2]->url.endsWith(QLatin1String("/3.mp4"))); // an unsafe extension is not used
        QCOMPARE(m[3]->year, 2099);
        // JSON null leaves the field a null string instead of raising a type error.
        QVERIFY(m[3]->icon.isNull());
        QCOMPARE(m[3]->categoryId, QStringLiteral("7"));
        const QDateTime local = QDateTime::fromSecsSinceEpoch(1700000000);
        QCOMPARE(m[3]->added, local);
        // Comparing two QDateTime values compares the instant alone. Date and time are checked
        // separately because a value kept in UTC would pass the line above and still show the
        // wrong hour.
        QCOMPARE(m[3]->added.date(), local.date()); // the local wall time
        QCOMPARE(m[3]->added.time(), local.time());
    }

    void splitTitleYear_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("year"); // 0: none
        QTest::newRow("year") << "Inception (2010)" << "Inception" << 2010;
        QTest::newRow("1880 is too early") << "Film (1880)" << "Film (1880)" << 0;
        QTest::newRow("1881") << "Film (1881)" << "Film" << 1881;
        QTest::newRow("2099") << "Film (2099)" << "Film" << 2099;
        QTest::newRow("2100 too late") << "Film (2100)" << "Film (2100)" << 0;
        // Blanks between title and bracket go as well as those after the bracket.
        QTest::newRow("blanks around") << "Film   (2001)  " << "Film" << 2001;
        QTest::newRow("not at the end") << "Film (2001) HD" << "Film (2001) HD" << 0;
        // The bracket has to hold exactly four digits; the first four of a longer number are not
        // taken as a year.
        QTest::newRow("five digits") << "Film (20011)" << "Film (20011)" << 0;
        // An empty title is a valid result, so whoever uses the split must cope with it.
        QTest::newRow("only the year") << "(2001)" << "" << 2001;
    }
    void splitTitleYear()
    {
        QFETCH(QString, name);
        QFETCH(QString, title);
        QFETCH(int, year);
        const auto [t, y] = _splitTitleYear(name);
        QCOMPARE(t, title);
        // Maps a missing year to the 0 that the table uses for none.
        QCOMPARE(y.value_or(0), year);
    }

    void seriesDetailsEdgeCases()
    {
        provider->setBody(QStringLiteral("get_series_info"), R"({"episodes":{
            "x":[{"id":"9","episode_num":1,"title":"Weg"}],
            "1":[{"id":"12","episode_num":"3","title":""},
                 {"id":"11","episode_num":2,"title":"Show S01E02 - The Trip","info":{"duration":"01:30:05"}},
                 {"id":"13","episode_num":4,"info":{"duration":"90:00"}},
                 {"episode_num":5,"title":"no id"}],
            "2":[]},
            "info":{"description":"  Plot  ","rating":"8","releaseDate":"2020-02-03"}})", 1);
        const auto d = test::await(XtreamClient(provider->xtreamConfig()).getSeriesDetails(1));
        // Of the three keys just season 1 remains: x is not a number and season 2 has no episodes.
        QCOMPARE(d.episodes.size(), 1);
        const auto s = d.season(1);
        // The episode without an id is dropped, as no address could be built for it.
        QCOMPARE(s.size(), 3);
        // Sorted by episode number, so 2, 3, 4 although 3 was sent first. The series name and the
        // S01E02 mark in front of the real title are cut off.
        QCOMPARE(s[0]->title, QStringLiteral("The Trip"));
        // 01:30:05 is 3600 + 1800 + 5 seconds.
        QCOMPARE(s[0]->durationSecs, 5405);
        // An empty title is replaced by one made from the number, which was sent as text here.
        QCOMPARE(s[1]->title, QStringLiteral("Episode 3"));
        // A duration needs three parts. 90:00 has two, so it is left unset and not guessed.
        QVERIFY(!s[2]->durationSecs);
        // The answer has no plot field, so description takes its place, without the blanks around
        // it.
        QCOMPARE(d.plot, QStringLiteral("Plot"));
        QCOMPARE(d.rating, 8.0);
        // A date without a time becomes midnight in local time.
        QCOMPARE(d.releaseDate, QDateTime(QDate(2020, 2, 3), QTime(0, 0)));
    }

    void guideAndAccountEdgeCases()
    {
        provider->setBody(QStringLiteral("get_short_epg"), R"({"epg_listings":[
            {"title":"%%kein base64%%","description":"","start_timestamp":"100","stop_timestamp":200},
            {"start_timestamp":"1","stop_timestamp":"2"},
            {"title":"QQ==","start_timestamp":"1"}, 7]})", 1);
        const auto epg = test::await(XtreamClient(provider->xtreamConfig()).getShortEpg(1, 3));
        // Of the four entries, the bare number 7 and the one without a stop time are dropped.
        QCOMPARE(epg.size(), 2);
        // Titles are expected in Base64. One that cannot be decoded is shown as it was sent.
        QCOMPARE(epg[0]->title, QStringLiteral("%%kein base64%%"));
        QVERIFY(epg[0]->description.isNull());
        QCOMPARE(epg[0]->start, QDateTime::fromSecsSinceEpoch(100));
        // An entry without a title is kept, with a dash in its place, because its times are still
        // valid.
        QCOMPARE(epg[1]->title, QStringLiteral("\u2014"));

        provider->setBody(QString(), R"({"user_info":{"exp_date":0,"is_trial":1,"active_cons":"x","max_connections":3}})", 1);
        const auto a = test::await(XtreamClient(provider->xtreamConfig()).getAccountInfo());
        // An expiry of 0 means none; taken literally it would be a date in 1970.
        QVERIFY(a.expiry.isNull());
        QVERIFY(a.trial);
        // Text that is not a number leaves the field unset, which differs from a real count of 0.
        QVERIFY(!a.activeConnections);
        QCOMPARE(a.maxConnections, 3);
        provider->setBody(QString(), R"([1,2])", 1);
        const auto empty = test::await(XtreamClient(provider->xtreamConfig()).getAccountInfo());
        // An array in place of the object gives an empty record and no error.
        QVERIFY(!empty.trial && empty.status.isNull() && !empty.maxConnections);
    }

    void passwordWithSpecialCharacters()
    {
        // These characters have a meaning in an address: a raw slash would add a path segment, a
        // question mark would start the query and a hash the fragment.
        provider->setCredentials(QStringLiteral("an na"), QStringLiteral("pa/ss?w#rd+&%"));
        XtreamClient client(provider->xtreamConfig());
        const auto channels = test::await(client.getLiveStreams()); // the login itself works
        QVERIFY(!channels.isEmpty());
        const QUrl url(channels[0]->url);
        QVERIFY(url.isValid());
        QVERIFY(!url.hasQuery() && !url.hasFragment());
        // Splitting at the slashes gives an empty part before the first one, then live, user,
        // password and file: five. An unescaped slash in the password would make it six.
        QCOMPARE(url.path(QUrl::FullyEncoded).split(QLatin1Char('/')).size(), 5);
        QCOMPARE(url.path(QUrl::FullyEncoded), QStringLiteral("/live/an%20na/pa%2Fss%3Fw%23rd%2B%26%25/1000.ts"));
        QVERIFY(client.timeshiftUrl(5, QDateTime::currentDateTime(), 3).contains(QLatin1String("/pa%2Fss%3Fw%23rd%2B%26%25/5/")));

        // The rest needs media made with ffmpeg. It comes after the address checks, so those still
        // run on a machine without it.
        if (!FakeProvider::prepareMedia())
            QSKIP("ffmpeg is not available");
        const auto movies = test::await(client.getVodStreams());
        QNetworkAccessManager nam;
        QNetworkRequest req{QUrl(movies[0]->url)};
        // Both ends of the range count, so 0 to 187 asks for 188 bytes, the length of one
        // transport stream packet; 0x47 is the byte each packet starts with.
        req.setRawHeader("Range", "bytes=0-187");
        QNetworkReply *reply = nam.get(req);
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 10000);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 206);
        const QByteArray head = reply->readAll();
        QCOMPARE(head.size(), 188);
        QCOMPARE(head.at(0), char(0x47)); // an MPEG-TS packet
        reply->deleteLater();
    }

    void liveStreamFromTheFake()
    {
        if (!FakeProvider::prepareMedia())
            QSKIP("ffmpeg is not available");
        QNetworkAccessManager nam;
        QNetworkRequest req{QUrl(provider->baseUrl() + QStringLiteral("/live/anna/geheim/1000.ts"))};
        req.setRawHeader("User-Agent", "Vyl/1.19.213");
        QNetworkReply *reply = nam.get(req);
        // Waits for more than ten packets, 1880 bytes, and not for the end of the stream, which
        // the test cuts off itself by aborting.
        QTRY_VERIFY_WITH_TIMEOUT(reply->bytesAvailable() > 188 * 10, 10000);
        QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray(), QByteArray("video/mp2t"));
        QCOMPARE(reply->read(1).at(0), char(0x47));
        reply->abort();
        reply->deleteLater();
        QCOMPARE(provider->lastHeader(QStringLiteral("/live/"), "User-Agent"), QByteArray("Vyl/1.19.213"));
        // The login in the path is checked by the fake as well: with a wrong password this reply
        // ends with 403 and not with a stream.
        QNetworkReply *denied = nam.get(QNetworkRequest(QUrl(provider->baseUrl() + QStringLiteral("/live/anna/falsch/1000.ts"))));
        QTRY_VERIFY_WITH_TIMEOUT(denied->isFinished(), 10000);
        QCOMPARE(denied->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 403);
        denied->deleteLater();
    }

    void otherSourceKinds()
    {
        // A portal or gateway that is not there gives empty lists, not errors.
        auto config = provider->xtreamConfig();
        // Same host, other kind: the client now looks for a portal on a server that has none.
        config.kind = SourceKind::stalker;
        XtreamClient stalker(config);
        QVERIFY(test::await(stalker.getLiveStreams()).isEmpty());
        config.kind = SourceKind::ard;
        // Leads the lookup to the fake, so the test does not go out to the public service.
        ArdSource::setHost(provider->baseUrl());
        XtreamClient ard(config);
        QVERIFY(test::await(ard.getVodCategories()).isEmpty());
        // The category lookup may have left requests in the log. Clearing it lets the final count
        // cover just the calls that follow, which must answer without a request.
        provider->http().clearLog();
        QVERIFY(test::await(ard.getVodInfo(1)).isEmpty());
        QVERIFY(test::await(ard.getShortEpg(1, 3)).isEmpty());
        const auto acc = test::await(ard.getAccountInfo());
        QVERIFY(acc.status.isNull() && !acc.trial);
        const auto item = VodItem::make({.streamId = 1, .name = QStringLiteral("x")});
        // With no details to fetch, the item comes back as it was passed in.
        QCOMPARE(test::await(ard.getVodDetails(item)), item);
        QCOMPARE(provider->requests().size(), 0);
    }

    // Lists take an object for an empty list, as the table of tolerant fields shows. The refusal
    // has to be recognised before that rule applies, or a wrong password would look like an empty
    // catalogue.
    void refusedLoginFailsWithItsOwnMessage()
    {
        // The provider answers every request of a wrong password with
        // {"user_info":{"auth":0}}.
        auto config = provider->xtreamConfig();
        // Changed on the client's side alone; the fake still expects its own password.
        config.password = QStringLiteral("falsch");
        XtreamClient client(config);
        const QString refused = QStringLiteral("Der Anbieter hat Benutzername oder Passwort abgelehnt.");
        // The text stays as the crash log shows it; the screens know the
        // refusal by its cause.
        const QList<std::pair<const char *, LoadFailure>> failures{
            {"live streams", failureOf(client.getLiveStreams())},
            {"movies", failureOf(client.getVodStreams())},
            {"series", failureOf(client.getSeries(QStringLiteral("1")))},
            {"movie categories", failureOf(client.getVodCategories())},
            {"account", failureOf(client.getAccountInfo())},
        };
        for (const auto &[what, failure] : failures) {
            // The second argument names the failing call, which the line number cannot do inside a
            // loop.
            QVERIFY2(failure.text == refused, what);
            QVERIFY2(failure.loginRefused(), what);
        }
        // An empty category list is asked for again after a pause; a refusal ends the load at
        // once.
        QCOMPARE(provider->requestCount(QStringLiteral("get_vod_categories")), 1); // not asked again
        // The client's other errors are no refusal.
        provider->setBody(QStringLiteral("get_live_categories"), R"([{"category_id":1,"category_name":7}])", 1);
        const LoadFailure typeError = failureOf(XtreamClient(provider->xtreamConfig()).getLiveCategories());
        QVERIFY(typeError.text.contains(QLatin1String("category_name")));
        QVERIFY(!typeError.loginRefused());
        // "auth" 1 or absent is no refusal.
        provider->setBody(QString(), R"({"user_info":{"auth":1,"status":"Active"}})", 1);
        QCOMPARE(test::await(XtreamClient(provider->xtreamConfig()).getAccountInfo()).status, QStringLiteral("Active"));
        provider->setBody(QStringLiteral("get_live_streams"), R"({"user_info":{"status":"Active"}})", 1);
        // Without auth the object falls back under the usual rule for lists: empty, no error.
        QVERIFY(test::await(XtreamClient(provider->xtreamConfig()).getLiveStreams()).isEmpty());
    }

    void badUtf8CostsOneCharacter_data()
    {
        QTest::addColumn<QByteArray>("name"); // raw bytes of the first entry's name
        QTest::addColumn<QString>("decoded");
        // The literal is split because B is a hex digit and would otherwise be read as part of the
        // escape.
        QTest::newRow("stray byte") << QByteArray("A\xFF" "B") << QStringLiteral("A\uFFFDB");
        // The quotation mark that closes the name follows the lone lead byte directly. It must not
        // be swallowed with it, or the rest of the body would no longer parse.
        QTest::newRow("cut-off sequence") << QByteArray("N\xC3") << QStringLiteral("N\uFFFD");
        // Three bytes that begin a valid four-byte character count as one fault and give one
        // replacement.
        QTest::newRow("cut-off four-byte form") << QByteArray("x\xF0\x9F\x98") << QStringLiteral("x\uFFFD");
        // C0 cannot start a character and AF cannot stand alone, so each costs its own
        // replacement; above all, no slash comes out.
        QTest::newRow("overlong slash") << QByteArray("a\xC0\xAF" "b") << QStringLiteral("a\uFFFD\uFFFDb");
        // After ED the byte A0 is not allowed, so no part of this is a valid beginning and each of
        // the three bytes is replaced.
        QTest::newRow("surrogate") << QByteArray("s\xED\xA0\x80") << QStringLiteral("s\uFFFD\uFFFD\uFFFD");
        QTest::newRow("good text stays") << QByteArray("Caf\xC3\xA9 \xF0\x9F\x98\x80")
                                         << QStringLiteral("Caf\u00E9 \U0001F600");
    }
    void badUtf8CostsOneCharacter()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, decoded);
        // A list parsed on the worker through the client.
        provider->setBody(QStringLiteral("get_live_streams"),
                          R"([{"stream_id":1,"name":")" + name + R"("},{"stream_id":2,"name":"Zwei"}])", 1);
        const auto live = test::await(XtreamClient(provider->xtreamConfig()).getLiveStreams());
        QCOMPARE(live.size(), 2);
        QCOMPARE(live[0]->name, decoded);
        // The damage must stay inside the one name: the entry behind it is read as usual.
        QCOMPARE(live[1]->name, QStringLiteral("Zwei"));
        // The small answers.
        const auto cats = parseCategoryList(R"([{"category_id":1,"category_name":")" + name +
                                            R"("},{"category_id":2,"category_name":"B"}])");
        QVERIFY2(cats.error.isEmpty(), qPrintable(cats.error));
        QCOMPARE(cats.items.size(), 2);
        QCOMPARE(cats.items[0]->name, decoded);
        // Puts a second field behind the damaged text, to show that reading goes on after it.
        const auto account = parseAccount(R"({"user_info":{"status":")" + name + R"(","max_connections":"2"}})");
        QCOMPARE(account.value.status, decoded);
        QCOMPARE(account.value.maxConnections, 2);
    }

    void answerDecoders()
    {
        // Pure and throw-free: every failure comes back as error.
        QVERIFY(parseCategoryList("{").error.contains(QStringLiteral("kein gültiges JSON")));
        // The refusal is recognised when auth comes as text too.
        QVERIFY(parseCategoryList(R"({"user_info":{"auth":"0"}})").error.contains(QLatin1String("abgelehnt")));
        // An empty body is an empty list, whereas the single brace above is an error.
        QVERIFY(parseCategoryList("").items.isEmpty());
        // Besides the body a job carries host, user and password, which the decoder needs for the
        // addresses of the episodes.
        const ParseJob details{R"({"info":{"plot":7}})", "http://h", "u", "p"};
        QVERIFY(parseSeriesDetails(details).error.contains(QLatin1String("plot")));
        QVERIFY(parseShortEpg(R"({"epg_listings":[{"title":1,"start_timestamp":1,"stop_timestamp":2}]})")
                    .error.contains(QLatin1String("title")));
        QCOMPARE(parseVodInfo(R"({"info":{"a":[1,"b"]}})").value.value(QStringLiteral("info")).toMap().size(), 1);
        // An array where an object belongs gives an empty map instead of an error.
        QVERIFY(parseVodInfo("[]").value.isEmpty());
        QCOMPARE(parseVodMeta(R"({"info":{"tmdb":"77"}})").value.tmdbId, 77);
        const auto item = VodItem::make({.streamId = 3, .name = QStringLiteral("x")});
        const auto same = parseVodDetails("[]", item);
        // Without an info block the same item is handed back, and hasInfo tells the caller that
        // nothing was added.
        QVERIFY(same.error.isEmpty() && same.value.item == item && !same.value.hasInfo);
        // Dates far outside any calendar are no dates (and no undefined
        // conversion of a huge real number).
        for (const char *exp : {"1e300", "-1e300", "9.3e18"}) {
            // 9.3e18 lies just above the largest 64-bit integer, about 9.22e18, so it tests the
            // edge where the other two lie far outside.
            const auto a = parseAccount(QByteArray(R"({"user_info":{"exp_date":)") + exp + "}}");
            QVERIFY2(a.error.isEmpty() && !a.value.expiry.isValid(), exp);
        }
        // The two ends of the 64-bit range, once as text and once as a number. The movies stay in
        // the list; only their dates are left out.
        const auto movies = parseVodList({R"([{"stream_id":1,"name":"A","added":"-9223372036854775808"},
                                              {"stream_id":2,"name":"B","added":9223372036854775807}])",
                                          "http://h", "u", "p"});
        QCOMPARE(movies.items.size(), 2);
        QVERIFY(!movies.items[0]->added.isValid() && !movies.items[1]->added.isValid());
        // Durations whose seconds overflow are none.
        const ParseJob huge{R"({"episodes":{"1":[{"id":1,"info":{"duration":"9223372036854775807:0:0"}},
                                                 {"id":2,"info":{"duration":"-9223372036854775807:-60:-1"}},
                                                 {"id":3,"info":{"duration":"0:1:5"}}]}})",
                            "http://h", "u", "p"};
        const auto episodes = parseSeriesDetails(huge).value.season(1);
        QCOMPARE(episodes.size(), 3);
        // 9223372036854775807 hours times 3600 exceeds 64 bits, and the second entry does so on
        // the negative side. Both episodes are kept without a duration.
        QVERIFY(!episodes[0]->durationSecs && !episodes[1]->durationSecs);
        // Single digits are accepted: 0:1:5 is 60 + 5.
        QCOMPARE(episodes[2]->durationSecs, 65);
    }

    void clientMayGoAwayWhileLoading()
    {
        // The client is destroyed when the lambda returns, while its request is still open. The
        // load therefore must not reach back into the client. No owner was passed, so nothing
        // cancels it either.
        auto p = [&] {
            XtreamClient client(provider->xtreamConfig());
            return start(client.getVodStreams());
        }();
        QTRY_VERIFY(p->done);
        QCOMPARE(p->value->size(), provider->catalogue().sizes().movies);
    }

private:
    // Made anew for each test, so bodies, faults and the request log start out fresh.
    std::unique_ptr<FakeProvider> provider;
};

QTEST_GUILESS_MAIN(TestXtreamClient)
#include "tst_xtream_client.moc"
