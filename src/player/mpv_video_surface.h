#pragma once

#include <QOpenGLWidget>
#include <QPointer>
#include <memory>

struct mpv_render_context;
class QLabel;
class QSlider;
class QTimer;
class QToolButton;

namespace vyl {

class MpvPlayerController;
struct MpvRenderUpdate;

// Shows one engine's picture (with the engine's subtitles) through libmpv's
// OpenGL render interface: scaled to fit, centred, black around it. With
// controls it lays a small play/seek bar over the picture that hides after
// a few seconds without mouse movement.
class MpvVideoSurface : public QOpenGLWidget {
    Q_OBJECT
public:
    MpvVideoSurface(MpvPlayerController *player, bool showControls, QWidget *parent = nullptr);
    ~MpvVideoSurface() override;

    void setControlsVisible(bool on);
    bool controlsEnabled() const { return m_showControls; }
    // Frees the render context; the engine is about to end.
    void releaseEngine();
    bool hasRenderContext() const { return m_render != nullptr; }
    // Frames drawn so far (for diagnostics and tests).
    int framesDrawn() const { return m_frames; }

    // Makes a top-level window ready for video surfaces before it is first
    // shown: its platform window is then made for OpenGL from the start.
    // Otherwise the first surface inside it makes the toolkit re-create the
    // whole window (the screen goes black for a moment, and without a
    // window manager the keyboard focus is lost).
    static void prepareWindow(QWidget *topLevel);

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void freeRenderContext();
    void buildControls();
    void layoutControls();
    void showControlsForAWhile();
    void onPosition(qint64 ms);
    void onDuration(qint64 ms);
    void onPlaying(bool playing);

    QPointer<MpvPlayerController> m_player;
    mpv_render_context *m_render = nullptr;
    std::shared_ptr<MpvRenderUpdate> m_update;
    bool m_showControls;
    int m_frames = 0;
    int m_lifecycleId = 0;

    QWidget *m_bar = nullptr;
    QToolButton *m_playButton = nullptr;
    QSlider *m_slider = nullptr;
    QLabel *m_time = nullptr;
    QTimer *m_hideTimer = nullptr;
    qint64 m_duration = 0;
    qint64 m_position = 0;
};

} // namespace vyl
