#pragma once

// For tests of screens (they link the UI layer): one call that puts every
// process-wide service a screen may meet back into its start state, so a
// fixture neither lists them one by one nor forgets one that a later
// screen starts to use. Header-only: the support library itself links only
// the core layer.

#include "core/catalogue/kategorie_bestand.h"
#include "core/catalogue/movie_category_names.h"
#include "core/catalogue/live_channel_library.h"
#include "core/catalogue/vod_library.h"
#include "core/catalogue/vorlade_menge.h"
#include "core/config/app_settings.h"
#include "core/config/branding.h"
#include "core/config/category_order_store.h"
#include "core/config/device_id.h"
#include "core/diagnostics/codec_inventar.h"
#include "core/diagnostics/device_probe.h"
#include "core/diagnostics/frame_timings.h"
#include "core/perf/leistungs_automatik.h"
#include "core/perf/memory_janitor.h"
#include "core/perf/perf_probe.h"
#include "core/config/service_config.h"
#include "core/epg/epg_repository.h"
#include "core/help/help_source.h"
#include "core/images/image_cache.h"
#include "core/images/image_loader.h"
#include "core/library/cover_resolver.h"
#include "core/library/private_library.h"
#include "core/metadata/metadata_bootstrap.h"
#include "core/metadata/tmdb_key_state.h"
#include "core/metadata/metadata_caches.h"
#include "core/metadata/new_items_tracker.h"
#include "core/metadata/release_date_worker.h"
#include "core/metadata/series_fsk_worker.h"
#include "core/metadata/workload_gate.h"
#include "core/notifications/local_notifications.h"
#include "core/profiles/profile_manager.h"
#include "core/radio/my_radio_stations.h"
#include "core/radio/radio_browser.h"
#include "core/radio/radio_upkeep.h"
#include "core/recording/recording_service.h"
#include "core/recording/scheduled_recording_service.h"
#include "core/search/global_search.h"
#include "core/shell/active_section.h"
#include "core/support/chat_crypto.h"
#include "core/support/remote_service.h"
#include "core/support/support_service.h"
#include "core/online/pair_service.h"
#include "core/online/sync_service.h"
#include "core/update/update_service.h"
#include "core/utils/app_lifecycle.h"
#include "core/vpn/vpn_service.h"
#include "core/vpn/vpn_store.h"
#include "core/xtream/account_status.h"
#include "features/home/home_shell.h"
#include "features/shared/app_dialog.h"
#include "features/shared/rail_hooks.h"
#include "features/shared/tv_focus_registry.h"
#include "l10n/locale_controller.h"
#include "core/player/hardware_decoder_memory.h"
#include "core/player/sound_output_memory.h"
#include "player/platform_counts.h"
#include "player/player_registry.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QString>

namespace vyl::test {

// Closes every open dialog (their awaiting callers complete) and lets the
// deferred deletions run.
inline void closeOpenDialogs()
{
    for (AppDialog *d : AppDialog::openDialogs())
        d->closeWith(std::nullopt);
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Guide requests a screen started (the preview pane's, the guide's) end
// against the provider before a test takes it away; a request still
// suspended when the test ends stays so for good.
inline bool endGuideRequests()
{
    const auto &guide = EpgRepository::instance();
    QDeadlineTimer deadline(60000);
    while (guide.activeLoads() > 0 || guide.waitingLoads() > 0) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// The start state of every process-wide service of the UI: settings (TV
// mode as given, the TMDB hint already offered), branding, the image cache and loader, profiles (none
// loaded), category order, active section, the players (registry, full
// screen and keep-awake counts), recordings and planned recordings, local
// notifications, the services of updates, support, synchronisation, remote
// help and the account status, the category stock, the movie library, the
// preload amount and the programme guide, global search, the private library
// and its covers, the workload gate,
// the metadata caches, workers and their start, new items, the lifecycle
// observers, the focus registry, the shell's rail hooks and quit handler,
// and the language (English, so texts are predictable). Open dialogs are
// closed first.
inline void resetUiServices(bool tvMode = false)
{
    closeOpenDialogs();
    // Players first: each one still registered holds the workload gate.
    PlayerRegistry::resetForTest();
    FullScreenCount::resetForTest();
    SoundOutputMemory::instance().forget();
    HardwareDecoderMemory::instance().forget();
    KeepAwakeCount::resetForTest();
    RecordingService::instance().resetForTest();
    ScheduledRecordingService::instance().resetForTest();
    LocalNotifications::resetForTest();
    AppSettings::resetForTest();
    AppSettings::instance().tvMode = tvMode;
    // The one-time TMDB key hint counts as offered, so a shell shown by a
    // test is not covered by its dialog; tests of the hint clear the flag.
    AppSettings::instance().tmdbHintShown = true;
    TmdbKeyState::instance().resetForTest();
    Branding::resetForTest();
    ImageCache::resetForTest();
    ImageLoader::resetForTest();
    ProfileManager::instance().resetForTest();
    CategoryOrderStore::instance().resetForTest();
    ActiveSection::resetForTest();
    UpdateService::instance().resetForTest();
    DeviceId::resetForTest();
    PairService::instance().setRandomForTest(nullptr);
    HelpSource::cacheClear();
    SupportService::instance().resetForTest();
    ChatCrypto::instance().resetForTest();
    SyncService::instance().resetForTest();
    VpnStore::resetForTest();
    VpnService::resetForTest();
    ServiceConfig::resetForTest();
    RemoteService::instance().resetForTest();
    AccountStatus::resetForTest();
    KategorieBestand::resetForTest();
    MovieCategoryNames::resetForTest();
    VodLibrary::resetForTest();
    LiveChannelLibrary::resetForTest();
    VorladeMenge::resetForTest();
    PerfProbe::resetForTest();
    LeistungsAutomatik::resetForTest();
    MemoryJanitor::resetForTest();
    DeviceProbe::resetForTest();
    CodecInventar::resetForTest();
    FrameTimings::resetForTest();
    EpgRepository::resetForTest();
    PrivateLibrary::instance().resetForTest();
    CoverResolver::instance().resetForTest();
    MyRadioStations::instance().resetForTest();
    RadioBrowser::instance().resetForTest();
    RadioUpkeep::instance().resetForTest();
    WorkloadGate::resetForTest();
    ReleaseDateWorker::instance().resetForTest();
    SeriesFskWorker::instance().resetForTest();
    MetadataBootstrap::resetForTest();
    FskCache::instance().resetForTest();
    GenreCache::instance().resetForTest();
    ReleaseDateCache::instance().resetForTest();
    StreamQualityCache::instance().resetForTest();
    VariantMemory::instance().resetForTest();
    NewItemsTracker::instance().resetForTest();
    GlobalSearch::instance().resetForTest();
    AppLifecycle::resetForTest();
    TvFocusRegistry::resetForTest();
    showAndFocusRailHook = nullptr;
    showAndFocusRailTopHook = nullptr;
    HomeShell::quitHandler() = nullptr;
    LocaleController::instance().setValue(QStringLiteral("en"));
}

} // namespace vyl::test
