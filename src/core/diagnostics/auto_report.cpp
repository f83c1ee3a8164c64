#include "core/diagnostics/auto_report.h"

#include "core/diagnostics/crash_log.h"

namespace vyl {

QCoro::Task<void> AutoReport::pruefeUndMelde()
{
    // Placeholder: the start line without the TV mode and the report.
    CrashLog::note(QStringLiteral("SITZUNG START " VYL_VERSION));
    co_return;
}

void AutoReport::sitzungEnde() { CrashLog::note(QStringLiteral("SITZUNG ENDE sauber")); }

} // namespace vyl
