#include "features/recordings/recordings_screen.h"

#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

namespace vyl {

RecordingsScreen::RecordingsScreen(QWidget *parent)
    : SectionPage(QStringLiteral("recordings"), LocaleController::instance().screenTexts()->navRecordings(), parent)
{}

} // namespace vyl
