// Search keystrokes over a big catalogue against a bare scan of titles
// lower-cased in advance, and bundling channels into quality variants
// against a plain sort of their names.
#include "core/search/global_search.h"
#include "core/search/quality_variants.h"
#include "ratio.h"
#include "support/await.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <map>
#include <string>

namespace {

constexpr int MovieCount = 100000;
constexpr int SeriesCount = 20000;
constexpr int ChannelCount = 50000;
// None of the syllables in title() has a "k", so the query hits just the titles it was planted in:
// 2,000 of the movies, 400 of the series and 1,000 of the channels, 2 % of each list.
const QString Query = QStringLiteral("kro");

// Titles of two to four syllable words; one in fifty holds the query.
QString title(int i)
{
    static const char *syllables[] = {"ta",  "mo",  "ri", "sen", "lu", "ber", "na", "vol", "di", "pe",
                                      "gar", "tin", "so", "fel", "ma", "un",  "el", "dor", "ca", "wi"};
    QString out;
    // The title depends on i alone, so each run searches the same catalogue. The arithmetic must
    // stay unsigned: it overflows, and unsigned overflow wraps by definition. For i = 0, x is
    // 12345, which 3 divides, so the title gets two words.
    unsigned x = unsigned(i) * 2654435761u + 12345u;
    const int words = 2 + int(x % 3);
    for (int w = 0; w < words; ++w) {
        if (w)
            out += u' ';
        for (int s = 0; s < 3; ++s) {
            x = x * 1103515245u + 12345u;
            // The index comes from the upper bits, because the low bits of such a generator repeat
            // after a few steps.
            out += QLatin1String(syllables[(x >> 16) % 20]);
        }
        if (w == 0)
            out[0] = out[0].toUpper();
    }
    // Planted in titles 7, 57, 107 and so on, with a capital letter, so a search that ignored case
    // folding would find nothing.
    if (i % 50 == 7)
        out.insert(out.size() / 2, QStringLiteral("Kro"));
    // The number keeps titles apart when their syllables happen to agree.
    return out + u' ' + QString::number(i);
}

vyl::VodItemList &movies()
{
    // Built on the first call and shared from then on. Callers that time something fetch the list
    // before their timed part, or the building would count.
    static vyl::VodItemList list = [] {
        vyl::VodItemList out;
        out.reserve(MovieCount);
        for (int i = 0; i < MovieCount; ++i)
            out << vyl::VodItem::make({.streamId = i, .name = title(i), .categoryId = QString::number(i % 40)});
        return out;
    }();
    return list;
}

vyl::LiveChannelList &channels()
{
    // 20,000 stations, most in two or three qualities.
    static vyl::LiveChannelList list = [] {
        static const char *qualities[] = {" HD", " FHD", "", " \u029C\u1D05", " 4K", " RAW", " SD"};
        vyl::LiveChannelList out;
        out.reserve(ChannelCount);
        for (int i = 0; i < ChannelCount; ++i) {
            const int station = i % 20000;
            // Channels i, i + 20000 and i + 40000 belong to one station: stations below 10,000 get
            // three entries, the others two. Adding the station to the round shifts the suffixes,
            // so station 0 has " HD", " FHD" and none, while station 1 starts at " FHD". fromUtf8
            // is needed for the suffix outside ASCII.
            out << vyl::LiveChannel::make(
                {.id = i,
                 .name = title(station * 3) + QString::fromUtf8(qualities[(i / 20000 + station) % 7]),
                 .categoryId = QString::number(station % 30)});
        }
        return out;
    }();
    return list;
}

// The lists are handed out as copies: QCoro moves from a named value given to co_return.
void install()
{
    // Starting from the defaults keeps a value in any source that is not replaced below.
    vyl::GlobalSearch::Sources s = vyl::GlobalSearch::defaultSources();
    s.movies = []() -> QCoro::Task<vyl::VodItemList> { co_return vyl::VodItemList(movies()); };
    s.liveStreams = []() -> QCoro::Task<vyl::LiveChannelList> { co_return vyl::LiveChannelList(channels()); };
    // Unlike the movies and channels, the series are made anew on each call, so their titles are
    // paid for by the search that loads them.
    s.series = []() -> QCoro::Task<vyl::SeriesItemList> {
        vyl::SeriesItemList out;
        for (int i = 0; i < SeriesCount; ++i)
            out << vyl::SeriesItem::make({.seriesId = i, .name = title(i + 7), .categoryId = QString::number(i % 20)});
        co_return out;
    };
    // The argument is ignored: each area gets the same ids 0 to 39, which cover those of the
    // movies (0 to 39), channels (0 to 29) and series (0 to 19).
    s.categories = [](QString) -> QCoro::Task<vyl::VodCategoryList> {
        vyl::VodCategoryList out;
        for (int i = 0; i < 40; ++i)
            out << vyl::VodCategory::make({.id = QString::number(i), .name = QStringLiteral("Kategorie %1").arg(i)});
        co_return out;
    };
    vyl::GlobalSearch::instance().setSourcesForTest(std::move(s));
}

void fastestOf15(benchmark::internal::Benchmark *b)
{
    // The "min" added below becomes an aggregate of its own, which Collect picks out by that name.
    // Renaming it here alone would leave Collect empty.
    b->Unit(benchmark::kMillisecond)->Repetitions(15)->ReportAggregatesOnly(true);
    b->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); });
}

void searchArea(benchmark::State &state, vyl::SearchArea area)
{
    // The lists load (and are lower-cased) once, before the keystrokes.
    vyl::test::await(vyl::GlobalSearch::instance().search(area, Query));
    for (auto _ : state) {
        auto hits = vyl::test::await(vyl::GlobalSearch::instance().search(area, Query));
        benchmark::DoNotOptimize(hits);
    }
}

void BM_SearchVod(benchmark::State &state)
{
    searchArea(state, vyl::SearchArea::Vod);
}
BENCHMARK(BM_SearchVod)->Apply(fastestOf15);
void BM_SearchSeries(benchmark::State &state)
{
    searchArea(state, vyl::SearchArea::Series);
}
BENCHMARK(BM_SearchSeries)->Apply(fastestOf15);
void BM_SearchLive(benchmark::State &state)
{
    searchArea(state, vyl::SearchArea::Live);
}
BENCHMARK(BM_SearchLive)->Apply(fastestOf15);

// The floor: a case-insensitive substring scan over titles lower-cased in advance.
void BM_PreloweredScan(benchmark::State &state)
{
    QStringList lowered;
    lowered.reserve(MovieCount);
    for (const auto &m : movies())
        lowered << m->name.toLower();
    for (auto _ : state) {
        // Lower-casing the query is timed, as it is part of a keystroke; lower-casing the titles
        // is not.
        const QString q = Query.toLower();
        QList<qsizetype> found;
        for (qsizetype i = 0; i < lowered.size(); ++i) {
            if (lowered[i].contains(q))
                found << i;
        }
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_PreloweredScan)->Apply(fastestOf15);

void BM_Bundle(benchmark::State &state)
{
    const vyl::LiveChannelList &list = channels();
    for (auto _ : state) {
        auto bundles = vyl::QualityVariants::bundle(list);
        benchmark::DoNotOptimize(bundles);
    }
}
BENCHMARK(BM_Bundle)->Apply(fastestOf15);

void BM_SortNames(benchmark::State &state)
{
    QStringList names;
    for (const auto &c : channels())
        names << c->name;
    for (auto _ : state) {
        // Each round sorts a fresh copy, since sorting names itself would hand later rounds a list
        // already in order. The copy's cost is part of the base.
        QStringList copy = names;
        copy.detach();
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_SortNames)->Apply(fastestOf15);

class Collect : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const auto &r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min" && !r.error_occurred)
                ms[r.run_name.function_name] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Must come before the first search, which would otherwise load from the default sources.
    install();
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // These figures are just printed; the reported ratios come from the pairs below. A benchmark
    // left out by a command-line filter shows as 0.00, because operator[] adds a missing name with
    // zero.
    const double search = reporter.ms["BM_SearchVod"];
    const double scan = reporter.ms["BM_PreloweredScan"];
    const double bundle = reporter.ms["BM_Bundle"];
    const double sort = reporter.ms["BM_SortNames"];
    std::printf("fastest runs (CPU): movie search %.2f ms, prelowered scan %.2f ms, series search %.2f ms, "
                "live search %.2f ms, bundle %.2f ms, sort %.2f ms\n",
                search, scan, reporter.ms["BM_SearchSeries"], reporter.ms["BM_SearchLive"], bundle, sort);

    // The ratios from runs in turns (CPU time of this thread, 21 pairs).
    QStringList lowered;
    for (const auto &m : movies())
        lowered << m->name.toLower();
    // The first function is the base, the second the code under test: 2 ms for the scan and 3 ms
    // for the search give 1.5, within the goal of 2.
    const PairedRatio searchPairs = pairedRatio(
        [&] {
            const QString q = Query.toLower();
            QList<qsizetype> found;
            for (qsizetype i = 0; i < lowered.size(); ++i) {
                if (lowered[i].contains(q))
                    found << i;
            }
            benchmark::DoNotOptimize(found);
        },
        [] {
            auto hits = vyl::test::await(vyl::GlobalSearch::instance().search(vyl::SearchArea::Vod, Query));
            benchmark::DoNotOptimize(hits);
        });
    printPaired("movie search against the prelowered scan", searchPairs);
    reportRatio("search_vs_prelowered_scan", searchPairs.ratio, 2);

    QStringList names;
    for (const auto &c : channels())
        names << c->name;
    // The names were collected from channels() above, so the list already exists when bundling is
    // timed.
    const PairedRatio bundlePairs = pairedRatio(
        [&] {
            QStringList copy = names;
            copy.detach();
            std::sort(copy.begin(), copy.end());
            benchmark::DoNotOptimize(copy);
        },
        [] {
            auto bundles = vyl::QualityVariants::bundle(channels());
            benchmark::DoNotOptimize(bundles);
        });
    printPaired("bundling against sorting the names", bundlePairs);
    reportRatio("bundle_vs_sort", bundlePairs.ratio, 4);
    return 0;
}
