#pragma once

#include <QString>

namespace vyl {

// Frame-timing statistics written to the crash log every 60 s.
//
// PLACEHOLDER: the diagnostics subsystem is not built yet. start() and
// schreibe() do nothing; lage is kept. The issue that builds the
// diagnostics replaces them.
class PerfProbe {
public:
    static void start();
    static void schreibe();
    // The current area label of the performance lines (the shell sets it).
    static QString lage;

private:
    PerfProbe() = delete;
};

} // namespace vyl
