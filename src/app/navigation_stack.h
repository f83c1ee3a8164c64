#pragma once

#include "features/shared/page_navigator.h"

#include <QPointer>
#include <QHash>
#include <QStackedWidget>
#include <QVariant>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// The stack of open screens inside the root window. Screens push the next
// screen, replace themselves (so Back never returns to them) or pop. The
// stack owns its screens; a screen that leaves the stack is deleted later.
//
//   NavigationStack::of(this)->push(new DetailScreen(item));
//   NavigationStack::of(this)->replace(new ProfilePickerScreen);
//   std::optional<QVariant> r = co_await NavigationStack::of(this)->pushForResult(new PairScreen);
//   // inside PairScreen: NavigationStack::of(this)->pop(true);
//
// pushForResult completes when that screen leaves the stack: with the value
// given to pop, or none when it was popped without a value or replaced. It
// completes inside the pop or replace call that removed the screen. A stack
// being destroyed (the application ends) closes its screens top first; the
// callers waiting for them do not go on then (their wait ends with
// PageNavigatorClosed), so no page reacts to the closing of the page it
// opened while the window around it is taken down.
//
// As the pages' PageNavigator, maybePop asks the top screen first (a
// BackHandler that handles Back stays); Back that no screen used does the
// same.
class NavigationStack : public QStackedWidget, public PageNavigator {
    Q_OBJECT
public:
    explicit NavigationStack(QWidget *parent = nullptr);
    ~NavigationStack() override;

    // The stack that holds widget (walking up its parents), or nullptr.
    static NavigationStack *of(const QWidget *widget);

    // Shows screen on top and gives it the focus.
    void push(QWidget *screen) override;
    // Puts screen in place of the top screen (pushes when the stack is empty).
    void replace(QWidget *screen) override;
    // Removes the top screen unless it is the only one; false then.
    bool pop(std::optional<QVariant> result = std::nullopt) override;
    // Pushes screen and completes when it leaves the stack.
    QCoro::Task<std::optional<QVariant>> pushForResult(QWidget *screen) override;

    QWidget *top() const override;
    int depth() const { return count(); }

    bool canPop() const override { return count() > 1; }
    // The stack is being destroyed with its screens.
    bool isClosing() const { return m_closing; }
    void maybePop() override;

Q_SIGNALS:
    // The screen on top changed (after push, replace or pop).
    void topChanged(QWidget *top);
    // A screen left the stack, with the value given to pop.
    void screenClosed(QWidget *screen, std::optional<QVariant> result);
    // The stack is being destroyed; its screens are closed already.
    void closing();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void removeScreen(QWidget *screen, std::optional<QVariant> result);
    void showTop();
    void rememberFocus();

    bool m_closing = false;
    // Where the focus was on a screen when another was pushed over it.
    QHash<const QWidget *, QPointer<QWidget>> m_focusBefore;
    bool m_focusChosen = false;
};

} // namespace vyl
