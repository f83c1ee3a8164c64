// Catalogue parsing speed and memory against simdjson walking the same text.
#include "ratio.h"
#include "core/source/m3u_source.h"
#include "core/xtream/xtream_parsers.h"
#include "support/fake_catalogue.h"

#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <malloc.h>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// ---- heap accounting: every malloc of the process while armed --------------
extern "C" {
void *__libc_malloc(size_t);
void __libc_free(void *);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
}

namespace heap {
std::atomic<long long> current{0};
std::atomic<long long> peak{0};
std::atomic<bool> armed{false};
std::atomic<long long> calls{0};
inline void add(void *p)
{
    if (!p || !armed.load(std::memory_order_relaxed))
        return;
    calls.fetch_add(1, std::memory_order_relaxed);
    const long long size = (long long)malloc_usable_size(p);
    const long long now = current.fetch_add(size) + size;
    long long old = peak.load();
    while (now > old && !peak.compare_exchange_weak(old, now)) {
    }
}
inline void sub(void *p)
{
    if (p && armed.load(std::memory_order_relaxed))
        current.fetch_sub((long long)malloc_usable_size(p));
}
void arm()
{
    current = 0;
    peak = 0;
    calls = 0;
    armed = true;
}
long long disarm()
{
    armed = false;
    return peak.load();
}
} // namespace heap

extern "C" {
void *malloc(size_t n)
{
    void *p = __libc_malloc(n);
    heap::add(p);
    return p;
}
void free(void *p)
{
    heap::sub(p);
    __libc_free(p);
}
void *calloc(size_t a, size_t b)
{
    void *p = __libc_calloc(a, b);
    heap::add(p);
    return p;
}
void *realloc(void *old, size_t n)
{
    heap::sub(old);
    void *p = __libc_realloc(old, n);
    heap::add(p ? p : (n ? nullptr : nullptr));
    return p;
}
int posix_memalign(void **out, size_t align, size_t n)
{
    void *p = __libc_memalign(align, n);
    if (!p)
        return 12;
    heap::add(p);
    *out = p;
    return 0;
}
void *aligned_alloc(size_t align, size_t n)
{
    void *p = __libc_memalign(align, n);
    heap::add(p);
    return p;
}
void *memalign(size_t align, size_t n)
{
    void *p = __libc_memalign(align, n);
    heap::add(p);
    return p;
}
}

namespace {

constexpr int VodCount = 100000;

const QByteArray &vodText()
{
    static const QByteArray text = [] {
        QByteArray t = vyl::test::generateVodStreams(VodCount);
        t.reserve(t.size() + simdjson::SIMDJSON_PADDING); // simdjson reads past the end
        return t;
    }();
    return text;
}

// simdjson On-Demand walking every field of every element: keys, strings
// unescaped, numbers decoded.
size_t walkOnDemand(const QByteArray &text)
{
    static simdjson::ondemand::parser parser;
    simdjson::padded_string_view view(text.constData(), size_t(text.size()), size_t(text.capacity()));
    auto doc = parser.iterate(view);
    size_t n = 0;
    for (auto element : doc.get_array()) {
        for (auto field : element.get_object()) {
            std::string_view key = field.unescaped_key().value();
            n += key.size();
            auto v = field.value();
            switch (v.type().value()) {
            case simdjson::ondemand::json_type::string: n += v.get_string().value().size(); break;
            case simdjson::ondemand::json_type::number: n += size_t(v.get_double().value()); break;
            case simdjson::ondemand::json_type::boolean: n += v.get_bool().value(); break;
            default: n += v.raw_json_token().value().size();
            }
        }
    }
    return n;
}

// The same with simdjson's DOM (runtime-selected SIMD kernel): parse, then
// visit every field.
size_t walkDom(const QByteArray &text)
{
    static simdjson::dom::parser parser;
    simdjson::dom::element doc = parser.parse(text.constData(), size_t(text.size()), false);
    size_t n = 0;
    for (simdjson::dom::object obj : doc.get_array()) {
        for (auto [key, v] : obj) {
            n += key.size();
            switch (v.type()) {
            case simdjson::dom::element_type::STRING: n += std::string_view(v).size(); break;
            case simdjson::dom::element_type::INT64: n += size_t(int64_t(v)); break;
            case simdjson::dom::element_type::DOUBLE: n += size_t(double(v)); break;
            case simdjson::dom::element_type::BOOL: n += bool(v); break;
            default: break;
            }
        }
    }
    return n;
}

// One run per repetition, 15 repetitions, reported as their fastest: the
// other load on a shared machine only ever adds time, and the first run
// pays for the first touch of fresh memory.
void fastestOf15(benchmark::internal::Benchmark *b)
{
    b->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15)->ReportAggregatesOnly(true);
    b->ComputeStatistics("min", [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); });
}

vyl::ParseJob vodJob()
{
    return vyl::ParseJob{vodText(), QStringLiteral("http://127.0.0.1:8080"), QStringLiteral("anna"),
                         QStringLiteral("geheim")};
}

void BM_SimdjsonOnDemandWalkVod(benchmark::State &state)
{
    const QByteArray &text = vodText();
    for (auto _ : state)
        benchmark::DoNotOptimize(walkOnDemand(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}
BENCHMARK(BM_SimdjsonOnDemandWalkVod)->Apply(fastestOf15);

void BM_SimdjsonDomWalkVod(benchmark::State &state)
{
    const QByteArray &text = vodText();
    for (auto _ : state)
        benchmark::DoNotOptimize(walkDom(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}
BENCHMARK(BM_SimdjsonDomWalkVod)->Apply(fastestOf15);

void BM_XtreamVodParse(benchmark::State &state)
{
    const vyl::ParseJob job = vodJob();
    vyl::ParsedList<vyl::VodItemList> result;
    for (auto _ : state) {
        result = vyl::parseVodList(job);
        if (result.items.size() != VodCount)
            state.SkipWithError("wrong number of movies");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * job.json.size());
} // the records are freed here, outside the measured loop
BENCHMARK(BM_XtreamVodParse)->Apply(fastestOf15);

constexpr int M3uCount = 200000;

const QByteArray &m3uText()
{
    static const QByteArray text = vyl::test::generateM3u(M3uCount);
    return text;
}

// The least any playlist reader does: find every line (memchr per line).
size_t scanLines(const QByteArray &text)
{
    const char *p = text.constData();
    const char *end = p + text.size();
    size_t lines = 0;
    while (p < end) {
        const char *nl = static_cast<const char *>(std::memchr(p, '\n', size_t(end - p)));
        ++lines;
        p = nl ? nl + 1 : end;
    }
    return lines;
}

void BM_M3uLineScan(benchmark::State &state)
{
    const QByteArray &text = m3uText();
    for (auto _ : state)
        benchmark::DoNotOptimize(scanLines(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}
BENCHMARK(BM_M3uLineScan)->Apply(fastestOf15);

void BM_M3uParse(benchmark::State &state)
{
    const QByteArray &text = m3uText();
    vyl::M3uContent content;
    for (auto _ : state) {
        content = vyl::parseM3u(text);
        if (content.live.size() + content.movies.size() + content.episodes.size() < M3uCount / 2)
            state.SkipWithError("too few entries");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
}
BENCHMARK(BM_M3uParse)->Apply(fastestOf15);

class Collect : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ns;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const auto &r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "min" && !r.error_occurred)
                ns[r.run_name.function_name] = r.GetAdjustedCPUTime(); // in ms
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

// Resident memory of this process in bytes: current ("VmRSS") or peak ("VmHWM").
long long residentBytes(const char *which)
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long long kb = -1;
    const size_t n = std::strlen(which);
    while (std::fgets(line, sizeof line, f))
        if (std::strncmp(line, which, n) == 0 && line[n] == ':')
            kb = std::atoll(line + n + 1);
    std::fclose(f);
    return kb < 0 ? -1 : kb * 1024;
}

struct MemoryUse {
    long long residentPeak = -1; // growth of the resident set during one parse
    long long heapPeak = -1;     // peak of heap bytes handed out during it
    double allocationsPerItem = 0;
};

// One parse in a fresh child process (no parser buffers, no freed records
// from earlier runs): how much memory does a first load take beyond the text?
template<typename Fn>
MemoryUse measureMemory(Fn parse, int items)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        MemoryUse m;
        if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) { // resets VmHWM to VmRSS
            std::fputs("5", f);
            std::fclose(f);
        }
        const long long before = residentBytes("VmRSS");
        heap::arm();
        {
            auto result = parse();
            benchmark::DoNotOptimize(result);
            m.heapPeak = heap::disarm();
            m.allocationsPerItem = double(heap::calls.load()) / items;
            const long long peak = residentBytes("VmHWM");
            m.residentPeak = before >= 0 && peak >= 0 ? peak - before : -1;
        }
        [[maybe_unused]] auto w = write(fds[1], &m, sizeof m);
        _exit(0);
    }
    close(fds[1]);
    MemoryUse m;
    [[maybe_unused]] auto r = read(fds[0], &m, sizeof m);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return m;
}

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);

    // Memory first, before any benchmark leaves buffers behind.
    const QByteArray &text = vodText();
    const bool memory = !std::getenv("VYL_BENCH_NO_MEMORY");
    const MemoryUse vodMemory = memory ? measureMemory([] { return vyl::parseVodList(vodJob()); }, VodCount) : MemoryUse{};

    // Every benchmark runs 15 times in this process. Keep the memory a run
    // frees for the next one (glibc would hand it back to the kernel at
    // once), so the runs measure the parsers and not the kernel zeroing
    // fresh pages for tens of megabytes of records: on a virtual machine
    // that alone takes about 15 us per 4 KB page. A first load in a
    // session pays it either way; "VYL_BENCH_FRESH_MEMORY=1" measures
    // with glibc's defaults.
    if (!std::getenv("VYL_BENCH_FRESH_MEMORY")) {
        mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
        mallopt(M_TRIM_THRESHOLD, 1024 * 1024 * 1024);
    }

    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nxtream vod parse of %.1f MB: peak extra resident memory %.1f MB (%.2fx the text); "
                "heap handed out %.1f MB (%.2fx; simdjson reserves 4 bytes of index per input byte and touches "
                "only what the text needs); %.2f allocations per movie\n",
                text.size() / 1e6, vodMemory.residentPeak / 1e6, double(vodMemory.residentPeak) / text.size(),
                vodMemory.heapPeak / 1e6, double(vodMemory.heapPeak) / text.size(), vodMemory.allocationsPerItem);
    if (memory)
        reportRatio("xtream_vod_parse_peak_memory_vs_text", double(vodMemory.residentPeak) / double(text.size()), 3);

    // The ratios: each parse against its floor in turns, CPU time of this
    // thread (everything runs here), the median of 21 pairs; what a parse
    // made is freed between the runs, outside the timing.
    const vyl::ParseJob job = vodJob();
    const std::function<void()> onDemand = [&] { benchmark::DoNotOptimize(walkOnDemand(text)); };
    const std::function<void()> dom = [&] { benchmark::DoNotOptimize(walkDom(text)); };
    const PairedRatio walks = pairedRatio(onDemand, dom);
    const bool domFaster = walks.oursMedian < walks.baseMedian;
    std::printf("simdjson walks (medians): on-demand %.2f ms, DOM %.2f ms\n", walks.baseMedian, walks.oursMedian);
    std::optional<vyl::ParsedList<vyl::VodItemList>> vodResult;
    const PairedRatio vod = pairedRatio(
        domFaster ? dom : onDemand, [&] { vodResult = vyl::parseVodList(job); }, [&] { vodResult.reset(); });
    printPaired(domFaster ? "xtream vod parse against the DOM walk" : "xtream vod parse against the on-demand walk",
                vod);
    reportRatio("xtream_vod_parse_vs_simdjson", vod.ratio, 4);

    // On a shared virtual machine this ratio has a second, slower mode that
    // comes and goes with the host's other load (for seconds or minutes, in
    // the same process): the parse, which is dense in instructions and
    // touches many pages, then takes up to half as long again; the line
    // scan, which streams one buffer, a quarter longer at most, often no
    // longer at all. The pairs run in turns, so a run sits in one mode or
    // the other.
    std::optional<vyl::M3uContent> m3uResult;
    const PairedRatio m3u = pairedRatio([&] { benchmark::DoNotOptimize(scanLines(m3uText())); },
                                        [&] { m3uResult = vyl::parseM3u(m3uText()); }, [&] { m3uResult.reset(); });
    printPaired("M3U parse against the line scan", m3u);
    reportRatio("m3u_parse_vs_linescan", m3u.ratio, 10);
    return 0;
}
