#include "features/shared/press_gestures.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <utility>

namespace vyl {

namespace {

bool isOk(const QKeyEvent *e)
{
    const int k = e->key();
    return k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Select;
}

} // namespace

LongPress::LongPress(QAbstractItemView *view) : QObject(view), m_view(view), m_viewport(view->viewport())
{
    view->installEventFilter(this);
    m_viewport->installEventFilter(this);
}

bool LongPress::eventFilter(QObject *watched, QEvent *event)
{
    // Only pointers are compared here: the view may be going away.
    if (m_replaying)
        return false;
    if (watched == m_viewport)
        return onMouse(event);
    if (watched == m_view)
        return onKey(event);
    return false;
}

bool LongPress::onMouse(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        const auto *e = static_cast<QMouseEvent *>(event);
        m_timer.stop();
        m_mouseFired = false;
        m_mouseRow = -1;
        if (e->button() != Qt::LeftButton)
            return false;
        const QModelIndex at = m_view->indexAt(e->position().toPoint());
        if (!at.isValid())
            return false;
        m_mouseRow = at.row();
        m_mouseFrom = e->position().toPoint();
        QPointer<LongPress> self = this;
        m_timer.start(HoldMs, [self] {
            if (!self || self->m_mouseRow < 0)
                return;
            self->m_mouseFired = true;
            self->m_view->setCurrentIndex(self->m_view->model()->index(self->m_mouseRow, 0));
            Q_EMIT self->longPressed(self->m_mouseRow);
        });
        return false;
    }
    case QEvent::MouseMove: {
        const auto *e = static_cast<QMouseEvent *>(event);
        if (m_mouseRow >= 0 && !m_mouseFired &&
            (e->position().toPoint() - m_mouseFrom).manhattanLength() > SlopPx) {
            m_timer.stop();
            m_mouseRow = -1;
        }
        return false;
    }
    case QEvent::MouseButtonRelease: {
        const bool fired = m_mouseFired;
        m_timer.stop();
        m_mouseRow = -1;
        m_mouseFired = false;
        if (!fired)
            return false;
        // The long press was the whole gesture: the view ends its press off
        // every item, so it clicks nothing and keeps no half-done drag.
        const auto *e = static_cast<QMouseEvent *>(event);
        QMouseEvent offItems(QEvent::MouseButtonRelease, QPointF(-1, -1), m_view->viewport()->mapToGlobal(QPointF(-1, -1)),
                             e->button(), e->buttons(), e->modifiers());
        m_replaying = true;
        QApplication::sendEvent(m_view->viewport(), &offItems);
        m_replaying = false;
        return true;
    }
    case QEvent::MouseButtonDblClick:
        return m_mouseFired;
    default: return false;
    }
}

bool LongPress::onKey(QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    auto *e = static_cast<QKeyEvent *>(event);
    if (!isOk(e))
        return false;
    // A held key's repeats belong to its press. Where the window system
    // repeats a held key as further presses without releases in between,
    // they are not marked as repeats: a press while the key is down is one.
    if (e->isAutoRepeat() || (event->type() == QEvent::KeyPress && m_keyHeld))
        return m_keyHeld;
    if (event->type() == QEvent::KeyPress) {
        // Some window systems repeat a held key as a release and a press at
        // the same moment, neither marked as a repeat: after a long press
        // such a press goes on holding instead of opening the row.
        const quint64 releasedAt = std::exchange(m_firedReleaseAt, 0);
        if (releasedAt != 0 && e->timestamp() >= releasedAt && e->timestamp() - releasedAt < RepeatGapMs) {
            m_keyHeld = true;
            m_keyFired = true;
            return true;
        }
        if (!m_view->currentIndex().isValid())
            return false;
        m_keyHeld = true;
        m_keyFired = false;
        QPointer<LongPress> self = this;
        m_timer.start(HoldMs, [self] {
            if (!self || !self->m_keyHeld || !self->m_view->currentIndex().isValid())
                return;
            self->m_keyFired = true;
            Q_EMIT self->longPressed(self->m_view->currentIndex().row());
        });
        return true;
    }
    // The release: a short press now reaches the view as the press it was.
    if (!m_keyHeld)
        return false; // pressed elsewhere: not this view's
    m_keyHeld = false;
    m_timer.stop();
    if (m_keyFired) {
        m_firedReleaseAt = e->timestamp();
        return true;
    }
    QKeyEvent press(QEvent::KeyPress, e->key(), e->modifiers(), e->text());
    m_replaying = true;
    QApplication::sendEvent(m_view, &press);
    m_replaying = false;
    return true;
}

EdgeSwipe::EdgeSwipe(QWidget *page, std::function<void()> onSwipe)
    : QObject(page), m_page(page), m_onSwipe(std::move(onSwipe))
{
    qApp->installEventFilter(this);
}

bool EdgeSwipe::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease)
        return false;
    auto *w = qobject_cast<QWidget *>(watched);
    if (!w || !m_page || !m_page->isVisible() || (w != m_page && !m_page->isAncestorOf(w)))
        return false;
    const auto *e = static_cast<QMouseEvent *>(event);
    if (e->button() != Qt::LeftButton)
        return false;
    const QPoint at = m_page->mapFromGlobal(e->globalPosition().toPoint());
    if (type == QEvent::MouseButtonPress) {
        m_tracking = at.x() >= 0 && at.x() < EdgePx;
        m_from = at;
        return false;
    }
    if (!m_tracking)
        return false;
    m_tracking = false;
    const QPoint d = at - m_from;
    if (d.x() < MinDistancePx || std::abs(d.y()) >= d.x())
        return false;
    if (m_onSwipe)
        m_onSwipe();
    return true;
}

} // namespace vyl
