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
    static constexpr qint64 BerichtNachMs = 3000;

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

    // Test hook: not started, no relief yet, no figures.
    static void resetForTest();

private:
    MemoryJanitor() = default;
};

} // namespace vyl
