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

    // Test hook: replaces the reading (nullptr restores the real one).
    static void setReaderForTest(std::function<std::optional<qint64>()> reader);

private:
    ResidentMemory() = delete;
};

} // namespace vyl
