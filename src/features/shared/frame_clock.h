#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class QWidget;

namespace vyl {

// Times every repaint of a top-level window and reports each frame to
// FrameTimings. A frame is due from the moment the UI thread started the work
// that led to it: the first event it took up after the previous frame or
// after it last slept, whichever is later. Time the UI thread was busy
// (blocked) before the window's update request was taken up counts into the
// frame's total, as the time between; painting the widget tree is its build
// time, and the rest of the update (the last widget's paint, flushing the
// picture and composing an OpenGL surface) its raster time. The clock also
// serves FrameTimings' requests for new frames and tracks whether a
// requested frame is still waiting to be drawn.
class FrameClock : public QObject {
    Q_OBJECT
public:
    // Attaches a clock to window (a top-level widget); one per window.
    static FrameClock *attach(QWidget *window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit FrameClock(QWidget *window);
    void request(bool whole);
    bool frame(QObject *watched, QEvent *event);
    qint64 nowUs() const { return m_elapsed.nsecsElapsed() / 1000; }

    QPointer<QWidget> m_window;
    QElapsedTimer m_elapsed;
    bool m_inFrame = false;
    bool m_probeRequested = false;
    // When the UI thread's current stretch of work began (none: idle), when
    // it last asked the event loop to sleep, and when the last paint event of
    // the frame being drawn began.
    qint64 m_workSinceUs = -1;
    qint64 m_blockAskedUs = -1;
    qint64 m_lastPaintUs = -1;
};

} // namespace vyl
