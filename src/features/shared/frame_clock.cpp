#include "features/shared/frame_clock.h"

#include "core/diagnostics/frame_timings.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace vyl {

namespace {

// The loop asks to sleep before every round, also when events are already
// waiting; only a gap this long between the ask and the next event means it
// actually slept and the work before was finished.
constexpr qint64 SleptUs = 2000;

} // namespace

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
    // Every event passes here first: the first one after a sleep starts a
    // stretch of work, and paint events split a frame into build and raster.
    QCoreApplication::instance()->installEventFilter(this);
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(thread()))
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] { m_blockAskedUs = nowUs(); });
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
    const qint64 now = nowUs();
    if (m_blockAskedUs >= 0) {
        if (m_workSinceUs < 0 || now - m_blockAskedUs >= SleptUs)
            m_workSinceUs = now; // woke up: new work begins
        m_blockAskedUs = -1;
    } else if (m_workSinceUs < 0) {
        m_workSinceUs = now;
    }
    if (m_inFrame && event->type() == QEvent::Paint)
        m_lastPaintUs = now;
    if (watched == m_window && event->type() == QEvent::UpdateRequest && !m_inFrame)
        return frame(watched, event);
    return QObject::eventFilter(watched, event);
}

bool FrameClock::frame(QObject *watched, QEvent *event)
{
    // The widget syncs its backing store while handling the request: paint
    // and flush happen inside this call, so the frame is timed around it.
    FrameTiming t;
    t.requestedUs = m_workSinceUs >= 0 ? m_workSinceUs : nowUs();
    t.buildStartUs = nowUs();
    m_lastPaintUs = -1;
    m_inFrame = true;
    watched->event(event);
    m_inFrame = false;
    const qint64 end = nowUs();
    t.buildEndUs = m_lastPaintUs >= 0 ? m_lastPaintUs : end;
    t.rasterStartUs = t.buildEndUs;
    t.rasterEndUs = end;
    t.probe = m_probeRequested;
    m_probeRequested = false;
    // Work after this frame belongs to the next one.
    m_workSinceUs = end;
    FrameTimings::instance().report({t});
    return true;
}

} // namespace vyl
