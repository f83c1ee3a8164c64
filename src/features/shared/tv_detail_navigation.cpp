/*
 * Turns arrow keys on a detail page into focus moves, scrolling and going back. Keys arrive here
 * when the focused item inside did not use them. Up and Down try the next item, then scrollBy(),
 * and Up finally leaves for the bar around the page; Left tries an item, then the page navigator.
 */
#include "features/shared/tv_detail_navigation.h"

#include "features/shared/directional_focus.h"
#include "features/shared/page_navigator.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace vyl {

TvDetailNavigation::TvDetailNavigation(QAbstractScrollArea *content, bool keysEnabled, QWidget *parent)
    : QWidget(parent), m_content(content), m_enabled(keysEnabled)
{
    DirectionalFocus::installDefaultTraversal();
    setObjectName(QStringLiteral("detail-inhalt"));
    setFocusPolicy(Qt::NoFocus);
    DirectionalFocus::setFocusScope(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (content)
        layout->addWidget(content);
}

bool TvDetailNavigation::scrollBy(int delta)
{
    if (!m_content || !m_content->isVisible())
        return false;
    QScrollBar *bar = m_content->verticalScrollBar();
    const int current = bar->value();
    // At 900 of 1000, a delta of 300 stops at 1000. The next call finds no distance left and
    // returns false, which lets the key handler try its next step.
    const int target = std::clamp(current + delta, 0, bar->maximum());
    if (std::abs(target - current) < 1)
        return false;
    // A scroll still running would go on writing the same value. The new one starts from the
    // position reached so far, not from the old target.
    if (m_scroll)
        m_scroll->stop();
    auto *anim = new QPropertyAnimation(bar, "value", this);
    anim->setDuration(kScrollMs);
    anim->setEasingCurve(QEasingCurve::OutQuad);
    anim->setStartValue(current);
    anim->setEndValue(target);
    m_scroll = anim;
    anim->start(QAbstractAnimation::DeleteWhenStopped);
    return true;
}

void TvDetailNavigation::keyPressEvent(QKeyEvent *event)
{
    // Ignored by default, so each path that does not accept the key passes it on to the parent.
    // The keypad modifier is let through because arrow keys can carry it.
    event->ignore();
    if (!m_enabled || event->isAutoRepeat() || event->modifiers() & ~Qt::KeypadModifier)
        return;
    // Left goes back (Right when the layout runs right to left).
    switch (DirectionalFocus::logicalKey(event->key(), this)) {
    case Qt::Key_Up:
    case Qt::Key_Down: {
        const bool up = event->key() == Qt::Key_Up;
        const FocusDirection direction = up ? FocusDirection::Up : FocusDirection::Down;
        if (DirectionalFocus::moveFocus(direction) || scrollBy(up ? -kScrollStep : kScrollStep)) {
            event->accept();
            return;
        }
        // The search starts at the parent because this widget is a focus scope itself, and the
        // header lies outside it.
        if (up && parentWidget()) {
            // At the top: on to the header or app bar around the page.
            QWidget *outer = DirectionalFocus::nearestScope(parentWidget());
            if (DirectionalFocus::moveFocusFrom(QApplication::focusWidget(), FocusDirection::Up, outer))
                event->accept();
        }
        return;
    }
    case Qt::Key_Left: {
        if (DirectionalFocus::moveFocus(DirectionalFocus::screenDirection(FocusDirection::Left, this))) {
            event->accept();
            return;
        }
        // With no page to go back to, the key stays ignored and travels on.
        if (PageNavigator *navigator = PageNavigator::of(this); navigator && navigator->canPop()) {
            navigator->maybePop();
            event->accept();
        }
        return;
    }
    default:
        return;
    }
}

} // namespace vyl
