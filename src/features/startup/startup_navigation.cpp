/*
 * Moves between pages on the navigation stack that holds a given widget. Setup, profile picker and
 * home shell go through one helper that replaces the current page, with a fade if asked; pairing
 * and the support chat are pushed on top instead, and their coroutines resume once that page is
 * closed. The step after the splash is defined here as well and picks its page by whether the app
 * is configured.
 */
#include "features/startup/startup_navigation.h"

#include "app/navigation_stack.h"
#include "core/config/app_settings.h"
#include "features/home/home_shell.h"
#include "features/pairing/pair_receive_screen.h"
#include "features/startup/profile_picker_screen.h"
#include "features/startup/setup_screen.h"
#include "features/startup/splash_screen.h"
#include "features/support/support_chat_screen.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>

namespace vyl {

namespace {

void replaceWith(QWidget *from, QWidget *next, bool fade)
{
    NavigationStack *stack = NavigationStack::of(from);
    if (!stack) {
        // The page has no parent yet, so without a stack to take it over it would leak.
        delete next;
        return;
    }
    if (fade) {
        // The new page fades in over 500 ms.
        auto *effect = new QGraphicsOpacityEffect(next);
        // Transparent before the page reaches the stack, so it can't flash at full opacity before
        // the first animation step.
        effect->setOpacity(0.0);
        next->setGraphicsEffect(effect);
        auto *anim = new QPropertyAnimation(effect, "opacity", next);
        anim->setDuration(500);
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
        QPointer<QWidget> page(next);
        // Dropping the effect also deletes it and ends the detour through an offscreen pixmap at
        // each repaint.
        QObject::connect(anim, &QPropertyAnimation::finished, next, [page] {
            if (page)
                page->setGraphicsEffect(nullptr);
        });
        anim->start(QAbstractAnimation::DeleteWhenStopped);
    }
    stack->replace(next);
}

} // namespace

void openProfilePicker(QWidget *from) { replaceWith(from, new ProfilePickerScreen, false); }

void openSetup(QWidget *from, bool fade) { replaceWith(from, new SetupScreen, fade); }

void openHomeShell(QWidget *from) { replaceWith(from, new HomeShell, false); }

QCoro::Task<bool> openPairReceive(QWidget *from)
{
    NavigationStack *stack = NavigationStack::of(from);
    if (!stack)
        co_return false;
    const std::optional<QVariant> result = co_await stack->pushForResult(new PairReceiveScreen);
    // A page closed without a result counts as false.
    co_return result && result->toBool();
}

QCoro::Task<void> openSupportChat(QWidget *from)
{
    NavigationStack *stack = NavigationStack::of(from);
    if (!stack)
        co_return;
    co_await stack->pushForResult(new SupportChatScreen);
}

void SplashScreen::continueStartup(QWidget *context)
{
    if (AppSettings::instance().isConfigured())
        replaceWith(context, new ProfilePickerScreen, true);
    else
        replaceWith(context, new SetupScreen, true);
}

} // namespace vyl
