#include "core/diagnostics/wachhund.h"

namespace vyl {

QCoro::Task<void> Wachhund::start(QString) { co_return; } // placeholder

} // namespace vyl
