#include "core/update/update_service.h"

namespace vyl {

UpdateService &UpdateService::instance()
{
    static UpdateService *s = new UpdateService();
    return *s;
}

QCoro::Task<bool> UpdateService::check(bool) { co_return false; } // placeholder

} // namespace vyl
