#include "app/navigation_stack.h"

#include <qcoro/qcorosignal.h>

namespace vyl {

NavigationStack::NavigationStack(QWidget *parent) : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("vylNavigation"));
}

NavigationStack *NavigationStack::of(const QWidget *widget)
{
    for (QWidget *w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto *stack = qobject_cast<NavigationStack *>(w))
            return stack;
    return nullptr;
}

QWidget *NavigationStack::top() const { return count() > 0 ? widget(count() - 1) : nullptr; }

void NavigationStack::showTop()
{
    QWidget *t = top();
    if (t) {
        setCurrentWidget(t);
        if (!t->focusWidget())
            t->setFocus(Qt::OtherFocusReason);
    }
    Q_EMIT topChanged(t);
}

void NavigationStack::push(QWidget *screen)
{
    if (!screen)
        return;
    addWidget(screen);
    showTop();
}

void NavigationStack::replace(QWidget *screen)
{
    if (!screen)
        return;
    QWidget *old = top();
    addWidget(screen);
    if (old)
        removeScreen(old, std::nullopt);
    showTop();
}

bool NavigationStack::pop(std::optional<QVariant> result)
{
    if (count() <= 1)
        return false;
    removeScreen(top(), std::move(result));
    showTop();
    return true;
}

void NavigationStack::removeScreen(QWidget *screen, std::optional<QVariant> result)
{
    removeWidget(screen);
    screen->hide();
    screen->deleteLater();
    Q_EMIT screenClosed(screen, std::move(result));
}

QCoro::Task<std::optional<QVariant>> NavigationStack::pushForResult(QWidget *screen)
{
    if (!screen)
        co_return std::nullopt;
    QPointer<NavigationStack> self(this);
    push(screen);
    while (self) {
        // Identity only: the pointer is compared, never used.
        const auto [closed, result] = co_await qCoro(this, &NavigationStack::screenClosed);
        if (closed == screen)
            co_return result;
    }
    co_return std::nullopt;
}

} // namespace vyl
