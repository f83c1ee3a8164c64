#include "features/support/support_chat_screen.h"

#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

namespace vyl {

SupportChatScreen::SupportChatScreen(QWidget *parent)
    : SectionPage(QStringLiteral("support"), LocaleController::instance().screenTexts()->setSupport(), parent)
{
}

} // namespace vyl
