#pragma once

#include "core/diagnostics/frame_timings.h"

#include <QString>
#include <functional>

namespace vyl {

// Sums the frame timings of the interface and writes one "MESSUNG" line into
// the crash log every 60 s and at every area switch of the home shell; the
// figures feed the preload amount and the performance automatic. UI thread
// only; lives until the process ends.
class PerfProbe {
public:
    static constexpr qint64 TickMs = 60000;

    // Once per process: listens to the frames and starts the 60 s timer.
    static void start();
    // Writes the line for the frames since the last line.
    static void schreibe();
    // Adds one report of frame timings (the frame clock's listener).
    static void collect(const QList<FrameTiming> &frames);

    // The current area label of the performance lines (the shell sets it).
    static QString lage;

    // The open players for the line, e.g. "0" or "1(MpvPlayerControllerx1)"
    // (set by the application; "0" without).
    static void setPlayerSummary(std::function<QString()> fn);
    // Whether a player waits for a picture that has not come (a stream that
    // loads or stalled; set by the application, none: never). Frames drawn
    // meanwhile are left out of the figures, as the watchdog's probes are:
    // an interface that waits for a stream says nothing about how fast the
    // device draws, and a stalled stream must not lower the performance
    // level.
    static void setPictureAwaited(std::function<bool()> fn);

    // Test hook: not started, counters at 0, area "start", no player
    // consulted for an awaited picture.
    static void resetForTest();

private:
    PerfProbe() = delete;
};

} // namespace vyl
