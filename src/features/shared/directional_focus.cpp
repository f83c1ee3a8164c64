#include "features/shared/directional_focus.h"

#include "core/config/app_settings.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QListView>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <deque>
#include <tuple>

namespace vyl {

namespace {

const char kScopeProperty[] = "vylFocusScope";
const char kPageHolderProperty[] = "vylPageHolder";

// Reaches the protected cursor movement of the views, so that one step
// inside a view follows the view's own idea of its layout (grid rows, table
// cells) without enumerating its items.
struct ViewAccess : QAbstractItemView {
    static QModelIndex step(QAbstractItemView *view, FocusDirection d)
    {
        CursorAction action = MoveDown;
        switch (d) {
        case FocusDirection::Left: action = MoveLeft; break;
        case FocusDirection::Right: action = MoveRight; break;
        case FocusDirection::Up: action = MoveUp; break;
        case FocusDirection::Down: action = MoveDown; break;
        }
        auto move = &ViewAccess::moveCursor;
        return (view->*move)(action, Qt::NoModifier);
    }
};

bool isHorizontal(FocusDirection d)
{
    return d == FocusDirection::Left || d == FocusDirection::Right;
}

// Where a step starts: the current item of a view (when it is shown), else
// the widget itself.
QRect originRect(QWidget *from)
{
    const QRect whole = DirectionalFocus::windowRect(from);
    if (auto *view = qobject_cast<QAbstractItemView *>(from)) {
        const QModelIndex current = view->currentIndex();
        if (current.isValid()) {
            QRect item = view->visualRect(current).intersected(view->viewport()->rect());
            if (!item.isEmpty()) {
                item.translate(view->viewport()->mapTo(view->window(), QPoint(0, 0)));
                return item;
            }
        }
    }
    return whole;
}

struct Score {
    bool inBand = false;
    double distance = 0;
    double crossCentre = 0;
    bool operator<(const Score &o) const
    {
        if (inBand != o.inBand)
            return inBand;
        return std::tie(distance, crossCentre) < std::tie(o.distance, o.crossCentre);
    }
};

// Nullopt when the candidate does not lie in the direction's half-plane.
std::optional<Score> score(const QRect &cur, const QRect &cand, FocusDirection d)
{
    const double curL = cur.x(), curT = cur.y(), curR = cur.x() + cur.width(), curB = cur.y() + cur.height();
    const double l = cand.x(), t = cand.y(), r = cand.x() + cand.width(), b = cand.y() + cand.height();
    const double cx = (l + r) / 2, cy = (t + b) / 2;
    const double curCx = (curL + curR) / 2, curCy = (curT + curB) / 2;

    double mainGap = 0, crossGap = 0, crossCentre = 0;
    bool overlap = false;
    switch (d) {
    case FocusDirection::Down:
        if (cy < curB)
            return std::nullopt;
        mainGap = std::max(0.0, t - curB);
        break;
    case FocusDirection::Up:
        if (cy > curT)
            return std::nullopt;
        mainGap = std::max(0.0, curT - b);
        break;
    case FocusDirection::Right:
        if (cx < curR)
            return std::nullopt;
        mainGap = std::max(0.0, l - curR);
        break;
    case FocusDirection::Left:
        if (cx > curL)
            return std::nullopt;
        mainGap = std::max(0.0, curL - r);
        break;
    }
    if (isHorizontal(d)) {
        overlap = t < curB && b > curT;
        crossGap = std::max({0.0, t - curB, curT - b});
        crossCentre = std::abs(cy - curCy);
    } else {
        overlap = l < curR && r > curL;
        crossGap = std::max({0.0, l - curR, curL - r});
        crossCentre = std::abs(cx - curCx);
    }
    Score s;
    s.inBand = overlap;
    s.distance = overlap ? mainGap : std::hypot(mainGap, crossGap);
    s.crossCentre = crossCentre;
    return s;
}

// Keyboard-focusable by policy. Scroll areas are containers here, never
// targets: the widgets inside them are.
bool isTarget(const QWidget *w)
{
    return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy() && !qobject_cast<const QScrollArea *>(w);
}

void collect(const QWidget *root, std::vector<QWidget *> &out)
{
    for (QObject *child : root->children()) {
        if (!child->isWidgetType())
            continue;
        auto *w = static_cast<QWidget *>(child);
        if (w->isWindow() || w->isHidden() || !w->isEnabled())
            continue;
        if (isTarget(w))
            out.push_back(w);
        if (!qobject_cast<QAbstractItemView *>(w))
            collect(w, out);
    }
}

bool indexUsable(const QModelIndex &index)
{
    return index.isValid() && (index.flags() & Qt::ItemIsEnabled);
}

// The item of a view that lies next to where focus comes from.
QModelIndex entryIndex(QAbstractItemView *view, const QRect &origin, FocusDirection d)
{
    QWidget *vp = view->viewport();
    const QRect area = vp->rect();
    if (!area.isEmpty() && !origin.isNull()) {
        const QPoint o = vp->mapFrom(view->window(), origin.center());
        QPoint p;
        QPoint inward;
        switch (d) {
        case FocusDirection::Down:
            p = {std::clamp(o.x(), area.left(), area.right()), area.top()};
            inward = {0, 1};
            break;
        case FocusDirection::Up:
            p = {std::clamp(o.x(), area.left(), area.right()), area.bottom()};
            inward = {0, -1};
            break;
        case FocusDirection::Right:
            p = {area.left(), std::clamp(o.y(), area.top(), area.bottom())};
            inward = {1, 0};
            break;
        case FocusDirection::Left:
            p = {area.right(), std::clamp(o.y(), area.top(), area.bottom())};
            inward = {-1, 0};
            break;
        }
        // Items may be smaller than their cells: probe inward past the
        // spacing and sideways around the entry point, nearest first.
        const QPoint across(inward.y(), inward.x());
        for (int i = 0; i < 12; ++i) {
            for (int j = 0; j <= 12; ++j) {
                const int side = (j + 1) / 2 * (j % 2 ? -1 : 1);
                const QPoint probe = p + inward * (i * 8) + across * (side * 8);
                if (!area.contains(probe))
                    continue;
                const QModelIndex index = view->indexAt(probe);
                if (indexUsable(index))
                    return index;
            }
        }
    }
    if (indexUsable(view->currentIndex()))
        return view->currentIndex();
    if (QAbstractItemModel *model = view->model())
        return model->index(0, 0, view->rootIndex());
    return {};
}

// Widgets whose own use of arrow keys is skipped: buttons (which would
// cycle the tab order) when they have the focus, and scroll areas (which
// would scroll by a line) when the key comes from a widget inside them.
bool passesArrowsOn(QWidget *w, QWidget *focus)
{
    if (w == focus && qobject_cast<QAbstractButton *>(w)) {
        // Buttons inside a view's viewport belong to the view's own handling.
        QWidget *p = w->parentWidget();
        return !(p && qobject_cast<QAbstractItemView *>(p->parentWidget()));
    }
    return w != focus && qobject_cast<QAbstractScrollArea *>(w) && !qobject_cast<QAbstractItemView *>(w);
}

// Whether keys drive the interface: always in TV mode, elsewhere while the
// last press came from the keyboard rather than the pointer.
bool s_keysLast = false;

bool keysAreInput()
{
    return AppSettings::instance().tvMode || s_keysLast;
}

class DefaultTraversal : public QObject {
public:
    explicit DefaultTraversal(QObject *parent) : QObject(parent)
    {
        connect(qApp, &QApplication::focusChanged, this, &DefaultTraversal::onFocusChanged);
    }

    bool movePending() const { return m_movesPending > 0; }

    bool eventFilter(QObject *obj, QEvent *event) override
    {
        if (event->type() == QEvent::EnabledChange && m_returnTo && obj == m_returnTo.data())
            returnWhenEnabled();
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin)
            s_keysLast = false;
        if (event->type() == QEvent::WindowActivate && obj->isWidgetType()) {
            auto *window = static_cast<QWidget *>(obj);
            if (window->isWindow() && !window->focusWidget())
                maybeStartFocus(window);
        }
        if (event->type() != QEvent::KeyPress || !obj->isWidgetType())
            return false;
        s_keysLast = true;
        auto *key = static_cast<QKeyEvent *>(event);
        const auto direction = DirectionalFocus::directionForKey(key->key());
        const bool activate = key->key() == Qt::Key_Select || key->key() == Qt::Key_Return
                              || key->key() == Qt::Key_Enter;
        if (!direction && !activate)
            return false;
        if (key->modifiers() & ~Qt::KeypadModifier)
            return false;
        auto *w = static_cast<QWidget *>(obj);
        QWidget *focus = QApplication::focusWidget();
        if (auto *list = qobject_cast<QListView *>(w);
            list && list == focus && list->isRightToLeft() &&
            (list->flow() == QListView::LeftToRight || list->isWrapping()) &&
            (direction == FocusDirection::Left || direction == FocusDirection::Right)) {
            // A list view's own Left and Right follow its unmirrored layout:
            // step on the screen instead, and at its edge pass the key on.
            if (DirectionalFocus::stepInView(list, *direction)) {
                key->accept();
                return true;
            }
            key->ignore();
            return true;
        }
        if (direction && passesArrowsOn(w, focus)) {
            // The key goes on to the parents as if this widget had not used it.
            key->ignore();
            return true;
        }
        if (direction && w->isWindow() && w->isActiveWindow() && (!focus || (focus->window() == w && !isTarget(focus)))) {
            // No control has the focus yet (none, or a page that took it
            // itself): the first direction key puts it on the top-left
            // control of that page (of the window when nothing has focus),
            // so keys alone can start. A lone widget that cannot take focus
            // by itself is left alone.
            const std::vector<QWidget *> order = DirectionalFocus::focusableInReadingOrder(focus ? focus : w);
            if (!order.empty()) {
                DirectionalFocus::focusTarget(order.front(), QRect(), *direction);
                key->accept();
                return true;
            }
        }
        if (!w->isWindow() || !focus || focus->window() != w)
            return false;
        // Nothing between the focus widget and its window consumed the key.
        if (direction) {
            if (DirectionalFocus::moveFocus(*direction)) {
                key->accept();
                return true;
            }
            return false;
        }
        if (key->isAutoRepeat())
            return false;
        if (auto *button = qobject_cast<QAbstractButton *>(focus); button && button->isEnabled()) {
            key->accept();
            button->click();
            return true;
        }
        return false;
    }

private:
    // What is known of a control whose focus the toolkit moved on because
    // it vanished.
    struct Loss {
        int serial = 0;
        QPointer<QWidget> lost;
        bool disabled = false;
        // Its ancestors from the nearest up to its page (the child of a
        // page holder, else the window).
        std::vector<QPointer<QWidget>> levels;
        QRect rect;
        // Where the toolkit put the focus (none: nobody has it).
        QPointer<QWidget> placed;
        bool placedSomewhere = false;
    };

    void onFocusChanged(QWidget *old, QWidget *now)
    {
        // Where the toolkit puts the focus of a vanished control is no place
        // the user chose: it is not remembered.
        if (old && vanished(old, now)) {
            keepAfterLoss(old, now);
        } else {
            if (m_returnTo && now != m_waitingOn.data())
                m_returnTo = nullptr; // the focus moved on from where it waited
            if (now && isTarget(now))
                remember(now);
        }
        maybeStartFocus(now);
    }

    // Whether the focus left old because old can no longer hold it (rather
    // than because the user or the code moved it, or the window changed).
    static bool vanished(QWidget *old, QWidget *now)
    {
        QWidget *active = QApplication::activeWindow();
        if (!active || old->window() != active || (now && now->window() != active))
            return false;
        return !now || !old->isVisible() || !old->isEnabled();
    }

    void remember(QWidget *w)
    {
        std::erase_if(m_history, [w](const QPointer<QWidget> &p) { return !p || p.data() == w; });
        m_history.emplace_back(w);
        while (m_history.size() > kHistorySize)
            m_history.pop_front();
    }

    void keepAfterLoss(QWidget *old, QWidget *now)
    {
        Loss loss;
        loss.serial = ++m_lossSerial;
        loss.lost = old;
        loss.disabled = old->isVisible() && !old->isEnabled();
        loss.rect = DirectionalFocus::windowRect(old);
        loss.placed = now;
        loss.placedSomewhere = now != nullptr;
        for (QWidget *w = old->parentWidget(); w; w = w->parentWidget()) {
            loss.levels.emplace_back(w);
            if (w->isWindow() || (w->parentWidget() && w->parentWidget()->property(kPageHolderProperty).toBool()))
                break;
        }
        m_returnTo = nullptr;
        // After the code that hid the control is done: it may place the
        // focus itself, and the page's layout settles.
        ++m_movesPending;
        afterNextFrame(this, [this, loss = std::move(loss)] {
            --m_movesPending;
            restoreAfterLoss(loss);
        });
    }

    void restoreAfterLoss(const Loss &loss)
    {
        if (loss.serial != m_lossSerial)
            return;
        QWidget *focus = QApplication::focusWidget();
        if (focus != loss.placed.data() || (loss.placedSomewhere && !loss.placed))
            return; // someone chose a place meanwhile
        QWidget *page = loss.levels.empty() ? nullptr : loss.levels.back().data();
        if (!page || !page->isVisible() || page->window() != QApplication::activeWindow())
            return; // the page went away
        QWidget *target = nullptr;
        if (DirectionalFocus::canTakeFocus(loss.lost))
            target = loss.lost; // it came back at once
        for (const QPointer<QWidget> &level : loss.levels) {
            if (target)
                break;
            if (level && level->isVisible())
                target = recentInside(level, loss.lost);
        }
        const bool focusOnPage = focus && page->isAncestorOf(focus) && DirectionalFocus::canTakeFocus(focus);
        if (!target && !focusOnPage)
            target = nearestInside(page, loss.rect);
        if (!target)
            target = focus;
        if (loss.disabled && loss.lost && target != loss.lost) {
            m_returnTo = loss.lost;
            m_waitingOn = target;
        }
        if (target && target != focus)
            target->setFocus(Qt::OtherFocusReason);
    }

    // The control that had the focus most recently inside root.
    QWidget *recentInside(const QWidget *root, const QWidget *except) const
    {
        for (auto it = m_history.rbegin(); it != m_history.rend(); ++it) {
            QWidget *w = it->data();
            if (w && w != except && root->isAncestorOf(w) && DirectionalFocus::canTakeFocus(w))
                return w;
        }
        return nullptr;
    }

    static QWidget *nearestInside(const QWidget *root, const QRect &rect)
    {
        QWidget *best = nullptr;
        double bestDistance = 0;
        for (QWidget *w : DirectionalFocus::focusableDescendants(root)) {
            if (!DirectionalFocus::canTakeFocus(w))
                continue;
            const QPointF d = QRectF(DirectionalFocus::windowRect(w)).center() - QRectF(rect).center();
            const double distance = std::hypot(d.x(), d.y());
            if (!best || distance < bestDistance) {
                best = w;
                bestDistance = distance;
            }
        }
        return best;
    }

    // A disabled control that is enabled again takes the focus back from
    // where it waited.
    void returnWhenEnabled()
    {
        ++m_movesPending;
        QTimer::singleShot(0, this, [this] {
            --m_movesPending;
            if (m_returnTo && DirectionalFocus::canTakeFocus(m_returnTo) &&
                QApplication::focusWidget() == m_waitingOn.data() && m_waitingOn) {
                QWidget *target = m_returnTo;
                m_returnTo = nullptr;
                target->setFocus(Qt::OtherFocusReason);
            }
        });
    }

    static constexpr size_t kHistorySize = 32;
    std::deque<QPointer<QWidget>> m_history;
    int m_lossSerial = 0;
    QPointer<QWidget> m_returnTo;
    QPointer<QWidget> m_waitingOn;

    // A screen or window that holds the focus itself waits for the first
    // key to choose a control, so no focus frame shows until then. Where
    // keys drive the interface, its top-left control takes the focus at
    // once instead, as the first key would give it; a screen that places
    // the focus itself within its first frames goes first.
    void maybeStartFocus(QWidget *holder)
    {
        if (!holder || isTarget(holder) || !keysAreInput())
            return;
        ++m_movesPending;
        QTimer::singleShot(kStartFocusDelayMs, this, [this, holder = QPointer<QWidget>(holder)] {
            --m_movesPending;
            if (!holder || !keysAreInput() || !holder->isVisible() || !holder->window()->isActiveWindow())
                return;
            QWidget *focus = QApplication::focusWidget();
            if (focus != holder.data() && !(holder->isWindow() && !focus))
                return;
            const std::vector<QWidget *> order = DirectionalFocus::focusableInReadingOrder(holder);
            if (!order.empty())
                DirectionalFocus::focusTarget(order.front(), QRect(), FocusDirection::Down);
        });
    }

    static constexpr int kStartFocusDelayMs = 120;
    // Moves scheduled and not run yet.
    int m_movesPending = 0;
};

QPointer<DefaultTraversal> s_traversal;

} // namespace

std::optional<FocusDirection> DirectionalFocus::directionForKey(int key)
{
    switch (key) {
    case Qt::Key_Left: return FocusDirection::Left;
    case Qt::Key_Right: return FocusDirection::Right;
    case Qt::Key_Up: return FocusDirection::Up;
    case Qt::Key_Down: return FocusDirection::Down;
    default: return std::nullopt;
    }
}

int DirectionalFocus::logicalKey(int key, const QWidget *context)
{
    const bool mirrored = context ? context->isRightToLeft() : QGuiApplication::isRightToLeft();
    if (!mirrored)
        return key;
    if (key == Qt::Key_Left)
        return Qt::Key_Right;
    if (key == Qt::Key_Right)
        return Qt::Key_Left;
    return key;
}

FocusDirection DirectionalFocus::screenDirection(FocusDirection logical, const QWidget *context)
{
    const bool mirrored = context ? context->isRightToLeft() : QGuiApplication::isRightToLeft();
    if (!mirrored || !isHorizontal(logical))
        return logical;
    return logical == FocusDirection::Left ? FocusDirection::Right : FocusDirection::Left;
}

void DirectionalFocus::setFocusScope(QWidget *widget, bool on)
{
    widget->setProperty(kScopeProperty, on);
}

void DirectionalFocus::setPageHolder(QWidget *widget)
{
    widget->setProperty(kPageHolderProperty, true);
}

bool DirectionalFocus::isFocusScope(const QWidget *widget)
{
    return widget->property(kScopeProperty).toBool();
}

QWidget *DirectionalFocus::nearestScope(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->isWindow() || isFocusScope(w))
            return const_cast<QWidget *>(w);
    }
    return nullptr;
}

bool DirectionalFocus::canTakeFocus(const QWidget *widget)
{
    return widget && widget->isVisible() && widget->isEnabled() && isTarget(widget);
}

bool DirectionalFocus::focusInside(const QWidget *widget)
{
    QWidget *focus = QApplication::focusWidget();
    return widget && focus && (focus == widget || widget->isAncestorOf(focus));
}

std::vector<QWidget *> DirectionalFocus::focusableDescendants(const QWidget *root)
{
    std::vector<QWidget *> out;
    if (root && root->isVisible() && root->isEnabled())
        collect(root, out);
    return out;
}

std::vector<QWidget *> DirectionalFocus::focusableInReadingOrder(const QWidget *root)
{
    std::vector<QWidget *> items = focusableDescendants(root);
    std::vector<std::pair<QPoint, QWidget *>> keyed;
    keyed.reserve(items.size());
    for (QWidget *w : items)
        keyed.emplace_back(w->mapTo(w->window(), QPoint(0, 0)), w);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        return std::pair(a.first.y(), a.first.x()) < std::pair(b.first.y(), b.first.x());
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        items[i] = keyed[i].second;
    return items;
}

QRect DirectionalFocus::windowRect(const QWidget *widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

QWidget *DirectionalFocus::findInDirection(QWidget *from, FocusDirection direction, QWidget *scope)
{
    if (!from)
        return nullptr;
    if (!scope)
        scope = nearestScope(from);
    if (!scope || scope->window() != from->window())
        return nullptr;
    const QRect origin = originRect(from);
    struct Candidate {
        QWidget *widget;
        QRect rect;
        Score score;
    };
    std::vector<Candidate> found;
    for (QWidget *cand : focusableDescendants(scope)) {
        if (cand == from || cand->isAncestorOf(from) || from->isAncestorOf(cand))
            continue;
        const QRect r = windowRect(cand);
        if (const auto s = score(origin, r, direction))
            found.push_back({cand, r, *s});
    }
    if (found.empty())
        return nullptr;
    const auto nearest = std::min_element(found.begin(), found.end(),
                                          [](const Candidate &a, const Candidate &b) { return a.score < b.score; });
    if (!nearest->score.inBand)
        return nearest->widget;
    // The nearest candidate in the band and those side by side with it form
    // the next row; of these, the one that lies most in line with the origin
    // wins, so Down from a wide field reaches the field below rather than a
    // small button beside it that happens to stick out a few pixels higher.
    const bool horizontal = isHorizontal(direction);
    auto span = [horizontal](const QRect &r, bool mainAxis) {
        return (horizontal == mainAxis) ? std::pair(r.left(), r.left() + r.width())
                                        : std::pair(r.top(), r.top() + r.height());
    };
    auto overlap = [](std::pair<int, int> a, std::pair<int, int> b) {
        return std::max(0, std::min(a.second, b.second) - std::max(a.first, b.first));
    };
    const auto rowSpan = span(nearest->rect, true);
    const auto originCross = span(origin, false);
    const Candidate *best = &*nearest;
    int bestOverlap = overlap(span(best->rect, false), originCross);
    for (const Candidate &c : found) {
        if (!c.score.inBand || &c == best || overlap(span(c.rect, true), rowSpan) <= 0)
            continue;
        const int o = overlap(span(c.rect, false), originCross);
        if (o > bestOverlap || (o == bestOverlap && std::tie(c.score.crossCentre, c.score.distance) <
                                                        std::tie(best->score.crossCentre, best->score.distance))) {
            best = &c;
            bestOverlap = o;
        }
    }
    return best->widget;
}

bool DirectionalFocus::stepInView(QAbstractItemView *view, FocusDirection direction)
{
    if (!view || !view->model())
        return false;
    const QModelIndex current = view->currentIndex();
    if (!current.isValid())
        return false;
    QModelIndex next = ViewAccess::step(view, direction);
    if (isHorizontal(direction) && view->isRightToLeft()) {
        // A list view steps in its own left-to-right layout, which the screen
        // shows mirrored: take the step that lands on the side the key names.
        const auto onSide = [&](const QModelIndex &index) {
            if (!index.isValid() || index == current)
                return false;
            const int from = view->visualRect(current).center().x();
            const int to = view->visualRect(index).center().x();
            return direction == FocusDirection::Left ? to < from : to > from;
        };
        if (!onSide(next)) {
            const QModelIndex other = ViewAccess::step(view, direction == FocusDirection::Left ? FocusDirection::Right
                                                                                               : FocusDirection::Left);
            next = onSide(other) ? other : current;
        }
    }
    if (!indexUsable(next) || next == current)
        return false;
    view->setCurrentIndex(next);
    return true;
}

bool DirectionalFocus::moveFocus(FocusDirection direction)
{
    return moveFocusFrom(QApplication::focusWidget(), direction);
}

bool DirectionalFocus::moveFocusFrom(QWidget *from, FocusDirection direction, QWidget *scope)
{
    if (!from)
        return false;
    if (!scope && from == QApplication::focusWidget()) {
        if (auto *view = qobject_cast<QAbstractItemView *>(from); view && stepInView(view, direction))
            return true;
    }
    QWidget *target = findInDirection(from, direction, scope);
    if (!target)
        return false;
    focusTarget(target, originRect(from), direction);
    return QApplication::focusWidget() == target;
}

void DirectionalFocus::focusTarget(QWidget *target, const QRect &origin, FocusDirection direction)
{
    if (auto *view = qobject_cast<QAbstractItemView *>(target)) {
        const QModelIndex index = entryIndex(view, origin, direction);
        if (index.isValid() && index != view->currentIndex())
            view->setCurrentIndex(index);
    }
    target->setFocus(Qt::OtherFocusReason);
}

void DirectionalFocus::installDefaultTraversal()
{
    if (s_traversal || !QCoreApplication::instance())
        return;
    s_traversal = new DefaultTraversal(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(s_traversal);
}

bool DirectionalFocus::focusMovePending() { return s_traversal && s_traversal->movePending(); }

void afterNextFrame(QObject *context, std::function<void()> fn)
{
    auto run = [fn = std::move(fn)] {
        // Pending layout changes first, so geometry is final.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        fn();
    };
    if (context)
        QTimer::singleShot(0, context, std::move(run));
    else
        QTimer::singleShot(0, std::move(run));
}

} // namespace vyl
