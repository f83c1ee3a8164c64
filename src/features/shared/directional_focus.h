#pragma once

#include <QRect>
#include <functional>
#include <optional>
#include <vector>

class QAbstractItemView;
class QObject;
class QWidget;

namespace vyl {

enum class FocusDirection { Left, Right, Up, Down };

// Directional focus traversal for widgets, driven by on-screen geometry.
//
// From the focused widget, the best focusable, visible, enabled widget in a
// direction is found inside a scope: candidates must lie in the half-plane
// of the direction (their centre beyond the near edge of the current
// widget); those overlapping the current widget on the cross axis win:
// the nearest of them along the direction and the ones side by side with
// it form the next row, and of that row the one sharing the most of the
// current widget's extent on the cross axis. Without any overlapping
// candidate, the nearest by distance.
//
// A list or grid view counts as one focus target whose current index moves:
// a step first tries to move the index inside the view, and only at the
// view's edge does focus leave it. Views never enumerate their items here,
// so huge virtualised lists cost no more than a small one.
//
// Scopes: a container marked with setFocusScope() keeps directional moves
// that start inside it inside it (the window is the outermost scope). Pages
// use scopes to own what happens at their edges.
//
// installDefaultTraversal() (idempotent, done by every remote-control
// building block) adds the application-wide default behaviour:
// - an arrow key that no widget consumed (nothing on the way from the focus
//   widget to its window accepted it) moves focus in that direction; while
//   no control has the focus (nothing does, or a container that cannot
//   take it by itself holds it), it focuses the top-left control in the
//   window, or inside that container;
// - buttons pass arrow keys on instead of cycling the tab order, and
//   scroll areas pass on the arrow keys of the widgets inside them instead
//   of scrolling by a line, so the wrappers around them see the keys;
// - Select, Enter and Return that nothing consumed activate a focused button;
// - where keys drive the interface (TV mode, or the last press came from the
//   keyboard), a window or screen that holds the focus itself without a
//   control hands it to its top-left control a moment after it got it, so
//   the focus frame shows before the first key.
// - when the control that holds the focus vanishes (hidden, disabled or
//   deleted; the toolkit then hands the focus to the next control of its
//   tab chain, wherever that lies, or to nobody), the focus goes back to
//   the control that had it before on the same page, the innermost part of
//   the page that is still shown first; without one, to the control of the
//   page nearest to the place it vanished from. A control that was disabled
//   gets the focus back when it is enabled again while the focus still
//   waits where it was put. Nothing happens when the whole page went away
//   (a page closed or another one shown): the one that shows the next page
//   places the focus.
// Key releases never move focus; auto-repeated presses move like presses.
class DirectionalFocus {
public:
    static std::optional<FocusDirection> directionForKey(int key);

    // The remote-control rules name their sides for a left-to-right screen:
    // Left leads toward the start (the categories, the rail), Right into
    // the content. A right-to-left layout mirrors the screen, so there the
    // rules read Left and Right swapped: logicalKey() gives the key a rule
    // compares with, screenDirection() the on-screen direction of a rule's
    // side, both for the layout direction of context.
    static int logicalKey(int key, const QWidget *context);
    static FocusDirection screenDirection(FocusDirection logical, const QWidget *context);

    static void setFocusScope(QWidget *widget, bool on = true);
    // Marks a widget whose children are pages (a navigation stack, the
    // shell's section stack): a focus that vanishes is kept on its page.
    static void setPageHolder(QWidget *widget);
    static bool isFocusScope(const QWidget *widget);
    // The nearest scope at or above widget; its window when none is marked.
    static QWidget *nearestScope(const QWidget *widget);

    // Whether the widget itself can be reached by the direction keys:
    // visible, enabled, keyboard-focusable and not forwarding its focus.
    static bool canTakeFocus(const QWidget *widget);
    // Whether the application's focus widget is widget or lies inside it.
    static bool focusInside(const QWidget *widget);

    // The focusable widgets inside root (root excluded), in child order.
    // Widgets inside item views are left out: the view is the target.
    static std::vector<QWidget *> focusableDescendants(const QWidget *root);
    // The same, sorted by top edge, then left edge, on screen.
    static std::vector<QWidget *> focusableInReadingOrder(const QWidget *root);
    // Top-left position of a widget in its window's coordinates.
    static QRect windowRect(const QWidget *widget);

    // The best target for a step from `from` (nullptr when none). The scope
    // defaults to from's nearest scope.
    static QWidget *findInDirection(QWidget *from, FocusDirection direction, QWidget *scope = nullptr);

    // Moves the current index of a view one step; false at the view's edge
    // or when the view has no current index.
    static bool stepInView(QAbstractItemView *view, FocusDirection direction);

    // One step from the application's focus widget (inside the view first,
    // then to another widget in the focus widget's nearest scope).
    static bool moveFocus(FocusDirection direction);
    // One step from `from`, searching `scope` (from's nearest scope when null).
    static bool moveFocusFrom(QWidget *from, FocusDirection direction, QWidget *scope = nullptr);

    // Gives focus to target; a view entered from `origin` (window
    // coordinates) in `direction` picks the item next to where focus came from.
    static void focusTarget(QWidget *target, const QRect &origin, FocusDirection direction);

    static void installDefaultTraversal();
    // Whether the default traversal has a focus move still to come: the
    // first control of a screen that holds the focus itself, the return of
    // a vanished or disabled control. Tests wait for it instead of a time.
    static bool focusMovePending();
};

// Runs fn once Qt has laid out pending widget changes, on the next turn of
// the event loop ("after the next frame"); not at all when context is gone.
void afterNextFrame(QObject *context, std::function<void()> fn);

} // namespace vyl
