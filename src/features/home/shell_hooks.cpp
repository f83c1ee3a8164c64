/*
 * Defines two global callbacks; calling one before it is set throws.
 */
#include "features/home/shell_hooks.h"

namespace vyl {

std::function<void(bool top)> showAndFocusRailHook;
std::function<void()> showAndFocusRailTopHook;

} // namespace vyl
