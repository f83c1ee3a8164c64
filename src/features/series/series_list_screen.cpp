#include "features/series/series_list_screen.h"

#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

namespace vyl {

SeriesListScreen::SeriesListScreen(QWidget *parent)
    : SectionPage(QStringLiteral("series"), LocaleController::instance().screenTexts()->navSeries(), parent)
{}

} // namespace vyl
