#pragma once

#include <QVariant>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace vyl {

// The stack of pages a page lives in. The widget that shows the stack
// implements this; controls inside a page find it with of().
class PageNavigator {
public:
    virtual ~PageNavigator() = default;

    // Whether a page lies below the top page.
    virtual bool canPop() const = 0;
    // Asks the top page to go back; the page's own back handling applies
    // (it may stay).
    virtual void maybePop() = 0;
    // Pushes a page and completes when it has left the navigator, with the
    // value it was popped with. A navigator without pages of its own deletes
    // screen and completes with none.
    virtual QCoro::Task<std::optional<QVariant>> pushForResult(QWidget *screen);

    // The nearest ancestor of widget (widget included) that is a navigator.
    static PageNavigator *of(const QWidget *widget);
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
