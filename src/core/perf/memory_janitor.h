#pragma once

#include "core/utils/app_lifecycle.h"

#include <QString>
#include <QVariantMap>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// Keeps the decoded-image cache from holding memory the application needs
// elsewhere: empties it on fixed occasions (at most once per 20 s unless
// urgent) and notes 3 s later what that freed; every 120 s it looks at the
// memory figures (or, where the platform reports none, the resident memory
// against an emergency limit) and sizes the cache from the platform's
// limits. UI thread only; lives until the process ends.
class MemoryJanitor : public AppLifecycleObserver {
public:
    static constexpr qint64 SperreMs = 20000;
    static constexpr qint64 NachsehenMs = 120000;
    static constexpr qint64 ReportAfterMs = 3000;
    // How often the system's memory pressure is looked at, and the share of
    // time tasks waited for memory (last 10 s) that counts as a warning.
    static constexpr qint64 PressureCheckMs = 5000;
    static constexpr double PressureMarkPercent = 10.0;

    static MemoryJanitor &instance();

    // Relieves the image cache. hart also drops the images a screen shows;
    // sofort skips the 20 s throttle.
    static void entlaste(const QString &reason, bool hart = false, bool sofort = false);
    // Once per process.
    static void start();
    // The performance level changed: size the cache again from the last
    // figures (if any).
    static void stufeGeaendert();
    // Sizes the image cache from the platform's memory figures.
    static void passeGroesseAn(const QVariantMap &figures);
    // The periodic check (also called by tests).
    static QCoro::Task<void> nachsehen();
    // 700 MiB in TV mode, else 1400 MiB.
    static int notgrenzeMb();

    void didChangeAppLifecycleState(AppLifecycleState state) override;
    // The platform's low-memory warning.
    void didHaveMemoryPressure();
    // Looks at the system's memory pressure (Linux: /proc/pressure/memory
    // and the cgroup's memory events) and warns on a rise.
    static void checkPressure();

    // Test hook: not started, no relief yet, no figures.
    static void resetForTest();

private:
    MemoryJanitor() = default;
};

} // namespace vyl
