// Movie list speed and memory against a bare QListView in icon mode over the
// same titles, with 100,000 movies in 500 categories and 20,000 series.
//
//   vod_open_vs_plain_grid: the section page created and shown until its
//     grid has painted (the category's movies held by the category stock,
//     as on every visit after the first), against a bare icon-mode list
//     over the same titles created and painted.
//   vod_sort_vs_plain_grid: all 100,000 movies shown; one sort change to the
//     next paint, against sorting the titles and resetting a bare list.
//   catalogue_rss_mib: resident memory of a child process that holds
//     100,000 channels, 100,000 movies and 20,000 series and shows the grid.
#include "ratio.h"
#include "core/catalogue/kategorie_bestand.h"
#include "core/catalogue/vod_library.h"
#include "core/config/app_settings.h"
#include "core/profiles/profile_manager.h"
#include "core/xtream/xtream_client.h"
#include "features/shared/page_load.h"
#include "features/vod/vod_list_screen.h"
#include "support/await.h"
#include "support/fake_provider.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QProcess>
#include <QStringListModel>
#include <algorithm>
#include <cstring>
#include <malloc.h>
#include <memory>

using namespace vyl;
using namespace vyl::test;

namespace {

constexpr int Movies = 100000;
constexpr int Categories = 500;
constexpr int Series = 20000;
constexpr int Channels = 100000;
const QSize WindowSize(1280, 720);

struct World {
    TempAppFolder folder;
    std::unique_ptr<FakeProvider> provider;
    World(bool withChannels)
    {
        resetUiServices(false);
        await(ProfileManager::instance().init());
        CatalogueSizes sizes;
        sizes.vodCategories = Categories;
        sizes.movies = Movies;
        sizes.series = Series;
        sizes.seriesCategories = 100;
        sizes.channels = withChannels ? Channels : 40;
        provider = std::make_unique<FakeProvider>(sizes);
        provider->listen();
        await(AppSettings::instance().saveAccess(provider->baseUrl(), provider->password(), provider->username()));
        KategorieBestand::resetForTest();
        VodLibrary::resetForTest();
        // The whole library once, as a running app holds it after its first
        // visit (the new-items sync of every later open reads it from there).
        await(VodLibrary::instance().get(), 600000);
    }
};

World &world()
{
    static World w(false);
    return w;
}

void paintNow(QWidget *w)
{
    QCoreApplication::processEvents();
    (void)w->grab(); // renders every visible child once
}

std::unique_ptr<VodListScreen> openScreen()
{
    auto page = std::make_unique<VodListScreen>();
    page->resize(WindowSize);
    page->show();
    // Waits as an event loop does (a loop that polls would take a core from
    // the threads the load waits for).
    while (page->loader()->view()->state() == LoadView::State::Loading)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    paintNow(page.get());
    return page;
}

std::unique_ptr<QListView> plainGrid(const QStringList &titles)
{
    auto view = std::make_unique<QListView>();
    view->setViewMode(QListView::IconMode);
    view->setUniformItemSizes(true);
    view->setResizeMode(QListView::Adjust);
    view->setGridSize(QSize(192, 336));
    view->setModel(new QStringListModel(titles, view.get()));
    view->resize(WindowSize);
    view->show();
    paintNow(view.get());
    return view;
}

QStringList titlesOf(const VodItemList &items)
{
    QStringList t;
    t.reserve(items.size());
    for (const VodItemPtr &m : items)
        t.append(m->name);
    return t;
}

double g_openScreen = 0, g_openPlain = 0, g_sortScreen = 0, g_sortPlain = 0;

void BM_OpenScreen(benchmark::State &state)
{
    world();
    openScreen(); // the stock now holds the first category
    QElapsedTimer t;
    qint64 total = 0;
    for (auto _ : state) {
        t.start();
        auto page = openScreen();
        total += t.nsecsElapsed();
        benchmark::DoNotOptimize(page.get());
    }
    g_openScreen = double(total) / double(state.iterations());
}
BENCHMARK(BM_OpenScreen)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_OpenPlainGrid(benchmark::State &state)
{
    world();
    const VodItemList items = await(KategorieBestand::instance().filme(FakeCatalogue::vodCategoryId(0)));
    const QStringList titles = titlesOf(items);
    QElapsedTimer t;
    qint64 total = 0;
    for (auto _ : state) {
        t.start();
        auto view = plainGrid(titles);
        total += t.nsecsElapsed();
        benchmark::DoNotOptimize(view.get());
    }
    g_openPlain = double(total) / double(state.iterations());
}
BENCHMARK(BM_OpenPlainGrid)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_SortScreen(benchmark::State &state)
{
    world();
    auto page = openScreen();
    page->chooseCategory(std::nullopt); // all movies
    while (page->isLoadingCategory())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    paintNow(page.get());
    QElapsedTimer t;
    qint64 total = 0;
    int sort = 0;
    for (auto _ : state) {
        sort = (sort + 1) % kListSortCount;
        t.start();
        page->chooseSort(sort);
        paintNow(page.get());
        total += t.nsecsElapsed();
    }
    g_sortScreen = double(total) / double(state.iterations());
    state.counters["rows"] = page->total();
}
BENCHMARK(BM_SortScreen)->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_SortPlainGrid(benchmark::State &state)
{
    world();
    const VodItemList all = await(KategorieBestand::instance().filme());
    QStringList titles = titlesOf(all);
    auto view = plainGrid(titles);
    auto *model = static_cast<QStringListModel *>(view->model());
    QElapsedTimer t;
    qint64 total = 0;
    bool ascending = true;
    for (auto _ : state) {
        t.start();
        QList<std::pair<QString, QString>> keyed;
        keyed.reserve(titles.size());
        for (const QString &s : titles)
            keyed.append({s.toLower(), s});
        std::stable_sort(keyed.begin(), keyed.end(), [ascending](const auto &a, const auto &b) {
            return ascending ? a.first < b.first : b.first < a.first;
        });
        QStringList sorted;
        sorted.reserve(keyed.size());
        for (const auto &k : keyed)
            sorted.append(k.second);
        model->setStringList(sorted);
        paintNow(view.get());
        total += t.nsecsElapsed();
        ascending = !ascending;
    }
    g_sortPlain = double(total) / double(state.iterations());
}
BENCHMARK(BM_SortPlainGrid)->Unit(benchmark::kMillisecond)->Iterations(6);

long residentKib()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

// The child: everything loaded, the movie grid of all movies shown.
int rssChild()
{
    World w(true);
    const LiveChannelList channels = await(XtreamClient(AppSettings::instance().xtreamConfig()).getLiveStreams());
    const VodItemList movies = await(VodLibrary::instance().get());
    const SeriesItemList series = await(KategorieBestand::instance().serien());
    auto page = openScreen();
    page->chooseCategory(std::nullopt);
    while (page->isLoadingCategory())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    paintNow(page.get());
    // The provider's own answers are not the application's: drop them and
    // hand their freed pages back before reading.
    w.provider.reset();
    QCoreApplication::processEvents();
    malloc_trim(0);
    std::printf("rss_kib %ld channels %lld movies %lld series %lld\n", residentKib(), qint64(channels.size()),
                qint64(movies.size()), qint64(series.size()));
    return 0;
}

double measureRssMib(const char *self)
{
    QProcess child;
    child.start(QString::fromLocal8Bit(self), {QStringLiteral("--rss-child")});
    if (!child.waitForFinished(600000))
        return -1;
    const QByteArray out = child.readAllStandardOutput();
    const int at = out.indexOf("rss_kib ");
    if (at < 0)
        return -1;
    return out.mid(at + 8).split(' ').value(0).toDouble() / 1024.0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--rss-child") == 0)
        return rssChild();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The open ratio from opens in turns (wall time: the page waits for its
    // loads), 15 pairs after a warm-up pair, the median of the pairs' ratios.
    {
        world();
        const VodItemList items = await(KategorieBestand::instance().filme(FakeCatalogue::vodCategoryId(0)));
        const QStringList titles = titlesOf(items);
        std::unique_ptr<QListView> plain;
        std::unique_ptr<VodListScreen> page;
        const PairedRatio open = pairedRatio([&] { plain = plainGrid(titles); }, [&] { page = openScreen(); },
                                             [&] {
                                                 // Both go outside the timing.
                                                 plain.reset();
                                                 page.reset();
                                                 QCoreApplication::processEvents();
                                             },
                                             15, CLOCK_MONOTONIC);
        printPaired("movie section open against a plain grid (wall)", open);
        reportRatio("vod_open_vs_plain_grid", open.ratio, 4);
    }
    if (g_sortPlain > 0 && g_sortScreen > 0)
        reportRatio("vod_sort_vs_plain_grid", g_sortScreen / g_sortPlain, 3);
    const double rss = measureRssMib(argv[0]);
    if (rss > 0)
        reportRatio("catalogue_rss_mib", rss, 300);
    return 0;
}
