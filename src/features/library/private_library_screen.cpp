#include "features/library/private_library_screen.h"

#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

namespace vyl {

PrivateLibraryScreen::PrivateLibraryScreen(QWidget *parent)
    : SectionPage(QStringLiteral("library"), LocaleController::instance().screenTexts()->navPrivate(), parent)
{}

} // namespace vyl
