/*
 * Brings the services up one after another in run(), then leaves the long-lived work going in the
 * background. Plain steps go through zoneCall(), coroutine steps through guarded(); both turn an
 * exception into a crash log entry, so a later step can't count on an earlier one having
 * succeeded. detach() builds on guarded() for work nobody waits for. Lambdas and coroutines copy
 * the shared StartupServices pointer, which keeps the services alive while work is pending.
 * SyncLifecycleObserver then uses the same services on pause, resume and exit.
 */
#include "app/startup.h"

#include "core/config/app_settings.h"
#include "core/config/branding.h"
#include "core/diagnostics/crash_log.h"
#include "core/utils/clock.h"

#include <QEventLoop>
#include <QTimer>
#include <exception>
#include <memory>

namespace vyl {

void Startup::zoneError(const QString &error)
{
    CrashLog::write(QLatin1String(ZoneSource), error, CrashLog::currentStack());
}

namespace {
QString describe(std::exception_ptr e)
{
    try {
        std::rethrow_exception(e);
    } catch (const std::exception &ex) {
        return QString::fromUtf8(ex.what());
    } catch (...) {
        return QStringLiteral("unbekannter Fehler");
    }
}
} // namespace

void Startup::zoneCall(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (...) {
        zoneError(describe(std::current_exception()));
    }
}

// Takes step by value, so the callable and its captures live in this coroutine's frame until the
// awaited task ends. The call to step() is inside the try as well, which covers a function that
// throws before it returns a task.
QCoro::Task<void> Startup::guarded(std::function<QCoro::Task<void>()> step)
{
    std::exception_ptr error;
    try {
        co_await step();
    } catch (...) {
        error = std::current_exception();
    }
    if (error)
        zoneError(describe(error));
}

// QCoro tasks start at once: work runs here up to its first suspension, and only the rest happens
// later.
void Startup::detach(std::function<QCoro::Task<void>()> work)
{
    // The task runs on by itself when this handle is dropped.
    guarded(std::move(work));
}

void Startup::finishBeforeExit(std::function<QCoro::Task<void>()> work, int maxMs)
{
    struct Wait {
        QEventLoop loop;
        bool done = false;
    };
    // Shared, because after a timeout the runner may still be suspended and will touch this state
    // when it resumes.
    auto wait = std::make_shared<Wait>();
    // Captures nothing and takes its data as parameters: those are kept in the coroutine frame,
    // while captures would die with the lambda object when this function returns.
    auto runner = [](std::function<QCoro::Task<void>()> w, std::shared_ptr<Wait> state) -> QCoro::Task<void> {
        co_await guarded(std::move(w));
        state->done = true;
        state->loop.quit();
    };
    runner(std::move(work), wait);
    // Work that finished without suspending has called quit() on a loop that was not running yet,
    // which has no effect; exec() would then wait out all of maxMs.
    if (wait->done)
        return;
    QTimer::singleShot(maxMs, &wait->loop, &QEventLoop::quit);
    wait->loop.exec();
}

QCoro::Task<void> Startup::applyBrandingPresets()
{
    const Branding &branding = Branding::instance();
    AppSettings &settings = AppSettings::instance();
    if (!branding.tmdb.isEmpty() && !settings.tmdbKeyConfigured()) {
        const QString key = branding.tmdb;
        co_await guarded([key] { return AppSettings::instance().saveTmdbKey(key); });
    }
    if (!branding.accent.isEmpty() && settings.accent.isEmpty()) {
        // In memory only: reaches settings.json with the next save.
        settings.accent = branding.accent;
        settings.glassDesign = branding.glass;
    }
    // Only the host is replaced: the stored user name and password are passed back unchanged. Once
    // the host matches, nothing is saved.
    if (branding.lockDomain && settings.xtreamHost != branding.hiddenDomain) {
        const QString host = branding.hiddenDomain;
        const QString pass = settings.xtreamPassword;
        const QString user = settings.xtreamUsername;
        co_await guarded([host, pass, user] { return AppSettings::instance().saveAccess(host, pass, user); });
    }
}

namespace {

QCoro::Task<void> settleTvMode(std::shared_ptr<StartupServices> s)
{
    if (AppSettings::instance().tvModeChosen)
        co_return;
    const std::optional<bool> tv = co_await s->isAndroidTv();
    AppSettings &settings = AppSettings::instance();
    // No answer counts as no TV, and detection only switches the mode on, never off. The save is
    // detached, so start-up does not wait for it.
    if (tv.value_or(false) && !settings.tvMode) {
        settings.tvMode = true;
        Startup::detach([] { return AppSettings::instance().saveTvErkannt(); });
    }
}

QCoro::Task<void> codecFollowUp(std::shared_ptr<StartupServices> s)
{
    const std::optional<bool> recommended = co_await s->exoPlayerEmpfohlen();
    // Tests for an answer, not for its value: a recommendation of false is passed on too.
    if (recommended)
        co_await s->setzeExoPlayerFilmeAusErkennung(*recommended);
}

QCoro::Task<void> exitLineFollowUp(std::shared_ptr<StartupServices> s)
{
    std::optional<QString> line = co_await s->lastExitLine();
    co_await s->ausAbsturzLernen(std::move(line));
}

QCoro::Task<void> radioFollowUp(std::shared_ptr<StartupServices> s)
{
    co_await s->radioUpkeepInit();
    co_await s->runRadioUpkeepCheck();
}

QCoro::Task<void> updateCheckIgnoringAnswer(std::shared_ptr<StartupServices> s)
{
    co_await s->updateCheck();
}

void scheduleUnreadCheck(std::shared_ptr<StartupServices> s)
{
    // Each firing starts a check and arms the next timer, 3'600'000 ms or one hour later, without
    // waiting for the check's answer.
    Clock::instance().startTimer(Startup::UnreadCheckEveryMs, nullptr, [s] {
        Startup::detach([s] { return s->supportCheckUnread(); });
        scheduleUnreadCheck(s);
    });
}

// Lambdas given to zoneCall() may capture by reference, since they run before it returns; those
// given to detach() must copy s, as their tasks can outlive this function.
void startBackgroundWork(std::shared_ptr<StartupServices> s)
{
    Startup::detach([s] { return s->syncPullAfterSetup(); });
    Startup::zoneCall([&] { s->perfProbeStart(); });
    Startup::zoneCall([&] { s->applyLeistungsAutomatik(); });
    Startup::detach([s] { return exitLineFollowUp(s); });
    Startup::zoneCall([&] { s->memoryJanitorStart(); });
    Startup::zoneCall([&] { s->playerRegistryStart(); });
    Startup::zoneCall([&] {
        if (const std::optional<QString> path = s->crashLogPath()) {
            const QString p = *path;
            Startup::detach([s, p] { return s->wachhundStart(p); });
        }
    });
    Startup::detach([s] { return s->runAutoReportCheck(); });
    Startup::detach([s] { return radioFollowUp(s); });
    Startup::zoneCall([&] { s->metadataBootstrapStart(); });
    Startup::detach([s] { return updateCheckIgnoringAnswer(s); });
    Startup::detach([s] { return s->supportCheckUnread(); });
    scheduleUnreadCheck(s);
    Startup::zoneCall([&] {
        s->listenAccountStatus([s](std::optional<QDateTime> expiry) {
            // Read at each change, so a name edited after start-up is the one reported.
            const QString name = AppSettings::instance().supportName;
            Startup::detach([s, expiry, name] { return s->supportReportExpiry(expiry, name); });
        });
    });
    Startup::zoneCall([&] {
        if (s->vpnAutoConnectWanted())
            Startup::detach([s] { return s->vpnConnectAuto(); });
    });
    Startup::zoneCall([&] { s->syncStartPeriodic(); });
    Startup::zoneCall([&] {
        // One observer for the process, owned here; a later start replaces it.
        static std::unique_ptr<SyncLifecycleObserver> observer;
        // Must come before the assignment below destroys the old object, or AppLifecycle would be
        // left with a pointer to it.
        if (observer)
            AppLifecycle::instance().removeObserver(observer.get());
        observer = std::make_unique<SyncLifecycleObserver>(s);
        AppLifecycle::instance().addObserver(observer.get());
    });
}

} // namespace

// Each co_await ends its step before the next begins. applyBrandingPresets() compares branding
// with settings, so both loads have to come before it.
QCoro::Task<void> Startup::run(std::shared_ptr<StartupServices> s)
{
    // 1-2
    zoneCall([&] { s->limitImageCache(); });
    zoneCall([&] { s->installHttpOverrides(); });
    // 3-7
    co_await guarded([s] { return s->migrateAppData(); });
    co_await guarded([s] { return s->crashLogInit(); });
    co_await guarded([s] { return s->localNotificationsInit(); });
    co_await guarded([s] { return s->brandingLoad(); });
    co_await guarded([s] { return s->settingsLoad(); });
    // 8
    zoneCall([&] { s->localeLoad(); });
    // 9
    co_await guarded([] { return applyBrandingPresets(); });
    // 10
    co_await guarded([s] { return settleTvMode(s); });
    // 11-12: the local profiles now; the synchronised ones are pulled,
    // merged and reloaded once the window is shown.
    co_await guarded([s] { return s->serviceConfigLoad(); });
    co_await guarded([s] { return s->profilesInit(); });
    zoneCall([&] { s->applyProfileLook(); });
    // 13
    co_await guarded([s] { return s->scheduledRecordingsInit(); });
    co_await guarded([s] { return s->privateLibraryInit(); });
    co_await guarded([s] { return s->streamQualityCacheInit(); });
    co_await guarded([s] { return s->genreCacheInit(); });
    co_await guarded([s] { return s->vpnStoreLoad(); });
    co_await guarded([s] { return s->vpnServiceInit(); });
    // 14-15
    zoneCall([&] { s->beobachteSprachwechsel(); });
    detach([s] { return codecFollowUp(s); });
    // 16-17
    zoneCall([&] { s->showRoot(); });
    startBackgroundWork(s);
}

SyncLifecycleObserver::SyncLifecycleObserver(std::shared_ptr<StartupServices> services)
    : m_services(std::move(services))
{
}

void SyncLifecycleObserver::didChangeAppLifecycleState(AppLifecycleState state)
{
    // A copy for the lambdas: a later start may replace this observer while one of their tasks is
    // still pending.
    std::shared_ptr<StartupServices> s = m_services;
    switch (state) {
    case AppLifecycleState::paused:
        Startup::detach([s] { return s->syncFlush(); });
        break;
    case AppLifecycleState::detached:
        // Pending changes reach the account before the process ends.
        Startup::finishBeforeExit([s] { return s->syncFlush(); }, Startup::ExitFlushMs);
        // The wait above ends with the flush or when its 15000 ms run out, so this is reached even
        // if the flush never completes.
        Startup::zoneCall([&] { s->endAutoReportSession(); });
        // The process ends right after this notification.
        CrashLog::flush();
        break;
    case AppLifecycleState::resumed:
        Startup::detach([s] { return s->syncPullAfterSetup(); });
        Startup::detach([s] { return s->supportCheckUnread(); });
        break;
    case AppLifecycleState::inactive:
    case AppLifecycleState::hidden:
        break;
    }
}

} // namespace vyl
