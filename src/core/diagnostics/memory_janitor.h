#pragma once

#include <QString>

namespace vyl {

// Relieves the decoded-image cache and watches the process's memory.
//
// PLACEHOLDER: the diagnostics subsystem is not built yet. start() and
// entlaste() do nothing; the image cache keeps the limits set at start. The
// issue that builds the diagnostics replaces them.
class MemoryJanitor {
public:
    static void start();
    static void entlaste(const QString &reason, bool hart = false, bool sofort = false);

private:
    MemoryJanitor() = delete;
};

} // namespace vyl
