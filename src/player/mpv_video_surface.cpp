#include "player/mpv_video_surface.h"

#include <QGuiApplication>

#include "player/mpv_player_controller.h"

#include "core/utils/app_lifecycle.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QShowEvent>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <mpv/client.h>
#include <mpv/render_gl.h>
#include <mutex>

namespace vyl {

// Shared with the render context's update callback (mpv's threads). It
// only schedules a repaint on the UI thread; the surface is cleared under
// the lock before the render context is freed.
struct MpvRenderUpdate {
    std::mutex lock;
    MpvVideoSurface *surface = nullptr;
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

QString clockText(qint64 ms)
{
    const qint64 s = qMax<qint64>(0, ms / 1000);
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3").arg(s / 3600).arg((s / 60) % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

MpvVideoSurface::MpvVideoSurface(MpvPlayerController *player, bool showControls, QWidget *parent)
    : QOpenGLWidget(parent), m_player(player), m_showControls(showControls)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setMinimumSize(16, 16);
    buildControls();
    setControlsVisible(showControls);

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
    if (!topLevel || topLevel->findChild<QOpenGLWidget *>(QStringLiteral("gl-window-anchor")))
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
    if (m_render || !m_player || !m_player->engine())
        return;
    mpv_opengl_init_params gl{&getProcAddress, nullptr};
    const char *api = MPV_RENDER_API_TYPE_OPENGL;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_API_TYPE, const_cast<char *>(api)},
        {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &gl},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    if (mpv_render_context_create(&m_render, m_player->engine(), params) < 0) {
        m_render = nullptr;
        qWarning("Videobild: OpenGL-Ausgabe der Engine nicht verfuegbar");
        return;
    }
    m_update = std::make_shared<MpvRenderUpdate>();
    m_update->surface = this;
    mpv_render_context_set_update_callback(m_render, &onRenderUpdate, m_update.get());
    m_player->surfaceAttached();
}

void MpvVideoSurface::paintGL()
{
    const qreal dpr = devicePixelRatioF();
    const int w = int(width() * dpr);
    const int h = int(height() * dpr);
    if (!m_render) {
        QOpenGLFunctions *f = context()->functions();
        f->glClearColor(0, 0, 0, 1);
        f->glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    mpv_opengl_fbo fbo{int(defaultFramebufferObject()), w, h, 0};
    int flipY = 1;
    mpv_render_param params[] = {
        {MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
        {MPV_RENDER_PARAM_FLIP_Y, &flipY},
        {MPV_RENDER_PARAM_INVALID, nullptr},
    };
    mpv_render_context_render(m_render, params);
    ++m_frames;
}

void MpvVideoSurface::releaseEngine()
{
    freeRenderContext();
    m_player = nullptr;
    update();
}

void MpvVideoSurface::freeRenderContext()
{
    if (!m_render)
        return;
    {
        std::lock_guard guard(m_update->lock);
        m_update->surface = nullptr;
    }
    if (m_player)
        m_player->surfaceDetached();
    const bool current = context() && context()->isValid();
    if (current)
        makeCurrent();
    mpv_render_context_free(m_render);
    m_render = nullptr;
    if (current)
        doneCurrent();
}

// --- controls -------------------------------------------------------------------

void MpvVideoSurface::buildControls()
{
    m_bar = new QWidget(this);
    m_bar->setObjectName(QStringLiteral("playerControls"));
    m_bar->setAutoFillBackground(true);
    QPalette pal = m_bar->palette();
    pal.setColor(QPalette::Window, QColor(0, 0, 0, 160));
    pal.setColor(QPalette::WindowText, Qt::white);
    m_bar->setPalette(pal);
    auto *row = new QHBoxLayout(m_bar);
    row->setContentsMargins(12, 6, 12, 6);
    m_playButton = new QToolButton(m_bar);
    m_playButton->setIcon(style()->standardIcon(QStyle::SP_MediaPlay));
    m_playButton->setAutoRaise(true);
    connect(m_playButton, &QToolButton::clicked, this, [this] {
        if (m_player && m_player->hasEngine())
            m_player->playOrPause();
    });
    m_slider = new QSlider(Qt::Horizontal, m_bar);
    m_slider->setRange(0, 0);
    connect(m_slider, &QSlider::sliderReleased, this, [this] {
        if (m_player && m_player->hasEngine())
            m_player->seek(std::chrono::milliseconds(m_slider->value()));
    });
    m_time = new QLabel(m_bar);
    m_time->setText(clockText(0));
    row->addWidget(m_playButton);
    row->addWidget(m_slider, 1);
    row->addWidget(m_time);

    m_hideTimer = new QTimer(this);
    m_hideTimer->setSingleShot(true);
    m_hideTimer->setInterval(3000);
    connect(m_hideTimer, &QTimer::timeout, this, [this] { m_bar->hide(); });
}

void MpvVideoSurface::setControlsVisible(bool on)
{
    m_showControls = on;
    if (on)
        showControlsForAWhile();
    else {
        m_hideTimer->stop();
        m_bar->hide();
    }
}

void MpvVideoSurface::showControlsForAWhile()
{
    if (!m_showControls)
        return;
    layoutControls();
    m_bar->show();
    m_bar->raise();
    m_hideTimer->start();
}

void MpvVideoSurface::layoutControls()
{
    const int h = m_bar->sizeHint().height();
    m_bar->setGeometry(0, height() - h, width(), h);
}

void MpvVideoSurface::resizeEvent(QResizeEvent *event)
{
    QOpenGLWidget::resizeEvent(event);
    layoutControls();
}

void MpvVideoSurface::mouseMoveEvent(QMouseEvent *event)
{
    showControlsForAWhile();
    QOpenGLWidget::mouseMoveEvent(event);
}

void MpvVideoSurface::showEvent(QShowEvent *event)
{
    QOpenGLWidget::showEvent(event);
    // The controls' time counts from when the viewer can see them, not from
    // when the surface was built.
    showControlsForAWhile();
}

void MpvVideoSurface::onPosition(qint64 ms)
{
    m_position = ms;
    if (!m_slider->isSliderDown())
        m_slider->setValue(int(qMin<qint64>(ms, INT_MAX)));
    m_time->setText(clockText(m_position) + QStringLiteral(" / ") + clockText(m_duration));
}

void MpvVideoSurface::onDuration(qint64 ms)
{
    m_duration = ms;
    m_slider->setRange(0, int(qMin<qint64>(ms, INT_MAX)));
    m_time->setText(clockText(m_position) + QStringLiteral(" / ") + clockText(m_duration));
}

void MpvVideoSurface::onPlaying(bool playing)
{
    m_playButton->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
}

} // namespace vyl
