/*
 * Defines two operations with empty bodies, so calling them has no effect.
 */
#include "core/diagnostics/memory_janitor.h"

namespace vyl {

void MemoryJanitor::start() {}                               // placeholder
void MemoryJanitor::entlaste(const QString &, bool, bool) {} // placeholder

} // namespace vyl
