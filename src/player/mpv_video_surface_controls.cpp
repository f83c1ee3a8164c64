/*
 * Lays a translucent bar with a play button, a slider and a time label over the picture. Mouse
 * movement shows and places the bar, and a single-shot timer hides it again. Clicks and slider
 * releases go to the player, while the handlers for position, duration and playing state bring the
 * bar in line with the engine. buildControls must run before the other methods, which use its
 * widgets and timer without a null check.
 */
#include "player/mpv_video_surface.h"

#include "player/mpv_player_controller.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <chrono>

namespace vyl {

// The surface's own control bar: play/pause, the timebar and the times.

namespace {

// Negative times count as zero, and hours appear only from 3600 s: 65000 ms gives 01:05, 3725000
// ms gives 1:02:05.
QString clockText(qint64 ms)
{
    const qint64 s = qMax<qint64>(0, ms / 1000);
    if (s >= 3600)
        return QStringLiteral("%1:%2:%3").arg(s / 3600).arg((s / 60) % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(s / 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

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
    // With an empty range the handle cannot move until onDuration brings a length.
    m_slider->setRange(0, 0);
    // Seeks once, when the handle is let go, so a drag does not send a seek for every step.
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
    // Starting a running timer restarts it, so each movement grants another full 3 s.
    m_hideTimer->start();
}

void MpvVideoSurface::layoutControls()
{
    const int h = m_bar->sizeHint().height();
    m_bar->setGeometry(0, height() - h, width(), h);
}

void MpvVideoSurface::mouseMoveEvent(QMouseEvent *event)
{
    showControlsForAWhile();
    QOpenGLWidget::mouseMoveEvent(event);
}

void MpvVideoSurface::onPosition(qint64 ms)
{
    m_position = ms;
    // While the user drags, reports must not pull the handle away; only the label follows them.
    if (!m_slider->isSliderDown())
        m_slider->setValue(int(qMin<qint64>(ms, INT_MAX)));
    m_time->setText(clockText(m_position) + QStringLiteral(" / ") + clockText(m_duration));
}

void MpvVideoSurface::onDuration(qint64 ms)
{
    m_duration = ms;
    // The slider counts milliseconds as int, so longer durations are capped at INT_MAX, about 24
    // days.
    m_slider->setRange(0, int(qMin<qint64>(ms, INT_MAX)));
    m_time->setText(clockText(m_position) + QStringLiteral(" / ") + clockText(m_duration));
}

void MpvVideoSurface::onPlaying(bool playing)
{
    m_playButton->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
}

} // namespace vyl
