#include "core/catalogue/vorlade_menge.h"

#include "core/diagnostics/crash_log.h"

#include <algorithm>
#include <cmath>

namespace vyl {

VorladeMenge &VorladeMenge::instance()
{
    static VorladeMenge *self = new VorladeMenge;
    return *self;
}

void VorladeMenge::melde(int n, std::chrono::microseconds duration)
{
    const qint64 us = duration.count();
    if (n <= 0 || us <= 0)
        return;
    // Items that fit into half a second at the measured speed (halves away
    // from zero); held in 64 bits, as a tiny duration makes it huge.
    const double rate = std::round(double(n) * 500000.0 / double(us));
    const double mean = std::trunc((double(m_wert) + rate) / 2.0);
    const int next = int(std::clamp(mean, double(Min), double(Max)));
    if (next == m_wert)
        return;
    if (std::abs(next - m_wert) > NotedStep)
        CrashLog::note(
            QStringLiteral("VORLADEN %1 \u2192 %2 (%3 in %4ms)").arg(m_wert).arg(next).arg(n).arg(us / 1000));
    m_wert = next;
    ++m_aenderungen;
    Q_EMIT aenderungenChanged(m_aenderungen);
}

void VorladeMenge::resetForTest()
{
    VorladeMenge &self = instance();
    self.m_wert = Min;
    self.m_aenderungen = 0;
}

} // namespace vyl
