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
// Bare mpv with --vo=null draws nothing, while the screen puts every frame
// on the screen. A second mpv process draws into a window of the same size
// on the same X display (--vo=gpu, our engine's picture options), and the screen's figures are also given
// against it ("..._vs_mpv_drawing"): that is the same work.
//
// Opening from the list: the live channel list with the two channels, in a
// page stack; the time runs from Enter on the previewed channel to the
// player page's first frame. The list gives the preview's player its
// prescribed 250 ms to stop before the player opens; that wait is left out
// of every figure. A new engine alone, its picture output made ahead as
// during the wait, is the part of the open that no page can save:
// "live_list_open_vs_new_engine" holds the list's open to it (the worse
// kind). "live_list_open_vs_mpv_drawing" compares with an mpv that draws
// opening the same address from its idle state; against bare mpv the open
// is only printed.
//
// The loopback server runs on a thread of its own, as a provider's server
// is another machine: a screen that draws on the UI thread must not slow
// down the delivery of the stream it measures.

#include "app/navigation_stack.h"
#include "core/config/app_settings.h"
#include "core/live/live_player_session.h"
#include "features/live/live_channel_model.h"
#include "features/live/live_player_screen.h"
#include "features/live/live_preview_pane.h"
#include "features/live/live_screen.h"
#include "features/shared/routes.h"
#include "player/media_fixture.h"
#include "player/mpv_player_controller.h"
#include "player/mpv_video_surface.h"
#include "loopback_channel.h"
#include "ratio.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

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
#include <ctime>
#include <map>

using namespace vyl;

namespace {

using bench::ServerThread;
using bench::serveLiveChannel;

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
// Per measurement: how many runs it had, and why each failed run failed.
std::map<std::string, int> attempts;
std::map<std::string, std::vector<std::string>> failures;
// Why the last measurement that returned -1 failed (each sets it).
std::string whyFailed;

double failWith(const QString &why)
{
    whyFailed = why.toStdString();
    return -1;
}

// Counts one run of a measurement; a failed run (secs < 0) is kept with its
// reason and told at once.
void countRun(const std::string &name, double secs)
{
    ++attempts[name];
    if (secs >= 0)
        return;
    const std::string why = whyFailed.empty() ? "no reason given" : whyFailed;
    failures[name].push_back(why);
    std::fprintf(stderr, "bench_zap: %s failed: %s\n", name.c_str(), why.c_str());
    whyFailed.clear();
}

// The reference (the bare mpv command line, drawing or not) is not under
// test: a run of it that fails is run again, at most ReferenceRetries times,
// and the lines count it; only our own failed runs miss a figure.
constexpr int ReferenceRetries = 3;
// Per reference measurement: why each of its failed runs failed, and how
// many of its runs gave no figure even when run again.
std::map<std::string, std::vector<std::string>> referenceFailures;
std::map<std::string, int> referenceLost;

bool isReference(const std::string &name)
{
    return name.find("mpv") != std::string::npos;
}

// One run of a measurement: ours is counted as it comes; a failed run of
// the reference is run again. The figure, or -1.
double measure(const std::string &name, const std::function<double()> &run)
{
    double secs = run();
    if (!isReference(name)) {
        countRun(name, secs);
        return secs;
    }
    ++attempts[name];
    for (int retry = 0; secs < 0; ++retry) {
        const std::string why = whyFailed.empty() ? "no reason given" : whyFailed;
        whyFailed.clear();
        referenceFailures[name].push_back(why);
        if (retry == ReferenceRetries) {
            ++referenceLost[name];
            std::fprintf(stderr, "bench_zap: reference %s failed %d times, run left out: %s\n", name.c_str(),
                         retry + 1, why.c_str());
            break;
        }
        std::fprintf(stderr, "bench_zap: reference %s failed, running it again: %s\n", name.c_str(), why.c_str());
        secs = run();
    }
    return secs;
}

QString channelUrl(bool hls, int channel)
{
    // Two addresses per kind, so every zap really changes the stream.
    if (hls)
        return env->server->baseUrl() + QStringLiteral("/media/hls/index.m3u8?ch=%1").arg(channel);
    return env->server->baseUrl() + QStringLiteral("/live/kunde/pass/%1.ts").arg(channel);
}

// Seconds from start() to p playing, or -1 when it does not play within
// 20 s.
double secondsToPlaying(MpvPlayerController &p, const std::function<void()> &start)
{
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, [&loop] { loop.exit(1); });
    auto c = QObject::connect(&p, &PlayerController::playingChanged, &loop, [&loop](bool playing) {
        if (playing)
            loop.exit(0);
    });
    QString error;
    auto e = QObject::connect(&p, &PlayerController::errorOccurred, &loop, [&error](const QString &m) { error = m; });
    QElapsedTimer t;
    t.start();
    start();
    guard.start(20000);
    const int rc = p.isPlaying() ? 0 : loop.exec();
    const double secs = t.nsecsElapsed() / 1e9;
    QObject::disconnect(c);
    QObject::disconnect(e);
    if (rc != 0)
        return failWith(QStringLiteral("no first frame within 20 s%1")
                            .arg(error.isEmpty() ? QString() : QStringLiteral(" (engine error \"%1\")").arg(error)));
    return secs;
}

double zapOurs(bool hls)
{
    MpvPlayerController &p = *env->player;
    const QString url = channelUrl(hls, env->channel++ % 2);
    return secondsToPlaying(p, [&p, &url] { p.open(url); });
}

// One mpv process for all its zaps, driven through its JSON IPC socket, so
// that both players zap inside an engine that is already running.
struct MpvProcess {
    QProcess process;
    QLocalSocket socket;
    QByteArray pending;

    // drawing: a window of the screen's size on the display, like ours.
    bool start(const QString &socketPath, bool drawing = false)
    {
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args{"--no-config", "--load-scripts=no", "--ytdl=no", "--idle=yes", "--ao=null", "--really-quiet",
                         "--input-ipc-server=" + socketPath};
        if (const QString log = qEnvironmentVariable("VYL_BENCH_MPV_LOG"); !log.isEmpty())
            args << "--msg-level=all=v" << "--log-file=" + log + (drawing ? "-drawing" : "-bare");
        if (drawing)
            // The picture options of our engine; a software renderer (as
            // under Xvfb) is allowed.
            args << "--vo=gpu" << "--gpu-sw=yes" << "--hwdec=no" << "--gpu-hwdec-interop=no" << "--force-window=yes" << "--geometry=1280x720+0+0"
                 << "--scale=bilinear" << "--dscale=bilinear" << "--dither=no" << "--correct-downscaling=no"
                 << "--linear-downscaling=no" << "--sigmoid-upscaling=no" << "--hdr-compute-peak=no";
        else
            args << "--vo=null";
        process.start(QStringLiteral("mpv"), args);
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
MpvProcess *mpvDrawing = nullptr;

// Writes one command to mpv's IPC socket.
void mpvCommand(MpvProcess &m, const QJsonArray &command)
{
    m.socket.write(QJsonDocument(QJsonObject{{"command", command}}).toJson(QJsonDocument::Compact) + '\n');
    m.socket.flush();
}

double loadInMpv(MpvProcess &m, const QString &url)
{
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
        if (ev.isEmpty())
            return failWith(QStringLiteral("mpv gave no first frame within 20 s for %1 (events: %2)")
                                .arg(url, seen.join(QStringLiteral(", "))));
        if (ev == QLatin1String("start-file"))
            started = true;
        else if (started && ev == QLatin1String("playback-restart"))
            return t.nsecsElapsed() / 1e9;
    }
}

double zapMpv(bool hls)
{
    return loadInMpv(*mpvProcess, channelUrl(hls, env->channel++ % 2));
}

double zapMpvDrawing(bool hls)
{
    return loadInMpv(*mpvDrawing, channelUrl(hls, env->channel++ % 2));
}

// Opening from idle: the stream before is stopped (and its events read)
// outside the clock.
double openMpv(MpvProcess &m, bool hls)
{
    mpvCommand(m, QJsonArray{"stop"});
    QElapsedTimer t;
    t.start();
    for (QString ev; (ev = m.nextEvent(t, 5000)) != QLatin1String("idle");)
        if (ev.isEmpty())
            break;
    return loadInMpv(m, channelUrl(hls, env->channel++ % 2));
}
double openMpvBare(bool hls) { return openMpv(*mpvProcess, hls); }
double openMpvDrawing(bool hls) { return openMpv(*mpvDrawing, hls); }

std::map<bool, LivePlayerScreen *> screens;
void quietExcept(const std::string &name);
double median(std::vector<double> v);

void runZaps(benchmark::State &state, const std::string &name, double (*zap)(bool), bool hls)
{
    quietExcept(name);
    int failed = 0;
    for (auto _ : state) {
        const double secs = measure(name, [zap, hls] { return zap(hls); });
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
    if (rc != 0)
        failWith(reset ? QStringLiteral("the next channel gave no first frame within 20 s")
                       : QStringLiteral("the player did not stop for the next channel within 20 s"));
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
    auto *screen = new LivePlayerScreen(list, 0, list, *routes::players());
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

// The screen against bare mpv in turns, so that both meet the machine's
// load alike: each block runs a few screen zaps with every other player
// stopped, then a few bare mpv zaps with the screen closed (each side
// untimed first: the screen's first channel, mpv's first load from idle).
// Each block gives its own ratio of medians; the figure is the median of
// the blocks' ratios.
constexpr int ZapsPerTurn = 3;
std::map<std::string, std::vector<double>> blockAfterTimer; // per kind

void runScreenTurns(benchmark::State &state, bool hls)
{
    const std::string kind = hls ? "hls" : "ts";
    const double debounce = LivePlayerSession::ZapDebounceMs / 1000.0;
    int failed = 0;
    for (auto _ : state) {
        std::vector<double> screen, mpv;
        quietExcept(kind + "/screen");
        for (int i = 0; i < ZapsPerTurn; ++i) {
            const double secs = zapScreen(hls);
            countRun(kind + "/screen", secs);
            if (secs < 0)
                ++failed;
            else
                screen.push_back(secs);
        }
        quietExcept(kind + "/mpv");
        zapMpv(hls); // from idle: not a zap (nor a failed run)
        whyFailed.clear();
        for (int i = 0; i < ZapsPerTurn; ++i) {
            const double secs = measure(kind + "/screen-mpv", [hls] { return zapMpv(hls); });
            if (secs < 0)
                ++failed;
            else
                mpv.push_back(secs);
        }
        double total = 0;
        for (double v : screen)
            total += v;
        state.SetIterationTime(std::max(total, 1e-6));
        results[kind + "/screen"].insert(results[kind + "/screen"].end(), screen.begin(), screen.end());
        results[kind + "/screen-mpv"].insert(results[kind + "/screen-mpv"].end(), mpv.begin(), mpv.end());
        const double m = median(mpv);
        if (!screen.empty() && m > 0)
            blockAfterTimer[kind].push_back((median(screen) - debounce) / m);
    }
    state.counters["failed"] = failed;
}

// The live channel list with the two channels of one kind in a page stack,
// the first channel previewed (as after the first Enter on a wide list).
struct ListStage {
    NavigationStack stack;
    LiveScreen *list = nullptr;
};
std::map<bool, std::unique_ptr<ListStage>> listStages;

// Runs the event loop for ms, as the application's own loop runs: objects
// whose deletion was deferred (a page closed by the page stack) go as well.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until done() holds (checked every millisecond, the
// loop sleeping in between) or ms passed; whether it holds.
bool runUntil(const std::function<bool()> &done, int ms)
{
    if (done())
        return true;
    QEventLoop loop;
    QElapsedTimer t;
    t.start();
    QTimer check;
    check.setTimerType(Qt::PreciseTimer);
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done() || t.elapsed() >= ms)
            loop.quit();
    });
    check.start(1);
    loop.exec();
    return done();
}

void pressEnter(QWidget *target)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
}

ListStage *listFor(bool hls)
{
    if (listStages.count(hls))
        return listStages[hls].get();
    listStages.clear();
    auto stage = std::make_unique<ListStage>();
    stage->list = new LiveScreen(routes::players());
    stage->stack.push(stage->list);
    MpvVideoSurface::prepareWindow(&stage->stack); // as the application's window
    stage->stack.resize(1280, 720);
    stage->stack.show();
    runFor(500); // no provider: the list's own load fails at once
    LiveData data;
    for (int i = 0; i < 2; ++i)
        data.channels << LiveChannel::make(
            {200 + i, QStringLiteral("Sender %1").arg(i + 1), channelUrl(hls, i), {}, QStringLiteral("1"), false});
    data.categories << VodCategory::make({.id = QStringLiteral("1"), .name = QStringLiteral("Kategorie")});
    stage->list->showData(data);
    runFor(300);
    QAbstractItemView *view = stage->list->listView();
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 0));
    pressEnter(view); // previews the channel
    runFor(3000);
    listStages[hls] = std::move(stage);
    return listStages[hls].get();
}

// Previews the list's current channel when the preview is off (Enter) and
// waits until the preview plays; why not, when it does not within 20 s.
std::optional<QString> previewCurrentChannel(ListStage *stage)
{
    if (!stage->list->previewOn())
        pressEnter(stage->list->listView());
    LivePreviewPane *pane = stage->list->previewPane();
    const auto previewPlays = [pane] {
        auto *p = qobject_cast<MpvPlayerController *>(pane->player());
        return pane->playingId() && p && p->isPlaying();
    };
    QElapsedTimer wait;
    wait.start();
    while (!previewPlays() && wait.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (previewPlays())
        return std::nullopt;
    return QStringLiteral("the preview did not play within 20 s (on %1, playing id %2, error \"%3\")")
        .arg(int(stage->list->previewOn()))
        .arg(pane->playingId().value_or(-1))
        .arg(pane->error());
}

// Enter on the previewed channel to the player page's first frame; the
// page is closed again outside the clock.
double openFromList(bool hls)
{
    ListStage *stage = listFor(hls);
    QAbstractItemView *view = stage->list->listView();
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 0));
    // The open starts from the previewed channel (the preview-stop runs
    // before leave the preview switched off, and Enter would then only
    // preview the channel), outside the clock.
    if (!stage->list->previewOn()) {
        if (const std::optional<QString> why = previewCurrentChannel(stage))
            return failWith(*why);
        runFor(500);
    }
    // VYL_BENCH_TRACE=1: the steps of every open with their times.
    const bool trace = qEnvironmentVariableIsSet("VYL_BENCH_TRACE");
    QStringList steps;
    QElapsedTimer t;
    t.start();
    const auto step = [&](const char *what) { steps << QStringLiteral("%1 %2").arg(t.nsecsElapsed() / 1000000.0, 0, 'f', 1).arg(QLatin1String(what)); };
    // VYL_BENCH_MPV_LOG=<file>: the page's engine logs there (verbose, timed).
    static int opened = 0;
    const QString mpvLog = qEnvironmentVariable("VYL_BENCH_MPV_LOG");
    if (!mpvLog.isEmpty())
        MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"vid", "auto"}, {"msg-level", "all=v"},
                                                 {"log-file", mpvLog + QString::number(opened++)}});
    if (trace)
        std::fprintf(stderr, "T %lld ENTER\n", QDateTime::currentMSecsSinceEpoch() % 100000);
    pressEnter(view);
    if (trace)
        step("enter handled");
    LivePlayerScreen *player = nullptr;
    bool seenPage = false, seenEngine = false, seenDrawn = false, seenShown = false;
    // The clock stops when the page's player reports its first frame (as
    // for the new engine alone), not when the next check sees it.
    std::optional<double> playingAt;
    QMetaObject::Connection playing;
    // The loop sleeps between its checks, as the application's does: a
    // spinning wait would take a core from the engine it times.
    runUntil(
        [&] {
            player = qobject_cast<LivePlayerScreen *>(stage->stack.top());
            if (player && !playing)
                playing = QObject::connect(player->player(), &PlayerController::playingChanged, player,
                                           [&](bool on) {
                                               if (on && !playingAt)
                                                   playingAt = t.nsecsElapsed() / 1e9;
                                           });
            if (trace && player) {
                auto *surface = qobject_cast<MpvVideoSurface *>(player->videoSurface());
                if (!seenPage && (seenPage = true))
                    step("page on top");
                if (!seenEngine && qobject_cast<MpvPlayerController *>(player->player())->hasEngine() && (seenEngine = true))
                    step("engine");
                if (!seenDrawn && surface && surface->framesDrawn() > 0 && (seenDrawn = true))
                    step("first frame drawn");
                if (!seenShown && surface && surface->framesShown() > 0 && (seenShown = true))
                    step("first frame shown");
            }
            return player && player->session()->playing();
        },
        20000);
    QObject::disconnect(playing);
    const double secs = playingAt.value_or(t.nsecsElapsed() / 1e9);
    if (trace) {
        step("playing");
        std::fprintf(stderr, "trace: %s\n", qPrintable(steps.join(QStringLiteral(" | "))));
        // The open's span on the monotonic clock, to line up with
        // `perf record --clockid=monotonic` and the engine's log.
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        const double now = ts.tv_sec + ts.tv_nsec / 1e9 - (t.nsecsElapsed() / 1e9 - secs);
        std::fprintf(stderr, "span list %.6f %.6f\n", now - secs, now);
    }
    const bool ok = player && player->session()->playing();
    if (!mpvLog.isEmpty())
        MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"vid", "auto"}});
    QString why;
    if (!player)
        why = QStringLiteral("Enter opened no player page within 20 s");
    else if (!ok)
        why = QStringLiteral("the player page did not play within 20 s%1")
                  .arg(player->session()->errorText() ? QStringLiteral(" (error line \"%1\")").arg(*player->session()->errorText())
                                                      : QString());
    if (player)
        stage->stack.pop();
    runFor(1500); // the page goes (its engine ends) and the preview comes back
    return ok ? secs - LiveScreen::PlayerHandOverMs / 1000.0 : failWith(why);
}

// A key while the preview stops: with the preview playing, the category is
// chosen again (which switches the preview off: its player stops and its
// picture output goes) while the next key (Down) already waits in the
// queue; the time runs from the category choice to the list's first paint
// after that key. The list should answer it within one frame.
double keyWhilePreviewStops(bool hls)
{
    ListStage *stage = listFor(hls);
    QAbstractItemView *view = stage->list->listView();
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 0));
    if (const std::optional<QString> why = previewCurrentChannel(stage))
        return failWith(*why);
    runFor(500); // the preview's picture is on screen
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::Paint)
                ++count;
            return false;
        }
    } paints;
    QWidget *viewport = view->viewport();
    bool keyHandled = false;
    int paintsAtKey = 0;
    struct KeySeen : QObject {
        std::function<void()> seen;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == QEvent::KeyPress)
                seen();
            return false;
        }
    } keySeen;
    keySeen.seen = [&] {
        keyHandled = true;
        paintsAtKey = paints.count;
    };
    viewport->installEventFilter(&paints);
    view->installEventFilter(&keySeen);
    QElapsedTimer t;
    t.start();
    QCoreApplication::postEvent(view, new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
    stage->list->setCategory(QStringLiteral("1"));
    while (!(keyHandled && paints.count > paintsAtKey) && t.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    const double secs = t.nsecsElapsed() / 1e9;
    view->removeEventFilter(&keySeen);
    viewport->removeEventFilter(&paints);
    const bool painted = keyHandled && paints.count > paintsAtKey;
    runFor(1000); // the preview's player ends off the UI thread
    if (!keyHandled)
        return failWith(QStringLiteral("the key did not reach the list within 5 s"));
    if (!painted)
        return failWith(QStringLiteral("the list did not paint within 5 s after the key"));
    return secs;
}

// A new engine alone, made and given its picture output ahead as the page
// does during its wait, in a shown window of the list's size: from the
// start of the engine (init, then open) to its first frame. No list, page
// or guide: what any new player costs, the least the list's open can cost.
double openNewEngine(bool hls)
{
    QWidget window;
    MpvVideoSurface::prepareWindow(&window);
    window.resize(1280, 720);
    window.show();
    static int made = 0;
    const QString mpvLog = qEnvironmentVariable("VYL_BENCH_MPV_LOG");
    if (!mpvLog.isEmpty())
        MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"vid", "auto"}, {"msg-level", "all=v"},
                                                 {"log-file", mpvLog + QStringLiteral("-engine") + QString::number(made++)}});
    MpvPlayerController player(MpvPlayerFlags{.live = true});
    player.prepare();
    if (!mpvLog.isEmpty())
        MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"vid", "auto"}});
    auto *surface = qobject_cast<MpvVideoSurface *>(player.buildVideo(false));
    surface->setParent(&window);
    surface->hide();
    runFor(300); // the window is on screen
    surface->prepare(window.size());
    runFor(300); // the render context and frame thread are made
    const QString url = channelUrl(hls, env->channel++ % 2);
    timespec ts0;
    clock_gettime(CLOCK_MONOTONIC, &ts0);
    const double secs = secondsToPlaying(player, [&player, surface, &url] {
        surface->show();
        test::await(player.init());
        player.open(url);
    });
    if (qEnvironmentVariableIsSet("VYL_BENCH_TRACE"))
        std::fprintf(stderr, "span engine %.6f %.6f\n", ts0.tv_sec + ts0.tv_nsec / 1e9,
                     ts0.tv_sec + ts0.tv_nsec / 1e9 + secs);
    test::await(player.dispose());
    runFor(300); // the engine ends off the UI thread
    return secs;
}

// Only the player under test plays: the others stop (their streams would
// take the same processor).
void quietExcept(const std::string &name)
{
    const auto has = [&name](const char *part) { return name.find(part) != std::string::npos; };
    if (!has("/screen")) {
        for (auto &[kind, s] : screens)
            delete s;
        screens.clear();
    }
    if (!has("/list"))
        listStages.clear();
    if (!has("mpv") || has("drawing"))
        mpvCommand(*mpvProcess, QJsonArray{"stop"});
    if (!has("mpv") || !has("drawing"))
        mpvCommand(*mpvDrawing, QJsonArray{"stop"});
    if (!has("/vyl") && env->player->hasEngine())
        env->player->stop();
    runFor(500);
}

// The failed runs of the named measurements, for a ratio line: per
// measurement "<name> <failed> of <runs> failed (<reason> ×<n>, …)"; empty
// when every run gave a figure.
std::string failuresOf(std::initializer_list<std::string> names)
{
    std::string out;
    for (const std::string &name : names) {
        const auto it = failures.find(name);
        if (it == failures.end() || it->second.empty())
            continue;
        std::map<std::string, int> reasons;
        for (const std::string &why : it->second)
            ++reasons[why];
        std::string text;
        for (const auto &[why, n] : reasons)
            text += (text.empty() ? "" : ", ") + why + (n > 1 ? " x" + std::to_string(n) : "");
        out += (out.empty() ? "" : "; ") + name + " " + std::to_string(it->second.size()) + " of " +
               std::to_string(attempts[name]) + " failed (" + text + ")";
    }
    return out;
}

// The reference's failed runs behind a ratio line, for its note: per
// measurement "<name> <n> of <runs> runs failed and ran again (<reason> ×<n>,
// …)" and how many gave no figure after the retries; empty when none failed.
std::string referenceRetriesOf(std::initializer_list<std::string> names)
{
    std::string out;
    for (const std::string &name : names) {
        const auto it = referenceFailures.find(name);
        if (it == referenceFailures.end() || it->second.empty())
            continue;
        std::map<std::string, int> reasons;
        for (const std::string &why : it->second)
            ++reasons[why.substr(0, std::min(why.find(" (events:"), why.find(" for http")))];
        std::string text;
        for (const auto &[why, n] : reasons)
            text += (text.empty() ? "" : ", ") + why + (n > 1 ? " x" + std::to_string(n) : "");
        out += (out.empty() ? "" : "; ") + name + " (reference) " + std::to_string(it->second.size()) +
               " failed tries in " + std::to_string(attempts[name]) + " runs, retried (" + text + ")";
        if (const int lost = referenceLost[name])
            out += ", " + std::to_string(lost) + " runs left out after " + std::to_string(ReferenceRetries) +
                   " retries";
    }
    return out;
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
    // As the application's main: OpenGL contexts are shared (the web view
    // module, loaded on first use, draws through the shared one).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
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
    MpvProcess drawing;
    mpvDrawing = &drawing;
    if (!drawing.start(e.media.path("mpv-drawing.sock"), true)) {
        std::fprintf(stderr, "bench_zap: drawing mpv did not start\n");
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
    benchmark::RegisterBenchmark("zap/ts/mpv-drawing",
                                 [](benchmark::State &s) { runZaps(s, "ts/mpv-drawing", zapMpvDrawing, false); })
        ->Iterations(zaps)->UseManualTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("zap/hls/mpv-drawing",
                                 [](benchmark::State &s) { runZaps(s, "hls/mpv-drawing", zapMpvDrawing, true); })
        ->Iterations(zaps)->UseManualTime()->Unit(benchmark::kMillisecond);
    const int turns = 7;
    benchmark::RegisterBenchmark("zap/ts/screen", [](benchmark::State &s) { runScreenTurns(s, false); })
        ->Iterations(turns)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("zap/hls/screen", [](benchmark::State &s) { runScreenTurns(s, true); })
        ->Iterations(turns)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
    const int opens = 8;
    // Before the opens: after a page's engines have learned this machine's
    // decoders, the preview's first start here may report a codec error.
    benchmark::RegisterBenchmark("preview-stop/ts/key", [](benchmark::State &s) {
        runZaps(s, "ts/key-preview-stop", keyWhilePreviewStops, false);
    })->Iterations(opens)->UseManualTime()->Unit(benchmark::kMillisecond);
    for (const bool hls : {false, true}) {
        const std::string kind = hls ? "hls" : "ts";
        benchmark::RegisterBenchmark(("open/" + kind + "/list").c_str(),
                                     [kind, hls](benchmark::State &s) { runZaps(s, kind + "/list", openFromList, hls); })
            ->Iterations(opens)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("open/" + kind + "/engine").c_str(),
                                     [kind, hls](benchmark::State &s) { runZaps(s, kind + "/open-engine", openNewEngine, hls); })
            ->Iterations(opens)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("open/" + kind + "/mpv").c_str(),
                                     [kind, hls](benchmark::State &s) { runZaps(s, kind + "/open-mpv", openMpvBare, hls); })
            ->Iterations(opens)->UseManualTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("open/" + kind + "/mpv-drawing").c_str(), [kind, hls](benchmark::State &s) {
            runZaps(s, kind + "/open-mpv-drawing", openMpvDrawing, hls);
        })->Iterations(opens)->UseManualTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // A figure counts as missed when any run of ours it comes from failed:
    // the runs that were left would hide a player that fails. The reference's
    // failed runs were run again and are only told on the lines.
    double worst = 0;
    const auto joined = [](std::string a, const std::string &b) { return a.empty() ? b : b.empty() ? a : a + "; " + b; };
    // A measurement that gave no figure at all.
    const auto none = [](const std::string &what) {
        std::fprintf(stderr, "bench_zap: no %s\n", what.c_str());
        return "no " + what;
    };
    std::string zapMissing, screenMissing, drawingMissing, openMissing;
    for (const char *kind : {"ts", "hls"}) {
        const double ours = median(results[std::string(kind) + "/vyl"]);
        const double mpv = median(results[std::string(kind) + "/mpv"]);
        if (ours <= 0 || mpv <= 0) {
            zapMissing = joined(zapMissing, none(std::string(ours <= 0 ? "zap figure of ours" : "zap figure of mpv") +
                                                 " for " + kind));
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
        const double mpv = median(results[std::string(kind) + "/screen-mpv"]);
        if (screen <= 0 || mpv <= 0 || blockAfterTimer[kind].empty()) {
            screenMissing = joined(screenMissing, none(std::string(screen <= 0 ? "zap figure of the live screen"
                                                                              : "zap figure of mpv beside the screen") +
                                                       " for " + kind));
            worstScreen = worstAfterTimer = 99;
            screenGoal = 1;
            worstMargin = 99;
            continue;
        }
        // Both from the blocks' own ratios: the whole zap is the debounce
        // plus the part after it.
        const double afterTimer = median(blockAfterTimer[kind]);
        const double ratio = debounce / mpv + afterTimer;
        const double goal = (debounce + afterTimerGoal * mpv) / mpv;
        std::printf("zap %s: in %zu turns, medians %.0f ms (live screen) vs %.0f ms (mpv) = %.2f (goal %.2f); "
                    "after the %.0f ms debounce %.2f (median of the turns' ratios)\n",
                    kind, blockAfterTimer[kind].size(), screen * 1000, mpv * 1000, ratio, goal, debounce * 1000,
                    afterTimer);
        worstAfterTimer = std::max(worstAfterTimer, afterTimer);
        if (ratio / goal > worstMargin) {
            worstMargin = ratio / goal;
            worstScreen = ratio;
            screenGoal = goal;
        }
    }
    // The same after the debounce against the mpv that draws.
    double worstAfterTimerDrawing = 0;
    for (const char *kind : {"ts", "hls"}) {
        const double screen = median(results[std::string(kind) + "/screen"]);
        const double mpv = median(results[std::string(kind) + "/mpv-drawing"]);
        if (screen <= 0 || mpv <= 0) {
            drawingMissing = joined(drawingMissing, none(std::string(screen <= 0 ? "zap figure of the live screen"
                                                                                : "zap figure of the drawing mpv") +
                                                         " for " + kind));
            worstAfterTimerDrawing = 99;
            continue;
        }
        const double afterTimer = (screen - debounce) / mpv;
        std::printf("zap %s: median %.0f ms (live screen) vs %.0f ms (mpv drawing); after the %.0f ms debounce %.2f\n",
                    kind, screen * 1000, mpv * 1000, debounce * 1000, afterTimer);
        worstAfterTimerDrawing = std::max(worstAfterTimerDrawing, afterTimer);
    }
    // Opening from the list (its 250 ms hand-over left out) against mpv
    // opening the same address, bare and drawing.
    double worstOpen = 0, worstOpenDrawing = 0, worstOpenEngine = 0;
    for (const char *kind : {"ts", "hls"}) {
        const double list = median(results[std::string(kind) + "/list"]);
        const double mpv = median(results[std::string(kind) + "/open-mpv"]);
        const double mpvDrawn = median(results[std::string(kind) + "/open-mpv-drawing"]);
        if (list <= 0 || mpv <= 0 || mpvDrawn <= 0) {
            openMissing = joined(openMissing, none(std::string(list <= 0 ? "open figure of the list" : "open figure of mpv") +
                                                   " for " + kind));
            worstOpen = worstOpenDrawing = 99;
            continue;
        }
        std::printf("open %s: median %.0f ms (list, after the %lld ms hand-over) vs %.0f ms (mpv) = %.2f, "
                    "vs %.0f ms (mpv drawing) = %.2f\n",
                    kind, list * 1000, LiveScreen::PlayerHandOverMs, mpv * 1000, list / mpv, mpvDrawn * 1000,
                    list / mpvDrawn);
        if (const double engine = median(results[std::string(kind) + "/open-engine"]); engine > 0) {
            std::printf("open %s: a new engine alone (picture output made ahead, no page) median %.0f ms = %.2f "
                        "of mpv, %.2f of mpv drawing; the list's open = %.2f of it\n",
                        kind, engine * 1000, engine / mpv, engine / mpvDrawn, list / engine);
            worstOpenEngine = std::max(worstOpenEngine, list / engine);
        } else {
            openMissing = joined(openMissing, none(std::string("new-engine measurement for ") + kind));
            worstOpenEngine = 99;
        }
        worstOpen = std::max(worstOpen, list / mpv);
        worstOpenDrawing = std::max(worstOpenDrawing, list / mpvDrawn);
    }
    // The key answered while the preview stops, in frames of 60 Hz.
    const double key = median(results["ts/key-preview-stop"]);
    if (key > 0)
        std::printf("preview stop: the next key painted after a median %.1f ms\n", key * 1000);
    reportRatio("live_list_key_while_preview_stops_frames", key > 0 ? key * 60.0 : 99, 1,
                joined(failuresOf({"ts/key-preview-stop"}),
                       key > 0 ? std::string() : std::string("no key measurement while the preview stops")));
    listStages.clear();
    for (auto &[kind, screen] : screens)
        delete screen;
    screens.clear();
    test::await(e.player->dispose());
    const std::string zapFailed = joined(failuresOf({"ts/vyl", "hls/vyl"}), zapMissing);
    const std::string screenFailed =
        joined(failuresOf({"ts/screen", "hls/screen"}), screenMissing);
    const std::string drawingFailed = joined(failuresOf({"ts/screen", "hls/screen"}), drawingMissing);
    const std::string openFailed = joined(failuresOf({"ts/list", "hls/list"}), openMissing);
    const std::string screenRetries = referenceRetriesOf({"ts/screen-mpv", "hls/screen-mpv"});
    reportRatio("zap_vs_mpv", worst, 1.2, zapFailed, referenceRetriesOf({"ts/mpv", "hls/mpv"}));
    reportRatio("live_screen_zap_vs_mpv", worstScreen, screenGoal, screenFailed, screenRetries);
    reportRatio("live_screen_zap_after_timer_vs_mpv", worstAfterTimer, afterTimerGoal, screenFailed, screenRetries);
    reportRatio("live_screen_zap_after_timer_vs_mpv_drawing", worstAfterTimerDrawing, afterTimerGoal, drawingFailed,
                referenceRetriesOf({"ts/mpv-drawing", "hls/mpv-drawing"}));
    // A new engine's first open is the floor of the list's open (the page
    // gets a new player): the open is held to that, and to an mpv that draws.
    // Against bare mpv it is only told.
    reportRatio("live_list_open_vs_new_engine", worstOpenEngine, 1.3,
                joined(failuresOf({"ts/open-engine", "hls/open-engine"}), openFailed));
    const std::string mpvOpenRetries = referenceRetriesOf({"ts/open-mpv", "hls/open-mpv"});
    std::printf("live_list_open_vs_mpv %.3f (no goal: a new engine's open is its floor)%s%s\n", worstOpen,
                mpvOpenRetries.empty() ? "" : "; ", mpvOpenRetries.c_str());
    reportRatio("live_list_open_vs_mpv_drawing", worstOpenDrawing, 2, openFailed,
                referenceRetriesOf({"ts/open-mpv-drawing", "hls/open-mpv-drawing"}));
    return 0;
}
