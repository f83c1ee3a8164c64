// Memory over a long evening on one channel: the live player page, full
// screen in a page stack as the application opens it, plays one live
// channel for minutes without a key. Every buffer of the player (the
// engine's packet cache forward and back, the decoders' pictures, the
// picture output, ours) fills within the first minutes and must then
// hold its size: resident memory levels off at a plateau that follows the
// buffer setting. The channel is a provider's live channel on loopback that
// never ends: ffmpeg repeats a clip of a high bitrate (about 16 Mbit/s)
// with running timestamps, as fast as the player reads it, so the player's
// read-ahead fills to its bound at once and its past at the pace it plays;
// a low-bitrate channel fills the same bounds over a quarter of an hour or
// more.
//
// After the warm-up the process's resident memory is sampled every 5 s;
// "live_long_play_growth_mib" is its growth per 10 minutes (the slope of a
// least-squares line through the samples), and the plateau (the median of
// the samples) is printed on a line of its own. Then the page is left, and
// what stays is printed.
//
// VYL_BENCH_LONG_MINUTES=n plays n minutes in all (default 9, at least 7,
// of which the first 4 are the warm-up: a shorter window is too noisy).
// VYL_BENCH_ENGINE_OPTIONS="name=value,…" sets engine options after ours
// (to compare cache bounds, say).

#include "app/navigation_stack.h"
#include "core/config/app_settings.h"
#include "core/diagnostics/resident_memory.h"
#include "core/live/live_player_session.h"
#include "features/live/live_player_screen.h"
#include "features/shared/routes.h"
#include "player/mpv_player_controller.h"
#include "player/mpv_video_surface.h"
#include "bench_app.h"
#include "demuxer_cache.h"
#include "ratio.h"
#include "support/temp_app_folder.h"

#include <QApplication>
#include <algorithm>
#include <mpv/client.h>
#include <string>
#include <vector>

using namespace vyl;
using namespace vyl::bench;

namespace {

constexpr double GrowthGoalMib = 5; // per 10 minutes, after the plateau
// The packet cache fills in seconds; the allocator's arenas settle (their
// freed blocks reused as the cache turns over) in three to four minutes.
constexpr int WarmUpMs = 240000;
constexpr int SampleMs = 5000;

// An engine option as a number ("yes" 1, "no" 0); -1 when unreadable.
double engineOption(MpvPlayerController *player, const char *name)
{
    char *v = player && player->engine() ? mpv_get_property_string(player->engine(), name) : nullptr;
    const QString text = QString::fromUtf8(v ? v : "");
    mpv_free(v);
    if (text == QLatin1String("yes") || text == QLatin1String("no"))
        return text == QLatin1String("yes") ? 1 : 0;
    bool ok = false;
    const double n = text.toDouble(&ok);
    return ok ? n : -1;
}

double playbackSecs(MpvPlayerController *player)
{
    double pos = -1;
    if (player && player->engine())
        mpv_get_property(player->engine(), "time-pos", MPV_FORMAT_DOUBLE, &pos);
    return pos;
}

struct Sample {
    double secs = 0; // since the start of the window
    double rss = 0;
};

// The slope of the least-squares line through the samples, MiB per second.
double slopeOf(const std::vector<Sample> &samples)
{
    const double n = double(samples.size());
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Sample &s : samples) {
        sx += s.secs;
        sy += s.rss;
        sxx += s.secs * s.secs;
        sxy += s.secs * s.rss;
    }
    const double d = n * sxx - sx * sx;
    return n < 2 || d == 0 ? 0 : (n * sxy - sx * sy) / d;
}

void printSample(double secs, MpvPlayerController *player)
{
    const HeapFigures heap = heapFigures();
    std::printf("  %5.0f s: resident %6.1f MiB, demuxer cache %5.1f MiB (ahead %4.1f), allocator %6.1f MiB in "
                "use, %5.1f freed and kept, played %.0f s\n",
                secs, rssMib(), demuxerMib(player, "total-bytes"), demuxerMib(player, "fw-bytes"), heap.inUse,
                heap.freeKept, playbackSecs(player));
    std::fflush(stdout);
}

// The resident memory over the window after the warm-up.
struct Window {
    double secs = 0, played = 0; // its length, and how much of the channel played in it
    double growth = 0;          // MiB per 10 minutes
    double plateau = 0, lowest = 0, highest = 0;
};

Window sampleWindow(MpvPlayerController *player, const QElapsedTimer &clock, int ms)
{
    const double playedAtStart = playbackSecs(player);
    std::vector<Sample> samples;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        runFor(SampleMs);
        samples.push_back({t.elapsed() / 1000.0, rssMib()});
        if (samples.size() % 6 == 0)
            printSample(clock.elapsed() / 1000.0, player);
    }
    Window w;
    w.secs = t.elapsed() / 1000.0;
    w.played = playbackSecs(player) - playedAtStart;
    w.growth = slopeOf(samples) * 600.0;
    std::vector<double> values;
    for (const Sample &s : samples)
        values.push_back(s.rss);
    w.plateau = medianOf(values);
    w.lowest = *std::min_element(values.begin(), values.end());
    w.highest = *std::max_element(values.begin(), values.end());
    return w;
}

void setExtraEngineOptions()
{
    QMap<QString, QString> options{{"ao", "null"}, {"vid", "auto"}};
    for (const QString &pair : qEnvironmentVariable("VYL_BENCH_ENGINE_OPTIONS").split(',', Qt::SkipEmptyParts))
        if (const qsizetype eq = pair.indexOf('='); eq > 0)
            options.insert(pair.left(eq).trimmed(), pair.mid(eq + 1).trimmed());
    MpvPlayerController::setEngineOverrides(options);
}

// A clip of a high bitrate: a moving picture with noise on every frame.
bool makeClip(const QString &file)
{
    return test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=25,noise=alls=30:allf=t", "-f", "lavfi",
                            "-i", "sine=f=440:sample_rate=48000", "-t", "20", "-c:v", "libx264", "-preset", "ultrafast",
                            "-g", "50", "-b:v", "16M", "-maxrate", "16M", "-bufsize", "8M", "-c:a", "aac", "-f",
                            "mpegts", file});
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ResidentMemory::keepLittleFreed(); // as the application's main does
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    test::TempAppFolder folder;
    AppSettings::resetForTest();
    setExtraEngineOptions();
    const int minutes = std::max(7, qEnvironmentVariableIsSet("VYL_BENCH_LONG_MINUTES")
                                        ? qEnvironmentVariableIntValue("VYL_BENCH_LONG_MINUTES")
                                        : 9);
    const int windowMs = minutes * 60000 - WarmUpMs;

    test::TestMedia media;
    const QString clip = media.path(QStringLiteral("high.ts"));
    ServerThread server;
    quint16 port = 0;
    server.run([&] {
        port = server->listen();
        serveEndlessChannel(*server, clip, media.dir());
    });
    if (!makeClip(clip) || !port) {
        std::fprintf(stderr, "bench_live_long_play: test media or loopback server missing\n");
        return 1;
    }
    LiveChannelList list;
    list << LiveChannel::make(
        {100, QStringLiteral("Kanal 1"), server->baseUrl() + QStringLiteral("/endless/kunde/pass/1.ts"), {}, {}, false});
    NavigationStack stack;
    stack.push(new QWidget); // the page the player page is opened from
    MpvVideoSurface::prepareWindow(&stack); // as the application's window
    stack.resize(1920, 1080);
    stack.show();
    runFor(300);
    const double before = rssMib();
    auto *screen = new LivePlayerScreen(list, 0, list, *routes::players());
    stack.push(screen); // the page makes the window full screen itself
    if (!runUntil([screen] { return screen->session()->playing(); }, 30000)) {
        reportRatio("live_long_play_growth_mib", 99, GrowthGoalMib, "the channel did not play within 30 s");
        return 1;
    }
    auto *player = qobject_cast<MpvPlayerController *>(screen->player());
    std::printf("playing one channel full screen for %d min (buffer %d s: packet cache up to %.1f MiB ahead, %.1f "
                "back, forward room lent to the back: %s); resident before the page %.1f MiB\n",
                minutes, player->bufferSecs(), engineOption(player, "demuxer-max-bytes") / 1048576.0,
                engineOption(player, "demuxer-max-back-bytes") / 1048576.0,
                engineOption(player, "demuxer-donate-buffer") > 0 ? "yes" : "no", before);

    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < WarmUpMs) {
        runFor(SampleMs * 2);
        printSample(clock.elapsed() / 1000.0, player);
    }
    const Window w = sampleWindow(player, clock, windowMs);
    stack.pop();
    runFor(3000); // the engine ends off the UI thread
    const double after = rssMib();
    std::printf("live_long_play_plateau_mib %.1f (median resident over the last %.0f s; lowest %.1f, highest "
                "%.1f; %.1f above the window before the page)\n",
                w.plateau, w.secs, w.lowest, w.highest, w.plateau - before);
    std::printf("after leaving the page: resident %.1f MiB (%.1f given back)\n", after, w.highest - after);
    // A channel that stalled grows nothing: the figure needs the picture to
    // have played through the window.
    std::string failure;
    if (w.played < w.secs * 0.9)
        failure = "the channel played only " + std::to_string(int(w.played)) + " of " + std::to_string(int(w.secs)) +
                  " s of the window";
    reportRatio("live_long_play_growth_mib", w.growth, GrowthGoalMib, failure);
    return 0;
}
