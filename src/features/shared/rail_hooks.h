#pragma once

#include <functional>

namespace vyl {

// The home shell's two process-wide rail hooks. The shell fills both in TV
// mode (and empties them otherwise); pages call them to hand focus back to
// the navigation rail. A caller that finds a hook empty does nothing.
//
// showAndFocusRailHook(top): shows the rail and focuses the entry of the
// visible section, or with top the first entry.
extern std::function<void(bool top)> showAndFocusRailHook;
// The same with top set.
extern std::function<void()> showAndFocusRailTopHook;

// Calls the matching hook when it is set; false when it is empty.
bool requestRail(bool top = false);

} // namespace vyl
