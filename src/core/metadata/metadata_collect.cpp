/*
 * Runs the movie pass and then the series pass in one coroutine, under a guard object in its frame
 * that holds the collect-now flag across each co_await and releases it on early returns and
 * exceptions too.
 */
#include "core/metadata/metadata_collect.h"

#include "core/config/app_settings.h"
#include "core/metadata/metadata_caches.h"
#include "core/metadata/release_date_worker.h"
#include "core/metadata/series_fsk_worker.h"
#include "core/metadata/workload_gate.h"
#include "core/xtream/xtream_client.h"

namespace vyl {

namespace {

int g_runs = 0;

// Sets the collect-now flag for the run and clears it however the run ends
// (once the last of overlapping runs has ended).
struct CollectNowFlag {
    CollectNowFlag()
    {
        ++g_runs;
        WorkloadGate::setCollectNow(true);
    }
    ~CollectNowFlag()
    {
        if (--g_runs == 0)
            WorkloadGate::setCollectNow(false);
    }
    CollectNowFlag(const CollectNowFlag &) = delete;
    CollectNowFlag &operator=(const CollectNowFlag &) = delete;
};

} // namespace

QCoro::Task<void> collectMetadataNow(std::function<bool()> stillWanted)
{
    const CollectNowFlag flag;
    const XtreamClient client(AppSettings::instance().xtreamConfig());
    const VodItemList movies = co_await client.getVodStreams();
    if (!stillWanted())
        co_return;
    // The worker picks its titles by asking this cache what it has, so the stored dates must be
    // loaded first; otherwise movies already looked up would be selected again.
    co_await ReleaseDateCache::instance().init();
    co_await ReleaseDateWorker::instance().ensureStarted(movies, ReleaseDateCache::instance());
    const SeriesItemList series = co_await client.getSeries();
    if (!stillWanted())
        co_return;
    co_await SeriesFskWorker::instance().ensureStarted(series);
}

} // namespace vyl
