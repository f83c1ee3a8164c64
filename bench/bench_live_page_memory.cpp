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
#include "bench_app.h"
#include "ratio.h"
#include "support/temp_app_folder.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QListView>
#include <map>

using namespace vyl;
using namespace vyl::bench;

namespace {

constexpr double GoalMib = 40;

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
    // As the application's main: OpenGL contexts are shared (the web view
    // module, loaded on first use, draws through the shared one).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    test::TempAppFolder folder;
    AppSettings::resetForTest();
    // No sound device; software decoding (this machine has no video
    // decoder, and probing for one now and then ends in a codec error).
    MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"vid", "auto"}, {"hwdec", "no"}});
    const int cycles = qEnvironmentVariableIsSet("VYL_BENCH_CYCLES") ? qEnvironmentVariableIntValue("VYL_BENCH_CYCLES")
                                                                      : 100;
    LoopbackLive channel;
    if (!channel.start(30)) {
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
                                            channel.channelUrl(i), {},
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
