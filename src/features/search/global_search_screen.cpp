#include "features/search/global_search_screen.h"

#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

namespace vyl {

GlobalSearchScreen::GlobalSearchScreen(QWidget *parent)
    : SectionPage(QStringLiteral("search"), QStringLiteral("Suche"), parent)
{}

} // namespace vyl
