// A measuring aid, loaded into the application with LD_PRELOAD; not part of
// the product. It finds every gap of the UI thread's event loop longer than
// 200 ms and shows where the UI thread was during it.
//
// A thread of its own posts a small call to the application object every
// 10 ms and waits for the event loop to run it. While a call has waited
// for more than 200 ms, the UI thread's stack is taken (a signal to the UI
// thread, which records its own return addresses) every 100 ms. Once the
// call runs, the gap and its distinct stacks go to standard error as lines
// starting with "STALL", each frame as "module+0xoffset" (resolve them with
// tests/tools/stall_probe/symbolize.py). Only a process whose program is
// named "vyl" is watched.
//
//   LD_PRELOAD=build/test/tests/libvyl-stall-probe.so build/test/src/vyl 2>err
//   tests/tools/stall_probe/symbolize.py err
//
// A frame without a name ("??" in an anonymous mapping) is usually code the
// software OpenGL renderer compiled at run time.
#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int MaxFrames = 64;
constexpr auto StallAfter = std::chrono::milliseconds(200);
constexpr auto SampleEvery = std::chrono::milliseconds(100);
constexpr auto PingEvery = std::chrono::milliseconds(10);

pthread_t uiThread;
void *sampleFrames[MaxFrames];
std::atomic<int> sampleDepth{-1};
std::atomic<long> answered{0};

void takeSample(int)
{
    const int saved = errno;
    sampleDepth.store(backtrace(sampleFrames, MaxFrames));
    errno = saved;
}

std::string frameText(void *address, bool returnAddress)
{
    // A return address points after its call: one byte back names the call.
    const auto at = reinterpret_cast<uintptr_t>(address) - (returnAddress ? 1 : 0);
    Dl_info info{};
    char line[600];
    if (dladdr(reinterpret_cast<void *>(at), &info) && info.dli_fname) {
        std::snprintf(line, sizeof line, "%s+0x%lx", info.dli_fname,
                      static_cast<unsigned long>(at - reinterpret_cast<uintptr_t>(info.dli_fbase)));
        return line;
    }
    std::snprintf(line, sizeof line, "?+0x%lx", static_cast<unsigned long>(at));
    return line;
}

// The UI thread's stack now, skipping the probe's own two frames.
std::vector<std::string> sampleUiThread()
{
    sampleDepth.store(-1);
    if (pthread_kill(uiThread, SIGPROF) != 0)
        return {};
    const auto deadline = Clock::now() + std::chrono::milliseconds(100);
    while (sampleDepth.load() < 0 && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int depth = sampleDepth.load();
    std::vector<std::string> out;
    for (int i = 2; i < depth; ++i)
        out.push_back(frameText(sampleFrames[i], i > 2));
    return out;
}

void watch()
{
    while (!QCoreApplication::instance())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    long sent = 0;
    while (QCoreApplication *app = QCoreApplication::instance()) {
        const long ping = ++sent;
        const auto postedAt = Clock::now();
        QMetaObject::invokeMethod(app, [ping] { answered.store(ping); }, Qt::QueuedConnection);
        std::vector<std::vector<std::string>> stacks;
        std::vector<int> seenAt;
        auto nextSample = postedAt + StallAfter;
        while (answered.load() < ping) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const auto now = Clock::now();
            if (now >= nextSample) {
                nextSample = now + SampleEvery;
                std::vector<std::string> stack = sampleUiThread();
                const int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(now - postedAt).count());
                if (stacks.empty() || stacks.back() != stack) {
                    stacks.push_back(std::move(stack));
                    seenAt.push_back(ms);
                }
            }
        }
        const auto gap = Clock::now() - postedAt;
        if (gap > StallAfter) {
            const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(gap).count();
            const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
            std::fprintf(stderr, "STALL %lld ms ended at %lld, %zu distinct stacks\n", static_cast<long long>(ms),
                         static_cast<long long>(wall), stacks.size());
            for (size_t s = 0; s < stacks.size(); ++s) {
                std::fprintf(stderr, "STALL  stack from %d ms:\n", seenAt[s]);
                for (const std::string &f : stacks[s])
                    std::fprintf(stderr, "STALL    %s\n", f.c_str());
            }
            std::fflush(stderr);
        }
        std::this_thread::sleep_for(PingEvery);
    }
}

bool watchedProgram()
{
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0)
        return false;
    exe[n] = 0;
    const char *name = std::strrchr(exe, '/');
    return name && std::strcmp(name + 1, "vyl") == 0;
}

__attribute__((constructor)) void startProbe()
{
    if (!watchedProgram())
        return;
    uiThread = pthread_self();
    void *warm[2];
    backtrace(warm, 2); // loads the unwinder now, not inside the signal handler
    struct sigaction action {};
    action.sa_handler = &takeSample;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGPROF, &action, nullptr);
    std::thread(watch).detach();
}

} // namespace
