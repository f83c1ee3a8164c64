#pragma once

#include <qcoro/qcorotask.h>

namespace vyl {

// The stored VPN profiles and switches ("vpn.json").
//
// PLACEHOLDER: the VPN subsystem is not built yet. load() keeps the defaults
// (enabled and autoConnect false); the issue that builds the VPN replaces it.
class VpnStore {
public:
    static VpnStore &instance();

    QCoro::Task<void> load();

    bool enabled = false;
    bool autoConnect = false;

private:
    VpnStore() = default;
};

} // namespace vyl
