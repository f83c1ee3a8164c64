#include "core/diagnostics/perf_probe.h"

namespace vyl {

QString PerfProbe::lage = QStringLiteral("start");

void PerfProbe::start() {}    // placeholder
void PerfProbe::schreibe() {} // placeholder

} // namespace vyl
