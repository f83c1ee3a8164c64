#pragma once

#include <QtGlobal>
#include <functional>
#include <optional>

namespace vyl {

// The process's resident set size, read from /proc/self/statm. Safe to call
// from any thread (the test reader is set before threads start).
class ResidentMemory {
public:
    static std::optional<qint64> bytes();
    // Whole MiB (truncated), or -1 when it cannot be read.
    static int mb();
    // Gives the system back what the allocator keeps of freed memory, in
    // every thread's arena. A player's engine ends with dozens of threads
    // whose freed buffers would otherwise stay resident for good. Takes a
    // while (it walks every arena): call it off the UI thread.
    static void returnFreed();
    // Fixes the allocator's thresholds for the process, first thing in
    // main: blocks of ReleasedBlockBytes and more are mapped on their own
    // and go back to the system when freed, and a thread arena gives back a
    // free end above KeptArenaEndBytes. By default glibc raises both after
    // the first large free (up to 32 and 64 MiB), so every engine's picture
    // and stream buffers stayed resident in the arenas of its threads.
    static void keepLittleFreed();
    static constexpr int ReleasedBlockBytes = 1 << 20;
    static constexpr int KeptArenaEndBytes = 4 << 20;

    // Test hook: replaces the reading (nullptr restores the real one).
    static void setReaderForTest(std::function<std::optional<qint64>()> reader);

private:
    ResidentMemory() = delete;
};

} // namespace vyl
