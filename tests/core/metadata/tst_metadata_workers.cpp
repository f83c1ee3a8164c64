/*
 * Runs the background metadata workers end to end against local fake servers, with time that moves
 * only when a test advances it. A test typically points the settings at the fakes, starts a run,
 * and then drives the clock until a completion flag turns true or the step limit is reached.
 * Results are then read from the shared caches, the files in the temporary folder, the progress
 * signals and the request counts of the fakes. Workers, caches and settings are process-wide, so
 * they are reset before and after each test, and the fakes have to outlive the runs that talk to
 * them.
 */
#include "core/catalogue/vod_library.h"
#include "core/config/app_settings.h"
#include "core/metadata/metadata_bootstrap.h"
#include "core/metadata/metadata_caches.h"
#include "core/metadata/release_date_worker.h"
#include "core/metadata/series_fsk_worker.h"
#include "core/metadata/tmdb_client.h"
#include "core/metadata/tmdb_key_state.h"
#include "core/metadata/workload_gate.h"
#include "core/notifications/local_notifications.h"
#include "core/xtream/account_status.h"
#include "core/xtream/xtream_client.h"
#include "support/await.h"
#include "support/fake_provider.h"
#include "support/fake_tmdb.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace vyl;
using namespace vyl::test;

namespace {

// The action name under which the fake provider holds, counts, times and answers the detail
// lookups, one per movie.
const QString VodInfo = QStringLiteral("get_vod_info");

// Set once a task has finished; shared, so a run that outlives its test
// writes nowhere it should not.
using Flag = std::shared_ptr<bool>;

// The task is taken by value, so the wrapper's coroutine frame owns it until it has finished.
QCoro::Task<void> flagWhenDone(QCoro::Task<void> task, Flag done)
{
    // An exception from the task leaves here before the flag is set, so a run that throws shows up
    // as a drive() that uses up its steps.
    co_await std::move(task);
    *done = true;
}

// These objects live as long as the process. Without the reset, a cached date or a remembered
// failure from one test would change which titles the next one selects.
void resetAll()
{
    WorkloadGate::resetForTest();
    ReleaseDateWorker::instance().resetForTest();
    SeriesFskWorker::instance().resetForTest();
    MetadataBootstrap::resetForTest();
    FskCache::instance().resetForTest();
    GenreCache::instance().resetForTest();
    ReleaseDateCache::instance().resetForTest();
    AccountStatus::resetForTest();
    VodLibrary::resetForTest();
    LocalNotifications::resetForTest();
    AppSettings::resetForTest();
    TmdbKeyState::instance().resetForTest();
}

// The entries of a cache file (without its source mark).
int entriesIn(const TempAppFolder &app, const QString &name)
{
    // Content that does not parse gives an empty object and so counts as 0. With 43 titles and the
    // source mark the object has 44 keys, and 43 is returned.
    const QJsonObject o = QJsonDocument::fromJson(app.read(name)).object();
    return int(o.size()) - (o.contains(QStringLiteral("source")) ? 1 : 0);
}

// An addedSecs of 0 or less leaves the added time invalid, which is how the tests build a movie
// without one.
VodItemPtr movie(int id, qint64 addedSecs)
{
    VodItem m;
    m.streamId = id;
    m.name = QStringLiteral("Film %1").arg(id);
    if (addedSecs > 0)
        m.added = QDateTime::fromSecsSinceEpoch(addedSecs);
    return VodItem::make(m);
}

// Shows what it is asked to show.
class RecordingBackend final : public NotificationBackend {
public:
    // The list stays with the caller, which has to keep it alive for as long as notices can be
    // shown.
    explicit RecordingBackend(QList<LocalNotice> *shown) : m_shown(shown) {}
    QCoro::Task<bool> init() override { co_return true; }
    QCoro::Task<void> show(LocalNotice notice) override
    {
        m_shown->append(notice);
        co_return;
    }

private:
    QList<LocalNotice> *m_shown;
};

} // namespace

// Qt Test calls init() and cleanup() around every test function and around every data row, so each
// row starts with a fresh folder, clock and set of singletons.
class TestMetadataWorkers : public QObject {
    Q_OBJECT

    std::unique_ptr<TempAppFolder> m_app;
    // Both fakes exist only in tests that call useProvider(). The selection tests leave them null,
    // and resetting a null pointer in cleanup() does nothing.
    std::unique_ptr<FakeProvider> m_provider;
    std::unique_ptr<FakeTmdb> m_tmdb;
    std::unique_ptr<ManualClock> m_clock;

    // Call this before anything is listed or started. The settings get the fake's address only
    // once it is listening, and the caches are initialised last, when the source is already
    // configured. A QVERIFY that fails here returns from this helper, not from the test that
    // called it.
    void useProvider(CatalogueSizes sizes)
    {
        m_provider = std::make_unique<FakeProvider>(sizes);
        QVERIFY(m_provider->listen() != 0);
        AppSettings &s = AppSettings::instance();
        s.sourceKind = SourceKind::xtream;
        s.xtreamHost = m_provider->baseUrl();
        s.xtreamUsername = m_provider->username();
        s.xtreamPassword = m_provider->password();
        m_tmdb = std::make_unique<FakeTmdb>(sizes);
        QVERIFY(m_tmdb->listen() != 0);
        m_tmdb->install();
        await(FskCache::instance().init());
        await(GenreCache::instance().init());
        await(ReleaseDateCache::instance().init());
    }
    // The temporary client lives until the end of the full expression, so it outlasts the wait for
    // its own answer.
    VodItemList providerMovies() { return await(XtreamClient(AppSettings::instance().xtreamConfig()).getVodStreams()); }
    SeriesItemList providerSeries() { return await(XtreamClient(AppSettings::instance().xtreamConfig()).getSeries()); }

    // Moves the clock in steps until done() holds.
    bool drive(const std::function<bool()> &done, qint64 stepMs = 50, int maxSteps = 6000)
    {
        // The condition is tested before each step, the first included, so work done inside it
        // runs once per step. With the defaults, the limit is 6000 steps of 50 ms, or 300 s of
        // manual time.
        for (int i = 0; i < maxSteps && !done(); ++i)
            m_clock->advance(stepMs);
        // The condition is evaluated again after it has already held, so a callback with side
        // effects must tolerate one extra call.
        return done();
    }
    // QCoro tasks start at once, so the work has already run up to its first suspension when the
    // flag is returned. The wrapped task is kept in m_runs because nobody awaits it.
    Flag track(QCoro::Task<void> task)
    {
        auto done = std::make_shared<bool>(false);
        m_runs.push_back(flagWhenDone(std::move(task), done));
        return done;
    }
    // The flag also turns true when the worker finds nothing to do. Tests tell the two cases apart
    // by progress(), which is then empty.
    Flag startRun(const VodItemList &movies)
    {
        return track(ReleaseDateWorker::instance().ensureStarted(movies, ReleaseDateCache::instance()));
    }
    // Finished and unfinished runs stay here until cleanup(), since a test may start several in a
    // row.
    std::vector<QCoro::Task<void>> m_runs;

private Q_SLOTS:
    // The temporary folder comes first, so that it is in place before anything is reset or
    // started. The clock is created last, after the singletons have been reset.
    void init()
    {
        m_app = std::make_unique<TempAppFolder>();
        resetAll();
        m_clock = std::make_unique<ManualClock>();
    }
    // This also runs after a failed check, when a run may still be going. The worker is therefore
    // told to stop first, and the singletons are reset while clock and fakes still exist. Only
    // then are the tasks, the clock, the servers and the folder dropped.
    void cleanup()
    {
        ReleaseDateWorker::instance().stop();
        resetAll();
        m_runs.clear();
        m_clock.reset();
        // The hosts belong to the class, not to a client object, so they would carry over into the
        // next test. They are put back before the fake TMDB goes away.
        TmdbClient::setHosts(TmdbClient::defaultHosts());
        m_tmdb.reset();
        m_provider.reset();
        m_app.reset();
    }

    // The test builds 412 movies, 400 + 8 + 4. One is fully known and one has failed, which leaves
    // 410 to pick from.
    void selectsNewestFirstAndCapsTvModeAt400_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::addColumn<bool>("collectNow");
        QTest::addColumn<int>("expected");
        QTest::newRow("desktop: all") << false << false << 410;
        QTest::newRow("tv: the 400 newest") << true << false << 400;
        QTest::newRow("tv, collecting on request: all") << true << true << 410;
    }
    void selectsNewestFirstAndCapsTvModeAt400()
    {
        QFETCH(bool, tv);
        QFETCH(bool, collectNow);
        QFETCH(int, expected);
        AppSettings::instance().tvMode = tv;
        WorkloadGate::setCollectNow(collectNow);
        // 400 movies with an added time in scrambled order, 8 without one,
        // and two that are not selected: one fully known, one failed.
        VodItemList movies;
        // 7919 and 400 share no factor, so the remainders run through 0 to 399 once each and no
        // two times are equal. For i = 1 the remainder is 319 and for i = 2 it is 238, so the
        // input is far from sorted.
        for (int i = 0; i < 400; ++i)
            movies.append(movie(1000 + i, 1'600'000'000 + qint64((i * 7919) % 400) * 60));
        for (int i = 0; i < 8; ++i)
            movies.append(movie(2000 + i, 0));
        movies.append(movie(3000, 1'700'000'000)); // newest, but fully known
        movies.append(movie(3001, 1'700'000'001)); // newest, but failed
        // These two are older than the 400 above. With 402 dated candidates, the TV limit of 400
        // removes exactly this pair, along with the 8 undated movies.
        movies.append(movie(3002, 1'500'000'000)); // oldest with a time
        movies.append(movie(3003, 1'500'000'001));
        // Both entries are needed: with ratings left out of the selection, a movie counts as known
        // when its date and its genre are stored.
        ReleaseDateCache::instance().put(3000, QDate(2020, 1, 1));
        GenreCache::instance().put(3000, QStringLiteral("Drama"));

        const VodItemList picked =
            ReleaseDateWorker::selectForRun(movies, ReleaseDateCache::instance(), false, QSet<int>{3001});
        QCOMPARE(picked.size(), expected);
        // A pair passes if the later movie has no time, or if both have one and the earlier entry
        // is at least as new. A dated movie after an undated one fails.
        for (qsizetype i = 1; i < picked.size(); ++i) {
            const QDateTime a = picked[i - 1]->added, b = picked[i]->added;
            QVERIFY2(!b.isValid() || (a.isValid() && a >= b), qPrintable(QString::number(i)));
        }
        const auto has = [&picked](int id) {
            return std::any_of(picked.begin(), picked.end(), [id](const VodItemPtr &m) { return m->streamId == id; });
        };
        QVERIFY(!has(3000));
        QVERIFY(!has(3001));
        // The recency cut in TV mode drops the oldest and those without a time.
        QCOMPARE(has(3002), !tv || collectNow);
        QCOMPARE(has(2000), !tv || collectNow);
        if (!tv || collectNow)
            QVERIFY(!picked.last()->added.isValid());
    }

    // A stored empty value counts as known: it records that the lookup found nothing. Both movies
    // have such entries for date and genre, so nothing is left without TMDB. With TMDB, movie 1 is
    // picked because it has no rating entry, while movie 2 has an empty one.
    void selectionWithTmdbAsksForMissingRatings()
    {
        const VodItemList movies{movie(1, 100), movie(2, 200)};
        for (int id : {1, 2}) {
            ReleaseDateCache::instance().put(id, std::nullopt);
            GenreCache::instance().put(id, std::nullopt);
        }
        FskCache::instance().putMovie(2, std::nullopt);
        QVERIFY(ReleaseDateWorker::selectForRun(movies, ReleaseDateCache::instance(), false, {}).isEmpty());
        const VodItemList picked = ReleaseDateWorker::selectForRun(movies, ReleaseDateCache::instance(), true, {});
        QCOMPARE(picked.size(), 1);
        QCOMPARE(picked.first()->streamId, 1);
    }

    // 43 movies: batches of 5 (desktop), 2 (TV) or 8 (on request); progress
    // every 30 titles and at the end, counting the short last batch as it is.
    void runsInBatchesPerMode_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::addColumn<bool>("collectNow");
        QTest::addColumn<int>("batch");
        QTest::addColumn<int>("peak");
        QTest::addColumn<QList<int>>("published");
        // 0 is the start, 30 is reached after six batches of 5, and 43 comes twice because the end
        // of the run is published as well, with running switched off. Batches of 8 first pass 30
        // at 32.
        QTest::newRow("desktop") << false << false << 5 << 5 << QList<int>{0, 30, 43, 43};
        QTest::newRow("tv") << true << false << 2 << 2 << QList<int>{0, 30, 43, 43};
        // Qt opens at most 6 connections per host, so 8 lookups overlap as 6.
        QTest::newRow("on request") << false << true << 8 << 6 << QList<int>{0, 32, 43, 43};
    }
    void runsInBatchesPerMode()
    {
        QFETCH(bool, tv);
        QFETCH(bool, collectNow);
        QFETCH(int, batch);
        QFETCH(int, peak);
        QFETCH(QList<int>, published);
        const int total = 43;
        useProvider(CatalogueSizes{.movies = total});
        AppSettings::instance().tvMode = tv;
        WorkloadGate::setCollectNow(collectNow);
        // Holding the answers makes overlapping lookups visible, since each one stays open until
        // the test releases it. The movie list uses another action and is answered normally.
        m_provider->holdAnswers(VodInfo);
        const VodItemList movies = providerMovies();
        QCOMPARE(movies.size(), total);

        ReleaseDateWorker &worker = ReleaseDateWorker::instance();
        QList<ReleaseWorkerProgress> seen;
        // Each signal stores a copy of the progress, because the worker's own value changes as the
        // run goes on.
        connect(&worker, &ReleaseDateWorker::progressChanged, this, [&] { seen.append(*worker.progress()); });
        // The answers go once every lookup the batch may have open at a time
        // is waiting: more (or fewer) open lookups stall the run.
        int answered = 0;
        // Example with batch 8 and peak 6: at first 8 are left, so it waits for 6 and releases
        // them, then waits for the remaining 2. At 40 answered, the last batch has min(8, 3) = 3.
        // At 43 nothing is left and the call does nothing, which covers the extra call from
        // drive().
        auto answerFullBatch = [&] {
            const int batchStart = answered - answered % batch;
            const int leftInBatch = std::min(batch, total - batchStart) - answered % batch;
            const int open = m_provider->held(VodInfo);
            // The comparison is for equality on purpose. With one lookup too many open, nothing is
            // released, the run stalls and drive() returns false.
            if (leftInBatch > 0 && open == std::min(peak, leftInBatch)) {
                m_provider->release(VodInfo, open);
                answered += open;
            }
        };
        Flag done;
        done = startRun(movies);
        QVERIFY(drive([&] {
            answerFullBatch();
            return *done;
        }));
        // The handler writes to a local list and dereferences progress(), which is empty after the
        // second run below. It has to be gone before that run starts.
        disconnect(&worker, nullptr, this, nullptr);

        QList<int> doneValues;
        for (const ReleaseWorkerProgress &p : seen) {
            QCOMPARE(p.total, 43);
            doneValues.append(p.done);
        }
        QCOMPARE(doneValues, published);
        QVERIFY(seen.first().running);
        QVERIFY(!seen.last().running);
        QVERIFY(!worker.isRunning());
        QCOMPARE(m_provider->requestCount(VodInfo), total);
        QCOMPARE(m_provider->peakHeld(VodInfo), peak);
        // The pause after a batch is measured on the application clock.
        const QList<qint64> times = m_provider->requestTimes(VodInfo);
        const qint64 span = times.last() - times.first();
        // Division rounded up: 43 titles in batches of 5 give (43 + 4) / 5 = 9 batches, with 8
        // pauses between the first and the last request.
        const int batches = (43 + WorkloadGate::chunkSize() - 1) / WorkloadGate::chunkSize();
        QVERIFY2(span >= qint64(batches - 1) * WorkloadGate::batchPauseMs(), qPrintable(QString::number(span)));

        // Everything landed in the caches and their files.
        const int first = FakeCatalogue::movieId(0);
        // An invalid date has month 0, so a missing entry fails the comparison instead of
        // dereferencing an empty value.
        const QDate date = ReleaseDateCache::instance().dateFor(first).value_or(QDate());
        QCOMPARE(date.month(), 5);
        QCOMPARE(date.day(), 17);
        QCOMPARE(GenreCache::instance().genreFor(first).value_or(QString()), QStringLiteral("Drama, Krimi"));
        QCOMPARE(entriesIn(*m_app, "release_dates.json"), 43);
        QCOMPARE(entriesIn(*m_app, "genres.json"), 43);

        // A second run finds nothing to do.
        done = startRun(movies);
        QVERIFY(drive([&] { return *done; }));
        QVERIFY(!worker.progress());
        QCOMPARE(m_provider->requestCount(VodInfo), 43);
    }

    void pausesWhilePlayingAndResumes()
    {
        useProvider(CatalogueSizes{.movies = 20});
        const VodItemList movies = providerMovies();
        ReleaseDateWorker &worker = ReleaseDateWorker::instance();
        Flag done;
        done = startRun(movies);
        // Steps of 10 ms catch the run soon after its first batch has gone out, well before all 20
        // titles are asked.
        QVERIFY(drive([&] { return m_provider->requestCount(VodInfo) >= 5; }, 10));
        WorkloadGate::playbackStarted();
        // The batch under way finishes; then nothing is asked while playing.
        m_clock->advance(1'000);
        // The count is taken only after the open batch has had a second to finish. Being below 20
        // proves that the pause came in mid-run; the minute that follows proves that it holds.
        const int asked = m_provider->requestCount(VodInfo);
        QVERIFY(asked < 20);
        m_clock->advance(60'000);
        QCOMPARE(m_provider->requestCount(VodInfo), asked);
        QVERIFY(worker.isRunning());
        QVERIFY(worker.progress()->running);

        WorkloadGate::playbackStopped();
        QVERIFY(drive([&] { return *done; }));
        QCOMPARE(m_provider->requestCount(VodInfo), 20);
        // All 20 are counted, so the run that was paused carried on rather than a new one starting
        // with the rest.
        QCOMPARE(worker.progress()->done, 20);
    }

    void stopWhileWaitingAtTheGate()
    {
        useProvider(CatalogueSizes{.movies = 12});
        const VodItemList movies = providerMovies();
        ReleaseDateWorker &worker = ReleaseDateWorker::instance();
        // Playback starts before the run, so the run stops at the gate ahead of its first batch:
        // the total of 12 is already published, but no lookup has been sent.
        WorkloadGate::playbackStarted();
        Flag done;
        done = startRun(movies);
        m_clock->advance(10'000);
        QVERIFY(!*done);
        QCOMPARE(worker.progress()->total, 12);

        worker.stop();
        // The run ends at the gate's next look, although playback goes on.
        const qint64 stoppedAt = m_clock->nowMs();
        // The limit is 40 steps of 100 ms, or 4 s.
        QVERIFY(drive([&] { return *done; }, 100, 40));
        // The extra 100 ms is one step of drive(), which notices the end only after a whole step.
        QVERIFY(m_clock->nowMs() - stoppedAt <= WorkloadGate::WaitStepMs + 100);
        QCOMPARE(m_provider->requestCount(VodInfo), 0);
        QVERIFY(!worker.isRunning());
        QCOMPARE(worker.progress()->done, 0);
        QVERIFY(!worker.progress()->running);

        // Stopped, the worker takes the next run.
        WorkloadGate::playbackStopped();
        // All 12 titles are asked now, so the stopped run marked none of them as known or failed.
        done = startRun(movies);
        QVERIFY(drive([&] { return *done; }));
        QCOMPARE(m_provider->requestCount(VodInfo), 12);
    }

    void savesEvery200TitlesAndAtTheEnd()
    {
        useProvider(CatalogueSizes{.movies = 210});
        WorkloadGate::setCollectNow(true); // batches of 8: 200 after 25 batches
        const VodItemList movies = providerMovies();
        Flag done;
        done = startRun(movies);
        QSet<int> written;
        // The file is counted at every step, and the set drops repeated counts. Steps of 20 ms are
        // short enough to see the file with 200 entries before the last two batches bring it to
        // 210. A save at another point would add a third number.
        QVERIFY(drive(
            [&] {
                if (QFile::exists(m_app->file("release_dates.json")))
                    written.insert(entriesIn(*m_app, "release_dates.json"));
                return *done;
            },
            20));
        QCOMPARE(written, (QSet<int>{200, 210}));
        QCOMPARE(entriesIn(*m_app, "genres.json"), 210);
    }

    // Saving and collecting are separate here: the results stay in the caches in memory even
    // though the file cannot be written. That is why all 6 titles count as done and the second run
    // has nothing to look up.
    void failingSaveEndsTheRunCleanly()
    {
        useProvider(CatalogueSizes{.movies = 6});
        // A folder where the release-date file belongs: every save fails.
        QVERIFY(QDir().mkpath(m_app->file("release_dates.json")));
        const VodItemList movies = providerMovies();
        ReleaseDateWorker &worker = ReleaseDateWorker::instance();
        Flag done;
        done = startRun(movies);
        QVERIFY(drive([&] { return *done; }));
        QVERIFY(!worker.isRunning());
        QCOMPARE(worker.progress()->done, 6);
        QVERIFY(!worker.progress()->running);

        // The worker is free again: a new run starts and finds nothing left.
        done = startRun(movies);
        QVERIFY(drive([&] { return *done; }));
        QVERIFY(!worker.progress());
    }

    void ratesMoviesThroughTmdbAndRemembersFailures()
    {
        useProvider(CatalogueSizes{.movies = 6});
        AppSettings::instance().tmdbApiKey = QStringLiteral("k3y");
        // Without a TMDB id from the provider the title is searched.
        m_provider->setBody(VodInfo, R"({"info":{"genre":"Drama","releasedate":"2001-05-17"},"movie_data":{}})");
        const VodItemList movies = providerMovies();
        ReleaseDateWorker &worker = ReleaseDateWorker::instance();
        Flag done;
        // The sixth movie is left out, so that it is still unknown when the fault is switched on
        // below.
        done = startRun(movies.first(5));
        QVERIFY(drive([&] { return *done; }));
        for (int i = 0; i < 5; ++i) {
            const int id = FakeCatalogue::movieId(i);
            QCOMPARE(FskCache::instance().movieFsk(id).value_or(-99), FakeTmdb::fskOf(i));
            QCOMPARE(ReleaseDateCache::instance().dateFor(id).value_or(QDate()), QDate(2001, 5, 17));
        }
        QVERIFY(worker.failedIds().isEmpty());

        // The last movie's details fail: it is counted, remembered and not
        // asked again in this process.
        m_provider->setFault(VodInfo, FakeProvider::Fault::Status);
        // All six are passed, but five are already known. Only the sixth is selected, hence a done
        // count of 1.
        done = startRun(movies);
        QVERIFY(drive([&] { return *done; }));
        QCOMPARE(worker.failedIds(), QSet<int>{FakeCatalogue::movieId(5)});
        QCOMPARE(worker.progress()->done, 1);
        // A failure must not be stored as an empty rating, since that would count as known.
        QVERIFY(!FskCache::instance().hasMovie(FakeCatalogue::movieId(5)));
        const int asked = m_provider->requestCount(VodInfo);
        done = startRun(movies);
        QVERIFY(drive([&] { return *done; }));
        QCOMPARE(m_provider->requestCount(VodInfo), asked);
        QVERIFY(!worker.progress());
    }

    void seriesRatingsNeedAKey()
    {
        useProvider(CatalogueSizes{.series = 25});
        const SeriesItemList series = providerSeries();
        SeriesFskWorker &worker = SeriesFskWorker::instance();
        Flag done;
        // Without a key the task still completes, so callers can wait for it in the same way; it
        // just sends no request and reports no update.
        done = track(worker.ensureStarted(series));
        QVERIFY(drive([&] { return *done; }));
        QCOMPARE(m_tmdb->http().requests().size(), 0);
        QCOMPARE(worker.updates(), 0);

        AppSettings::instance().tmdbApiKey = QStringLiteral("k3y");
        // The spy is connected after the run without a key and so counts only the signals of the
        // second run.
        QSignalSpy updates(&worker, &SeriesFskWorker::updatesChanged);
        done = track(worker.ensureStarted(series));
        QVERIFY(drive([&] { return *done; }));
        for (int i = 0; i < series.size(); ++i)
            QCOMPARE(FskCache::instance().seriesFsk(FakeCatalogue::seriesId(i)).value_or(-99), FakeTmdb::fskOf(i));
        // After 20 titles and at the end.
        QCOMPARE(updates.size(), 2);
        // A series rating is filed under the letter s followed by the series id.
        QCOMPARE(QJsonDocument::fromJson(m_app->read("fsk_ratings.json")).object().value("s5000").toInt(),
                 FakeTmdb::fskOf(0));
        QVERIFY(!worker.isRunning());
    }

    // A stored key that TMDB refuses ends the TMDB lookups at the first
    // answer 401: one batch is asked, not every title, and the add-on shows
    // the key as refused. The provider's own lookups of the movies go on,
    // and no title is remembered as failed for it.
    void refusedKeyEndsTheTmdbLookupsAtTheFirstAnswer_data()
    {
        QTest::addColumn<bool>("series");
        QTest::newRow("movies") << false;
        QTest::newRow("series") << true;
    }
    void refusedKeyEndsTheTmdbLookupsAtTheFirstAnswer()
    {
        QFETCH(bool, series);
        useProvider(CatalogueSizes{.movies = 40, .series = 40});
        AppSettings::instance().tmdbApiKey = QStringLiteral("wrong-key");
        // The body carries no TMDB id, so each movie would need a title search, and continued
        // lookups would show in the request count.
        m_provider->setBody(VodInfo, R"({"info":{"genre":"Drama","releasedate":"2001-05-17"},"movie_data":{}})");
        Flag done;
        if (series)
            done = track(SeriesFskWorker::instance().ensureStarted(providerSeries()));
        else
            done = startRun(providerMovies());
        QVERIFY2(drive([&] { return *done; }), "the run did not end");
        QVERIFY(TmdbKeyState::instance().storedKeyRefused());
        const qsizetype asked = m_tmdb->http().requests().size();
        // The lower bound proves that the key was tried. The upper bound is one batch, because its
        // lookups may already be on their way when the first 401 arrives.
        QVERIFY2(asked >= 1 && asked <= WorkloadGate::chunkSize(),
                 qPrintable(QString("TMDB was asked %1 times with a refused key").arg(asked)));
        if (!series) {
            QCOMPARE(m_provider->requestCount(VodInfo), 40);
            QVERIFY(ReleaseDateWorker::instance().failedIds().isEmpty());
        }
    }

    void bootstrapStartsThreeSecondsAfterStartOnce()
    {
        useProvider(CatalogueSizes{.movies = 8, .series = 4});
        AppSettings::instance().tmdbApiKey = QStringLiteral("k3y");
        // The date is given in seconds, the clock in milliseconds. The 600 s on top of three days
        // cover the time that passes in the test: 2.9 s, plus at most 120 s and 300 s in the two
        // drives, so more than three days remain throughout.
        const qint64 expiry = m_clock->nowMs() / 1000 + 3 * 86400 + 600;
        m_provider->setBody(
            QString(),
            QStringLiteral(R"({"user_info":{"auth":1,"status":"Active","exp_date":"%1"}})").arg(expiry).toUtf8());
        QList<LocalNotice> shown;
        // The recording backend replaces the one left by the general reset and has to be in place
        // before init() and before the bootstrap can show a notice.
        LocalNotifications::resetForTest(std::make_unique<RecordingBackend>(&shown));
        await(LocalNotifications::instance().init());

        Flag done;
        done = track(MetadataBootstrap::start());
        // The task is kept like the others but gets no flag; the counts of 1 below show that it
        // had no effect.
        m_runs.push_back(MetadataBootstrap::start()); // a second call does nothing
        m_clock->advance(2'900);
        QCOMPARE(m_provider->requestCount(QStringLiteral("get_vod_streams")), 0);
        QCOMPARE(m_provider->requestCount(QString()), 0);
        QVERIFY(drive([&] { return *done; }, 20));

        // The bootstrap's own task can end while the workers are still busy. Being idle is not
        // enough as a condition, because it also holds before they start, so each must also show a
        // trace of its run.
        QVERIFY(drive([&] {
            return !ReleaseDateWorker::instance().isRunning() && !SeriesFskWorker::instance().isRunning() &&
                   ReleaseDateWorker::instance().progress() && SeriesFskWorker::instance().updates() > 0;
        }));
        QCOMPARE(m_provider->requestCount(QStringLiteral("get_vod_streams")), 1);
        QCOMPARE(m_provider->requestCount(VodInfo), 8);
        QCOMPARE(m_provider->requestCount(QStringLiteral("get_series")), 1);
        QCOMPARE(ReleaseDateWorker::instance().progress()->done, 8);
        // Index 3 is the last of the four series, so the rating run got to the end of the list.
        QVERIFY(FskCache::instance().hasSeries(FakeCatalogue::seriesId(3)));
        QCOMPARE(m_provider->requestCount(QString()), 1);
        QCOMPARE(shown.size(), 1);
    }
};

// Runs the private slots under a QCoreApplication, which provides the event loop for sockets and
// tasks without needing a display.
QTEST_GUILESS_MAIN(TestMetadataWorkers)
#include "tst_metadata_workers.moc"
