#include "features/settings/settings_screen.h"

#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

namespace vyl {

SettingsScreen::SettingsScreen(std::function<void()> back, QWidget *parent)
    : SectionPage(QStringLiteral("settings"), LocaleController::instance().screenTexts()->setTitle(), parent),
      m_onBack(std::move(back))
{
}

void SettingsScreen::leave()
{
    if (m_onBack)
        m_onBack();
}

} // namespace vyl
