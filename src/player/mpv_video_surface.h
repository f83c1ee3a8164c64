#pragma once

#include <QOpenGLWidget>
#include <QPointer>
#include <functional>
#include <memory>

struct mpv_render_context;
class QLabel;
class QOpenGLFramebufferObject;
class QOffscreenSurface;
class QOpenGLTextureBlitter;
class QSlider;
class QThread;
class QTimer;
class QToolButton;

namespace vyl {

class MpvFrameRenderer;
class MpvPlayerController;
struct MpvRenderUpdate;

// Shows one engine's picture (with the engine's subtitles) through libmpv's
// OpenGL render interface: scaled to fit, centred, black around it. With
// controls it lays a small play/seek bar over the picture that hides after
// a few seconds without mouse movement.
//
// Where the platform allows OpenGL on other threads, the engine draws its
// frames on a thread of its own into textures shared with the surface, and
// the surface only copies the newest one when the window is composed. The
// engine then never waits for a busy UI thread before it can show (and
// report) a frame; zapping costs what the engine costs.
class MpvVideoSurface : public QOpenGLWidget {
    Q_OBJECT
public:
    MpvVideoSurface(MpvPlayerController *player, bool showControls, QWidget *parent = nullptr);
    ~MpvVideoSurface() override;

    void setControlsVisible(bool on);
    bool controlsEnabled() const { return m_showControls; }
    // Lets go of the engine, which is about to end: where frames are drawn
    // on their own thread, that thread frees the render context and then
    // runs `afterwards` (the engine's end), and the caller never waits for
    // it; elsewhere the render context is freed here, then `afterwards` runs.
    void releaseEngine(std::function<void()> afterwards = {});
    bool hasRenderContext() const { return m_render != nullptr || m_renderer != nullptr; }
    // Frames the engine drew so far (for diagnostics and tests).
    int framesDrawn() const;
    // Frames of the engine taken without drawing them because the last
    // drawn one had not been shown yet (for diagnostics and tests).
    int framesTakenUndrawn() const;
    // Redraws of the engine's picture left out while it was held (for
    // diagnostics and tests).
    int redrawsLeftOut() const;
    // Compositions that showed a frame so far (for diagnostics and tests).
    int framesShown() const { return m_shown; }
    // The share of the surface's size (0.4 .. 1.0) at which the engine draws
    // its picture, which is then scaled up to fill the surface: fewer pixels
    // for a device that cannot draw the full size. Applies from the next
    // frame; 1.0 draws at full size.
    void setPictureScale(double scale);
    double pictureScale() const { return m_scale; }
    // The size of the last picture the engine drew, in device pixels (for
    // diagnostics and tests).
    QSize drawnSize() const;
    // Bytes of the engine's pictures kept apart from the toolkit's own
    // framebuffer for the surface (for diagnostics and tests).
    qint64 pictureBytes() const;
    // For tests: runs on every new frame thread as it sets up its OpenGL
    // context, before the engine's render context (empty: nothing).
    static void setFrameThreadEntryForTest(std::function<void()> entry);
    // For tests: runs after each paint that put an engine frame into the
    // surface's framebuffer, with the surface's context current and that
    // framebuffer bound (empty: nothing).
    static void setFramePaintedHookForTest(std::function<void(MpvVideoSurface *)> hook);
    // Whether the engine draws on a thread of its own (for diagnostics).
    bool drawsOffThread() const { return m_renderer != nullptr; }
    // Whether the engine has its picture output: the render context exists
    // and the engine was told to draw into it.
    bool pictureAttached() const { return m_attached; }
    // Whether the engine can get its picture output here once the surface
    // is shown: false on a platform without OpenGL or after the engine's
    // render context failed.
    bool canShowPicture() const;
    // The thread the engine draws on, or null (for tests).
    QThread *frameThread() const { return m_thread; }

    // Keeps the picture on screen as it is while the engine changes
    // streams: the engine's frames are still drawn (it never waits), but
    // the window is not composed for them, which leaves the processor to
    // the engine and the UI thread free for its reports. Releasing shows
    // the newest frame at once. Only where frames are drawn on their own
    // thread; elsewhere the picture follows the engine as always. Redraws
    // of the engine's current frame are left out meanwhile (nobody would
    // see them); the release draws the picture as it is then.
    void holdPicture(bool hold);
    bool pictureHeld() const { return m_held; }

    // Tells the player (frameShown) once the window has been composed with
    // the engine's picture as it is from now on: a frame drawn after this
    // call is on screen. The engine is asked for that picture at once.
    void watchForShownFrame();

    // Makes a top-level window ready for video surfaces before it is first
    // shown: its platform window is then made for OpenGL from the start.
    // Otherwise the first surface inside it makes the toolkit re-create the
    // whole window (the screen goes black for a moment, and without a
    // window manager the keyboard focus is lost).
    static void prepareWindow(QWidget *topLevel);
    // Whether prepareWindow made this window ready.
    static bool windowPrepared(const QWidget *topLevel);

    // Makes the OpenGL side ready while the surface is still hidden inside
    // the window that will show it: its context and the frame thread, at
    // the given size; the frame thread then makes the engine's render
    // context without the caller waiting. The engine has its picture output
    // soon after, normally before anything plays, and the first show costs
    // only the composition. Nothing happens on a platform without OpenGL.
    void prepare(QSize size);

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeGL(int w, int h) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void freeRenderContext();
    // Hands the frame thread its end without waiting for it.
    void endFrameThread(std::function<void()> afterwards);
    bool startFrameThread();
    void drawOnThisThread();
    Q_INVOKABLE void frameThreadStarted(int serial, bool started);
    QSize pixelSize() const;
    void buildControls();
    void layoutControls();
    void showControlsForAWhile();
    void onPosition(qint64 ms);
    void onDuration(qint64 ms);
    void onPlaying(bool playing);
    Q_INVOKABLE void frameReady();
    void onFrameSwapped();

    QPointer<MpvPlayerController> m_player;
    mpv_render_context *m_render = nullptr;
    std::shared_ptr<MpvRenderUpdate> m_update;
    // The frame thread and its renderer (null when drawing on the UI thread).
    QThread *m_thread = nullptr;
    MpvFrameRenderer *m_renderer = nullptr;
    QOpenGLTextureBlitter *m_blitter = nullptr;
    QOffscreenSurface *m_offscreen = nullptr;
    bool m_showControls;
    double m_scale = 1.0;
    // Drawing on the UI thread at a smaller scale: the engine's picture
    // before it is scaled up.
    std::unique_ptr<QOpenGLFramebufferObject> m_scaled;
    QSize m_drawnSize;
    // The size in device pixels of the toolkit's framebuffer for the surface.
    QSize m_framebufferSize;
    int m_frames = 0;
    int m_taken = 0;
    bool m_held = false;
    bool m_attached = false; // the engine was told to draw here
    bool m_outputFailed = false; // the engine's render context could not be made
    int m_shown = 0;
    int m_lifecycleId = 0;
    int m_startSerial = 0; // names the frame thread's latest start
    // The frame that watchForShownFrame waits for: the first drawn with at
    // least this serial (0: none awaited); whether it has been composed.
    int m_watchSerial = 0;
    bool m_watchedComposed = false;

    QWidget *m_bar = nullptr;
    QToolButton *m_playButton = nullptr;
    QSlider *m_slider = nullptr;
    QLabel *m_time = nullptr;
    QTimer *m_hideTimer = nullptr;
    qint64 m_duration = 0;
    qint64 m_position = 0;
};

} // namespace vyl
