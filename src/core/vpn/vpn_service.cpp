#include "core/vpn/vpn_service.h"

namespace vyl {

VpnService &VpnService::instance()
{
    static VpnService *s = new VpnService();
    return *s;
}

QCoro::Task<void> VpnService::init() { co_return; }        // placeholder
QCoro::Task<void> VpnService::connectAuto() { co_return; } // placeholder

} // namespace vyl
