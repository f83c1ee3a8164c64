#include "features/settings/settings_screen.h"

#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

namespace vyl {

SettingsScreen::SettingsScreen(std::function<void()> back, QWidget *parent)
    : PlaceholderPage(QStringLiteral("settings"), LocaleController::instance().screenTexts()->setTitle(), parent),
      onBack(std::move(back))
{
}

} // namespace vyl
