/*
 * Looks up the navigator around a widget along its parent chain, and supplies the fallbacks in
 * which push and replace both end in pushForResult.
 */
#include "features/shared/page_navigator.h"

#include <QWidget>

namespace vyl {

PageNavigator *PageNavigator::of(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        // PageNavigator is no QWidget, so only a dynamic_cast can find it in a widget that
        // inherits from both.
        if (auto *navigator = dynamic_cast<PageNavigator *>(const_cast<QWidget *>(w)))
            return navigator;
    }
    return nullptr;
}

void PageNavigator::push(QWidget *screen)
{
    // Not awaited: the page completes the task when it leaves.
    pushForResult(screen);
}

void PageNavigator::replace(QWidget *screen) { push(screen); }

bool PageNavigator::pop(std::optional<QVariant>) { return false; }

QWidget *PageNavigator::top() const { return nullptr; }

QCoro::Task<std::optional<QVariant>> PageNavigator::pushForResult(QWidget *screen)
{
    delete screen;
    co_return std::nullopt;
}

} // namespace vyl
