#include "features/start/start_screen.h"

#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

#include <QPushButton>

namespace vyl {

StartScreen::StartScreen(std::function<void()> interact, std::function<void()> leave, QWidget *parent)
    : PlaceholderPage(QStringLiteral("start"), LocaleController::instance().screenTexts()->navStart(), parent),
      onInteract(std::move(interact)), onLeave(std::move(leave))
{
    // Any use of the page asks for the navigation.
    connect(appBarButton(), &QPushButton::clicked, this, [this] {
        if (onInteract)
            onInteract();
    });
}

KachelStartScreen::KachelStartScreen(std::function<void(int, bool)> select, std::function<void()> settings,
                                     QWidget *parent)
    : PlaceholderPage(QStringLiteral("start"), LocaleController::instance().screenTexts()->navStart(), parent),
      onSelect(std::move(select)), onSettings(std::move(settings))
{
}

} // namespace vyl
