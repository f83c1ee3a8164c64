#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// Appends "ratio <name> <measured> <goal>" to the file named by
// VYL_RATIO_FILE (scripts/bench prints them at the end) and to stdout.
// failures: what went wrong in our own runs the figure comes from; when
// there is any, the figure counts as missed (99) and the line says what
// failed. note: what the line should tell beside the figure without making
// it a miss (a reference run that failed and was run again, say).
inline void reportRatio(const std::string &name, double measured, double goal, const std::string &failures = {},
                        const std::string &note = {})
{
    std::string line(256, '\0');
    const double shown = failures.empty() ? measured : 99;
    const int n = std::snprintf(line.data(), line.size(), "ratio %s %.3f %g", name.c_str(), shown, goal);
    line.resize(size_t(n < 0 ? 0 : n < int(line.size()) ? n : int(line.size()) - 1));
    if (!failures.empty())
        line += " missed: " + failures;
    if (!note.empty())
        line += (failures.empty() ? " note: " : "; note: ") + note;
    line += '\n';
    std::fputs(line.c_str(), stdout);
    if (const char *path = std::getenv("VYL_RATIO_FILE")) {
        if (FILE *f = std::fopen(path, "a")) {
            std::fputs(line.c_str(), f);
            std::fclose(f);
        }
    }
}

#include <algorithm>
#include <ctime>
#include <vector>

// Two sides of a ratio measured under the same conditions: they run in
// turns (base, ours, base, ours …) after one warm-up pair, so a change in
// the machine's other load meets both alike, and the ratio is the median of
// the pairs' own ratios (one slow run moves it no more than one fast one).
// `between` runs after every run, outside the timing (it frees what a run
// made, say). The clock is the CPU time of this thread by default; work
// handed to other threads needs CLOCK_PROCESS_CPUTIME_ID, and
// CLOCK_MONOTONIC gives wall time.
struct PairedRatio {
    double ratio = 0;      // median of ours / base over the pairs
    double baseMedian = 0; // milliseconds
    double oursMedian = 0;
    double baseMin = 0;
    double oursMin = 0;
    int pairs = 0;
};

inline double clockMs(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

inline double medianOf(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <typename Base, typename Ours, typename Between>
PairedRatio pairedRatio(Base base, Ours ours, Between between, int pairs = 21,
                        clockid_t clock = CLOCK_THREAD_CPUTIME_ID)
{
    auto timed = [clock, &between](auto &fn) {
        const double from = clockMs(clock);
        fn();
        const double ms = clockMs(clock) - from;
        between();
        return ms;
    };
    timed(base); // warm-up: caches, first touch of memory, lazy set-up
    timed(ours);
    std::vector<double> b, o, r;
    for (int i = 0; i < pairs; ++i) {
        b.push_back(timed(base));
        o.push_back(timed(ours));
        r.push_back(b.back() > 0 ? o.back() / b.back() : 0);
    }
    PairedRatio out;
    out.pairs = pairs;
    out.ratio = medianOf(r);
    out.baseMedian = medianOf(b);
    out.oursMedian = medianOf(o);
    out.baseMin = *std::min_element(b.begin(), b.end());
    out.oursMin = *std::min_element(o.begin(), o.end());
    return out;
}

template <typename Base, typename Ours>
PairedRatio pairedRatio(Base base, Ours ours, int pairs = 21, clockid_t clock = CLOCK_THREAD_CPUTIME_ID)
{
    return pairedRatio(base, ours, [] {}, pairs, clock);
}

inline void printPaired(const char *what, const PairedRatio &p)
{
    std::printf("%s: %d-pair medians base %.2f ms, ours %.2f ms (fastest %.2f / %.2f ms); median of pair ratios "
                "%.3f\n",
                what, p.pairs, p.baseMedian, p.oursMedian, p.baseMin, p.oursMin, p.ratio);
}
