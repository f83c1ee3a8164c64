#include "core/metadata/release_date_worker.h"

#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/metadata/metadata_caches.h"
#include "core/metadata/tmdb_client.h"
#include "core/metadata/tmdb_key_state.h"
#include "core/metadata/workload_gate.h"
#include "core/utils/clock.h"
#include "core/xtream/xtream_client.h"

#include <QPointer>
#include <algorithm>
#include <exception>
#include <vector>

namespace vyl {

namespace {

qint64 addedMs(const VodItemPtr &movie)
{
    return movie->added.isValid() ? movie->added.toMSecsSinceEpoch() : 0;
}

// Looks up one movie; false when a lookup failed (entries stored before the
// failure stay).
QCoro::Task<bool> processMovie(VodItemPtr movie, XtreamClient client, std::shared_ptr<const TmdbClient> tmdb,
                               ReleaseDateCache *dates)
{
    const int id = movie->streamId;
    FskCache &fsk = FskCache::instance();
    GenreCache &genres = GenreCache::instance();
    try {
        std::optional<int> tmdbId;
        if (!(dates->has(id) && fsk.hasMovie(id) && genres.has(id))) {
            const VodMeta meta = co_await client.getVodMeta(id);
            dates->put(id, meta.releaseDate.isValid() ? std::optional<QDate>(meta.releaseDate.date()) : std::nullopt);
            genres.put(id, meta.genre.isEmpty() ? std::nullopt : std::optional<QString>(meta.genre));
            tmdbId = meta.tmdbId;
        }
        if (tmdb && !fsk.hasMovie(id)) {
            if (!tmdbId)
                tmdbId = co_await tmdb->findMovieId(movie->name, movie->year);
            std::optional<int> rating;
            if (tmdbId)
                rating = co_await tmdb->getMovieFskDE(*tmdbId);
            fsk.putMovie(id, rating);
        }
    } catch (...) {
        // The run keeps the title as failed and goes on with the next; a
        // note per title would flood the log while TMDB is unreachable.
        co_return false;
    }
    co_return true;
}

// Release dates, age ratings, genres, in this order. Throws when a save fails.
QCoro::Task<void> saveCaches(ReleaseDateCache *dates)
{
    co_await dates->save();
    co_await FskCache::instance().save();
    co_await GenreCache::instance().save();
}


// The age ratings' file, read before a run. An unreadable file leaves the
// cache empty; lookups fill it anew.
QCoro::Task<void> loadFskCache()
{
    try {
        co_await FskCache::instance().init();
    } catch (...) {
    }
}

// The crash log's line for a run that ended with an exception.
QString abortedText(std::exception_ptr error)
{
    const QString line = QStringLiteral("METADATEN Erscheinungsdaten abgebrochen");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return line + QStringLiteral(": ") + QString::fromUtf8(e.what());
    } catch (...) {
        return line;
    }
}

} // namespace

ReleaseDateWorker &ReleaseDateWorker::instance()
{
    static ReleaseDateWorker *worker = new ReleaseDateWorker(); // lives for the process
    return *worker;
}

VodItemList ReleaseDateWorker::selectForRun(const VodItemList &movies, const ReleaseDateCache &cache, bool withTmdb,
                                            const QSet<int> &failed)
{
    const FskCache &fsk = FskCache::instance();
    const GenreCache &genres = GenreCache::instance();
    VodItemList picked;
    for (const VodItemPtr &m : movies) {
        if (!m || failed.contains(m->streamId))
            continue;
        const int id = m->streamId;
        if (!cache.has(id) || (withTmdb && !fsk.hasMovie(id)) || !genres.has(id))
            picked.append(m);
    }
    if (WorkloadGate::capsAutoWork() && picked.size() > WorkloadGate::AutoCap) {
        QList<qint64> times;
        times.reserve(picked.size());
        for (const VodItemPtr &m : picked)
            times.append(addedMs(m));
        std::sort(times.begin(), times.end());
        const qint64 threshold = times.at(times.size() - WorkloadGate::AutoCap);
        picked.removeIf([threshold](const VodItemPtr &m) { return addedMs(m) < threshold; });
    }
    std::stable_sort(picked.begin(), picked.end(), [](const VodItemPtr &a, const VodItemPtr &b) {
        if (a->added.isValid() != b->added.isValid())
            return a->added.isValid();
        return a->added.isValid() && a->added > b->added;
    });
    return WorkloadGate::capForAuto(picked);
}

QCoro::Task<void> ReleaseDateWorker::ensureStarted(VodItemList movies, ReleaseDateCache &cache)
{
    if (m_running)
        co_return;
    // Taken before the first pause, so two callers close together never
    // start two runs.
    m_running = true;
    const quint64 generation = m_generation;
    QPointer<ReleaseDateWorker> self(this);
    const auto alive = [self, generation] { return self && self->m_generation == generation; };

    co_await loadFskCache();
    if (!alive())
        co_return;
    const AppSettings &settings = AppSettings::instance();
    const bool withTmdb = settings.tmdbKeyConfigured();
    const VodItemList work = selectForRun(movies, cache, withTmdb, m_failed);
    if (work.isEmpty()) {
        m_running = false;
        publish(std::nullopt);
        co_return;
    }

    m_stop = false;
    const XtreamClient client(settings.xtreamConfig());
    const QString tmdbKey = settings.tmdbApiKey;
    auto tmdb = withTmdb ? std::make_shared<const TmdbClient>(tmdbKey) : std::shared_ptr<const TmdbClient>();
    const auto keyRefused = [&tmdb, tmdbKey] { return tmdb && TmdbKeyState::instance().refused(tmdbKey); };
    const int total = int(work.size());
    int done = 0;
    publish(ReleaseWorkerProgress{0, total, true});
    const int chunk = WorkloadGate::chunkSize();

    try {
        int sinceSave = 0;
        int sinceProgress = 0;
        for (int start = 0; start < total && !m_stop; start += chunk) {
            co_await WorkloadGate::waitUntilFree(
                [self, generation] { return !self || self->m_generation != generation || self->m_stop; });
            if (!alive())
                co_return;
            if (m_stop)
                break;

            // A key TMDB refused ends its lookups for this run at once (the
            // add-on shows the key as refused); the provider's go on, and
            // the titles were not at fault.
            if (keyRefused())
                tmdb.reset();
            const VodItemList batch = work.mid(start, chunk);
            const QList<int> failedNow = co_await lookUpBatch(
                batch, [&](const VodItemPtr &m) { return processMovie(m, client, tmdb, &cache); },
                [](const VodItem &m) { return m.streamId; });
            if (!alive())
                co_return;
            if (!keyRefused()) {
                for (int id : failedNow)
                    m_failed.insert(id);
            }

            // The titles actually processed: a short last batch counts short.
            const int processed = int(batch.size());
            sinceSave += processed;
            if (sinceSave >= SaveEvery) {
                co_await saveCaches(&cache);
                if (!alive())
                    co_return;
                sinceSave = 0;
            }
            sinceProgress += processed;
            done += processed;
            if (sinceProgress >= PublishEvery || done >= total) {
                publish(ReleaseWorkerProgress{done, total, true});
                sinceProgress = 0;
            }
            co_await Clock::instance().sleep(WorkloadGate::batchPauseMs());
            if (!alive())
                co_return;
        }
        co_await saveCaches(&cache);
    } catch (...) {
        CrashLog::note(abortedText(std::current_exception()));
    }
    if (!alive())
        co_return;
    // Every end of a run, also a failed save, frees the worker for the next.
    m_running = false;
    publish(ReleaseWorkerProgress{done, total, false});
}

void ReleaseDateWorker::stop()
{
    m_stop = true;
}

void ReleaseDateWorker::publish(std::optional<ReleaseWorkerProgress> value)
{
    m_progress = value;
    Q_EMIT progressChanged();
}

void ReleaseDateWorker::resetForTest()
{
    ++m_generation;
    m_progress.reset();
    m_running = false;
    m_stop = false;
    m_failed.clear();
}

} // namespace vyl
