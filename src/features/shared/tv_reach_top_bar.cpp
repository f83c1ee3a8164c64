/*
 * Wraps a page's content and handles Up presses that reach it from the focused child. It tries a
 * directional move, then the search field, then the app bar, and stops at the first that succeeds.
 */
#include "features/shared/tv_reach_top_bar.h"

#include "features/shared/directional_focus.h"
#include "features/shared/tv_focus_registry.h"

#include <QKeyEvent>
#include <QVBoxLayout>

namespace vyl {

namespace {

// Focuses a registered widget when it is shown and can take focus.
bool reach(QWidget *node)
{
    if (!node || !node->isVisible() || !DirectionalFocus::canTakeFocus(node))
        return false;
    node->setFocus(Qt::OtherFocusReason);
    return true;
}

} // namespace

TvReachTopBar::TvReachTopBar(const QString &sectionKey, QWidget *child, QWidget *parent)
    : QWidget(parent), m_key(sectionKey), m_child(child)
{
    DirectionalFocus::installDefaultTraversal();
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
}

void TvReachTopBar::keyPressEvent(QKeyEvent *event)
{
    // Ignored up front, so every path that does not accept the key lets it travel on to the parent
    // widget.
    event->ignore();
    if (event->key() != Qt::Key_Up || event->modifiers() & ~Qt::KeypadModifier
        || !DirectionalFocus::focusInside(this))
        return;
    QWidget *search = TvFocusRegistry::searchFor(m_key);
    QWidget *appBar = TvFocusRegistry::appBarFor(m_key);
    // Checked before the general move, so that from the search field only the app bar is tried.
    if (search && DirectionalFocus::focusInside(search)) {
        reach(appBar);
        event->accept();
        return;
    }
    if (DirectionalFocus::moveFocus(FocusDirection::Up) || reach(search) || reach(appBar))
        event->accept();
}

} // namespace vyl
