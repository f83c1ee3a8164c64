#pragma once

#include "app/startup_services.h"
#include "core/utils/app_lifecycle.h"

#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

namespace vyl {

// The start-up sequence of the process. It runs once, on the UI thread, in a
// fixed order: toolkit and HTTP settings, data migration, crash log,
// notifications, branding, settings and locale, the branding presets, the TV
// mode, the synchronisation pull and the profiles, the services whose state
// lives on disk, the language observer and the codec probe; then it shows the
// root window and starts the background work.
//
// Everything runs inside a guarded zone: an exception that escapes a step (or
// a piece of work that was started and not awaited) is written to the crash
// log with the source "Zone", and start-up goes on with the next step.
class Startup {
public:
    // The whole sequence; completes when the background work is started.
    // The services stay alive for the rest of the process.
    static QCoro::Task<void> run(std::shared_ptr<StartupServices> services);

    // The branding presets: the TMDB key when none is usable, the accent and
    // glass look when the settings hold no accent (in memory only), and the
    // locked server address. Each part is guarded on its own.
    static QCoro::Task<void> applyBrandingPresets();

    // The guarded zone.
    static void zoneError(const QString &error);
    static void zoneCall(const std::function<void()> &fn);
    static QCoro::Task<void> guarded(std::function<QCoro::Task<void>()> step);
    // Starts work without waiting for it; its errors reach the zone.
    static void detach(std::function<QCoro::Task<void>()> work);
    // Runs work in a local event loop and waits for it at most maxMs: for
    // the end of the process, when the main loop no longer turns.
    static void finishBeforeExit(std::function<QCoro::Task<void>()> work, int maxMs);
    static constexpr int ExitFlushMs = 15000;

    static constexpr const char *ZoneSource = "Zone";
    static constexpr qint64 UnreadCheckEveryMs = 3'600'000;

private:
    Startup() = delete;
};

// Keeps synchronisation, the end-of-run note and the support check in step
// with the foreground and background states:
//   paused    flush pending synchronisation
//   detached  flush, then note "SITZUNG ENDE sauber" (written at once)
//   resumed   pull the synchronised data, then check for unread messages
class SyncLifecycleObserver : public AppLifecycleObserver {
public:
    explicit SyncLifecycleObserver(std::shared_ptr<StartupServices> services);
    void didChangeAppLifecycleState(AppLifecycleState state) override;

private:
    std::shared_ptr<StartupServices> m_services;
};

} // namespace vyl
