#include "core/diagnostics/device_probe.h"

namespace vyl {

QCoro::Task<std::optional<QString>> DeviceProbe::lastExitLine() { co_return std::nullopt; } // placeholder

} // namespace vyl
