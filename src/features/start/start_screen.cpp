#include "features/start/start_screen.h"

#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

#include <QPushButton>

namespace vyl {

StartScreen::StartScreen(std::function<void()> interact, std::function<void()> leave, QWidget *parent)
    : SectionPage(QStringLiteral("start"), LocaleController::instance().screenTexts()->navStart(), parent),
      m_onInteract(std::move(interact)), m_onLeave(std::move(leave))
{
    // Any use of the page asks for the navigation.
    connect(appBarButton(), &QPushButton::clicked, this, [this] {
        if (m_onInteract)
            m_onInteract();
    });
}

KachelStartScreen::KachelStartScreen(std::function<void(int, bool)> select, std::function<void()> settings,
                                     QWidget *parent)
    : SectionPage(QStringLiteral("start"), LocaleController::instance().screenTexts()->navStart(), parent),
      m_onSelect(std::move(select)), m_onSettings(std::move(settings))
{
}

} // namespace vyl
