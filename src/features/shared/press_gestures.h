#pragma once

#include "core/utils/clock.h"

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <functional>

class QAbstractItemView;
class QWidget;

namespace vyl {

// Tells a long press on an item of a list from a short one: the left mouse
// button held on an item, or the OK key held on the current item, for
// HoldMs. A long press raises longPressed and the press does nothing else
// (no click, no activation). A short OK press reaches the view when the key
// is let go, so a held key never opens the item first.
class LongPress : public QObject {
    Q_OBJECT
public:
    static constexpr int HoldMs = 500;
    // A pointer that moves this far is a drag, not a press.
    static constexpr int SlopPx = 12;
    // A press of OK this soon after the release that ended a long press is
    // the window system repeating the still held key, not a new press.
    static constexpr int RepeatGapMs = 30;

    explicit LongPress(QAbstractItemView *view);

Q_SIGNALS:
    void longPressed(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool onMouse(QEvent *event);
    bool onKey(QEvent *event);

    QAbstractItemView *m_view;
    QWidget *m_viewport;
    ClockTimer m_timer;
    int m_mouseRow = -1;
    QPoint m_mouseFrom;
    bool m_mouseFired = false;
    bool m_keyHeld = false;
    bool m_keyFired = false;
    // The event time of the release that ended a long press (0: none).
    quint64 m_firedReleaseAt = 0;
    bool m_replaying = false;
};

// A swipe from the left edge of a page to the right: a left-button press
// (mouse, touch or pen) within EdgePx of the page's left edge, let go at
// least MinDistancePx further right, more sideways than up or down. Calls
// onSwipe and swallows the release (no click).
class EdgeSwipe : public QObject {
    Q_OBJECT
public:
    static constexpr int EdgePx = 60;
    static constexpr int MinDistancePx = 40;

    EdgeSwipe(QWidget *page, std::function<void()> onSwipe);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_page;
    std::function<void()> m_onSwipe;
    bool m_tracking = false;
    QPoint m_from;
};

} // namespace vyl
