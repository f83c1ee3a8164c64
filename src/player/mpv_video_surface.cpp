#include "player/mpv_video_surface.h"

#include "player/mpv_player_controller.h"

#include "core/utils/app_lifecycle.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLExtraFunctions>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLTextureBlitter>
#include <QResizeEvent>
#include <QShowEvent>
#include <QSlider>
#include <QThread>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <mpv/client.h>
#include <mpv/render_gl.h>
#include <algorithm>
#include <atomic>
#include <mutex>

namespace vyl {

// Shared with the render context's update callback (mpv's threads). It
// only schedules the next frame: on the frame thread when there is one,
// else a repaint on the UI thread. Both are cleared under the lock before
// the render context is freed.
struct MpvRenderUpdate {
    std::mutex lock;
    MpvVideoSurface *surface = nullptr;
    MpvFrameRenderer *renderer = nullptr;
};

namespace {

void *getProcAddress(void *, const char *name);

mpv_render_context *createRenderContext(mpv_handle *engine)
{
    mpv_opengl_init_params gl{&getProcAddress, nullptr};
    const char *api = MPV_RENDER_API_TYPE_OPENGL;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(api)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context *render = nullptr;
    if (mpv_render_context_create(&render, engine, params) < 0)
        return nullptr;
    return render;
}

// Draws the engine's current frame into a framebuffer (the picture upright
// for the toolkit's bottom-up convention). block: wait until the engine
// has handed the frame on (paces the UI thread's drawing); the frame thread
// does not wait, so a file change that never presents a frame cannot hold
// it.
void renderInto(mpv_render_context *render, int fboId, QSize size, bool block)
{
    mpv_opengl_fbo fbo{fboId, size.width(), size.height(), 0};
    int flipY = 1;
    int blockForTarget = block ? 1 : 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
        {MPV_RENDER_PARAM_FLIP_Y, &flipY},
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &blockForTarget},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context_render(render, params);
}

// The size the engine draws at for a share of the surface's size.
QSize scaledSize(QSize size, double scale)
{
    if (scale >= 1.0 || size.isEmpty())
        return size;
    return QSize(std::max(16, int(size.width() * scale + 0.5)), std::max(16, int(size.height() * scale + 0.5)));
}

// A picture drawn smaller than the surface is scaled up smoothly.
void smoothScaling(QOpenGLFunctions *gl, GLuint texture)
{
    gl->glBindTexture(GL_TEXTURE_2D, texture);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl->glBindTexture(GL_TEXTURE_2D, 0);
}

// Takes the engine's next frame without drawing it.
void skipFrame(mpv_render_context *render)
{
    int skip = 1;
    int blockForTarget = 0;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_SKIP_RENDERING, &skip},
        {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &blockForTarget},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context_render(render, params);
}

// Fence objects (OpenGL 3.2, OpenGL ES 3.0 or the sync extension) let the
// frame thread go on while the driver still draws.
bool supportsFences(QOpenGLContext *context)
{
    const auto version = context->format().version();
    if (context->isOpenGLES())
        return version >= qMakePair(3, 0);
    return version >= qMakePair(3, 2) || context->hasExtension(QByteArrayLiteral("GL_ARB_sync"));
}

} // namespace

// Lives on the surface's frame thread with an OpenGL context shared with
// the surface's. Every frame the engine announces is drawn at once into one
// texture, which the surface copies onto the screen when the window is next
// composed. One texture is enough: a drawn frame is not followed by another
// until the surface has copied it (see renderFrame), and the drawing and the
// copy never overlap. A second one would cost a whole picture's memory
// (8 MiB at 1080p, 32 MiB at 4K) for nothing.
class MpvFrameRenderer : public QObject {
public:
    // What the surface's copy of the newest frame did.
    enum class Copy {
        Copied,
        None, // no frame drawn yet
        Busy, // the frame thread draws into the texture right now: it
              // announces the frame when it is done
    };

    MpvFrameRenderer(QOpenGLContext *share, const QSurfaceFormat &format, QOffscreenSurface *offscreen,
                     MpvVideoSurface *surface)
        : m_share(share), m_format(format), m_offscreen(offscreen), m_surface(surface)
    {
    }

    // On the frame thread: its OpenGL context (shared with the surface's)
    // and the engine's render context. Creating an OpenGL context costs a
    // software renderer a while, and the engine's render context waits for
    // the engine: the UI thread waits for neither.
    bool start(mpv_handle *engine, const std::shared_ptr<MpvRenderUpdate> &update, const std::function<void()> &entry)
    {
        {
            // The surface's context lives while the surface is attached.
            std::lock_guard guard(m_attachLock);
            if (!m_surface)
                return false;
            if (entry)
                entry();
            m_context = new QOpenGLContext;
            m_context->setFormat(m_format);
            m_context->setShareContext(m_share);
            m_share = nullptr;
            if (!m_context->create())
                return false;
        }
        if (!m_context->makeCurrent(m_offscreen))
            return false;
        m_render = createRenderContext(engine);
        if (!m_render)
            return false;
        m_fences = supportsFences(m_context);
        mpv_render_context_set_update_callback(m_render, &onUpdate, update.get());
        return true;
    }

    // UI thread: the surface goes its own way; no frame is announced to it
    // any more.
    void detachSurface()
    {
        std::lock_guard guard(m_attachLock);
        m_surface = nullptr;
    }

    // On the frame thread, after start: tells the surface whether the
    // engine now draws here (the serial names the start).
    void announceStart(int serial, bool started)
    {
        std::lock_guard guard(m_attachLock);
        if (m_surface)
            QMetaObject::invokeMethod(m_surface, "frameThreadStarted", Qt::QueuedConnection, Q_ARG(int, serial),
                                      Q_ARG(bool, started));
    }

    // On the frame thread; the update callback no longer reaches this.
    void stop()
    {
        if (m_context && m_context->makeCurrent(m_offscreen)) {
            if (m_render)
                mpv_render_context_free(m_render);
            std::lock_guard picture(m_pictureLock);
            if (m_done)
                m_context->extraFunctions()->glDeleteSync(m_done);
            m_done = nullptr;
            m_fbo.reset();
            m_pictureBytes = 0;
            m_context->doneCurrent();
        }
        m_render = nullptr;
        delete m_context;
        m_context = nullptr;
    }

    // Any thread: draws the engine's frame soon (once for many requests).
    void requestFrame()
    {
        if (!m_pending.exchange(true))
            QMetaObject::invokeMethod(this, [this] { renderFrame(); }, Qt::QueuedConnection);
    }

    // UI thread: the size of the picture in device pixels.
    void setSize(QSize size)
    {
        {
            std::lock_guard guard(m_lock);
            if (size == m_size)
                return;
            m_size = size;
        }
        m_redraw = true;
        requestFrame(); // a paused picture is drawn again at the new size
    }

    // UI thread: the share of the size the engine draws at (see the surface).
    void setScale(double scale)
    {
        if (m_scale.exchange(scale) == scale)
            return;
        m_redraw = true;
        requestFrame();
    }

    QSize drawnSize()
    {
        std::lock_guard guard(m_lock);
        return m_drawn;
    }

    // UI thread: draws the engine's picture as it is now, whatever was
    // drawn before; the frame carries the returned serial (or a later one).
    int redrawNow()
    {
        const int serial = ++m_requested;
        m_redraw = true;
        requestFrame();
        return serial;
    }

    // UI thread, the surface's context current: copies the newest frame
    // over the whole viewport (its serial into serial). Never waits for the
    // frame thread's drawing.
    Copy drawNewest(QOpenGLTextureBlitter &blitter, QOpenGLContext *context, int &serial)
    {
        std::unique_lock picture(m_pictureLock, std::try_to_lock);
        if (!picture.owns_lock())
            return Copy::Busy;
        if (!m_fbo)
            return Copy::None;
        serial = m_drawnSerial;
        // The frame thread does not wait for its drawing to end: the copy
        // waits for it here, inside the driver.
        if (m_done)
            context->extraFunctions()->glWaitSync(m_done, 0, GL_TIMEOUT_IGNORED);
        blitter.bind();
        blitter.blit(m_fbo->texture(), QMatrix4x4(), QOpenGLTextureBlitter::OriginBottomLeft);
        blitter.release();
        // The frame thread draws into this texture again once the lock is
        // free: the copy must be done by then.
        context->functions()->glFinish();
        // Seen: the engine's next frame is drawn, or its picture as it is
        // now when frames were taken undrawn meanwhile.
        m_unshown = false;
        picture.unlock();
        if (!m_held && m_skipped.exchange(false)) {
            m_redraw = true;
            requestFrame();
        }
        return Copy::Copied;
    }

    // Bytes of the picture the frame thread keeps for the surface (any
    // thread; for diagnostics and tests).
    qint64 pictureBytes() const { return m_pictureBytes.load(); }

    int frames() const { return m_frames.load(); }
    int framesLeftOut() const { return m_left.load(); }
    int framesTakenUndrawn() const { return m_taken.load(); }

    // UI thread: a hidden surface draws nothing (as the toolkit paints no
    // hidden widget); shown again, it draws the engine's frame at once.
    void setShown(bool shown)
    {
        m_shown = shown;
        if (shown) {
            m_redraw = true;
            requestFrame();
        }
    }

    // UI thread: while the picture is held nobody sees a redraw of the
    // engine's current frame, so only new frames are drawn; the release
    // draws what was left out.
    void setHeld(bool held)
    {
        m_held = held;
        if (!held && m_skipped.exchange(false)) {
            m_redraw = true;
            requestFrame();
        }
    }

private:
    static void onUpdate(void *ctx)
    {
        auto *u = static_cast<MpvRenderUpdate *>(ctx);
        std::lock_guard guard(u->lock);
        if (u->renderer)
            u->renderer->requestFrame();
    }

    void renderFrame()
    {
        m_pending = false;
        // Read before the engine is asked for its picture: what is drawn
        // below is at least as new as the request of this serial.
        const int serial = m_requested.load();
        if (!m_render || !m_shown || !m_context || !m_context->makeCurrent(m_offscreen))
            return;
        QSize size;
        {
            std::lock_guard guard(m_lock);
            size = scaledSize(m_size, m_scale.load());
        }
        if (size.isEmpty())
            return;
        // While the picture is held nobody sees the engine's redraws of its
        // current frame (a file ending, the next one starting): they are
        // handed back undrawn, and the release draws the newest frame.
        const bool forced = m_redraw.exchange(false);
        if (m_held && !forced) {
            mpv_render_frame_info next{};
            mpv_render_context_get_info(m_render, {MPV_RENDER_PARAM_NEXT_FRAME_INFO, &next});
            if (!(next.flags & MPV_RENDER_FRAME_INFO_PRESENT) || (next.flags & MPV_RENDER_FRAME_INFO_REDRAW)) {
                if (next.flags & MPV_RENDER_FRAME_INFO_PRESENT)
                    skipFrame(m_render);
                m_skipped = true;
                ++m_left;
                return;
            }
        }
        // A frame the surface has not shown yet is not followed by another
        // drawn one: the engine's frames meanwhile are taken undrawn (its
        // clock goes on), and the engine's picture as it is then is drawn
        // once the surface has shown the last one. Frames nobody sees would
        // only take the processor from the window's composition, and with it
        // the UI thread, which waits for that composition.
        if (!forced && !m_held && m_unshown) {
            mpv_render_frame_info next{};
            mpv_render_context_get_info(m_render, {MPV_RENDER_PARAM_NEXT_FRAME_INFO, &next});
            if (next.flags & MPV_RENDER_FRAME_INFO_PRESENT) {
                skipFrame(m_render);
                ++m_taken;
            }
            m_skipped = true;
            return;
        }
        m_skipped = false;
        QOpenGLExtraFunctions *gl = m_context->extraFunctions();
        {
            // The surface's copy is not running meanwhile (it leaves the
            // window's last picture in place while this draws).
            std::lock_guard picture(m_pictureLock);
            if (m_done) {
                gl->glDeleteSync(m_done);
                m_done = nullptr;
            }
            if (!m_fbo || m_fbo->size() != size) {
                m_fbo.reset(); // the old picture goes before the new one is made
                m_fbo = std::make_unique<QOpenGLFramebufferObject>(size);
                smoothScaling(gl, m_fbo->texture());
                m_pictureBytes = qint64(size.width()) * size.height() * 4;
            }
            renderInto(m_render, int(m_fbo->handle()), size, false);
            m_drawnSerial = serial;
            // The engine's next frame is taken as soon as this one is handed
            // to the driver; the copy onto the screen waits for the drawing.
            if (m_fences && (m_done = gl->glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0)))
                gl->glFlush();
            else
                gl->glFinish();
            m_unshown = true;
        }
        ++m_frames;
        {
            std::lock_guard guard(m_lock);
            m_drawn = size;
        }
        std::lock_guard guard(m_attachLock);
        if (m_surface)
            QMetaObject::invokeMethod(m_surface, "frameReady", Qt::QueuedConnection);
    }

    QOpenGLContext *m_share;             // the surface's, until start
    QSurfaceFormat m_format;
    QOpenGLContext *m_context = nullptr; // made by start, on the frame thread
    QOffscreenSurface *m_offscreen;
    // Guards the surface (null once detached) and, while the frame thread
    // makes its context, the surface's context; apart from the frame lock,
    // so that the UI thread's size changes and copies never wait for that.
    std::mutex m_attachLock;
    MpvVideoSurface *m_surface;
    mpv_render_context *m_render = nullptr;
    std::mutex m_lock; // the sizes
    // Held while the frame thread draws into the picture and while the
    // surface copies it.
    std::mutex m_pictureLock;
    std::unique_ptr<QOpenGLFramebufferObject> m_fbo;
    int m_drawnSerial = 0; // the request serial the picture answers
    GLsync m_done = nullptr; // the drawing into the picture is done
    std::atomic<qint64> m_pictureBytes{0};
    bool m_fences = false;
    QSize m_size;
    QSize m_drawn;
    std::atomic<double> m_scale{1.0};
    std::atomic<bool> m_pending{false};
    std::atomic<int> m_requested{0}; // serial of the latest redrawNow
    std::atomic<bool> m_shown{true};
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_skipped{false};
    std::atomic<bool> m_redraw{false};
    std::atomic<int> m_frames{0};
    std::atomic<int> m_left{0};
    std::atomic<int> m_taken{0};
    std::atomic<bool> m_unshown{false}; // the front has not been shown yet
};

namespace {

void onRenderUpdate(void *ctx)
{
    auto *u = static_cast<MpvRenderUpdate *>(ctx);
    std::lock_guard guard(u->lock);
    if (u->surface)
        QMetaObject::invokeMethod(u->surface, "update", Qt::QueuedConnection);
}

void *getProcAddress(void *, const char *name)
{
    QOpenGLContext *ctx = QOpenGLContext::currentContext();
    return ctx ? reinterpret_cast<void *>(ctx->getProcAddress(QByteArray(name))) : nullptr;
}

} // namespace

MpvVideoSurface::MpvVideoSurface(MpvPlayerController *player, bool showControls, QWidget *parent)
    : QOpenGLWidget(parent), m_player(player), m_showControls(showControls)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The surface's framebuffer keeps its last picture between paints: a
    // paint that finds the frame thread drawing leaves it as it is.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    setMouseTracking(true);
    setMinimumSize(16, 16);
    buildControls();
    setControlsVisible(showControls);

    connect(this, &QOpenGLWidget::frameSwapped, this, &MpvVideoSurface::onFrameSwapped);
    connect(player, &PlayerController::positionChanged, this, &MpvVideoSurface::onPosition);
    connect(player, &PlayerController::durationChanged, this, &MpvVideoSurface::onDuration);
    connect(player, &PlayerController::playingChanged, this, &MpvVideoSurface::onPlaying);
    // A playing picture pauses when the application goes to the background
    // or ends; it does not resume by itself.
    m_lifecycleId = AppLifecycle::instance().subscribe([this](AppLifecycleState s) {
        if ((s == AppLifecycleState::paused || s == AppLifecycleState::detached) && m_player && m_player->hasEngine()
            && m_player->isPlaying())
            m_player->pause();
    });
}

void MpvVideoSurface::prepareWindow(QWidget *topLevel)
{
    if (!topLevel || windowPrepared(topLevel))
        return;
    // A platform without OpenGL (the headless one) gets no surfaces at all.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return;
    // An OpenGL widget inside marks the window as one that composes OpenGL
    // content; it is never shown and never makes a context of its own.
    auto *anchor = new QOpenGLWidget(topLevel);
    anchor->setObjectName(QStringLiteral("gl-window-anchor"));
    anchor->setAttribute(Qt::WA_DontShowOnScreen);
    anchor->setFixedSize(1, 1);
    anchor->hide();
}

bool MpvVideoSurface::canShowPicture() const
{
    const QString platform = QGuiApplication::platformName();
    return !m_outputFailed && platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

bool MpvVideoSurface::windowPrepared(const QWidget *topLevel)
{
    return topLevel && topLevel->findChild<QOpenGLWidget *>(QStringLiteral("gl-window-anchor"));
}

void MpvVideoSurface::prepare(QSize size)
{
    // Only inside a window made for OpenGL from the start (prepareWindow):
    // elsewhere the first surface shown re-creates the window anyway.
    if (hasRenderContext() || size.isEmpty() || isVisible() || !window()->windowHandle() || !windowPrepared(window()))
        return;
    // A hidden widget only stores its size; the resize event is what makes
    // the toolkit create the widget's context and call initializeGL. The
    // event is delivered here, so the first show must not deliver it again
    // (see resizeEvent).
    resize(size);
    QResizeEvent event(size, QSize());
    QCoreApplication::sendEvent(this, &event);
    setAttribute(Qt::WA_PendingResizeEvent, false);
}

MpvVideoSurface::~MpvVideoSurface()
{
    AppLifecycle::instance().unsubscribe(m_lifecycleId);
    // The base class ends the GL context after this destructor; its
    // farewell signal must not reach this half-destroyed object.
    if (QOpenGLContext *ctx = context())
        disconnect(ctx, nullptr, this, nullptr);
    freeRenderContext();
}

void MpvVideoSurface::initializeGL()
{
    // A new context (first show, or after reparenting) needs a new render
    // context; the old one was freed when its context went away.
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &MpvVideoSurface::freeRenderContext, Qt::UniqueConnection);
    if (hasRenderContext() || !m_player || !m_player->engine())
        return;
    m_update = std::make_shared<MpvRenderUpdate>();
    // With a frame thread the engine's picture is switched on once that
    // thread has its render context (frameThreadStarted).
    if (!startFrameThread())
        drawOnThisThread();
}

// The engine draws on the UI thread, into the surface's own context (which
// is current).
void MpvVideoSurface::drawOnThisThread()
{
    m_render = createRenderContext(m_player->engine());
    if (!m_render) {
        qWarning("Videobild: OpenGL-Ausgabe der Engine nicht verfuegbar");
        m_outputFailed = true;
        m_player->surfaceUnavailable();
        return;
    }
    m_update->surface = this;
    mpv_render_context_set_update_callback(m_render, &onRenderUpdate, m_update.get());
    m_attached = true;
    m_player->surfaceAttached();
}

namespace {

std::function<void()> &frameThreadEntry()
{
    static std::function<void()> entry;
    return entry;
}

} // namespace

void MpvVideoSurface::setFrameThreadEntryForTest(std::function<void()> entry)
{
    frameThreadEntry() = std::move(entry);
}

namespace {

std::function<void(MpvVideoSurface *)> &framePaintedHook()
{
    static std::function<void(MpvVideoSurface *)> hook;
    return hook;
}

} // namespace

void MpvVideoSurface::setFramePaintedHookForTest(std::function<void(MpvVideoSurface *)> hook)
{
    framePaintedHook() = std::move(hook);
}

// Starts the frame thread without waiting for it: the thread makes its own
// OpenGL context and the engine's render context, then reports back.
bool MpvVideoSurface::startFrameThread()
{
    if (!QOpenGLContext::supportsThreadedOpenGL())
        return false;
    auto *offscreen = new QOffscreenSurface;
    offscreen->setFormat(context()->format());
    offscreen->create();
    auto *blitter = new QOpenGLTextureBlitter;
    if (!offscreen->isValid() || !blitter->create()) {
        delete blitter;
        delete offscreen;
        return false;
    }
    auto *thread = new QThread;
    thread->setObjectName(QStringLiteral("vyl-video"));
    auto *renderer = new MpvFrameRenderer(context(), context()->format(), offscreen, this);
    renderer->moveToThread(thread);
    thread->start();
    m_thread = thread;
    m_renderer = renderer;
    m_blitter = blitter;
    m_offscreen = offscreen;
    m_renderer->setSize(pixelSize());
    m_renderer->setScale(m_scale);
    m_renderer->setShown(isVisible());
    m_renderer->setHeld(m_held);
    const int serial = ++m_startSerial;
    QMetaObject::invokeMethod(
        renderer,
        [renderer, serial, engine = m_player->engine(), update = m_update, entry = frameThreadEntry()] {
            renderer->announceStart(serial, renderer->start(engine, update, entry));
        },
        Qt::QueuedConnection);
    return true;
}

void MpvVideoSurface::frameThreadStarted(int serial, bool started)
{
    if (serial != m_startSerial || !m_renderer || !m_player || !m_player->engine())
        return;
    if (!started) {
        // No OpenGL on the frame thread after all: the engine draws here.
        freeRenderContext();
        if (!context() || !context()->isValid()) {
            // No context here either: a stream waiting for its picture plays without one.
            m_outputFailed = true;
            m_player->surfaceUnavailable();
            return;
        }
        makeCurrent();
        m_update = std::make_shared<MpvRenderUpdate>();
        drawOnThisThread();
        doneCurrent();
        return;
    }
    {
        std::lock_guard guard(m_update->lock);
        m_update->renderer = m_renderer;
    }
    m_renderer->requestFrame();
    m_attached = true;
    m_player->surfaceAttached();
}

QSize MpvVideoSurface::pixelSize() const
{
    const qreal dpr = devicePixelRatioF();
    return QSize(int(width() * dpr), int(height() * dpr));
}

void MpvVideoSurface::holdPicture(bool hold)
{
    if (m_held == hold)
        return;
    m_held = hold;
    if (m_renderer)
        m_renderer->setHeld(hold);
    if (!hold)
        update();
}

void MpvVideoSurface::frameReady()
{
    if (!m_held)
        update();
}

int MpvVideoSurface::redrawsLeftOut() const
{
    return m_renderer ? m_renderer->framesLeftOut() : 0;
}

int MpvVideoSurface::framesTakenUndrawn() const
{
    return m_taken + (m_renderer ? m_renderer->framesTakenUndrawn() : 0);
}

int MpvVideoSurface::framesDrawn() const
{
    return m_frames + (m_renderer ? m_renderer->frames() : 0);
}

void MpvVideoSurface::resizeGL(int, int)
{
    if (m_renderer)
        m_renderer->setSize(pixelSize());
}

void MpvVideoSurface::paintGL()
{
    QOpenGLFunctions *f = context()->functions();
    if (m_renderer) {
        int serial = 0;
        switch (m_renderer->drawNewest(*m_blitter, context(), serial)) {
        case MpvFrameRenderer::Copy::Copied:
            ++m_shown;
            if (m_watchSerial > 0 && serial >= m_watchSerial)
                m_watchedComposed = true;
            if (framePaintedHook())
                framePaintedHook()(this);
            break;
        case MpvFrameRenderer::Copy::None:
            f->glClearColor(0, 0, 0, 1);
            f->glClear(GL_COLOR_BUFFER_BIT);
            break;
        case MpvFrameRenderer::Copy::Busy:
            break; // the last picture stays; the frame thread announces its frame
        }
        return;
    }
    if (!m_render) {
        f->glClearColor(0, 0, 0, 1);
        f->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    const QSize full = pixelSize();
    const QSize size = scaledSize(full, m_scale);
    if (size == full) {
        m_scaled.reset();
        renderInto(m_render, int(defaultFramebufferObject()), full, true);
    } else {
        // Drawn smaller, then scaled up over the whole surface.
        if (!m_scaled || m_scaled->size() != size)
            m_scaled = std::make_unique<QOpenGLFramebufferObject>(size);
        renderInto(m_render, int(m_scaled->handle()), size, true);
        QOpenGLExtraFunctions *gl = context()->extraFunctions();
        gl->glBindFramebuffer(GL_READ_FRAMEBUFFER, m_scaled->handle());
        gl->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, defaultFramebufferObject());
        gl->glBlitFramebuffer(0, 0, size.width(), size.height(), 0, 0, full.width(), full.height(),
                              GL_COLOR_BUFFER_BIT, GL_LINEAR);
        gl->glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
    }
    m_drawnSize = size;
    ++m_frames;
    if (m_watchSerial > 0)
        m_watchedComposed = true; // drawn here and now
    if (framePaintedHook())
        framePaintedHook()(this);
}

void MpvVideoSurface::watchForShownFrame()
{
    m_watchedComposed = false;
    if (m_renderer) {
        m_watchSerial = m_renderer->redrawNow();
    } else {
        m_watchSerial = 1;
        update();
    }
}

void MpvVideoSurface::onFrameSwapped()
{
    // The window with the awaited frame is composed: it is on screen.
    if (!m_watchedComposed)
        return;
    m_watchedComposed = false;
    m_watchSerial = 0;
    if (m_player)
        m_player->frameShown();
}

void MpvVideoSurface::setPictureScale(double scale)
{
    const double s = std::clamp(scale, 0.4, 1.0);
    if (s == m_scale)
        return;
    m_scale = s;
    if (m_renderer)
        m_renderer->setScale(s);
    update();
}

QSize MpvVideoSurface::drawnSize() const { return m_renderer ? m_renderer->drawnSize() : m_drawnSize; }

qint64 MpvVideoSurface::pictureBytes() const
{
    if (m_renderer)
        return m_renderer->pictureBytes();
    return m_scaled ? qint64(m_scaled->size().width()) * m_scaled->size().height() * 4 : 0;
}

void MpvVideoSurface::releaseEngine(std::function<void()> afterwards)
{
    // The engine ends: its picture is not switched off first (every such
    // property write waits for the engine's core, which may be busy closing
    // a stream for a long while).
    m_player = nullptr;
    m_attached = false;
    if (m_renderer) {
        {
            std::lock_guard guard(m_update->lock);
            m_update->surface = nullptr;
            m_update->renderer = nullptr;
        }
        endFrameThread(std::move(afterwards));
    } else {
        freeRenderContext();
        if (afterwards)
            afterwards();
    }
    update();
}

namespace {

// Frame threads that are still ending: the application waits for them as it
// goes, so that no engine ends under a half-destroyed process.
QList<QThread *> &endingThreads()
{
    static QList<QThread *> threads;
    return threads;
}

void waitForEndingThreads()
{
    for (QThread *t : std::as_const(endingThreads()))
        t->wait();
}

} // namespace

void MpvVideoSurface::endFrameThread(std::function<void()> afterwards)
{
    MpvFrameRenderer *renderer = m_renderer;
    QThread *thread = m_thread;
    QOffscreenSurface *offscreen = m_offscreen;
    m_renderer = nullptr;
    m_thread = nullptr;
    m_offscreen = nullptr;
    renderer->detachSurface();
    m_frames += renderer->frames();
    m_taken += renderer->framesTakenUndrawn();
    if (context() && context()->isValid()) {
        makeCurrent();
        m_blitter->destroy();
        doneCurrent();
    }
    delete m_blitter;
    m_blitter = nullptr;
    // The frame thread frees the render context with its own OpenGL context
    // current, then lets the engine end and stops; its offscreen surface
    // belongs to this thread and goes once the frame thread is over.
    static const bool waitsAtExit = (qAddPostRoutine(&waitForEndingThreads), true);
    Q_UNUSED(waitsAtExit);
    endingThreads().append(thread);
    connect(thread, &QThread::finished, thread, [thread, offscreen] {
        thread->wait();
        endingThreads().removeOne(thread);
        delete offscreen;
        thread->deleteLater();
    });
    // The engine may still call the update record until its render context
    // is freed: the record lives until then.
    QMetaObject::invokeMethod(
        renderer,
        [renderer, thread, update = m_update, afterwards = std::move(afterwards)] {
            renderer->stop();
            delete renderer;
            if (afterwards)
                afterwards();
            thread->quit();
        },
        Qt::QueuedConnection);
}

void MpvVideoSurface::freeRenderContext()
{
    if (!hasRenderContext())
        return;
    {
        std::lock_guard guard(m_update->lock);
        m_update->surface = nullptr;
        m_update->renderer = nullptr;
    }
    if (m_player && m_attached)
        m_player->surfaceDetached();
    m_attached = false;
    const bool current = context() && context()->isValid();
    if (current)
        makeCurrent();
    if (m_renderer) {
        MpvFrameRenderer *renderer = m_renderer;
        QMetaObject::invokeMethod(renderer, [renderer] { renderer->stop(); }, Qt::BlockingQueuedConnection);
        m_thread->quit();
        m_thread->wait();
        m_frames += renderer->frames();
        m_taken += renderer->framesTakenUndrawn();
        delete renderer;
        delete m_thread;
        m_renderer = nullptr;
        m_thread = nullptr;
        if (current)
            m_blitter->destroy();
        delete m_blitter;
        m_blitter = nullptr;
        delete m_offscreen;
        m_offscreen = nullptr;
    }
    if (m_render) {
        mpv_render_context_free(m_render);
        m_render = nullptr;
    }
    m_scaled.reset();
    if (current)
        doneCurrent();
}

void MpvVideoSurface::resizeEvent(QResizeEvent *event)
{
    // The window composes the surface from the texture of the framebuffer
    // that the toolkit made for the surface's size. Made anew for the same
    // size, the window would go on composing the first (deleted) one: the
    // screen stays black while the surface draws every frame. An unchanged
    // size therefore keeps the framebuffer it has.
    const bool ready = context() && context()->isValid();
    if (!ready || pixelSize() != m_framebufferSize)
        QOpenGLWidget::resizeEvent(event);
    m_framebufferSize = context() && context()->isValid() ? pixelSize() : QSize();
    layoutControls();
}

void MpvVideoSurface::hideEvent(QHideEvent *event)
{
    QOpenGLWidget::hideEvent(event);
    if (m_renderer)
        m_renderer->setShown(false);
}

void MpvVideoSurface::showEvent(QShowEvent *event)
{
    QOpenGLWidget::showEvent(event);
    if (m_renderer)
        m_renderer->setShown(true);
    // The controls' time counts from when the viewer can see them, not from
    // when the surface was built.
    showControlsForAWhile();
}

} // namespace vyl
