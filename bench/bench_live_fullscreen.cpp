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

#include "app/navigation_stack.h"
#include "core/config/app_settings.h"
#include "core/live/live_player_session.h"
#include "features/live/live_player_screen.h"
#include "features/shared/routes.h"
#include "player/media_fixture.h"
#include "player/mpv_player_controller.h"
#include "player/mpv_video_surface.h"
#include "loopback_channel.h"
#include "ratio.h"
#include "support/temp_app_folder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QKeyEvent>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

using namespace vyl;

namespace {

constexpr int ClipSeconds = 40;
constexpr int PlayMs = 20000;
constexpr double CpuGoal = 0.25;
constexpr int Zaps = 8;

// Runs the event loop for ms (waiting for events, as the application does).
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until done() holds, at most ms; whether it held.
bool runUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        runFor(5);
    return done();
}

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

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    test::TempAppFolder folder;
    test::TestMedia media;
    AppSettings::resetForTest();
    // No sound device.
    MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"vid", "auto"}});

    const QString tsFile = media.path("live1080.ts");
    test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-f", "lavfi", "-i",
                     "sine=f=440:sample_rate=48000", "-t", QString::number(ClipSeconds), "-c:v", "libx264", "-preset",
                     "veryfast", "-g", "50", "-b:v", "6M", "-c:a", "aac", "-f", "mpegts", tsFile});
    bench::ServerThread server;
    quint16 port = 0;
    server.run([&server, &port, &tsFile] {
        port = server->listen();
        bench::serveLiveChannel(*server, tsFile, ClipSeconds);
    });
    if (!port || !QFileInfo::exists(tsFile)) {
        std::fprintf(stderr, "bench_live_fullscreen: test media or loopback server missing\n");
        return 1;
    }

    LiveChannelList list;
    for (int i = 0; i < 2; ++i)
        list << LiveChannel::make({100 + i, QStringLiteral("Kanal %1").arg(i + 1),
                                   server->baseUrl() + QStringLiteral("/live/kunde/pass/%1.ts").arg(i), {}, {}, false});
    NavigationStack stack;
    MpvVideoSurface::prepareWindow(&stack); // as the application's window
    stack.resize(1920, 1080);
    stack.show();
    runFor(300);
    auto *screen = new LivePlayerScreen(list, 0, list, *routes::players());
    stack.push(screen); // the page makes the window full screen itself
    if (!runUntil([screen] { return screen->session()->playing(); }, 30000)) {
        std::fprintf(stderr, "bench_live_fullscreen: the channel did not play\n");
        return 1;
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
    return failed == Zaps ? 1 : 0;
}
