#pragma once

#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// The platform's hardware decoder inventory.
//
// PLACEHOLDER: the diagnostics subsystem is not built yet.
// exoPlayerEmpfohlen() answers none (no decoder inventory, as on desktop
// systems); the issue that builds the diagnostics replaces it.
class CodecInventar {
public:
    static QCoro::Task<std::optional<bool>> exoPlayerEmpfohlen();

private:
    CodecInventar() = delete;
};

} // namespace vyl
