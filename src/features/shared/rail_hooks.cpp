/*
 * Defines the hooks, both empty until assigned, and chooses between them for a request.
 */
#include "features/shared/rail_hooks.h"

namespace vyl {

std::function<void(bool top)> showAndFocusRailHook;
std::function<void()> showAndFocusRailTopHook;

bool requestRail(bool top)
{
    // Without a top hook, the general one gets the request with top still set.
    if (top && showAndFocusRailTopHook) {
        showAndFocusRailTopHook();
        return true;
    }
    if (!showAndFocusRailHook)
        return false;
    showAndFocusRailHook(top);
    return true;
}

} // namespace vyl
