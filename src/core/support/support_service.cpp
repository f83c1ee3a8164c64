#include "core/support/support_service.h"

namespace vyl {

SupportService &SupportService::instance()
{
    static SupportService *s = new SupportService();
    return *s;
}

QCoro::Task<void> SupportService::checkUnread() { co_return; }                                // placeholder
QCoro::Task<void> SupportService::reportExpiry(std::optional<QDateTime>, QString) { co_return; } // placeholder

} // namespace vyl
