/*
 * Forwards the start-up calls to the singletons and static functions that do the work, so that
 * Startup depends on one overridable class. The class has no fields; state lives in the services
 * themselves. Some members also connect one service to another before starting it, and there the
 * order of the lines matters. Members that return a task without co_await are ordinary functions:
 * what they throw directly leaves the call itself, which Startup::guarded() catches too.
 */
#include "app/startup_services.h"

#include "app/iptv_app.h"
#include "app/startup.h"
#include "core/config/app_settings.h"
#include "core/config/branding.h"
#include "core/support/auto_report.h"
#include "core/diagnostics/codec_inventar.h"
#include "core/diagnostics/crash_log.h"
#include "core/diagnostics/device_probe.h"
#include "core/perf/leistungs_automatik.h"
#include "core/perf/memory_janitor.h"
#include "core/perf/perf_probe.h"
#include "core/diagnostics/wachhund.h"
#include "core/images/image_cache.h"
#include "core/library/private_library.h"
#include "core/metadata/metadata_bootstrap.h"
#include "core/metadata/metadata_caches.h"
#include "core/metadata/workload_gate.h"
#include "core/net/http_client.h"
#include "core/notifications/local_notifications.h"
#include "core/profiles/profile_look.h"
#include "core/profiles/profile_manager.h"
#include "core/radio/radio_upkeep.h"
#include "core/recording/recording_service.h"
#include "core/recording/scheduled_recording_service.h"
#include "core/storage/safe_file.h"
#include "core/support/support_service.h"
#include "core/online/sync_service.h"
#include "core/config/service_config.h"
#include "core/update/update_service.h"
#include "core/utils/tv_detection.h"
#include "core/vpn/vpn_service.h"
#include "core/vpn/vpn_store.h"
#include "core/xtream/account_status.h"
#include "l10n/locale_controller.h"
#include "player/decoder_inventory.h"
#include "player/hls_media_recorder.h"
#include "player/player_registry.h"

namespace vyl {

StartupServices::~StartupServices() = default;

void StartupServices::limitImageCache()
{
    ImageCache::instance().setLimits(ImageCache::DefaultMaxBytes, ImageCache::DefaultMaxImages);
}

void StartupServices::installHttpOverrides() { HttpFactory::installCappedOverrides(); }

QCoro::Task<void> StartupServices::migrateAppData() { return migrateWindowsAppData(); }
QCoro::Task<void> StartupServices::crashLogInit() { return CrashLog::init(); }

QCoro::Task<void> StartupServices::localNotificationsInit() { return LocalNotifications::instance().init(); }

QCoro::Task<void> StartupServices::brandingLoad() { return Branding::instance().load(); }
QCoro::Task<void> StartupServices::settingsLoad() { return AppSettings::instance().load(); }

void StartupServices::localeLoad() { LocaleController::instance().load(); }

// The vyl:: prefix picks the free function; the bare name would find this member first and recurse
// without end.
QCoro::Task<std::optional<bool>> StartupServices::isAndroidTv() { return vyl::isAndroidTv(); }


QCoro::Task<void> StartupServices::serviceConfigLoad() { return ServiceConfig::load(); }
QCoro::Task<void> StartupServices::profilesInit()
{
    // A plain call that is over before init() is entered, so the look is installed when the
    // profile manager starts up.
    ProfileLook::install();
    return ProfileManager::instance().init();
}
void StartupServices::applyProfileLook() { ProfileLook::applyProfileLook(); }

QCoro::Task<void> StartupServices::scheduledRecordingsInit()
{
    // Before the first planned recording can begin.
    RecordingService::instance().setMediaRecorder(std::make_shared<HlsMediaRecorder>());
    // What recordings cut off by the last end of the application left.
    co_await RecordingService::instance().cleanUpUnfinished();
    // Keep this after the clean-up: a planned recording that began earlier could have its
    // unfinished data taken for left-overs. An exception from the clean-up skips this step.
    co_await ScheduledRecordingService::instance().init();
}
QCoro::Task<void> StartupServices::privateLibraryInit() { return PrivateLibrary::instance().init(); }
QCoro::Task<void> StartupServices::streamQualityCacheInit()
{
    return StreamQualityCache::instance().init();
}
QCoro::Task<void> StartupServices::genreCacheInit()
{
    // The release-date cache listens to the provider's movie details from now on.
    ReleaseDateCache::instance();
    return GenreCache::instance().init();
}
QCoro::Task<void> StartupServices::vpnStoreLoad() { return VpnStore::instance().load(); }
QCoro::Task<void> StartupServices::vpnServiceInit() { return VpnService::instance().init(); }
// Both switches must be on: autoConnect with the VPN disabled gives false. The answer is only
// meaningful after vpnStoreLoad(), which run() awaits before the background work asks.
bool StartupServices::vpnAutoConnectWanted() { return VpnStore::instance().enabled() && VpnStore::instance().autoConnect(); }

void StartupServices::beobachteSprachwechsel() { vyl::beobachteSprachwechsel(); }

QCoro::Task<std::optional<bool>> StartupServices::exoPlayerEmpfohlen()
{
    // Installed as part of the question, not as a step of its own, so an override of this member
    // leaves the installation out as well.
    DecoderInventory::install();
    return CodecInventar::exoPlayerEmpfohlen();
}
QCoro::Task<void> StartupServices::setzeExoPlayerFilmeAusErkennung(bool value)
{
    return AppSettings::instance().setzeExoPlayerFilmeAusErkennung(value);
}

void StartupServices::showRoot() { IptvApp::showRoot(); }

void StartupServices::perfProbeStart()
{
    // Both player callbacks are handed over before start(), so the probe has them from its first
    // measurement.
    PerfProbe::setPlayerSummary(&PlayerRegistry::uebersicht);
    PerfProbe::setPictureAwaited(&PlayerRegistry::awaitsPicture);
    PerfProbe::start();
}
void StartupServices::applyLeistungsAutomatik() { LeistungsAutomatik::anwenden(); }
QCoro::Task<std::optional<QString>> StartupServices::lastExitLine() { return DeviceProbe::lastExitLine(); }
QCoro::Task<void> StartupServices::ausAbsturzLernen(std::optional<QString> exitLine)
{
    return LeistungsAutomatik::ausAbsturzLernen(std::move(exitLine));
}
void StartupServices::memoryJanitorStart() { MemoryJanitor::start(); }
void StartupServices::playerRegistryStart() { PlayerRegistry::start(); }
std::optional<QString> StartupServices::crashLogPath() { return CrashLog::path(); }
QCoro::Task<void> StartupServices::wachhundStart(QString crashLogPath)
{
    // Evaluated at each call, not now: it joins the current gate label and probe state with a
    // slash, so a label "a" and a state "b" give "a/b".
    Wachhund::setActivity([] { return WorkloadGate::activityLabel() + QLatin1Char('/') + PerfProbe::lage; });
    return Wachhund::start(crashLogPath);
}
QCoro::Task<void> StartupServices::runAutoReportCheck() { return AutoReport::pruefeUndMelde(); }
QCoro::Task<void> StartupServices::radioUpkeepInit() { return RadioUpkeep::instance().init(); }
QCoro::Task<void> StartupServices::runRadioUpkeepCheck() { return RadioUpkeep::instance().vielleichtPruefen(); }
void StartupServices::metadataBootstrapStart()
{
    // Detached because the caller wraps this in zoneCall(), which sees only what is thrown before
    // the first suspension; detach() also catches later errors.
    Startup::detach([] { return MetadataBootstrap::start(); });
}
QCoro::Task<bool> StartupServices::updateCheck()
{
    // Awaited first, so the removal cannot overlap with the check. If it throws, no check is made.
    co_await UpdateService::removeLeftDownloads();
    co_return co_await UpdateService::instance().check();
}
QCoro::Task<void> StartupServices::supportCheckUnread() { return SupportService::instance().checkUnread(); }
void StartupServices::listenAccountStatus(std::function<void(std::optional<QDateTime>)> onExpiry)
{
    AccountStatus &status = AccountStatus::instance();
    // The expiry is read afresh at each signal, so onExpiry gets the value of that moment. The
    // connection lasts as long as the status object, and a second call would add a listener, not
    // replace the first.
    QObject::connect(&status, &AccountStatus::accountChanged, &status,
                     [onExpiry = std::move(onExpiry)] { onExpiry(AccountStatus::instance().expiry()); });
}
QCoro::Task<void> StartupServices::supportReportExpiry(std::optional<QDateTime> expiry, QString name)
{
    return SupportService::instance().reportExpiry(expiry, name);
}
QCoro::Task<void> StartupServices::vpnConnectAuto() { return VpnService::instance().connectAuto(); }
void StartupServices::syncStartPeriodic() { SyncService::instance().startPeriodic(); }
// Called without waiting on pause, and under a time limit at exit, where a flush still pending at
// the limit is no longer waited for.
QCoro::Task<void> StartupServices::syncFlush() { return SyncService::instance().flush(); }
void StartupServices::endAutoReportSession() { AutoReport::sitzungEnde(); }
QCoro::Task<void> StartupServices::syncPullAfterSetup() { return SyncService::instance().pullAfterSetup(); }

} // namespace vyl
