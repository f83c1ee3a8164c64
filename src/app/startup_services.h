#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// Every call that the start-up sequence and its lifecycle observer make into
// the services of the application, in the order the sequence makes them.
// The default implementation calls the real services; tests override single
// calls to record the order or to throw. Calls marked "placeholder" stand for
// services that are not built yet and do nothing; the issue that builds the
// service wires the real call here.
class StartupServices {
public:
    virtual ~StartupServices();

    // 1-2: toolkit, image cache limits, process-wide HTTP settings.
    virtual void limitImageCache();
    virtual void installHttpOverrides();
    // 3-8
    virtual QCoro::Task<void> migrateAppData();
    virtual QCoro::Task<void> crashLogInit();
    virtual QCoro::Task<void> localNotificationsInit();
    virtual QCoro::Task<void> brandingLoad();
    virtual QCoro::Task<void> settingsLoad();
    virtual void localeLoad();
    // 9: the branding presets run in Startup itself (on AppSettings/Branding).
    // 10
    virtual QCoro::Task<std::optional<bool>> isAndroidTv();
    // 11-12: the service settings (a local file) before the profiles; the
    // pull of the synchronised profiles runs after the window is shown
    // (syncPullAfterSetup), so a slow backend never holds the window back.
    virtual QCoro::Task<void> serviceConfigLoad();
    virtual QCoro::Task<void> profilesInit();
    virtual void applyProfileLook();
    // 13
    virtual QCoro::Task<void> scheduledRecordingsInit();
    virtual QCoro::Task<void> privateLibraryInit();
    virtual QCoro::Task<void> streamQualityCacheInit();
    virtual QCoro::Task<void> genreCacheInit();
    virtual QCoro::Task<void> vpnStoreLoad();
    virtual QCoro::Task<void> vpnServiceInit();
    virtual bool vpnAutoConnectWanted(); // VpnStore enabled && autoConnect
    // 14-15
    virtual void beobachteSprachwechsel();
    virtual QCoro::Task<std::optional<bool>> exoPlayerEmpfohlen();
    virtual QCoro::Task<void> setzeExoPlayerFilmeAusErkennung(bool value);
    // 16
    virtual void showRoot();
    // 17
    virtual void perfProbeStart();
    virtual void applyLeistungsAutomatik();
    virtual QCoro::Task<std::optional<QString>> lastExitLine();
    virtual QCoro::Task<void> ausAbsturzLernen(std::optional<QString> exitLine);
    virtual void memoryJanitorStart();
    virtual void playerRegistryStart();
    virtual std::optional<QString> crashLogPath();
    virtual QCoro::Task<void> wachhundStart(QString crashLogPath);
    virtual QCoro::Task<void> runAutoReportCheck();
    virtual QCoro::Task<void> radioUpkeepInit();
    virtual QCoro::Task<void> runRadioUpkeepCheck();
    virtual void metadataBootstrapStart();
    virtual QCoro::Task<bool> updateCheck();
    virtual QCoro::Task<void> supportCheckUnread();
    // Calls onExpiry with the account's expiry time (none without an account
    // value) on every change of the account status.
    virtual void listenAccountStatus(std::function<void(std::optional<QDateTime>)> onExpiry);
    virtual QCoro::Task<void> supportReportExpiry(std::optional<QDateTime> expiry, QString name);
    virtual QCoro::Task<void> vpnConnectAuto();
    virtual void syncStartPeriodic();
    // The lifecycle observer's calls.
    virtual QCoro::Task<void> syncFlush();
    virtual void endAutoReportSession();
    virtual QCoro::Task<void> syncPullAfterSetup();
};

} // namespace vyl
