#include "core/vpn/vpn_store.h"

namespace vyl {

VpnStore &VpnStore::instance()
{
    static VpnStore *s = new VpnStore();
    return *s;
}

QCoro::Task<void> VpnStore::load() { co_return; } // placeholder

} // namespace vyl
