#pragma once

#include <qcoro/qcorotask.h>

namespace vyl {

// The VPN engine and its automatic connection.
//
// PLACEHOLDER: the VPN subsystem is not built yet. Both operations complete
// at once and the engine stays not ready; the issue that builds the VPN
// replaces them.
class VpnService {
public:
    static VpnService &instance();

    QCoro::Task<void> init();
    QCoro::Task<void> connectAuto();

private:
    VpnService() = default;
};

} // namespace vyl
