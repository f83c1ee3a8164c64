#include "features/radio/radio_screen.h"

#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

namespace vyl {

RadioScreen::RadioScreen(QWidget *parent) : SectionPage(QStringLiteral("radio"), QStringLiteral("Radio"), parent) {}

} // namespace vyl
