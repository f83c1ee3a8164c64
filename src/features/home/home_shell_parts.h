#pragma once

// Helpers shared by the home shell's source files (not for other users).

#include "core/shell/section.h"
#include "features/shared/app_icons.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

#include <memory>

namespace vyl::shellparts {

inline std::shared_ptr<const L> tx()
{
    return LocaleController::instance().screenTexts();
}

// The label of a section on the rail and the bottom bar.
QString labelFor(Section s);
// Its icon, outlined or (selected) filled.
AppIcon iconFor(Section s, bool selected);

} // namespace vyl::shellparts
