// Memory over many trips from the live list to the full-screen player and
// back: the live channel list (a loopback provider's channel previewed in
// its pane) in a page stack at 1920x1080; every cycle presses Enter on the
// previewed channel, waits for the player page's first frame, lets it play
// a moment, goes back and waits until the preview plays again. Each trip
// makes and ends the page's engine and the preview's.
//
// The process's resident memory is read after every cycle, once the
// engines that ended are gone. "live_page_cycle_growth_mib" is the growth
// from the 10th cycle to the last (the first cycles fill caches that stay
// for good: fonts, shaders, the decoders' tables). Beside it the allocator's
// own figures tell where resident memory sits: in use, or freed and kept.
//
// VYL_BENCH_CYCLES sets the number of cycles (default 100).

#include "app/navigation_stack.h"
#include "core/config/app_settings.h"
#include "core/diagnostics/resident_memory.h"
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
#include "support/temp_app_folder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QListView>
#include <QTimer>
#include <functional>
#include <malloc.h>
#include <map>
#include <unistd.h>

using namespace vyl;

namespace {

constexpr double GoalMib = 40;

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool runUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        runFor(10);
    return done();
}

double rssMib()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576.0 : -1;
}

// The allocator's figures over all its arenas, in MiB: held from the system
// (heaps and large blocks), in use, and freed but kept.
struct HeapFigures {
    double held = 0, inUse = 0, freeKept = 0;
};

HeapFigures heapFigures()
{
    const struct mallinfo2 m = mallinfo2();
    const double mib = 1048576.0;
    return {double(m.arena + m.hblkhd) / mib, double(m.uordblks + m.hblkhd) / mib, double(m.fordblks) / mib};
}

int threadCount()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toInt();
    return -1;
}

// The resident memory by kind of mapping (VYL_BENCH_SMAPS=1): the main
// heap, the allocator's thread arenas (64 MiB reservations), other
// anonymous memory, and files; in MiB.
void printMappings()
{
    QFile f(QStringLiteral("/proc/self/smaps"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    std::map<QString, double> rss;
    QString kind;
    qint64 sizeKb = 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 5 && parts[0].contains('-') && !line.startsWith("Rss") && !parts[0].endsWith(':')) {
            const QList<QByteArray> range = parts[0].split('-');
            const qint64 from = range[0].toLongLong(nullptr, 16), to = range[1].toLongLong(nullptr, 16);
            const QString path = parts.size() >= 6 ? QString::fromUtf8(parts[5]) : QString();
            sizeKb = (to - from) / 1024;
            if (path == QLatin1String("[heap]"))
                kind = QStringLiteral("main heap");
            else if (path.startsWith(QLatin1Char('[')))
                kind = path;
            else if (!path.isEmpty())
                kind = path.contains(QLatin1String("/dev/")) || path.contains(QLatin1String("memfd"))
                           ? QStringLiteral("shared memory ") + path.section(QLatin1Char('/'), -1)
                           : QStringLiteral("files");
            else
                kind = QStringLiteral("anonymous");
        } else if (line.startsWith("Rss:")) {
            const double mib = parts.value(1).toDouble() / 1024.0;
            // glibc reserves a thread arena as 64 MiB and grows it inside.
            const QString k = kind == QLatin1String("anonymous") && sizeKb <= 65536 && sizeKb >= 1024 ? QStringLiteral("anonymous blocks 1-64 MiB")
                                                                                            : kind;
            rss[k] += mib;
        }
    }
    for (const auto &[k, mib] : rss)
        if (mib >= 1)
            std::printf("    %-40s %7.1f MiB\n", qPrintable(k.left(40)), mib);
}

void pressEnter(QWidget *target)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
}

bool previewPlays(LiveScreen *list)
{
    LivePreviewPane *pane = list->previewPane();
    auto *player = pane ? qobject_cast<MpvPlayerController *>(pane->player()) : nullptr;
    return pane->playingId() && player && player->isPlaying();
}

// One trip: Enter, the page's first frame, two seconds of play, back, the
// preview playing again. Empty when it went through, else what failed.
QString cycle(NavigationStack &stack, LiveScreen *list)
{
    QAbstractItemView *view = list->listView();
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 0));
    pressEnter(view);
    LivePlayerScreen *page = nullptr;
    if (!runUntil(
            [&] {
                page = qobject_cast<LivePlayerScreen *>(stack.top());
                return page && page->session()->playing();
            },
            20000))
        return page ? QStringLiteral("the player page did not play") : QStringLiteral("Enter opened no player page");
    runFor(2000);
    stack.pop();
    if (!runUntil([&] { return stack.top() == list && previewPlays(list); }, 20000))
        return QStringLiteral("the preview did not play again within 20 s after going back (on %1, error \"%2\")")
            .arg(int(list->previewOn()))
            .arg(list->previewPane()->error());
    runFor(1000); // the page's engine ends off the UI thread
    return {};
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ResidentMemory::keepLittleFreed(); // as the application's main does
    QApplication app(argc, argv);
    test::TempAppFolder folder;
    test::TestMedia media;
    AppSettings::resetForTest();
    // No sound device; software decoding (this machine has no video
    // decoder, and probing for one now and then ends in a codec error).
    MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"vid", "auto"}, {"hwdec", "no"}});
    const int cycles = qEnvironmentVariableIsSet("VYL_BENCH_CYCLES") ? qEnvironmentVariableIntValue("VYL_BENCH_CYCLES")
                                                                      : 100;

    const QString tsFile = media.path("live1080.ts");
    test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-f", "lavfi", "-i",
                     "sine=f=440:sample_rate=48000", "-t", "30", "-c:v", "libx264", "-preset", "veryfast", "-g", "50",
                     "-b:v", "6M", "-c:a", "aac", "-f", "mpegts", tsFile});
    bench::ServerThread server;
    quint16 port = 0;
    server.run([&server, &port, &tsFile] {
        port = server->listen();
        bench::serveLiveChannel(*server, tsFile);
    });
    if (!port || !QFileInfo::exists(tsFile)) {
        std::fprintf(stderr, "bench_live_page_memory: test media or loopback server missing\n");
        return 1;
    }

    NavigationStack stack;
    auto *list = new LiveScreen(routes::players());
    stack.push(list);
    MpvVideoSurface::prepareWindow(&stack); // as the application's window
    stack.resize(1920, 1080);
    stack.show();
    runFor(500); // no provider: the list's own load fails at once
    LiveData data;
    for (int i = 0; i < 2; ++i)
        data.channels << LiveChannel::make({200 + i, QStringLiteral("Sender %1").arg(i + 1),
                                            server->baseUrl() + QStringLiteral("/live/kunde/pass/%1.ts").arg(i), {},
                                            QStringLiteral("1"), false});
    data.categories << VodCategory::make({.id = QStringLiteral("1"), .name = QStringLiteral("Kategorie")});
    list->showData(data);
    runFor(300);
    QAbstractItemView *view = list->listView();
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, 0));
    pressEnter(view); // previews the channel
    if (!runUntil([list] { return previewPlays(list); }, 20000)) {
        LivePreviewPane *pane = list->previewPane();
        std::fprintf(stderr, "bench_live_page_memory: the preview did not play (on %d, playing id %d, error \"%s\")\n",
                     int(list->previewOn()), pane->playingId().value_or(-1), qPrintable(pane->error()));
        return 1;
    }

    const double start = rssMib();
    double atTenth = -1, last = -1;
    QStringList failures;
    for (int i = 1; i <= cycles; ++i) {
        if (const QString why = cycle(stack, list); !why.isEmpty()) {
            failures << QStringLiteral("cycle %1: %2").arg(i).arg(why);
            std::fprintf(stderr, "bench_live_page_memory: cycle %d failed: %s\n", i, qPrintable(why));
            while (stack.top() != list)
                stack.pop();
            runFor(1000);
        }
        last = rssMib();
        if (i == std::min(10, cycles))
            atTenth = last;
        if (i == 1 || i % 10 == 0) {
            const HeapFigures h = heapFigures();
            std::printf("cycle %3d: resident %.0f MiB; allocator holds %.0f MiB, %.0f in use, %.0f freed and "
                        "kept; %d threads\n",
                        i, last, h.held, h.inUse, h.freeKept, threadCount());
            if (qEnvironmentVariableIsSet("VYL_BENCH_SMAPS"))
                printMappings();
            std::fflush(stdout);
        }
    }
    const double growth = last - atTenth;
    std::printf("resident memory: %.0f MiB with the preview playing, %.0f after the 10th cycle, %.0f after the "
                "%dth: %.1f MiB growth over %d cycles\n",
                start, atTenth, last, cycles, growth, cycles - 10);
    reportRatio("live_page_cycle_growth_mib", growth, GoalMib, failures.join(QStringLiteral("; ")).toStdString());
    while (stack.top() != list)
        stack.pop();
    return 0;
}
