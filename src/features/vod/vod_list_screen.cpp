#include "features/vod/vod_list_screen.h"

#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

namespace vyl {

VodListScreen::VodListScreen(QWidget *parent)
    : SectionPage(QStringLiteral("vod"), LocaleController::instance().screenTexts()->navMovies(), parent)
{}

} // namespace vyl
