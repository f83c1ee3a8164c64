// A library category page that fills as its sources are read: twelve local
// folders of 5,000 films each, whose reads end one after the other, while a
// 1 ms timer on the UI thread notes every turn of its event loop.
//
//   library_page_stall_vs_frame: the UI thread's longest stall from the start
//     of the scan until the page lists all 60,000 films, against one frame at
//     60 Hz (16.7 ms): the most CPU time the UI thread spent between two
//     turns of its event loop (on a loaded machine the wall-clock gaps also
//     hold the time the thread waited for a core; they are printed beside).
//     The median of three scans, each on a page of its own, after one scan
//     that warms caches and the style up.
#include "bench_app.h"
#include "ratio.h"
#include "core/library/library_card_model.h"
#include "core/library/private_library.h"
#include "features/library/private_category_screen.h"
#include "features/shared/page_load.h"
#include "support/await.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <algorithm>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>
#include <vector>

using namespace vyl;
using namespace vyl::test;

namespace {

constexpr int Sources = 12;
constexpr int FilmsPerSource = 5000;
constexpr int Films = Sources * FilmsPerSource;
constexpr double FrameMs = 1000.0 / 60.0;

// Film names as shares hold them: words, a year and release tags, spread
// over the alphabet so every source's films fall between the others'.
QString filmName(quint32 &seed, int number)
{
    static const char *const Words[] = {
        "Silent", "River",  "Night",  "Winter", "Crown",   "Shadow", "Garden", "Empire", "Storm",  "Harbour",
        "Mirror", "Echo",   "Falcon", "Velvet", "Paper",   "Iron",   "Glass",  "Summer", "Hidden", "Last",
        "Golden", "Broken", "Island", "Signal", "Northern", "Wild",  "Quiet",  "Deep",   "Lost",   "Orchard"};
    constexpr int WordCount = int(sizeof(Words) / sizeof(Words[0]));
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    const QString a = QString::fromLatin1(Words[next() % WordCount]);
    const QString b = QString::fromLatin1(Words[next() % WordCount]);
    const QString c = QString::fromLatin1(Words[next() % WordCount]);
    const int year = 1950 + int(next() % 74);
    return QStringLiteral("%1.%2.%3.Teil.%4.%5.1080p.BluRay.x264.mkv").arg(a, b, c).arg(number).arg(year);
}

// The twelve folders, made once.
class Shares {
public:
    Shares()
    {
        quint32 seed = 7;
        for (int s = 0; s < Sources; ++s) {
            const QString dir = m_root.filePath(QStringLiteral("quelle-%1").arg(s + 1, 2, 10, QLatin1Char('0')));
            QDir().mkpath(dir);
            m_folders << dir;
            for (int i = 0; i < FilmsPerSource; ++i) {
                QFile f(dir + QLatin1Char('/') + filmName(seed, s * FilmsPerSource + i));
                if (!f.open(QIODevice::WriteOnly))
                    m_failure = "a film file could not be made in " + dir.toStdString();
            }
        }
    }
    const QStringList &folders() const { return m_folders; }
    const std::string &failure() const { return m_failure; }

private:
    QTemporaryDir m_root;
    QStringList m_folders;
    std::string m_failure;
};

// The longest gap between two turns of the UI thread's event loop while it
// runs: in wall-clock time and in the thread's CPU time.
class LoopWatch {
public:
    LoopWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double now = clockMs(CLOCK_MONOTONIC);
            const double cpu = clockMs(CLOCK_THREAD_CPUTIME_ID);
            m_longestWall = std::max(m_longestWall, now - m_lastWall);
            m_longestCpu = std::max(m_longestCpu, cpu - m_lastCpu);
            if (cpu - m_lastCpu > FrameMs)
                ++m_overFrame;
            m_lastWall = now;
            m_lastCpu = cpu;
        });
    }
    void start()
    {
        m_lastWall = clockMs(CLOCK_MONOTONIC);
        m_lastCpu = clockMs(CLOCK_THREAD_CPUTIME_ID);
        m_longestWall = m_longestCpu = 0;
        m_overFrame = 0;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    double longestWall() const { return m_longestWall; }
    double longestCpu() const { return m_longestCpu; }
    int overFrame() const { return m_overFrame; }

private:
    QTimer m_timer;
    double m_lastWall = 0;
    double m_lastCpu = 0;
    double m_longestWall = 0;
    double m_longestCpu = 0;
    int m_overFrame = 0;
};

struct ScanFigures {
    double longestGapMs = 0; // CPU time of the UI thread
    double longestWallMs = 0;
    int gapsOverFrame = 0;
    double fillMs = 0;
    std::string failure;
};

// One page opened on a category without sources; the twelve folders are
// added (as the source editor does) and the page scans again, as it does
// when the editor closes.
ScanFigures scanOnce(QWidget &shell, const Shares &shares)
{
    ScanFigures out;
    PrivateLibrary &library = PrivateLibrary::instance();
    const PrivateCategory category = await(library.addCategory(false, PrivateKind::Video, QStringLiteral("Filme")));
    auto *page = new PrivateCategoryScreen(category.id, std::nullopt);
    shell.layout()->addWidget(page);
    bench::runFor(100);
    for (const QString &folder : shares.folders())
        await(library.addLocalFolder(category.id, folder));
    bench::runFor(100);

    LoopWatch watch;
    watch.start();
    bench::runFor(5);
    QElapsedTimer fill;
    fill.start();
    page->reload();
    const bool filled = bench::runUntil(
        [page] { return !page->loader()->running() && page->model()->rowCount() == Films; }, 300000);
    out.fillMs = double(fill.elapsed());
    bench::runFor(50); // the paints that follow the last change
    watch.stop();
    out.longestGapMs = watch.longestCpu();
    out.longestWallMs = watch.longestWall();
    out.gapsOverFrame = watch.overFrame();
    if (!filled)
        out.failure = "the page listed " + std::to_string(page->model()->rowCount()) + " of "
                      + std::to_string(Films) + " films";
    delete page;
    await(library.deleteCategory(category.id));
    bench::runFor(50);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    TempAppFolder folder;
    resetUiServices(false);
    await(PrivateLibrary::instance().init());
    const Shares shares;
    if (!shares.failure().empty()) {
        reportRatio("library_page_stall_vs_frame", 0, 1, shares.failure());
        return 0;
    }

    QWidget shell;
    auto *column = new QVBoxLayout(&shell);
    column->setContentsMargins(0, 0, 0, 0);
    shell.resize(1280, 720);
    shell.show();
    bench::runFor(100);

    scanOnce(shell, shares); // warm-up
    std::vector<double> gaps;
    std::string failures;
    for (int run = 0; run < 3; ++run) {
        const ScanFigures f = scanOnce(shell, shares);
        std::printf("scan %d: %d films listed in %.0f ms; the UI thread's longest stall %.1f ms of its CPU "
                    "time (%.1f ms on the wall clock), %d stalls longer than a frame\n",
                    run + 1, Films, f.fillMs, f.longestGapMs, f.longestWallMs, f.gapsOverFrame);
        if (!f.failure.empty())
            failures += (failures.empty() ? "" : "; ") + f.failure;
        gaps.push_back(f.longestGapMs);
    }
    reportRatio("library_page_stall_vs_frame", medianOf(gaps) / FrameMs, 1, failures);
    return 0;
}
