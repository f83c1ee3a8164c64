#pragma once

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

    // The nearest ancestor of widget (widget included) that is a navigator.
    static PageNavigator *of(const QWidget *widget);
};

} // namespace vyl
