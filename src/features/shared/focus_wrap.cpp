/*
 * Handles Up and Down key presses that the focused widget inside the wrapper has left unhandled,
 * and picks the next item by its position in the list. A plain step goes straight to focusItem().
 * A wrap with a visible scroll area first moves the scroll bar to one end, then waits a frame
 * before focusing, because the list may build items while it scrolls. Positions are looked up
 * afresh after each wait, so nothing depends on widgets collected before the jump.
 */
#include "features/shared/focus_wrap.h"

#include "features/shared/directional_focus.h"
#include "features/shared/scroll_into_view.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace vyl {

// Adding list to the layout makes it a child of the wrapper, so key events ignored by a focused
// descendant travel up to keyPressEvent(). The wrapper itself takes no focus.
FocusWrap::FocusWrap(QWidget *list, QAbstractScrollArea *scrollArea, bool leaveUpFirst, QWidget *parent)
    : QWidget(parent), m_list(list), m_scroll(scrollArea), m_leaveUpFirst(leaveUpFirst)
{
    DirectionalFocus::installDefaultTraversal();
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (list)
        layout->addWidget(list);
}

// Returns the focused item view only if it lies inside this wrapper and has a model, so callers
// can use model() without a check; otherwise null, and the items are plain widgets.
QAbstractItemView *FocusWrap::focusedView() const
{
    auto *view = qobject_cast<QAbstractItemView *>(QApplication::focusWidget());
    return view && isAncestorOf(view) && view->model() ? view : nullptr;
}

void FocusWrap::keyPressEvent(QKeyEvent *event)
{
    // Ignored by default, so every early return below lets the key go on to the parent widget.
    event->ignore();
    const int key = event->key();
    // The keypad modifier is let through because some platforms set it on ordinary arrow keys;
    // Shift, Ctrl and the like leave the key alone.
    if ((key != Qt::Key_Up && key != Qt::Key_Down) || event->modifiers() & ~Qt::KeypadModifier)
        return;
    const bool down = key == Qt::Key_Down;

    int n = 0;
    int i = -1;
    if (QAbstractItemView *view = focusedView()) {
        // A list view is one focus target; its rows are the items. It has
        // moved by itself unless it stood at its first or last row.
        n = view->model()->rowCount(view->rootIndex());
        i = view->currentIndex().isValid() ? view->currentIndex().row() : -1;
    } else {
        const std::vector<QWidget *> items = DirectionalFocus::focusableInReadingOrder(this);
        const auto it = std::find(items.begin(), items.end(), QApplication::focusWidget());
        n = int(items.size());
        i = it == items.end() ? -1 : int(it - items.begin());
    }
    if (i < 0 || n == 0)
        return;

    // If there is nothing above to move to, moveFocus() returns false and the key wraps to the
    // last item after all.
    if (!down && i == 0 && m_leaveUpFirst && DirectionalFocus::moveFocus(FocusDirection::Up)) {
        event->accept();
        return;
    }

    // Adding n - 1 instead of subtracting 1 keeps the remainder from going negative: with 5 items,
    // Up from 0 gives 4 and Down from 4 gives 0. A single item wraps onto itself.
    const int next = down ? (i + 1) % n : (i + n - 1) % n;
    const bool wraps = down ? next == 0 : next == n - 1;
    event->accept();
    if (wraps && m_scroll && m_scroll->isVisible()) {
        QScrollBar *bar = m_scroll->verticalScrollBar();
        if (down) {
            bar->setValue(0);
            afterNextFrame(this, [self = QPointer<FocusWrap>(this)] {
                if (self)
                    self->focusFirstAfterJump();
            });
        } else {
            // A lazily loading model is asked for more rows before the jump; focusLastAfterJump()
            // checks a frame later whether there are still more.
            if (QAbstractItemView *view = focusedView()) {
                if (view->model()->canFetchMore(view->rootIndex()))
                    view->model()->fetchMore(view->rootIndex());
            }
            bar->setValue(bar->maximum());
            afterNextFrame(this, [self = QPointer<FocusWrap>(this)] {
                if (self)
                    self->focusLastAfterJump(1);
            });
        }
        return;
    }
    focusItem(next, 0.5, 150);
}

void FocusWrap::focusFirstAfterJump()
{
    if (!m_scroll || !m_scroll->isVisible())
        return;
    focusItem(0, 0.0, 0);
}

void FocusWrap::focusLastAfterJump(int jumps)
{
    if (!m_scroll || !m_scroll->isVisible())
        return;
    QScrollBar *bar = m_scroll->verticalScrollBar();
    // The bar was set to its maximum a frame ago, so a value now below the maximum means the range
    // has grown, for example from 400 to 900.
    bool grown = bar->value() < bar->maximum() - 0.5;
    QAbstractItemView *view = focusedView();
    if (view && view->model()->canFetchMore(view->rootIndex()))
        grown = true;
    // The count starts at 1 for the jump made in keyPressEvent(), so the limit includes it. Once
    // it is reached, the last item present so far gets the focus even if the list is still
    // growing.
    if (grown && jumps < kMaxEndJumps) {
        // The list built more items at its end while we jumped there.
        if (view && view->model()->canFetchMore(view->rootIndex()))
            view->model()->fetchMore(view->rootIndex());
        bar->setValue(bar->maximum());
        afterNextFrame(this, [self = QPointer<FocusWrap>(this), jumps] {
            if (self)
                self->focusLastAfterJump(jumps + 1);
        });
        return;
    }
    if (view) {
        focusItem(view->model()->rowCount(view->rootIndex()) - 1, 1.0, 0);
        return;
    }
    const std::vector<QWidget *> items = DirectionalFocus::focusableInReadingOrder(this);
    if (!items.empty())
        focusItem(int(items.size()) - 1, 1.0, 0);
}

// Focuses the item at position (collected anew) and brings it into view at
// alignment: at once, or gliding after the next frame.
void FocusWrap::focusItem(int position, qreal alignment, int animateMs)
{
    if (QAbstractItemView *view = focusedView()) {
        const QModelIndex current = view->currentIndex();
        // Stays in the current column when moving between rows. A position outside the model, such
        // as -1 from an empty one, gives an invalid index and changes nothing.
        const QModelIndex target =
            view->model()->index(position, current.isValid() ? current.column() : 0, view->rootIndex());
        if (!target.isValid())
            return;
        view->setCurrentIndex(target);
        // A view knows only three placements, so any alignment strictly between 0 and 1 becomes
        // the centre, and animateMs has no effect here.
        const auto hint = alignment <= 0.0   ? QAbstractItemView::PositionAtTop
                          : alignment >= 1.0 ? QAbstractItemView::PositionAtBottom
                                             : QAbstractItemView::PositionAtCenter;
        view->scrollTo(target, hint);
        return;
    }
    const std::vector<QWidget *> items = DirectionalFocus::focusableInReadingOrder(this);
    if (position < 0 || position >= int(items.size()))
        return;
    // Held weakly because the item may be deleted before the delayed scroll runs.
    QPointer<QWidget> item = items[size_t(position)];
    item->setFocus(Qt::OtherFocusReason);
    if (animateMs <= 0) {
        scrollIntoView(item, alignment);
        return;
    }
    afterNextFrame(item, [item, alignment, animateMs] {
        if (item && item->isVisible())
            scrollIntoView(item, alignment, animateMs);
    });
}

} // namespace vyl
