#include "features/live/live_screen.h"

#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

namespace vyl {

LiveScreen::LiveScreen(QWidget *parent)
    : SectionPage(QStringLiteral("live"), LocaleController::instance().screenTexts()->navLive(), parent)
{}

} // namespace vyl
