/*
 * Paints a ring of dots whose brightest one moves on with a timer. The timer runs only between the
 * show and the hide event, so a hidden spinner causes no repaints, and the step is kept for the
 * next showing.
 */
#include "features/shared/busy_spinner.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimerEvent>
#include <algorithm>
#include <cmath>

namespace vyl {

BusySpinner::BusySpinner(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    resize(sizeHint());
}

void BusySpinner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const qreal side = std::min(width(), height());
    const qreal dot = side / 11.0;
    // The ring leaves room for a whole dot: a side of 44 gives dots of radius 4 on a ring of
    // radius 18.
    const qreal radius = side / 2.0 - dot;
    const QPointF centre = QRectF(rect()).center();
    for (int i = 0; i < Dots; ++i) {
        // The newest dot is brightest; the ones behind it fade out.
        const int age = (m_step - i + Dots) % Dots;
        QColor c = palette().color(QPalette::WindowText);
        // With ten dots the age runs from 0 to 9 and the opacity from 1.0 down to 0.15.
        c.setAlphaF(std::max(0.15, 1.0 - age * 0.85 / (Dots - 1)));
        const qreal angle = 2 * M_PI * i / Dots - M_PI / 2;
        p.setBrush(c);
        p.drawEllipse(centre + QPointF(std::cos(angle), std::sin(angle)) * radius, dot, dot);
    }
}

void BusySpinner::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_timer.start(StepMs, this);
}

void BusySpinner::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_timer.stop();
}

void BusySpinner::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != m_timer.timerId())
        return QWidget::timerEvent(event);
    m_step = (m_step + 1) % Dots;
    update();
}

BusySpinner *addButtonSpinner(QAbstractButton *button, int side)
{
    auto *spinner = new BusySpinner(button);
    spinner->setFixedSize(side, side);
    // The layout keeps the spinner centred when the button is resized; the button must not have a
    // layout already.
    auto *box = new QHBoxLayout(button);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(spinner, 0, Qt::AlignCenter);
    spinner->hide();
    return spinner;
}

} // namespace vyl
