#include "app/navigation_stack.h"

#include "features/shared/directional_focus.h"

#include <QApplication>
#include <QKeyEvent>
#include <coroutine>

namespace vyl {

NavigationStack::NavigationStack(QWidget *parent) : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("vylNavigation"));
    DirectionalFocus::setPageHolder(this);
}

NavigationStack::~NavigationStack()
{
    // Left to QWidget, the screens would be deleted first and the callers
    // waiting in pushForResult resumed only from QObject's destructor, with
    // their pages gone and this no longer a NavigationStack. Closed here,
    // top first, each waiting caller's wait ends without its going on: its
    // page is about to go as well, inside a window being taken down.
    m_closing = true;
    while (QWidget *screen = top()) {
        removeWidget(screen);
        Q_EMIT screenClosed(screen, std::nullopt);
        delete screen;
    }
    Q_EMIT closing();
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
        // A screen that comes back gets the focus where it was when the
        // next one opened over it, unless it has chosen another place by
        // now (a caller that waited for the closed screen).
        const QPointer<QWidget> before = m_focusBefore.take(t);
        QWidget *now = window()->focusWidget();
        const bool callerChose = m_focusChosen && now && t->isAncestorOf(now);
        m_focusChosen = false;
        setCurrentWidget(t);
        if (before && !callerChose && before->isVisible() && before->isEnabled() && t->isAncestorOf(before))
            before->setFocus(Qt::OtherFocusReason);
        else if (!t->focusWidget())
            t->setFocus(Qt::OtherFocusReason);
    }
    Q_EMIT topChanged(t);
}

void NavigationStack::rememberFocus()
{
    QWidget *t = top();
    QWidget *focus = window()->focusWidget();
    if (t && focus && t->isAncestorOf(focus))
        m_focusBefore.insert(t, focus);
}

void NavigationStack::push(QWidget *screen)
{
    if (!screen)
        return;
    if (m_closing) { // a caller that continued while the stack closes
        delete screen;
        return;
    }
    rememberFocus();
    addWidget(screen);
    showTop();
}

void NavigationStack::replace(QWidget *screen)
{
    if (!screen)
        return;
    if (m_closing) {
        delete screen;
        return;
    }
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

void NavigationStack::maybePop()
{
    if (!canPop())
        return;
    if (auto *handler = dynamic_cast<BackHandler *>(top()); handler && handler->handleBack())
        return;
    pop();
}

void NavigationStack::keyPressEvent(QKeyEvent *event)
{
    // Back that the screen on top left alone.
    if ((event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) && !event->isAutoRepeat() && canPop()) {
        maybePop();
        event->accept();
        return;
    }
    QStackedWidget::keyPressEvent(event);
}

void NavigationStack::removeScreen(QWidget *screen, std::optional<QVariant> result)
{
    m_focusBefore.remove(screen);
    removeWidget(screen);
    screen->hide();
    screen->deleteLater();
    // Whether a waiting caller moves the focus when it hears of the close
    // (the toolkit's own move away from the hidden screen is over by now).
    m_focusChosen = false;
    const QMetaObject::Connection watch =
        connect(qApp, &QApplication::focusChanged, this, [this] { m_focusChosen = true; });
    Q_EMIT screenClosed(screen, std::move(result));
    disconnect(watch);
}

namespace {
// Waits until one screen leaves the stack, or the stack is destroyed (the
// wait then ends with PageNavigatorClosed).
struct ClosedAwaiter {
    NavigationStack *stack;
    QWidget *screen; // identity only, never dereferenced
    std::optional<QVariant> result;
    QMetaObject::Connection closed;
    QMetaObject::Connection gone;
    bool stackClosed = false;

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        closed = QObject::connect(stack, &NavigationStack::screenClosed, stack,
                                  [this, h](QWidget *w, std::optional<QVariant> r) {
                                      if (w != screen)
                                          return;
                                      result = std::move(r);
                                      stackClosed = stack->isClosing();
                                      finish(h);
                                  });
        gone = QObject::connect(stack, &NavigationStack::closing, stack, [this, h] {
            stackClosed = true;
            finish(h);
        });
    }
    void finish(std::coroutine_handle<> h)
    {
        QObject::disconnect(closed);
        QObject::disconnect(gone);
        h.resume(); // may end the coroutine and this awaiter with it
    }
    std::optional<QVariant> await_resume()
    {
        if (stackClosed)
            throw PageNavigatorClosed();
        return std::move(result);
    }
};
} // namespace

QCoro::Task<std::optional<QVariant>> NavigationStack::pushForResult(QWidget *screen)
{
    if (!screen)
        co_return std::nullopt;
    if (m_closing) {
        delete screen;
        throw PageNavigatorClosed();
    }
    push(screen);
    co_return co_await ClosedAwaiter{this, screen, std::nullopt, {}, {}};
}

} // namespace vyl
