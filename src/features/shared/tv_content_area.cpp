#include "features/shared/tv_content_area.h"

#include "features/shared/directional_focus.h"
#include "features/shared/rail_hooks.h"
#include "features/shared/tv_focus_registry.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QVBoxLayout>

namespace vyl {

TvContentArea::TvContentArea(const QString &sectionKey, QWidget *child, std::function<void()> onEnter,
                             QWidget *parent)
    : QWidget(parent), m_key(sectionKey), m_onEnter(std::move(onEnter))
{
    DirectionalFocus::installDefaultTraversal();
    setObjectName(QStringLiteral("content-") + sectionKey);
    setFocusPolicy(Qt::NoFocus);
    DirectionalFocus::setFocusScope(this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setChild(child);
    TvFocusRegistry::registerContentEnter(m_key, this, [this] { return enter(); });
}

TvContentArea::~TvContentArea()
{
    TvFocusRegistry::unregisterContentEnter(m_key, this);
}

void TvContentArea::setChild(QWidget *child)
{
    if (m_child == child)
        return;
    if (m_child) {
        layout()->removeWidget(m_child);
        m_child->deleteLater();
    }
    m_child = child;
    if (!child)
        return;
    layout()->addWidget(child);
    // Shown now rather than from the layout's queued call, unless hidden on
    // purpose: a control of the new content that takes the focus at once is
    // visible, so moving the focus on from it is no loss to make up for.
    if (!(child->isHidden() && child->testAttribute(Qt::WA_WState_ExplicitShowHide)))
        child->show();
}

bool TvContentArea::enter()
{
    if (!isVisible())
        return false;
    const std::vector<QWidget *> items = DirectionalFocus::focusableInReadingOrder(this);
    if (items.empty())
        return false;
    QWidget *first = items.front();
    if (auto *view = qobject_cast<QAbstractItemView *>(first);
        view && !view->currentIndex().isValid() && view->model()) {
        const QModelIndex top = view->model()->index(0, 0, view->rootIndex());
        if (top.isValid())
            view->setCurrentIndex(top);
    }
    first->setFocus(Qt::OtherFocusReason);
    if (m_onEnter)
        m_onEnter();
    return true;
}

void TvContentArea::keyPressEvent(QKeyEvent *event)
{
    // Keys reach this point only when the focused item inside did not use them.
    // Left leads toward the categories and the rail (Right when the layout
    // runs right to left, where they stand at the right).
    if (DirectionalFocus::logicalKey(event->key(), this) != Qt::Key_Left || event->modifiers() & ~Qt::KeypadModifier) {
        event->ignore();
        return;
    }
    // A category entry inside this area (the settings menu registers its own
    // first row) is no list beside the content: Left goes on to the rail
    // instead of back to that entry, which would never let the focus leave.
    QWidget *category = TvFocusRegistry::categoryFor(m_key);
    const bool categoryBeside = !(category && isAncestorOf(category));
    if (DirectionalFocus::moveFocus(DirectionalFocus::screenDirection(FocusDirection::Left, this)) ||
        (categoryBeside && TvFocusRegistry::enterCategory(m_key))) {
        event->accept();
        return;
    }
    if (requestRail(false)) {
        event->accept();
        return;
    }
    event->ignore();
}

} // namespace vyl
