// Start-up load of the age-rating cache against simdjson walking the same file.
#include "core/metadata/metadata_caches.h"
#include "core/metadata/source_key.h"
#include "ratio.h"
#include "support/await.h"
#include "support/temp_app_folder.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <QCoreApplication>
#include <QFile>
#include <QHash>

#include <algorithm>
#include <cstdlib>
#include <malloc.h>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int EntryCount = 100000;

vyl::test::TempAppFolder *folder = nullptr;

// 80,000 movies and 20,000 series, as the current source wrote them.
QByteArray ratingsFile()
{
    static const int ratings[] = {0, 6, 12, 16, 18, -1};
    QByteArray out = "{\"source\":\"" + vyl::currentSourceDigest().toLatin1() + "\"";
    for (int i = 0; i < EntryCount; ++i) {
        const bool series = i % 5 == 4;
        out += ",\"" + QByteArray(series ? "s" : "m") + QByteArray::number(100000 + i * 7) +
               "\":" + QByteArray::number(ratings[i % 6]);
    }
    out += "}";
    return out;
}

QString filePath()
{
    return folder->file(QStringLiteral("fsk_ratings.json"));
}

// The bare walk: read the file, parse it, touch every member once.
long walkDom()
{
    simdjson::padded_string text;
    if (simdjson::padded_string::load(QFile::encodeName(filePath()).toStdString()).get(text))
        return -1;
    simdjson::dom::parser parser;
    simdjson::dom::object root;
    if (parser.parse(text).get_object().get(root))
        return -1;
    long n = 0;
    for (auto [key, value] : root) {
        int64_t i = 0;
        n += long(key.size());
        if (!value.get_int64().get(i))
            n += long(i);
    }
    return n;
}

long walkOnDemand()
{
    simdjson::padded_string text;
    if (simdjson::padded_string::load(QFile::encodeName(filePath()).toStdString()).get(text))
        return -1;
    simdjson::ondemand::parser parser;
    simdjson::ondemand::document doc;
    simdjson::ondemand::object root;
    if (parser.iterate(text).get(doc) || doc.get_object().get(root))
        return -1;
    long n = 0;
    for (auto field : root) {
        std::string_view key;
        if (field.unescaped_key().get(key))
            return -1;
        n += long(key.size());
        int64_t i = 0;
        if (!field.value().get_int64().get(i))
            n += long(i);
    }
    return n;
}

void fastestOf15(benchmark::internal::Benchmark *b)
{
    b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15)->ReportAggregatesOnly(true);
    b->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); });
    // The load hands its parse to a worker: wall time, not this thread's CPU.
    b->UseRealTime();
}

void BM_SimdjsonDomWalkRatings(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(walkDom());
}
BENCHMARK(BM_SimdjsonDomWalkRatings)->Apply(fastestOf15);

void BM_SimdjsonOnDemandWalkRatings(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(walkOnDemand());
}
BENCHMARK(BM_SimdjsonOnDemandWalkRatings)->Apply(fastestOf15);

// The walk filling a hash on this thread: the map's share of the load,
// without the hop to the worker and back.
void BM_SimdjsonDomWalkIntoHash(benchmark::State &state)
{
    for (auto _ : state) {
        simdjson::padded_string text;
        if (simdjson::padded_string::load(QFile::encodeName(filePath()).toStdString()).get(text))
            return;
        simdjson::dom::parser parser;
        simdjson::dom::object root;
        if (parser.parse(text).get_object().get(root))
            return;
        QHash<int, int> map;
        map.reserve(qsizetype(root.size()));
        for (auto [key, value] : root) {
            int64_t i = 0;
            if (key.size() > 1 && !value.get_int64().get(i))
                map.insert(std::atoi(key.data() + 1), int(i));
        }
        benchmark::DoNotOptimize(map.size());
    }
}
BENCHMARK(BM_SimdjsonDomWalkIntoHash)->Apply(fastestOf15);

// The cache's own init: read and parse on a worker, entries into the map.
void BM_FskCacheLoad(benchmark::State &state)
{
    vyl::FskCache &cache = vyl::FskCache::instance();
    for (auto _ : state) {
        state.PauseTiming();
        cache.resetForTest();
        state.ResumeTiming();
        vyl::test::await(cache.init());
    }
    if (!cache.hasMovie(100000) || !cache.hasSeries(100000 + 4 * 7))
        state.SkipWithError("entries missing");
}
BENCHMARK(BM_FskCacheLoad)->Apply(fastestOf15);

class Collect : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min" && !r.error_occurred)
                ms[r.run_name.function_name] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    vyl::test::TempAppFolder temp;
    folder = &temp;
    temp.put(QStringLiteral("fsk_ratings.json"), ratingsFile());

    // Every benchmark runs 15 times in this process. Keep the memory a run
    // frees for the next one (glibc would hand the parser's buffers and the
    // tables back to the kernel at once), so the runs measure the load and
    // not the kernel zeroing fresh pages. A first load in a session pays
    // that either way; "VYL_BENCH_FRESH_MEMORY=1" measures with glibc's
    // defaults.
    const bool freshMemory = std::getenv("VYL_BENCH_FRESH_MEMORY");
    if (!freshMemory) {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    }

    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double dom = reporter.ms["BM_SimdjsonDomWalkRatings"];
    const double od = reporter.ms["BM_SimdjsonOnDemandWalkRatings"];
    const double load = reporter.ms["BM_FskCacheLoad"];
    const double intoHash = reporter.ms["BM_SimdjsonDomWalkIntoHash"];
    std::printf("fastest runs (wall): %d entries, %.1f KB; simdjson DOM walk %.2f ms, on-demand walk %.2f ms, "
                "DOM walk into a hash on this thread %.2f ms, cache load %.2f ms%s\n",
                EntryCount, QFile(filePath()).size() / 1e3, dom, od, intoHash, load,
                freshMemory ? " (glibc's default memory handling)" : "");

    // The ratio: the load and the faster walk in turns, each timed as the
    // CPU time of the whole process (the load parses on a worker): what the
    // work costs, not how long a busy machine makes it wait for a core.
    vyl::FskCache &cache = vyl::FskCache::instance();
    const std::function<void()> walkOd = [] { benchmark::DoNotOptimize(walkOnDemand()); };
    const std::function<void()> walkDomFn = [] { benchmark::DoNotOptimize(walkDom()); };
    const PairedRatio walks = pairedRatio(walkOd, walkDomFn, 21, CLOCK_PROCESS_CPUTIME_ID);
    const bool domFaster = walks.oursMedian < walks.baseMedian;
    const PairedRatio paired = pairedRatio(
        domFaster ? walkDomFn : walkOd, [&cache] { vyl::test::await(cache.init()); }, [&cache] { cache.resetForTest(); },
        21, CLOCK_PROCESS_CPUTIME_ID);
    printPaired(domFaster ? "cache load against the DOM walk (process CPU)"
                          : "cache load against the on-demand walk (process CPU)",
                paired);
    reportRatio("fsk_cache_load_vs_simdjson", paired.ratio, 3);
    return 0;
}
