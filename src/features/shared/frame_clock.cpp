#include "features/shared/frame_clock.h"

#include "core/diagnostics/frame_timings.h"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace vyl {

FrameClock *FrameClock::attach(QWidget *window)
{
    if (!window)
        return nullptr;
    if (auto *existing = window->findChild<FrameClock *>(QString(), Qt::FindDirectChildrenOnly))
        return existing;
    return new FrameClock(window);
}

FrameClock::FrameClock(QWidget *window) : QObject(window), m_window(window)
{
    m_elapsed.start();
    window->installEventFilter(this);
    FrameTimings::instance().setFrameRequester([self = QPointer<FrameClock>(this)](bool whole) {
        if (self)
            self->request(whole);
    });
}

void FrameClock::request(bool whole)
{
    QWidget *w = m_window;
    if (!w || !w->isVisible() || !w->windowHandle() || !w->windowHandle()->isExposed()) {
        // A hidden window owes no picture.
        FrameTimings::instance().setPending(false);
        return;
    }
    FrameTimings::instance().setPending(true);
    m_probeRequested = !whole;
    if (whole)
        w->update();
    else
        w->update(QRect(0, 0, 1, 1));
}

bool FrameClock::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window || event->type() != QEvent::UpdateRequest || m_inFrame)
        return QObject::eventFilter(watched, event);
    // The widget syncs its backing store while handling the request: paint
    // and flush happen inside this call, so the frame is timed around it.
    FrameTiming t;
    t.requestedUs = m_elapsed.nsecsElapsed() / 1000;
    t.buildStartUs = t.requestedUs;
    m_inFrame = true;
    watched->event(event);
    m_inFrame = false;
    t.buildEndUs = m_elapsed.nsecsElapsed() / 1000;
    t.rasterStartUs = t.buildEndUs;
    t.rasterEndUs = t.buildEndUs;
    t.probe = m_probeRequested;
    m_probeRequested = false;
    FrameTimings::instance().report({t});
    return true;
}

} // namespace vyl
