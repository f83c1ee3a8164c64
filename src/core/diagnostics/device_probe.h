#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// Facts of the device and the previous run.
//
// PLACEHOLDER: the diagnostics subsystem is not built yet. lastExitLine()
// answers none, as desktop platforms report nothing; the issue that builds the
// diagnostics replaces it.
class DeviceProbe {
public:
    static QCoro::Task<std::optional<QString>> lastExitLine();

private:
    DeviceProbe() = delete;
};

} // namespace vyl
