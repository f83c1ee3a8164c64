#include "app/guarded_pages_lock.h"

#include "app/navigation_stack.h"
#include "core/profiles/profile_manager.h"
#include "core/profiles/profile_guard.h"
#include "features/shared/route_guard.h"

namespace vyl {

GuardedPagesLock::GuardedPagesLock(NavigationStack *stack)
    : QObject(stack), m_stack(stack), m_before(ProfileManager::instance().active())
{
    connect(&ProfileManager::instance(), &ProfileManager::profilesChanged, this, &GuardedPagesLock::profilesChanged);
}

void GuardedPagesLock::profilesChanged()
{
    const ProfileManager &pm = ProfileManager::instance();
    const Profile after = pm.active();
    const bool close = profile_guard::closesGuardedPages(m_before, after, pm.profiles);
    m_before = after;
    // At once, inside the change: no key reaches such a page after it.
    if (close)
        closeGuardedPages();
}

void GuardedPagesLock::closeGuardedPages()
{
    int lowest = -1;
    for (int i = 1; i < m_stack->count() && lowest < 0; ++i)
        if (routes::closesWithGuard(m_stack->widget(i)))
            lowest = i;
    if (lowest < 0)
        return;
    // A page that a closing page's caller opens in its place goes as well.
    while (m_stack->count() > lowest && m_stack->pop()) {
    }
}

} // namespace vyl
