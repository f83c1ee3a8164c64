#include "core/metadata/series_fsk_worker.h"

#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/metadata/metadata_caches.h"
#include "core/metadata/tmdb_client.h"
#include "core/metadata/tmdb_key_state.h"
#include "core/metadata/workload_gate.h"
#include "core/utils/clock.h"

#include <QPointer>
#include <vector>

namespace vyl {

namespace {

// Looks up one series; false when a lookup failed.
QCoro::Task<bool> processSeries(SeriesItemPtr series, std::shared_ptr<const TmdbClient> tmdb)
{
    try {
        const std::optional<int> tvId = co_await tmdb->findTvId(series->name, series->year);
        std::optional<int> rating;
        if (tvId)
            rating = co_await tmdb->getTvFskDE(*tvId);
        FskCache::instance().putSeries(series->seriesId, rating);
    } catch (...) {
        // The run keeps the series as failed and goes on with the next; a
        // note per series would flood the log while TMDB is unreachable.
        co_return false;
    }
    co_return true;
}

} // namespace

SeriesFskWorker &SeriesFskWorker::instance()
{
    static SeriesFskWorker *worker = new SeriesFskWorker(); // lives for the process
    return *worker;
}

QCoro::Task<void> SeriesFskWorker::ensureStarted(SeriesItemList series)
{
    const AppSettings &settings = AppSettings::instance();
    if (m_running || !settings.tmdbKeyConfigured())
        co_return;
    // Taken before the first pause, so two callers close together never
    // start two runs.
    m_running = true;
    const quint64 generation = m_generation;
    QPointer<SeriesFskWorker> self(this);
    const auto alive = [self, generation] { return self && self->m_generation == generation; };

    FskCache &fsk = FskCache::instance();
    try {
        co_await fsk.init();
    } catch (...) {
        // An unreadable file leaves the cache empty; lookups fill it anew.
    }
    if (!alive())
        co_return;
    SeriesItemList picked;
    for (const SeriesItemPtr &s : series)
        if (s && !fsk.hasSeries(s->seriesId) && !m_failed.contains(s->seriesId))
            picked.append(s);
    const SeriesItemList work = WorkloadGate::capForAuto(picked);
    if (work.isEmpty()) {
        m_running = false;
        co_return;
    }

    const QString key = AppSettings::instance().tmdbApiKey;
    const auto tmdb = std::make_shared<const TmdbClient>(key);
    const auto keyRefused = [key] { return TmdbKeyState::instance().refused(key); };
    const int chunk = WorkloadGate::chunkSize();
    try {
        int sinceSave = 0;
        int sinceUpdate = 0;
        // A key TMDB refused ends the run at once (the add-on shows it as
        // refused); its series were not at fault.
        for (qsizetype start = 0; start < work.size() && !keyRefused(); start += chunk) {
            co_await WorkloadGate::waitUntilFree(
                [self, generation] { return !self || self->m_generation != generation; });
            if (!alive())
                co_return;
            const SeriesItemList batch = work.mid(start, chunk);
            const QList<int> failedNow = co_await lookUpBatch(
                batch, [&](const SeriesItemPtr &s) { return processSeries(s, tmdb); },
                [](const SeriesItem &s) { return s.seriesId; });
            if (!alive())
                co_return;
            if (keyRefused())
                break;
            for (int id : failedNow)
                m_failed.insert(id);

            const int processed = int(batch.size());
            sinceSave += processed;
            if (sinceSave >= SaveEvery) {
                co_await fsk.save();
                if (!alive())
                    co_return;
                sinceSave = 0;
            }
            sinceUpdate += processed;
            if (sinceUpdate >= UpdateEvery) {
                raiseUpdates();
                sinceUpdate = 0;
            }
            co_await Clock::instance().sleep(WorkloadGate::batchPauseMs());
            if (!alive())
                co_return;
        }
        co_await fsk.save();
    } catch (const std::exception &e) {
        CrashLog::note(QStringLiteral("METADATEN Serien-FSK abgebrochen: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        CrashLog::note(QStringLiteral("METADATEN Serien-FSK abgebrochen"));
    }
    if (!alive())
        co_return;
    // Every end of a run, also a failed save, frees the worker for the next.
    m_running = false;
    raiseUpdates();
}

void SeriesFskWorker::raiseUpdates()
{
    ++m_updates;
    Q_EMIT updatesChanged(m_updates);
}

void SeriesFskWorker::resetForTest()
{
    ++m_generation;
    m_updates = 0;
    m_running = false;
    m_failed.clear();
}

} // namespace vyl
