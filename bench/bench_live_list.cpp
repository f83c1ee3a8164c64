// The live channel list with 100,000 channels in 1,000 categories: from the
// loaded lists to the first painted list, and a category switch to the next
// paint, each beside a bare QListView over a QStringListModel of the same
// names. With --memory (run as a child process) it prints the resident
// memory the loaded page adds to an empty window.
#include "core/config/app_settings.h"
#include "core/xtream/xtream_parsers.h"
#include "features/live/live_channel_model.h"
#include "features/live/live_screen.h"
#include "features/shared/page_load.h"
#include "features/shared/routes.h"
#include "ratio.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QStringListModel>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>
#include <unistd.h>

using namespace vyl;

namespace {

constexpr int Channels = 100'000;
constexpr int Categories = 1'000;

// Three quality variants per station, spread over three categories, read
// by the provider answer's parser as a real load would be.
LiveData makeData()
{
    // Channels i, i+1 and i+2 share a station when i is a multiple of 3: 0, 1 and 2 become "DE:
    // Sender 0 FHD", "… HD" and "… SD" in categories 1, 2 and 3. Since i % Categories wraps at
    // 1,000, each category gets exactly 100 channels.
    static const char *const Quality[] = {"FHD", "HD", "SD"};
    QByteArray json = "[";
    // An entry takes about 100 bytes at its longest, so 120 per channel holds the whole answer
    // without regrowing the buffer.
    json.reserve(Channels * 120);
    for (int i = 0; i < Channels; ++i) {
        if (i)
            json += ',';
        json += "{\"num\":" + QByteArray::number(i + 1) + ",\"name\":\"DE: Sender " + QByteArray::number(i / 3) + ' ' +
                Quality[i % 3] + "\",\"stream_id\":" + QByteArray::number(1000 + i) +
                ",\"stream_icon\":\"\",\"category_id\":\"" + QByteArray::number(1 + i % Categories) + "\"}";
    }
    json += ']';
    LiveData data;
    data.channels =
        parseLiveList({json, QStringLiteral("http://127.0.0.1:1"), QStringLiteral("u"), QStringLiteral("p")}).items;
    // The ids run from 1 to 1,000 as text, matching the category_id values written above; a
    // channel finds its category by that text.
    for (int c = 0; c < Categories; ++c)
        data.categories.append(
            VodCategory::make({.id = QString::number(1 + c), .name = QStringLiteral("Kategorie %1").arg(c + 1)}));
    return data;
}

const LiveData &data()
{
    // Built on the first call and kept until the process ends, so callers in a benchmark must
    // fetch it before their timed loop.
    static const LiveData d = makeData();
    return d;
}

QStringList namesOf(const LiveChannelList &list)
{
    QStringList out;
    out.reserve(list.size());
    for (const auto &c : list)
        out << c->name;
    return out;
}

// Counts paints of a widget.
class PaintWatch : public QObject {
public:
    // The filter sees a paint before the widget does. Returning false passes the event on, so the
    // view still draws; by the time processEvents returns, the paint is done.
    explicit PaintWatch(QWidget *w) : m_w(w) { w->installEventFilter(this); }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == m_w && e->type() == QEvent::Paint)
            ++painted;
        return false;
    }
    // Runs events until the next paint arrived.
    void waitForPaint()
    {
        // Only paints after this point count, so a caller must not run events between its change
        // and this call. If no paint comes, the wait ends after about 5 s without an error, and
        // that time goes into the figure.
        const int before = painted;
        QElapsedTimer t;
        t.start();
        while (painted == before && t.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    int painted = 0;

private:
    QWidget *m_w;
};

// Members are destroyed in reverse order: the watch, then the screen, then the folder, which
// therefore outlives the screen that was built on it.
struct Page {
    std::unique_ptr<test::TempAppFolder> folder = std::make_unique<test::TempAppFolder>();
    std::unique_ptr<LiveScreen> screen;
    std::unique_ptr<PaintWatch> watch;

    Page()
    {
        test::resetUiServices(false);
        screen = std::make_unique<LiveScreen>(routes::players());
        screen->resize(1280, 720);
        screen->show();
        QElapsedTimer t;
        t.start();
        // The page starts loading by itself; waiting here keeps the end of that load out of the
        // timed part.
        while (screen->loader()->running() && t.elapsed() < 10000) // no provider: the load fails
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        // Installed last and on the viewport, because that is the widget an item view paints its
        // rows on; paints during the setup are not counted.
        watch = std::make_unique<PaintWatch>(screen->listView()->viewport());
    }
};

struct Plain {
    QListView view;
    QStringListModel model;
    std::unique_ptr<PaintWatch> watch;
    Plain()
    {
        view.resize(1280, 720);
        view.show();
        QCoreApplication::processEvents();
        watch = std::make_unique<PaintWatch>(view.viewport());
    }
};

void BM_LiveOpen(benchmark::State &state)
{
    const LiveData &d = data();
    for (auto _ : state) {
        state.PauseTiming();
        auto page = std::make_unique<Page>();
        state.ResumeTiming();
        page->screen->showData(d);
        page->watch->waitForPaint();
        state.PauseTiming();
        // An empty list paints too, and quickly, so a page without rows must not pass as a good
        // time.
        if (page->screen->model()->rowCount() == 0)
            state.SkipWithError("no rows");
        page.reset();
        state.ResumeTiming();
    }
}
// The count is fixed because building and closing the page is untimed: left to itself, the library
// would pick the count from the timed part alone. Real time is used so that waiting counts as
// well.
BENCHMARK(BM_LiveOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_PlainOpen(benchmark::State &state)
{
    const QStringList names = namesOf(data().channels);
    for (auto _ : state) {
        state.PauseTiming();
        auto plain = std::make_unique<Plain>();
        state.ResumeTiming();
        plain->model.setStringList(names);
        plain->view.setModel(&plain->model);
        plain->watch->waitForPaint();
        state.PauseTiming();
        plain.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlainOpen)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_LiveCategorySwitch(benchmark::State &state)
{
    Page page;
    page.screen->showData(data());
    page.watch->waitForPaint();
    int next = 0;
    for (auto _ : state) {
        // 37 and 1,000 have no common factor, so the steps 37, 74, … 999, 36 visit all the
        // categories before one repeats, and each switch really changes the list.
        next = (next + 37) % Categories;
        page.screen->setCategory(QString::number(1 + next));
        page.watch->waitForPaint();
    }
}
BENCHMARK(BM_LiveCategorySwitch)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PlainCategorySwitch(benchmark::State &state)
{
    // Sorted into lists beforehand, so the timed part holds just the model reset and the paint. Id
    // "1" goes to index 0.
    QList<QStringList> byCategory(Categories);
    for (const auto &c : data().channels)
        byCategory[c->categoryId.toInt() - 1] << c->name;
    Plain plain;
    plain.view.setModel(&plain.model);
    int next = 0;
    for (auto _ : state) {
        next = (next + 37) % Categories;
        plain.model.setStringList(byCategory.at(next));
        plain.watch->waitForPaint();
    }
}
BENCHMARK(BM_PlainCategorySwitch)->Unit(benchmark::kMicrosecond)->UseRealTime();

qint64 residentBytes()
{
    // The second field of statm is the resident size in pages: 25,600 pages of 4,096 bytes are 100
    // MiB. An unreadable file gives 0.
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toLongLong() * sysconf(_SC_PAGESIZE) : 0;
}

// The child: an empty window, then the loaded page in it.
int measureMemory()
{
    test::TempAppFolder folder;
    test::resetUiServices(false);
    QWidget shell;
    auto *column = new QVBoxLayout(&shell);
    shell.resize(1280, 720);
    shell.show();
    // Lets the empty window settle first, so its own first paint is not charged to the page.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    const qint64 before = residentBytes();
    auto *screen = new LiveScreen(routes::players());
    column->addWidget(screen);
    QElapsedTimer t;
    t.start();
    while (screen->loader()->running() && t.elapsed() < 10000)
        QCoreApplication::processEvents();
    // A temporary instead of data(): it ends with this statement, so no static copy stays in the
    // figure. Memory the allocator has not given back still counts.
    screen->showData(makeData());
    PaintWatch watch(screen->listView()->viewport());
    watch.waitForPaint();
    screen->setCategory(std::nullopt); // all 100,000 channels listed
    watch.waitForPaint();
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
    const qint64 after = residentBytes();
    // The parent process searches for this label and skips its 14 characters; change both
    // together.
    std::printf("rss_delta_mib %.1f\n", double(after - before) / (1024.0 * 1024.0));
    return 0;
}

class Collect : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        // Keyed by the bare function name, since the full name also carries suffixes such as
        // "/iterations:5/real_time". Aggregates and failed runs are left out. Times are in each
        // benchmark's own unit, so only pairs with the same unit may be divided.
        for (const auto &r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                times[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform on construction; the child process
    // inherits the setting.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    // Checked before the benchmark library starts, so the child runs no benchmarks and their data
    // is not in its baseline.
    if (argc > 1 && QByteArray(argv[1]) == "--memory")
        return measureMemory();
    benchmark::Initialize(&argc, argv);
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // A benchmark that was filtered out or failed reads as 0 here, and its ratio is then skipped.
    const double open = reporter.times["BM_LiveOpen"], plainOpen = reporter.times["BM_PlainOpen"];
    const double sw = reporter.times["BM_LiveCategorySwitch"], plainSw = reporter.times["BM_PlainCategorySwitch"];
    if (open > 0 && plainOpen > 0)
        reportRatio("live_open_vs_plain_list", open / plainOpen, 2);
    if (sw > 0 && plainSw > 0)
        reportRatio("live_category_switch_vs_plain_list", sw / plainSw, 2);

    // A fresh process, because this one's resident memory already holds the channel data and what
    // the benchmarks left. If it does not start or takes over 120 s, the label is not found and
    // the failure line is printed.
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--memory")});
    child.waitForFinished(120000);
    const QByteArray out = child.readAllStandardOutput();
    const int at = out.indexOf("rss_delta_mib ");
    if (at >= 0)
        std::printf("memory live_page_100k_mib %s (goal: below 150)\n", out.mid(at + 14).trimmed().constData());
    else
        std::printf("memory measurement failed: %s\n", child.readAllStandardError().constData());
    return 0;
}
