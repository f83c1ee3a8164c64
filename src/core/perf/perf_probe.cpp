/*
 * Adds up frame times between two log lines and passes the result on. collect receives each report
 * from FrameTimings and adds to the counters in State; schreibe turns them into percentages, logs
 * them, hands them to VorladeMenge and LeistungsAutomatik, and starts the counters over. The
 * MESSUNG line carries the value of lage at the moment of writing, so a caller that changes the
 * area has to call schreibe first for the frames to keep their old label.
 */
#include "core/perf/perf_probe.h"

#include "core/catalogue/vorlade_menge.h"
#include "core/diagnostics/cpu_probe.h"
#include "core/diagnostics/crash_log.h"
#include "core/perf/leistungs_automatik.h"
#include "core/images/image_cache.h"
#include "core/utils/clock.h"

#include <QPointer>
#include <cmath>
#include <memory>

namespace vyl {

QString PerfProbe::lage = QStringLiteral("start");

namespace {

// Sums and counts since the last line, times in milliseconds. Each frame in stockt is in zaeh as
// well, because 32 ms lies above 16 ms.
struct FrameCounts {
    int frames = 0;
    int zaeh = 0;
    int stockt = 0;
    int schlimmstes = 0;
    qint64 bau = 0;
    qint64 drawMs = 0;
    qint64 gesamt = 0;
};

struct State {
    bool started = false;
    FrameCounts z;
    std::unique_ptr<ClockTimer> timer;
    QMetaObject::Connection connection;
    std::function<QString()> players;
    std::function<bool()> pictureAwaited;
    int generation = 0; // tells answers of a reset probe apart
};

State &st()
{
    static State s;
    return s;
}

void tick()
{
    st().timer->start(PerfProbe::TickMs, [] {
        PerfProbe::schreibe();
        tick();
    });
}

// Rounds to the nearest whole number: 2 of 3 gives 67. whole must not be 0, which schreibe ensures
// by returning early without frames.
int percentOf(int part, int whole) { return int(std::lround(double(part) * 100.0 / double(whole))); }

QString imageMemory()
{
    const ImageCache &c = ImageCache::instance();
    return QStringLiteral("%1/%2 (%3/%4 MB, lebend=%5)")
        .arg(c.count())
        .arg(c.maxImages())
        .arg(double(c.currentBytes()) / 1048576.0, 0, 'f', 1)
        .arg(double(c.maxBytes()) / 1048576.0, 0, 'f', 0)
        .arg(c.liveCount());
}

} // namespace

void PerfProbe::start()
{
    State &s = st();
    // A second connection would count each frame twice.
    if (s.started)
        return;
    s.started = true;
    s.connection = QObject::connect(&FrameTimings::instance(), &FrameTimings::reported, &FrameTimings::instance(),
                                    &PerfProbe::collect);
    s.timer = std::make_unique<ClockTimer>();
    tick();
}

void PerfProbe::collect(const QList<FrameTiming> &frames)
{
    State &s = st();
    // Frames that waited with a player for its picture are not the
    // interface's speed.
    if (s.pictureAwaited && s.pictureAwaited())
        return;
    FrameCounts &z = s.z;
    for (const FrameTiming &f : frames) {
        if (f.probe)
            continue;
        const int total = f.totalMs();
        z.bau += f.buildMs();
        z.drawMs += f.rasterMs();
        z.gesamt += total;
        ++z.frames;
        // A frame of 16 ms counts as neither, 17 ms as zaeh, 33 ms as both.
        if (total > 16)
            ++z.zaeh;
        if (total > 32)
            ++z.stockt;
        if (total > z.schlimmstes)
            z.schlimmstes = total;
    }
}

void PerfProbe::schreibe()
{
    State &s = st();
    // Runs beside the frame line and is not awaited, so the CPU note may come after it. It is also
    // written when no frame was drawn.
    [](int generation) -> QCoro::Task<void> {
        const std::optional<QString> cpu = co_await CpuProbe::messen();
        if (cpu && st().generation == generation)
            CrashLog::note(*cpu + QStringLiteral(" · Lage=") + PerfProbe::lage);
    }(s.generation);

    const FrameCounts z = s.z;
    if (z.frames == 0)
        return;
    const int zaeh = percentOf(z.zaeh, z.frames);
    const int stockt = percentOf(z.stockt, z.frames);
    const QString players = s.players ? s.players() : QStringLiteral("0");
    // dazwischen is the part of the total spent neither building nor drawing: 900 ms in all with
    // 300 building and 400 drawing leaves 200. The last two texts go in with one arg call, so a
    // percent sign in the player text is not taken for a placeholder.
    CrashLog::note(QStringLiteral("MESSUNG [%1] Bilder=%2 zaeh=%3% stockt=%4% schlimmstes=%5ms bau=%6ms "
                                  "zeichnen=%7ms dazwischen=%8ms Player=%9 Bilder-Speicher=%10")
                       .arg(lage)
                       .arg(z.frames)
                       .arg(zaeh)
                       .arg(stockt)
                       .arg(z.schlimmstes)
                       .arg(z.bau)
                       .arg(z.drawMs)
                       .arg(z.gesamt - z.bau - z.drawMs)
                       .arg(players, imageMemory()));
    // Frames whose build times all round down to 0 ms give no measure of build cost, so nothing is
    // reported.
    if (z.bau > 0)
        VorladeMenge::instance().melde(z.frames, std::chrono::milliseconds(z.bau));
    LeistungsAutomatik::bilder(z.frames, lage, zaeh);
    s.z = FrameCounts{};
}

void PerfProbe::setPlayerSummary(std::function<QString()> fn) { st().players = std::move(fn); }

void PerfProbe::setPictureAwaited(std::function<bool()> fn) { st().pictureAwaited = std::move(fn); }

void PerfProbe::resetForTest()
{
    State &s = st();
    QObject::disconnect(s.connection);
    s.timer.reset();
    s.started = false;
    s.z = FrameCounts{};
    s.pictureAwaited = nullptr;
    // Makes a CPU answer still under way fail its comparison in schreibe.
    ++s.generation;
    lage = QStringLiteral("start");
}

} // namespace vyl
