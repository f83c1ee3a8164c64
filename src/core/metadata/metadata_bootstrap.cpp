#include "core/metadata/metadata_bootstrap.h"

#include "core/catalogue/vod_library.h"
#include "core/config/app_settings.h"
#include "core/metadata/metadata_caches.h"
#include "core/metadata/release_date_worker.h"
#include "core/metadata/series_fsk_worker.h"
#include "core/notifications/local_notifications.h"
#include "core/utils/clock.h"
#include "core/xtream/account_status.h"
#include "core/xtream/xtream_client.h"

namespace vyl {

namespace {

bool g_started = false;

QCoro::Task<void> refreshAccountAndWarn()
{
    AccountStatus &status = AccountStatus::instance();
    co_await status.refresh();
    const std::optional<QDateTime> expiry = status.expiry();
    if (status.hasAccount() && expiry && status.isExpiringSoon())
        co_await LocalNotifications::instance().showExpiryWarning(status.daysLeft().value_or(0), expiry);
}

QCoro::Task<void> startSeriesWork()
{
    try {
        const SeriesItemList series = co_await XtreamClient(AppSettings::instance().xtreamConfig()).getSeries();
        SeriesFskWorker::instance().ensureStarted(series);
    } catch (...) {
        // Without the series list their age ratings wait for the next start.
    }
}

} // namespace

QCoro::Task<void> MetadataBootstrap::start()
{
    if (g_started)
        co_return;
    g_started = true;
    co_await Clock::instance().sleep(StartDelayMs);
    try {
        co_await ReleaseDateCache::instance().init();
        co_await FskCache::instance().init();
    } catch (...) {
        // A cache that cannot be read starts empty; the workers fill it.
    }

    refreshAccountAndWarn();

    try {
        const VodItemList movies = co_await VodLibrary::instance().get();
        ReleaseDateWorker::instance().ensureStarted(movies, ReleaseDateCache::instance());
    } catch (...) {
        // Without the movie list the release dates wait for the movie screen.
    }

    if (AppSettings::instance().tmdbKeyConfigured())
        startSeriesWork();
}

void MetadataBootstrap::resetForTest()
{
    g_started = false;
}

} // namespace vyl
