#include "features/shared/routes.h"

#include "features/shared/page_navigator.h"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

namespace vyl::routes {

namespace {

// The new page fades in over 500 ms.
void fadeIn(QWidget *page)
{
    auto *effect = new QGraphicsOpacityEffect(page);
    effect->setOpacity(0.0);
    page->setGraphicsEffect(effect);
    auto *anim = new QPropertyAnimation(effect, "opacity", page);
    anim->setDuration(500);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    QPointer<QWidget> guard(page);
    QObject::connect(anim, &QPropertyAnimation::finished, page, [guard] {
        if (guard)
            guard->setGraphicsEffect(nullptr);
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// The navigator above `from`, or none; a page without one is deleted.
PageNavigator *navigatorFor(QWidget *from, QWidget *page)
{
    PageNavigator *navigator = from ? PageNavigator::of(from) : nullptr;
    if (!navigator)
        delete page;
    return navigator;
}

} // namespace

void open(QWidget *from, QWidget *page)
{
    if (!page)
        return;
    if (PageNavigator *navigator = navigatorFor(from, page))
        navigator->push(page);
}

QCoro::Task<std::optional<QVariant>> openAndWait(QWidget *from, QWidget *page)
{
    if (!page)
        co_return std::nullopt;
    PageNavigator *navigator = navigatorFor(from, page);
    if (!navigator)
        co_return std::nullopt;
    co_return co_await navigator->pushForResult(page);
}

void replace(QWidget *from, QWidget *page, Transition transition)
{
    if (!page)
        return;
    PageNavigator *navigator = navigatorFor(from, page);
    if (!navigator)
        return;
    if (transition == Transition::Fade)
        fadeIn(page);
    navigator->replace(page);
}

bool close(QWidget *page, std::optional<QVariant> result)
{
    PageNavigator *navigator = page ? PageNavigator::of(page) : nullptr;
    if (!navigator || navigator->top() != page)
        return false;
    return navigator->pop(std::move(result));
}

bool back(QWidget *page)
{
    PageNavigator *navigator = page ? PageNavigator::of(page) : nullptr;
    if (!navigator || !navigator->canPop())
        return false;
    navigator->maybePop();
    return true;
}

} // namespace vyl::routes
