/*
 * Offers two operations with empty bodies; the task completes without awaiting anything.
 */
#include "core/diagnostics/leistungs_automatik.h"

namespace vyl {

void LeistungsAutomatik::anwenden() {}                                            // placeholder
QCoro::Task<void> LeistungsAutomatik::ausAbsturzLernen(std::optional<QString>) { co_return; } // placeholder

} // namespace vyl
