#include "core/support/remote_service.h"

namespace vyl {

RemoteService &RemoteService::instance()
{
    static RemoteService *self = new RemoteService;
    return *self;
}

void RemoteService::setActive(bool on)
{
    if (m_active == on)
        return;
    m_active = on;
    Q_EMIT activeChanged(on);
}

QCoro::Task<void> RemoteService::cancelSession()
{
    setActive(false);
    co_return;
}

} // namespace vyl
