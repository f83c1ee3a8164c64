#include "features/pairing/pair_receive_screen.h"

#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

namespace vyl {

PairReceiveScreen::PairReceiveScreen(QWidget *parent)
    : SectionPage(QStringLiteral("pairing"), LocaleController::instance().screenTexts()->shPairWithPhone(), parent)
{
}

} // namespace vyl
