/*
 * Sizes the image cache from the platform's memory figures and empties it when memory runs short.
 * Two self-renewing timers drive it: one leads to nachsehen, which logs the figures, resizes the
 * cache and may relieve it, the other to checkPressure, which watches for system warnings.
 * Lifecycle changes and warnings also end in entlaste. All share one State, whose generation
 * number makes answers and reports begun before a reset drop out.
 */
#include "core/perf/memory_janitor.h"

#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/diagnostics/device_probe.h"
#include "core/perf/leistungs_automatik.h"
#include "core/diagnostics/resident_memory.h"
#include "core/diagnostics/system_figures.h"
#include "core/images/image_cache.h"
#include "core/utils/clock.h"

#include <algorithm>
#include <memory>

namespace vyl {

namespace {

struct State {
    qint64 zuletzt = 0; // the epoch: the first relief is never held back
    std::unique_ptr<ClockTimer> timer;
    std::unique_ptr<ClockTimer> pressureTimer;
    std::optional<QVariantMap> figures;
    // The system's memory warning: pressure above the mark, or more reclaim
    // and out-of-memory events of the cgroup than at the last look.
    bool wasOverMark = false;
    // The count at the last look that gave one; empty until then, so the first count cannot warn.
    std::optional<qint64> ereignisse;
    int generation = 0;
};

State &st()
{
    static State s;
    return s;
}

// Arms the timer again after each run. nachsehen is not awaited, so the next check is due 120 s
// after this one began, however long its figures take.
void tick()
{
    st().timer->start(MemoryJanitor::NachsehenMs, [] {
        MemoryJanitor::nachsehen();
        tick();
    });
}

void pressureTick()
{
    st().pressureTimer->start(MemoryJanitor::PressureCheckMs, [] {
        MemoryJanitor::checkPressure();
        pressureTick();
    });
}

} // namespace

MemoryJanitor &MemoryJanitor::instance()
{
    static MemoryJanitor *self = new MemoryJanitor;
    return *self;
}

int MemoryJanitor::notgrenzeMb() { return AppSettings::instance().tvMode ? 700 : 1400; }

void MemoryJanitor::entlaste(const QString &reason, bool hart, bool sofort)
{
    State &s = st();
    const qint64 now = Clock::instance().nowMs();
    // An urgent call skips this test but still sets zuletzt, so an ordinary relief within the next
    // 20 s is dropped.
    if (!sofort && now - s.zuletzt < SperreMs)
        return;
    s.zuletzt = now;
    ImageCache &cache = ImageCache::instance();
    // Read before the cache is emptied, since the report 3 s later compares the resident memory of
    // then with these values.
    const int entries = cache.count();
    const double mb = double(cache.currentBytes()) / 1048576.0;
    const int before = ResidentMemory::mb();
    if (hart)
        cache.clear();
    else
        cache.clearUnused();
    const int generation = s.generation;
    Clock::instance().startTimer(ReportAfterMs, nullptr, [=] {
        if (st().generation != generation)
            return;
        CrashLog::note(QStringLiteral("SPEICHER [%1] freigegeben: %2 Bilder / %3 MB · RSS %4MB \u2192 %5MB%6")
                           .arg(reason)
                           .arg(entries)
                           .arg(mb, 0, 'f', 1)
                           .arg(before)
                           .arg(ResidentMemory::mb())
                           .arg(hart ? QStringLiteral(" (hart)") : QString()));
    });
}

void MemoryJanitor::start()
{
    State &s = st();
    // The timer doubles as the sign that start has run, so a second call adds no second observer.
    if (s.timer)
        return;
    AppLifecycle::instance().addObserver(&instance());
    // The generation is a parameter and not a capture, because a parameter is copied into the
    // coroutine and outlives this temporary lambda across the wait.
    [](int generation) -> QCoro::Task<void> {
        const QVariantMap figures = co_await DeviceProbe::memory();
        if (st().generation == generation)
            passeGroesseAn(figures);
    }(s.generation);
    s.timer = std::make_unique<ClockTimer>();
    tick();
    checkPressure(); // the counts as they stand: only a rise is a warning
    s.pressureTimer = std::make_unique<ClockTimer>();
    pressureTick();
}

void MemoryJanitor::checkPressure()
{
    State &s = st();
    bool warnen = false;
    const std::optional<double> pressureNow = SystemFigures::pressure();
    const bool overMark = pressureNow && *pressureNow >= PressureMarkPercent;
    // Warns on crossing the mark, not while staying above it: readings of 8, 12, 15, 6 and 11
    // percent warn at 12 and at 11. A missing reading counts as below the mark.
    if (overMark && !s.wasOverMark)
        warnen = true;
    s.wasOverMark = overMark;
    const std::optional<qint64> ereignisse = SystemFigures::eventCount();
    if (ereignisse && s.ereignisse && *ereignisse > *s.ereignisse)
        warnen = true;
    // A look without a count keeps the old one, so a rise across the gap is still noticed.
    if (ereignisse)
        s.ereignisse = ereignisse;
    if (warnen)
        instance().didHaveMemoryPressure();
}

QCoro::Task<void> MemoryJanitor::nachsehen()
{
    const int generation = st().generation;
    const QVariantMap figures = co_await DeviceProbe::memory();
    // A reset may have happened during the wait, and old figures must not enter the new state. The
    // same test follows the second wait.
    if (st().generation != generation)
        co_return;
    st().figures = figures;
    const QString line = co_await DeviceProbe::memoryLine();
    if (st().generation != generation)
        co_return;
    CrashLog::note(line);
    passeGroesseAn(figures);
    // An empty cache has nothing to give back, so the check ends before any memory verdict.
    if (ImageCache::instance().count() == 0)
        co_return;
    const QVariant pss = figures.value(QStringLiteral("totalPssMb"));
    const QVariant limit = figures.value(QStringLiteral("limitMb"));
    if (DeviceProbe::isInteger(pss) && DeviceProbe::isInteger(limit) && limit.toLongLong() > 0) {
        const int p = pss.toInt();
        const int l = limit.toInt();
        LeistungsAutomatik::speicher(p, l);
        // Relief starts at 75 percent, before the 80 percent at which speicher complains: 384 of
        // 512 MB empties the cache but leaves the performance level alone.
        if (qint64(p) * 100 >= qint64(l) * 75)
            entlaste(QStringLiteral("App bei %1MB von %2MB").arg(p).arg(l), true, true);
        // With usable platform figures the emergency limit below is not consulted.
        co_return;
    }
    const int rss = ResidentMemory::mb();
    const int emergencyLimit = notgrenzeMb();
    // A negative resident size never triggers a relief.
    if (rss >= 0 && rss >= emergencyLimit)
        entlaste(QStringLiteral("ueber Notgrenze (%1MB > %2MB)").arg(rss).arg(emergencyLimit), true, true);
}

void MemoryJanitor::passeGroesseAn(const QVariantMap &figures)
{
    const QVariant limitV = figures.value(QStringLiteral("limitMb"));
    const QVariant availV = figures.value(QStringLiteral("availMb"));
    if (!DeviceProbe::isInteger(limitV) || !DeviceProbe::isInteger(availV) || limitV.toLongLong() <= 0)
        return;
    const qint64 limit = limitV.toLongLong();
    const qint64 avail = availV.toLongLong();
    // With 3000 MB available and a limit of 512 MB this takes the smaller of 150 and 64, so 64 MB;
    // from level 2 on it is halved to 32. The bounds keep the size between 40 and 128 MB, or at 24
    // MB and above once halved.
    qint64 size = std::clamp<qint64>(std::min(avail / 20, limit / 8), 40, 128);
    if (LeistungsAutomatik::kleinerBildspeicher())
        size = std::clamp<qint64>(size / 2, 24, 128);
    ImageCache &cache = ImageCache::instance();
    // Compared in whole MiB; an unchanged size leaves the limits alone and writes no log line.
    if (size == (cache.maxBytes() >> 20))
        return;
    // Four images per MB within 150 to 600: 64 MB allows 256 images, while 32 MB would give 128
    // and is raised to 150.
    const int entries = int(std::clamp<qint64>(4 * size, 150, 600));
    cache.setLimits(size * 1048576, entries);
    CrashLog::note(QStringLiteral("BILDSPEICHER auf %1MB / %2 Bilder (App darf %3MB, System frei %4MB)")
                       .arg(size)
                       .arg(entries)
                       .arg(limit)
                       .arg(avail));
}

void MemoryJanitor::stufeGeaendert()
{
    // The figures are kept by nachsehen, so before its first answer a level change resizes
    // nothing.
    if (st().figures)
        passeGroesseAn(*st().figures);
}

void MemoryJanitor::didChangeAppLifecycleState(AppLifecycleState state)
{
    if (state == AppLifecycleState::paused || state == AppLifecycleState::hidden)
        entlaste(QStringLiteral("in den Hintergrund"), true, true);
}

void MemoryJanitor::didHaveMemoryPressure() { entlaste(QStringLiteral("Systemwarnung"), true, true); }

void MemoryJanitor::resetForTest()
{
    State &s = st();
    // Has to come before the timer is dropped, as the timer tells whether the observer was added.
    if (s.timer)
        AppLifecycle::instance().removeObserver(&instance());
    s.timer.reset();
    s.pressureTimer.reset();
    s.wasOverMark = false;
    s.ereignisse.reset();
    s.zuletzt = 0;
    s.figures.reset();
    // Counted up, never back to 0, so that a report or answer still under way cannot match the new
    // state.
    ++s.generation;
}

} // namespace vyl
