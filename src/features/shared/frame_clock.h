#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>

class QWidget;

namespace vyl {

// Times every repaint of a top-level window, from taking up the update
// request to the end of painting and flushing (an OpenGL surface in the
// window is composed in that same flush), and reports each frame to
// FrameTimings. It also serves FrameTimings' requests for new frames and
// tracks whether a requested frame is still waiting to be drawn.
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

    QPointer<QWidget> m_window;
    QElapsedTimer m_elapsed;
    bool m_inFrame = false;
    bool m_probeRequested = false;
};

} // namespace vyl
