// The UI thread while live TV plays full screen: the live player page, in
// a page stack as the application opens it, plays a 1080p channel (25
// frames per second, streamed from a loopback server like a provider's
// live channel) for 20 s from its first frame. The figure
// "live_fullscreen_ui_cpu" is the processor time the UI thread spent in that
// time as a share of one core: the picture is drawn on the engine's own
// threads, so the UI thread should mostly wait, free for the viewer's keys.
// Beside it the UI thread's busy share is printed: the wall time it spent
// outside its event loop's wait (processor time plus the time it waited
// inside the drawing library, e.g. for a composition to reach the screen),
// which is how long a key may wait for it.
//
// Then two busy loops take the benchmark's own cores (as a loaded machine
// does) and the channel-up key is pressed a few times, each after the
// picture of the last channel is back: "live_zap_key_to_start_ms_busy" is
// the median time from the key entering the event queue to the start of the
// channel's tuning (the zap debounce included), which is how late a key acts
// on a busy machine. The time to the new channel's first frame is printed
// beside it.
//
// Last, memory while watching: with a catalogue of 220,000 entries loaded
// (as a large subscription has), 100 zaps at the default buffer setting,
// then "live_fullscreen_rss_mib" is the process's resident memory (less the
// loopback server's copy of the clip, which is the provider's side), split
// into the application without player, the catalogue, the engine's demuxer
// cache (its packets, forward and back) and the rest of the player (decoded
// pictures, the picture output, the decoders' own tables).
//
// With the busy loops again, the page is closed and opened anew a few
// times (as the channel list opens it, through the route table), and the
// steps of each open are timed from the page's construction: the page
// shown, its engine made, the picture output attached, the engine playing,
// the first frame drawn and the first composition that showed one.
// VYL_BENCH_OPENS=n runs only these opens, n of them.

#include "app/navigation_stack.h"
#include "core/config/app_settings.h"
#include "core/diagnostics/resident_memory.h"
#include "core/live/live_player_session.h"
#include "features/live/live_player_screen.h"
#include "features/shared/routes.h"
#include "player/media_fixture.h"
#include "player/mpv_player_controller.h"
#include "player/mpv_video_surface.h"
#include "core/source/m3u_source.h"
#include "support/fake_catalogue.h"
#include "bench_app.h"
#include "demuxer_cache.h"
#include "ratio.h"
#include "support/temp_app_folder.h"

#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QThread>
#include <atomic>
#include <mpv/client.h>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

using namespace vyl;
using namespace vyl::bench;

namespace {

constexpr int ClipSeconds = 40;
constexpr int PlayMs = 20000;
constexpr double CpuGoal = 0.25;
constexpr int Zaps = 8;
constexpr int MemoryZaps = 100;
constexpr int CatalogueEntries = 220000;
constexpr double RssGoalMib = 350;

double threadCpuMs()
{
    return clockMs(CLOCK_THREAD_CPUTIME_ID);
}

// The application, timing the events it handles on the UI thread: the
// outermost deliveries add up to the time the thread was busy (a delivery
// inside another is counted with it).
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (m_depth > 0 || QThread::currentThread() != thread())
            return deliver(receiver, event);
        const double from = clockMs(CLOCK_MONOTONIC);
        const bool result = deliver(receiver, event);
        m_busyMs += clockMs(CLOCK_MONOTONIC) - from;
        return result;
    }
    double busyMs() const { return m_busyMs; }

private:
    bool deliver(QObject *receiver, QEvent *event)
    {
        ++m_depth;
        const bool result = QApplication::notify(receiver, event);
        --m_depth;
        return result;
    }

    int m_depth = 0;
    double m_busyMs = 0;
};

// Busy loops, one on each of the first two processors this process may use.
class BusyCores {
public:
    BusyCores()
    {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        sched_getaffinity(0, sizeof allowed, &allowed);
        std::vector<int> cpus;
        for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; ++c)
            if (CPU_ISSET(c, &allowed))
                cpus.push_back(c);
        for (int cpu : cpus) {
            m_threads.emplace_back([this] {
                volatile unsigned long n = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    n = n + 1;
            });
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            pthread_setaffinity_np(m_threads.back().native_handle(), sizeof one, &one);
        }
    }
    ~BusyCores()
    {
        m_stop = true;
        for (auto &t : m_threads)
            t.join();
    }
    int count() const { return int(m_threads.size()); }

private:
    std::atomic<bool> m_stop{false};
    std::vector<std::thread> m_threads;
};

struct Zap {
    double toTuning = -1; // ms from the key to the tuning
    double toPicture = -1; // ms from the key to the new channel's first frame
};

// Channel up through the event queue, as a key of the keyboard or remote
// arrives; the times until the tuning starts and until the new channel plays.
Zap zapByKey(LivePlayerScreen *screen)
{
    Zap zap;
    QElapsedTimer t;
    bool reset = false;
    bool playing = false;
    auto tuning = QObject::connect(screen->session(), &LivePlayerSession::tuning, screen, [&] {
        if (zap.toTuning < 0)
            zap.toTuning = t.nsecsElapsed() / 1e6;
    });
    auto plays = QObject::connect(screen->player(), &PlayerController::playingChanged, screen, [&](bool on) {
        if (!on)
            reset = true;
        else if (reset && !playing) {
            playing = true;
            zap.toPicture = t.nsecsElapsed() / 1e6;
        }
    });
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : screen->videoNode();
    t.start();
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier));
    runUntil([&] { return playing; }, 20000);
    QObject::disconnect(tuning);
    QObject::disconnect(plays);
    return zap;
}

struct MemorySplit {
    double app = 0;       // resident with the window shown, before the player, less the catalogue and the clip
    double clip = 0;      // the loopback server's copy of the clip (the provider's side, no part of the app)
    double catalogue = 0; // what loading the catalogue added
};

// 100 zaps at the default buffer setting, then the resident memory and
// where it sits. The zaps only churn the player's memory (their speed is
// measured elsewhere): a zap whose picture does not come is told on the
// line, and the figure is missed only when the channel does not play when
// the memory is read.
void measureWatchingMemory(LivePlayerScreen *screen, const MemorySplit &before)
{
    int failed = 0;
    for (int i = 0; i < MemoryZaps; ++i) {
        const Zap zap = zapByKey(screen);
        failed += zap.toPicture < 0 ? 1 : 0;
        runFor(zap.toPicture < 0 ? 1000 : 500);
    }
    runFor(5000); // the buffer fills as it does while the viewer watches
    const bool playing = runUntil([screen] { return screen->session()->playing(); }, 20000);
    const double rss = rssMib();
    const double demuxer = demuxerMib(qobject_cast<MpvPlayerController *>(screen->player()), "total-bytes");
    const HeapFigures heap = heapFigures();
    const double player = rss - before.app - before.catalogue - before.clip;
    auto *surface = qobject_cast<MpvVideoSurface *>(screen->videoSurface());
    const double picture = surface ? double(surface->pictureBytes()) / 1048576.0 : 0.0;
    std::printf("memory while watching after %d zaps (buffer %d s, demuxer limit %.0f MiB each way, %d decoder "
                "threads): resident %.0f "
                "MiB = application %.0f + catalogue of %d entries %.0f + player %.0f (demuxer cache %.0f, the "
                "frame thread's picture %.1f, the rest %.0f: decoded pictures, the engine's picture output, "
                "decoders) + the loopback server's clip %.0f; allocator %.0f MiB in use, %.0f freed and kept\n",
                MemoryZaps, screen->player()->bufferSecs(),
                double(MpvPlayerController::bufferBytesFor(screen->player()->bufferSecs())) / 1048576.0,
                MpvPlayerController::decoderThreads(), rss, before.app, CatalogueEntries, before.catalogue, player,
                demuxer, picture, player - demuxer - picture, before.clip, heap.inUse, heap.freeKept);
    std::printf("  resident by kind of mapping:\n");
    printMappings();
    reportRatio("live_fullscreen_rss_mib", rss - before.clip, RssGoalMib,
                playing ? std::string() : std::string("the channel did not play when the memory was read"),
                failed ? std::to_string(failed) + " of " + std::to_string(MemoryZaps) +
                             " zaps showed no picture within 20 s"
                       : std::string());
}

// One open of the page on the stack, its steps timed from the push (ms;
// -1: not reached within 20 s).
struct OpenSteps {
    double shown = -1, engine = -1, attached = -1, playing = -1, drawn = -1, composed = -1;
};

OpenSteps openPage(NavigationStack &stack, const LiveChannelList &list)
{
    OpenSteps o;
    QElapsedTimer t;
    t.start();
    auto *screen = qobject_cast<LivePlayerScreen *>(routes::livePlayer(list, 0, list, &stack));
    stack.push(screen);
    const auto mark = [&t](double &at, bool reached) {
        if (at < 0 && reached)
            at = t.nsecsElapsed() / 1e6;
    };
    runUntil(
        [&] {
            auto *surface = qobject_cast<MpvVideoSurface *>(screen->videoSurface());
            mark(o.shown, screen->isVisible());
            auto *mpv = qobject_cast<MpvPlayerController *>(screen->player());
            mark(o.engine, mpv && mpv->hasEngine());
            mark(o.attached, surface && surface->pictureAttached());
            mark(o.playing, screen->session()->playing());
            mark(o.drawn, surface && surface->framesDrawn() > 0);
            mark(o.composed, surface && surface->framesShown() > 0);
            return o.composed >= 0 && o.playing >= 0;
        },
        20000);
    return o;
}

void measureOpensWhenBusy(NavigationStack &stack, const LiveChannelList &list, int opens)
{
    BusyCores busy;
    for (int i = 0; i < opens; ++i) {
        stack.pop();
        runFor(2000); // the engine ends off the UI thread
        const OpenSteps o = openPage(stack, list);
        std::printf("busy open %d: shown %.0f ms, engine %.0f, picture output %.0f, first frame drawn %.0f, first "
                    "composition %.0f, playing (the stream's first frame) %.0f\n",
                    i + 1, o.shown, o.engine, o.attached, o.drawn, o.composed, o.playing);
        std::fflush(stdout);
        runFor(1000);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ResidentMemory::keepLittleFreed(); // as the application's main does
    TimedApplication app(argc, argv);
    test::TempAppFolder folder;
    AppSettings::resetForTest();
    // No sound device.
    MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"vid", "auto"}});
    LoopbackLive channel;
    if (!channel.start(ClipSeconds)) {
        std::fprintf(stderr, "bench_live_fullscreen: test media or loopback server missing\n");
        return 1;
    }

    MemorySplit memory;
    const double beforeCatalogue = rssMib();
    const M3uContent catalogue = parseM3u(test::generateM3u(CatalogueEntries));
    memory.catalogue = rssMib() - beforeCatalogue;

    LiveChannelList list;
    for (int i = 0; i < 2; ++i)
        list << LiveChannel::make({100 + i, QStringLiteral("Kanal %1").arg(i + 1),
                                   channel.channelUrl(i), {}, {}, false});
    NavigationStack stack;
    MpvVideoSurface::prepareWindow(&stack); // as the application's window
    stack.resize(1920, 1080);
    stack.show();
    runFor(300);
    memory.clip = double(QFileInfo(channel.clipFile()).size()) / 1048576.0;
    memory.app = rssMib() - memory.catalogue - memory.clip; // the window shown, no player yet
    std::printf("resident before the player (%.0f MiB with the catalogue) by kind of mapping:\n", rssMib());
    printMappings();
    auto *screen = new LivePlayerScreen(list, 0, list, *routes::players());
    stack.push(screen); // the page makes the window full screen itself
    if (!runUntil([screen] { return screen->session()->playing(); }, 30000)) {
        std::fprintf(stderr, "bench_live_fullscreen: the channel did not play\n");
        return 1;
    }
    // VYL_BENCH_OPENS=n: only the busy opens, n of them.
    if (const int opens = qEnvironmentVariableIntValue("VYL_BENCH_OPENS"); opens > 0) {
        measureOpensWhenBusy(stack, list, opens);
        return 0;
    }
    auto *surface = qobject_cast<MpvVideoSurface *>(screen->videoSurface());
    const int shownBefore = surface ? surface->framesShown() : 0;
    const int drawnBefore = surface ? surface->framesDrawn() : 0;
    const int takenBefore = surface ? surface->framesTakenUndrawn() : 0;
    QElapsedTimer wall;
    wall.start();
    const double cpuBefore = threadCpuMs();
    const double busyBefore = app.busyMs();
    runFor(PlayMs);
    const double cpu = threadCpuMs() - cpuBefore;
    const double secs = wall.nsecsElapsed() / 1e9;
    const double share = cpu / (secs * 1000.0);
    const double busy = (app.busyMs() - busyBefore) / (secs * 1000.0);
    std::printf("full screen %dx%d for %.1f s: UI thread %.0f ms of processor time, busy %.0f%% of the time; "
                "frames drawn %.1f/s, shown %.1f/s, taken undrawn %.1f/s; still playing: %s\n",
                screen->width(), screen->height(), secs, cpu, busy * 100,
                surface ? (surface->framesDrawn() - drawnBefore) / secs : 0.0,
                surface ? (surface->framesShown() - shownBefore) / secs : 0.0,
                surface ? (surface->framesTakenUndrawn() - takenBefore) / secs : 0.0,
                screen->session()->playing() ? "yes" : "no");
    reportRatio("live_fullscreen_ui_cpu", share, CpuGoal);
    std::printf("live_fullscreen_ui_busy %.3f (no goal)\n", busy);

    std::vector<double> toTuning, toPicture;
    int failed = 0;
    {
        BusyCores busy;
        std::printf("zapping with %d busy loops on this process's cores\n", busy.count());
        runFor(2000);
        for (int i = 0; i < Zaps; ++i) {
            const Zap zap = zapByKey(screen);
            if (zap.toTuning < 0 || zap.toPicture < 0) {
                ++failed;
                continue;
            }
            toTuning.push_back(zap.toTuning);
            toPicture.push_back(zap.toPicture);
            runFor(1000); // the picture plays a moment before the next key
        }
    }
    std::printf("busy zaps: %zu of %d reached their picture; key to tuning %.0f ms (median, fastest %.0f, slowest "
                "%.0f); key to first frame %.0f ms (median)\n",
                toTuning.size(), Zaps, medianOf(toTuning),
                toTuning.empty() ? 0.0 : *std::min_element(toTuning.begin(), toTuning.end()),
                toTuning.empty() ? 0.0 : *std::max_element(toTuning.begin(), toTuning.end()), medianOf(toPicture));
    std::printf("live_zap_key_to_start_ms_busy %.0f (no goal; the zap debounce is %lld ms)\n",
                toTuning.empty() ? -1.0 : medianOf(toTuning), LivePlayerSession::ZapDebounceMs);
    std::printf("live_zap_key_to_picture_ms_busy %.0f\n", toPicture.empty() ? -1.0 : medianOf(toPicture));
    std::fflush(stdout);
    measureWatchingMemory(screen, memory);
    measureOpensWhenBusy(stack, list, 3);
    return failed == Zaps ? 1 : 0;
}
