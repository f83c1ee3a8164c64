#pragma once

#include <functional>
#include <qcoro/qcorotask.h>

namespace vyl {

// A collection of metadata for the whole catalogue on the user's request:
// with the workload gate's collect-now flag set (small pauses, no waiting
// while something plays, no TV-mode cap) it loads all movies of the active
// source, runs the release-date worker over them to its end, then loads all
// series and runs the series age-rating worker to its end. A film pass that
// is already running is not started again; the series pass follows at once.
//
// stillWanted is asked after each catalogue load; false ends the run there
// (the passes already started go on). The flag is cleared at the end and on
// every failure; a failed load reaches the caller as its error.
QCoro::Task<void> collectMetadataNow(std::function<bool()> stillWanted);

} // namespace vyl
