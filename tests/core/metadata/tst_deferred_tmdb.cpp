/*
 * Checks when DeferredTmdb starts its requests and what it leaves behind. A test builds one with a
 * title source, asks for the cast, calls start() where needed, and moves a ManualClock by hand
 * until the turn comes; FakeTmdb answers over HTTP and logs the requests. Results arrive as
 * signals, as the awaited cast and as ratings in FskCache. Settings, cache and server are shared
 * by the tests, so init() prepares them again each time.
 */
#include "core/config/app_settings.h"
#include "core/metadata/deferred_tmdb.h"
#include "core/metadata/metadata_caches.h"
#include "support/await.h"
#include "support/fake_tmdb.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"

#include <QSignalSpy>
#include <QTest>

using namespace vyl;

namespace {

// Takes the title by value: a coroutine keeps its parameters in its own frame, so the title lasts
// as long as the task.
QCoro::Task<std::optional<TmdbTitle>> titleOf(TmdbTitle title)
{
    co_return title;
}

DeferredTmdb::TitleSource source(const test::FakeTmdb::Title &t)
{
    // The lambda hands its copy to titleOf() and is no coroutine itself; the captures of a
    // coroutine lambda die with the lambda, even if the task still runs.
    return [t] { return titleOf(TmdbTitle{std::nullopt, t.title, t.year}); };
}

bool asked(test::FakeTmdb &tmdb, const QString &pathEnd)
{
    for (const auto &r : tmdb.http().requests())
        if (r.path.endsWith(pathEnd))
            return true;
    return false;
}

} // namespace

class TestDeferredTmdb : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;
    std::unique_ptr<test::FakeTmdb> m_tmdb;

private Q_SLOTS:
    void initTestCase()
    {
        m_folder = std::make_unique<test::TempAppFolder>();
        m_tmdb = std::make_unique<test::FakeTmdb>();
        QVERIFY(m_tmdb->listen());
        m_tmdb->install();
    }

    void init()
    {
        AppSettings::resetForTest();
        AppSettings::instance().tmdbApiKey = QStringLiteral("0123456789abcdef0123456789abcdef");
        FskCache::instance().resetForTest();
        m_tmdb->http().clearLog();
    }

    // The turn: 2 s after opening; with playback 3 s after the first playing
    // report, which is awaited at most 20 s.
    void waitsForItsTurn_data()
    {
        QTest::addColumn<bool>("afterPlayback");
        QTest::addColumn<qint64>("playingAt"); // -1: never
        QTest::addColumn<qint64>("startsAt");
        QTest::newRow("no playback") << false << qint64(-1) << qint64(2000);
        // The report at 5000 plus 3 seconds gives 8000; without a report, 20 seconds of waiting
        // plus 3 give 23000.
        QTest::newRow("playing after 5 s") << true << qint64(5000) << qint64(8000);
        QTest::newRow("never playing") << true << qint64(-1) << qint64(23000);
    }

    void waitsForItsTurn()
    {
        QFETCH(bool, afterPlayback);
        QFETCH(qint64, playingAt);
        QFETCH(qint64, startsAt);
        test::ManualClock clock;
        DeferredTmdb tmdb({.kind = DeferredTmdb::Kind::movie,
                           .catalogueId = int(startsAt), // a movie of its own per row
                           .afterPlayback = afterPlayback,
                           .title = source(m_tmdb->movies().at(0))});
        QSignalSpy started(&tmdb, &DeferredTmdb::workStarted);
        tmdb.cast();
        tmdb.start();
        qint64 now = 0;
        if (playingAt >= 0) {
            clock.advance(playingAt);
            now = playingAt;
            tmdb.playbackStarted();
        }
        // advance() takes a step, not a point in time. With playback at 5000 the steps are 5000,
        // 2999 and 1, so nothing may have started at 7999 and the work must start at 8000.
        clock.advance(startsAt - 1 - now);
        QCOMPARE(started.count(), 0);
        clock.advance(1);
        QTRY_COMPARE(started.count(), 3); // cast, age rating, trailer
    }

    // A series asks once for its id, stores the age rating, finds the
    // trailer and fills the cast; a second page does not ask for the
    // rating again.
    void seriesChainStoresRatingFindsTrailerAndCast()
    {
        test::ManualClock clock;
        const test::FakeTmdb::Title series = m_tmdb->series().at(2);
        // start() is not called on this one: asking for the cast is enough to bring rating and
        // trailer as well.
        DeferredTmdb tmdb({.kind = DeferredTmdb::Kind::series, .catalogueId = 42, .title = source(series)});
        QSignalSpy stored(&tmdb, &DeferredTmdb::ageRatingStored);
        QSignalSpy trailer(&tmdb, &DeferredTmdb::trailerFound);
        std::optional<PersonList> cast;
        // Runs as a coroutine beside the test, which has to go on and move the clock; waiting for
        // the cast right here would wait for a turn that never comes.
        [](DeferredTmdb &t, std::optional<PersonList> &out) -> QCoro::Task<void> {
            out = co_await t.cast();
        }(tmdb, cast);
        clock.advance(2000);
        QTRY_VERIFY(cast.has_value());
        QVERIFY(!cast->isEmpty());
        // Compared without a retry: the rating must be stored by the time the cast is there, while
        // the trailer may come later.
        QCOMPARE(stored.count(), 1);
        QCOMPARE(FskCache::instance().seriesFsk(42), std::optional<int>(test::FakeTmdb::fskOf(2)));
        QTRY_COMPARE(trailer.count(), 1);
        QVERIFY(!trailer.first().first().toString().isEmpty());

        // Emptied so that the search for /content_ratings below does not find the first page's
        // request.
        m_tmdb->http().clearLog();
        DeferredTmdb again({.kind = DeferredTmdb::Kind::series, .catalogueId = 42, .title = source(series)});
        QSignalSpy storedAgain(&again, &DeferredTmdb::ageRatingStored);
        std::optional<PersonList> castAgain;
        [](DeferredTmdb &t, std::optional<PersonList> &out) -> QCoro::Task<void> {
            out = co_await t.cast();
        }(again, castAgain);
        clock.advance(2000);
        QTRY_VERIFY(castAgain.has_value());
        QCOMPARE(storedAgain.count(), 0);
        QVERIFY(!asked(*m_tmdb, "/content_ratings"));
    }

    // Without a key nothing is asked; work still waiting when the page goes
    // asks nothing either.
    void noKeyOrGonePageAsksNothing()
    {
        // A server of its own: answers to the other tests' requests land
        // elsewhere.
        test::FakeTmdb quiet;
        QVERIFY(quiet.listen());
        quiet.install();
        test::ManualClock clock;
        AppSettings::instance().tmdbApiKey.clear();
        {
            DeferredTmdb tmdb({.kind = DeferredTmdb::Kind::movie, .title = source(m_tmdb->movies().at(0))});
            tmdb.cast();
            tmdb.start();
            // One second past the turn without playback, so it is the empty key that keeps the
            // work silent.
            clock.advance(3000);
        }
        AppSettings::instance().tmdbApiKey = QStringLiteral("0123456789abcdef0123456789abcdef");
        {
            auto tmdb = std::make_unique<DeferredTmdb>(DeferredTmdb::Setup{
                .kind = DeferredTmdb::Kind::movie, .afterPlayback = true, .title = source(m_tmdb->movies().at(0))});
            tmdb->cast();
            tmdb->start();
            clock.advance(1000);
            tmdb.reset(); // the page goes while the work waits for playback
            // Past the longest wait of 23 seconds, so work that had survived the page would have
            // started.
            clock.advance(30'000);
        }
        // Real time for a request to arrive; moving the manual clock does not move the network.
        QTest::qWait(100);
        QCOMPARE(quiet.http().requests().size(), 0);
        // quiet ends with this test, so the shared server must take the requests again.
        m_tmdb->install();
    }
};

QTEST_GUILESS_MAIN(TestDeferredTmdb)
#include "tst_deferred_tmdb.moc"
