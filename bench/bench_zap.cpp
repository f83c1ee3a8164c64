// Zapping speed: the time from asking for a channel to its first decoded
// frame, for our live player and for the bare mpv command line, on the same
// loopback streams (an MPEG-TS sent like a live channel: a one-second burst,
// then real time; and an HLS rendition made by ffmpeg).
//
// Our player: a live MpvPlayerController is created once (as the live screen
// does) and zaps between two channel addresses; the time runs from open()
// to playingChanged(true), which fires on the engine's "playback restart"
// event, i.e. when the first frame was shown.
//
// mpv: one command-line process started once with --no-config --idle=yes
// --vo=null --ao=null, like our engine without scripts (--load-scripts=no
// --ytdl=no), zapped through its JSON IPC socket: the time runs from writing
// "loadfile <url> replace" to its "playback-restart" event (the same engine
// event as ours), measured with the same clock as ours. Both engines are
// warm, as they are when a viewer zaps; process start-up is not counted.
//
// The reported ratio is the worse of the two per-stream ratios of medians.
//
// The live screen: LivePlayerScreen with a list of two channels of one kind,
// shown in a window; the time runs from the channel-up key press to the
// player's first frame of the next channel, so the zap debounce, the overlay
// and the guide request are included. Compared with the same mpv zaps, the
// worse kind gives "live_screen_zap_vs_mpv", whose goal is what the screen
// may cost: its 180 ms debounce plus 1.5 times the engine's zap of that
// kind. "live_screen_zap_after_timer_vs_mpv" leaves the debounce out.
//
// The loopback server runs on a thread of its own, as a provider's server
// is another machine: a screen that draws on the UI thread must not slow
// down the delivery of the stream it measures.

#include "core/config/app_settings.h"
#include "core/live/live_player_session.h"
#include "features/live/live_player_screen.h"
#include "player/media_fixture.h"
#include "player/mpv_player_controller.h"
#include "ratio.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/temp_app_folder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <map>

using namespace vyl;

namespace {

// The loopback server, created, fed with routes and ended on its own thread.
class ServerThread {
public:
    ServerThread()
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        run([this] { m_server = new test::FakeHttpServer(); });
    }
    ~ServerThread()
    {
        run([this] { delete m_server; });
        m_thread.quit();
        m_thread.wait();
    }
    // Runs fn on the server's thread and waits for it.
    void run(const std::function<void()> &fn)
    {
        QMetaObject::invokeMethod(&m_context, fn, Qt::BlockingQueuedConnection);
    }
    test::FakeHttpServer &operator*() { return *m_server; }
    test::FakeHttpServer *operator->() { return m_server; }

private:
    QThread m_thread;
    QObject m_context;
    test::FakeHttpServer *m_server = nullptr;
};

struct Env {
    test::TempAppFolder folder;
    test::TestMedia media;
    ServerThread server;
    QString tsFile;
    QString hlsIndex;
    std::unique_ptr<MpvPlayerController> player;
    int channel = 0;
};

Env *env = nullptr;
std::map<std::string, std::vector<double>> results; // seconds per zap

// Streams a TS file like a live channel: one second at once, then paced in
// real time.
void serveLiveChannel(test::FakeHttpServer &server, const QString &file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    const QByteArray data = f.readAll();
    const double seconds = 30.0;
    const qsizetype perSecond = qsizetype(data.size() / seconds);
    server.route("/live/", [data, perSecond](const test::FakeHttpServer::Request &) {
        test::FakeHttpServer::Reply r;
        r.raw = [data, perSecond](QTcpSocket *s) {
            s->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nConnection: close\r\n\r\n");
            qsizetype pos = qMin<qsizetype>(perSecond, data.size());
            pos -= pos % 188;
            s->write(data.left(pos));
            auto *timer = new QTimer(s);
            timer->setInterval(40);
            QObject::connect(timer, &QTimer::timeout, s, [s, data, perSecond, pos]() mutable {
                if (s->state() != QAbstractSocket::ConnectedState) {
                    s->deleteLater();
                    return;
                }
                qsizetype n = perSecond / 25;
                n -= n % 188;
                s->write(data.mid(pos, n));
                pos += n;
                if (pos >= data.size())
                    s->disconnectFromHost();
            });
            timer->start();
        };
        return r;
    });
}

QString channelUrl(bool hls, int channel)
{
    // Two addresses per kind, so every zap really changes the stream.
    if (hls)
        return env->server->baseUrl() + QStringLiteral("/media/hls/index.m3u8?ch=%1").arg(channel);
    return env->server->baseUrl() + QStringLiteral("/live/kunde/pass/%1.ts").arg(channel);
}

double zapOurs(bool hls)
{
    MpvPlayerController &p = *env->player;
    const QString url = channelUrl(hls, env->channel++ % 2);
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
    auto c = QObject::connect(&p, &PlayerController::playingChanged, &loop, [&loop](bool playing) {
        if (playing)
            loop.exit(0);
    });
    QElapsedTimer t;
    t.start();
    p.open(url);
    guard.start(20000);
    const int rc = p.isPlaying() ? 0 : loop.exec();
    const double secs = t.nsecsElapsed() / 1e9;
    QObject::disconnect(c);
    return rc == 0 ? secs : -1;
}

// One mpv process for all its zaps, driven through its JSON IPC socket, so
// that both players zap inside an engine that is already running.
struct MpvProcess {
    QProcess process;
    QLocalSocket socket;
    QByteArray pending;

    bool start(const QString &socketPath)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("mpv"), {"--no-config", "--load-scripts=no", "--ytdl=no", "--idle=yes",
                                              "--vo=null", "--ao=null", "--really-quiet",
                                              "--input-ipc-server=" + socketPath});
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000) {
            socket.connectToServer(socketPath);
            if (socket.waitForConnected(200))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // The next event name, or an empty text after the deadline.
    QString nextEvent(QElapsedTimer &deadline, qint64 ms)
    {
        for (;;) {
            qsizetype nl;
            while ((nl = pending.indexOf('\n')) >= 0) {
                const QJsonObject o = QJsonDocument::fromJson(pending.left(nl)).object();
                pending.remove(0, nl + 1);
                if (o.contains(QLatin1String("event")))
                    return o.value(QLatin1String("event")).toString();
            }
            if (deadline.elapsed() > ms)
                return {};
            QCoreApplication::processEvents(); // the application stays responsive
            if (socket.waitForReadyRead(5))
                pending += socket.readAll();
        }
    }

    ~MpvProcess()
    {
        socket.disconnectFromServer();
        process.kill();
        process.waitForFinished(3000);
    }
};

MpvProcess *mpvProcess = nullptr;

double zapMpv(bool hls)
{
    const QString url = channelUrl(hls, env->channel++ % 2);
    MpvProcess &m = *mpvProcess;
    const QJsonObject cmd{{"command", QJsonArray{"loadfile", url, "replace"}}};
    QElapsedTimer t;
    t.start();
    m.socket.write(QJsonDocument(cmd).toJson(QJsonDocument::Compact) + '\n');
    m.socket.flush();
    bool started = false;
    QStringList seen;
    for (;;) {
        const QString ev = m.nextEvent(t, 20000);
        seen << QStringLiteral("%1 %2").arg(t.elapsed()).arg(ev);
        if (ev.isEmpty()) {
            std::fprintf(stderr, "bench_zap: mpv gave no first frame for %s: %s\n", qPrintable(url), qPrintable(seen.join(", ")));
            return -1;
        }
        if (ev == QLatin1String("start-file"))
            started = true;
        else if (started && ev == QLatin1String("playback-restart"))
            return t.nsecsElapsed() / 1e9;
    }
}

void runZaps(benchmark::State &state, const std::string &name, double (*zap)(bool), bool hls)
{
    int failed = 0;
    for (auto _ : state) {
        const double secs = zap(hls);
        if (secs < 0) {
            // No frame within 20 s: counted as such, the run goes on.
            ++failed;
            state.SetIterationTime(20.0);
            continue;
        }
        results[name].push_back(secs);
        state.SetIterationTime(secs);
    }
    state.counters["failed"] = failed;
}

// One screen per kind for all its zaps: opened once and brought to its first
// frame before the clock runs.
std::map<bool, LivePlayerScreen *> screens;

bool waitForFrame(PlayerController *player, std::function<void()> action, double *secs)
{
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
    bool reset = false;
    auto c = QObject::connect(player, &PlayerController::playingChanged, &loop, [&loop, &reset](bool playing) {
        if (!playing)
            reset = true;
        else if (reset)
            loop.exit(0);
    });
    QElapsedTimer t;
    t.start();
    action();
    guard.start(20000);
    const int rc = loop.exec();
    *secs = t.nsecsElapsed() / 1e9;
    QObject::disconnect(c);
    return rc == 0;
}

LivePlayerScreen *screenFor(bool hls)
{
    if (screens.count(hls))
        return screens[hls];
    for (auto &[kind, screen] : screens)
        delete screen;
    screens.clear();
    LiveChannelList list;
    for (int i = 0; i < 2; ++i)
        list << LiveChannel::make({100 + i, QStringLiteral("Kanal %1").arg(i + 1), channelUrl(hls, i), {}, {}, false});
    auto *screen = new LivePlayerScreen(list, 0, list);
    screen->resize(1280, 720);
    screen->show();
    screens[hls] = screen;
    // The first channel plays before the zaps are timed.
    QElapsedTimer t;
    t.start();
    while (!screen->session()->playing() && t.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return screen;
}

double zapScreen(bool hls)
{
    LivePlayerScreen *screen = screenFor(hls);
    double secs = 0;
    const bool ok = waitForFrame(
        screen->player(),
        [screen] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
            QCoreApplication::sendEvent(screen->videoNode(), &press);
        },
        &secs);
    return ok ? secs : -1;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

} // namespace

int main(int argc, char **argv)
{
    // The screen needs a window; without a display it is drawn off screen
    // (the engine then decodes without a surface, like the command line).
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Env e;
    env = &e;
    AppSettings::resetForTest();
    // Like the command line below: no picture output, no sound device.
    MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"vid", "auto"}});

    e.tsFile = e.media.path("live.ts");
    test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25", "-f", "lavfi", "-i",
                     "sine=f=440:sample_rate=48000", "-t", "30", "-c:v", "libx264", "-preset", "veryfast", "-g", "50",
                     "-b:v", "3M", "-c:a", "aac", "-f", "mpegts", e.tsFile});
    // The same channel as HLS, cut by ffmpeg into 2-second segments.
    QDir().mkpath(e.media.path("hls"));
    e.hlsIndex = e.media.path("hls/index.m3u8");
    test::runFfmpeg({"-i", e.tsFile, "-c", "copy", "-f", "hls", "-hls_time", "2", "-hls_list_size", "0",
                     "-hls_segment_filename", e.media.path("hls/seg%03d.ts"), e.hlsIndex});
    quint16 port = 0;
    e.server.run([&e, &port] {
        port = e.server->listen();
        serveLiveChannel(*e.server, e.tsFile);
        test::serveFolder(*e.server, "/media/", e.media.dir());
    });
    if (!port || !QFileInfo::exists(e.tsFile) || !QFileInfo::exists(e.hlsIndex)) {
        std::fprintf(stderr, "bench_zap: test media or loopback server missing\n");
        return 1;
    }

    e.player = std::make_unique<MpvPlayerController>(MpvPlayerFlags{.live = true});
    test::await(e.player->init());
    MpvProcess mpv;
    mpvProcess = &mpv;
    if (!mpv.start(e.media.path("mpv.sock"))) {
        std::fprintf(stderr, "bench_zap: mpv did not start\n");
        return 1;
    }

    const int zaps = 10;
    benchmark::RegisterBenchmark("zap/ts/vyl", [](benchmark::State &s) { runZaps(s, "ts/vyl", zapOurs, false); })
        ->Iterations(zaps)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("zap/ts/mpv", [](benchmark::State &s) { runZaps(s, "ts/mpv", zapMpv, false); })
        ->Iterations(zaps)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("zap/hls/vyl", [](benchmark::State &s) { runZaps(s, "hls/vyl", zapOurs, true); })
        ->Iterations(zaps)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("zap/hls/mpv", [](benchmark::State &s) { runZaps(s, "hls/mpv", zapMpv, true); })
        ->Iterations(zaps)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("zap/ts/screen",
                                 [](benchmark::State &s) { runZaps(s, "ts/screen", zapScreen, false); })
        ->Iterations(zaps)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("zap/hls/screen",
                                 [](benchmark::State &s) { runZaps(s, "hls/screen", zapScreen, true); })
        ->Iterations(zaps)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    double worst = 0;
    for (const char *kind : {"ts", "hls"}) {
        const double ours = median(results[std::string(kind) + "/vyl"]);
        const double mpv = median(results[std::string(kind) + "/mpv"]);
        if (ours <= 0 || mpv <= 0) {
            std::fprintf(stderr, "bench_zap: no measurement for %s\n", kind);
            worst = 99;
            continue;
        }
        std::printf("zap %s: median %.0f ms (vyl) vs %.0f ms (mpv) = %.2f\n", kind, ours * 1000, mpv * 1000, ours / mpv);
        worst = std::max(worst, ours / mpv);
    }
    // The screen's figures: the worse kind by its margin to its own goal.
    const double debounce = LivePlayerSession::ZapDebounceMs / 1000.0;
    const double afterTimerGoal = 1.5;
    double worstScreen = 0, screenGoal = 0, worstAfterTimer = 0, worstMargin = -1;
    for (const char *kind : {"ts", "hls"}) {
        const double screen = median(results[std::string(kind) + "/screen"]);
        const double mpv = median(results[std::string(kind) + "/mpv"]);
        if (screen <= 0 || mpv <= 0) {
            std::fprintf(stderr, "bench_zap: no screen measurement for %s\n", kind);
            worstScreen = worstAfterTimer = 99;
            screenGoal = 1;
            worstMargin = 99;
            continue;
        }
        const double ratio = screen / mpv;
        const double goal = (debounce + afterTimerGoal * mpv) / mpv;
        const double afterTimer = (screen - debounce) / mpv;
        std::printf("zap %s: median %.0f ms (live screen) vs %.0f ms (mpv) = %.2f (goal %.2f); "
                    "after the %.0f ms debounce %.2f\n",
                    kind, screen * 1000, mpv * 1000, ratio, goal, debounce * 1000, afterTimer);
        worstAfterTimer = std::max(worstAfterTimer, afterTimer);
        if (ratio / goal > worstMargin) {
            worstMargin = ratio / goal;
            worstScreen = ratio;
            screenGoal = goal;
        }
    }
    for (auto &[kind, screen] : screens)
        delete screen;
    screens.clear();
    test::await(e.player->dispose());
    reportRatio("zap_vs_mpv", worst, 1.2);
    reportRatio("live_screen_zap_vs_mpv", worstScreen, screenGoal);
    reportRatio("live_screen_zap_after_timer_vs_mpv", worstAfterTimer, afterTimerGoal);
    return 0;
}
