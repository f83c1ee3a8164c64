#pragma once

#include <QVariant>
#include <exception>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace vyl {

// The stack of pages a page lives in. The widget that shows the stack
// implements this; controls inside a page find it with of(). Pages are made
// by the route table (features/shared/routes.h), never by including
// another feature's screen.
//
// The navigator owns what it is given: a page that leaves it is deleted.
// The defaults fit a navigator without pages of its own: push hands the
// page to pushForResult, which deletes it and completes with none.
class PageNavigator {
public:
    virtual ~PageNavigator() = default;

    // Whether a page lies below the top page.
    virtual bool canPop() const = 0;
    // Asks the top page to go back; the page's own back handling applies
    // (it may stay).
    virtual void maybePop() = 0;
    // Shows screen on top and gives it the focus.
    virtual void push(QWidget *screen);
    // Puts screen in place of the top page, so Back never returns to that
    // page (pushes when there is none).
    virtual void replace(QWidget *screen);
    // Removes the top page with a result for whoever waits on it; false when
    // it is the only page (it stays).
    virtual bool pop(std::optional<QVariant> result = std::nullopt);
    // The page on top, or nullptr.
    virtual QWidget *top() const;
    // Pushes a page and completes when it has left the navigator, with the
    // value it was popped with (none when it was replaced). When the
    // navigator closes as a whole (the application ends) the wait ends with
    // PageNavigatorClosed instead: the caller does not go on.
    virtual QCoro::Task<std::optional<QVariant>> pushForResult(QWidget *screen);

    // The nearest ancestor of widget (widget included) that is a navigator.
    static PageNavigator *of(const QWidget *widget);
};

// Ends the wait of a page for a page it opened when the navigator closes
// with all its pages (the application ends): what the page would do on the
// return (focus, a preview, information) is not done on pages that are
// going, so it leaves the waiting coroutine instead of a value.
class PageNavigatorClosed : public std::exception {
public:
    const char *what() const noexcept override { return "the page navigator closed"; }
};

// A page with back handling of its own. A navigator asks its top page
// before it pops it; the home shell asks its visible section page before
// its own back chain.
class BackHandler {
public:
    virtual ~BackHandler() = default;
    // true: the page handled Back itself and stays; false: the caller goes
    // on (a navigator pops the page).
    virtual bool handleBack() = 0;
};

} // namespace vyl
