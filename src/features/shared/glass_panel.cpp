#include "features/shared/glass_panel.h"

#include "core/config/app_accent.h"
#include "core/config/app_settings.h"
#include "core/profiles/profile_look.h"
#include "core/ui_rules/presentation_rules.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace vyl {

namespace {

// Room kept around the frame for its shadows outside TV mode: the blur
// reaches about half its radius beyond the frame, the black shadow lies
// 10 px lower.
constexpr int ShadowSide = 12;
constexpr int ShadowTop = 10;
constexpr int ShadowBottom = 22;

QColor withAlpha(QColor c, qreal a)
{
    c.setAlphaF(a);
    return c;
}

// A blurred rounded shadow, approximated by growing translucent layers.
void paintShadow(QPainter *p, const QRectF &rect, qreal radius, const QColor &colour, qreal blur, qreal spread,
                 QPointF offset)
{
    const int layers = 6;
    const QRectF base = rect.translated(offset).adjusted(-spread, -spread, spread, spread);
    p->setPen(Qt::NoPen);
    for (int i = layers; i >= 1; --i) {
        const qreal grow = blur / 2 * i / layers;
        p->setBrush(withAlpha(colour, colour.alphaF() / layers));
        p->drawRoundedRect(base.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
    }
}

} // namespace

GlassPanel::GlassPanel(QWidget *child, int inset, qreal radius, bool animate, QWidget *parent)
    : QWidget(parent), m_child(child), m_inset(inset), m_radius(radius), m_animate(animate)
{
    setAttribute(Qt::WA_TranslucentBackground);
    auto *layout = new QVBoxLayout(this);
    if (m_child)
        layout->addWidget(m_child);
    refresh(animate);
}

void GlassPanel::applyLook()
{
    m_glass = ProfileLook::effectiveGlass();
    m_tv = AppSettings::instance().tvMode;
    const AppAccent accent = AppAccent::byName(AppSettings::instance().accent);
    m_primary = accent.primary();
    m_secondary = accent.secondary();
    m_background = accent.background();
    const int frame = m_glass ? FrameWidth : 1;
    const bool shadows = m_glass && !m_tv;
    const int side = shadows ? ShadowSide : 0;
    layout()->setContentsMargins(side + frame + m_inset, (shadows ? ShadowTop : 0) + frame + m_inset,
                                 side + frame + m_inset, (shadows ? ShadowBottom : 0) + frame + m_inset);
}

void GlassPanel::refresh(bool animate)
{
    m_animate = animate;
    applyLook();
    const bool want = m_animate && m_glass;
    if (want && !sweepRunning()) {
        if (!m_sweep) {
            m_sweep = new QVariantAnimation(this);
            m_sweep->setStartValue(0.0);
            m_sweep->setEndValue(1.0);
            m_sweep->setDuration(SweepMs);
            m_sweep->setLoopCount(-1);
            connect(m_sweep, &QVariantAnimation::valueChanged, this, [this] { update(); });
        }
        m_sweep->start();
    } else if (!want && sweepRunning()) {
        m_sweep->stop();
    }
    update();
}

bool GlassPanel::sweepRunning() const
{
    return m_sweep && m_sweep->state() == QAbstractAnimation::Running;
}

qreal GlassPanel::sweepValue() const
{
    return sweepRunning() ? m_sweep->currentValue().toReal() : 0.0;
}

QRectF GlassPanel::frameRect() const
{
    const bool shadows = m_glass && !m_tv;
    return QRectF(rect()).adjusted(shadows ? ShadowSide : 0, shadows ? ShadowTop : 0, shadows ? -ShadowSide : 0,
                                   shadows ? -ShadowBottom : 0);
}

void GlassPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF outer = frameRect();
    if (!m_glass) {
        p.setPen(QPen(withAlpha(m_primary, 0.22), 1));
        p.setBrush(AppAccent::towardsWhite(m_background, 0.06));
        p.drawRoundedRect(outer.adjusted(0.5, 0.5, -0.5, -0.5), m_radius, m_radius);
        return;
    }
    if (!m_tv) {
        paintShadow(&p, outer, m_radius, withAlpha(m_primary, 0.30), 26, 1, {});
        paintShadow(&p, outer, m_radius, withAlpha(Qt::black, 0.54), 22, 0, {0, 10});
    }
    // The frame: a diagonal gradient whose white band sweeps from left to right.
    const qreal v = sweepValue();
    QLinearGradient frame(outer.left() + look::sweepStartX(v) * outer.width(), outer.top(),
                          outer.left() + look::sweepEndX(v) * outer.width(), outer.bottom());
    for (const auto &[stop, colour] : look::glassFrameStops(m_primary, m_secondary))
        frame.setColorAt(stop, colour);
    QPainterPath outerPath;
    outerPath.addRoundedRect(outer, m_radius, m_radius);
    const QRectF inner = outer.adjusted(FrameWidth, FrameWidth, -FrameWidth, -FrameWidth);
    const qreal innerRadius = std::max<qreal>(0, m_radius - FrameWidth);
    QPainterPath innerPath;
    innerPath.addRoundedRect(inner, innerRadius, innerRadius);
    p.setPen(Qt::NoPen);
    p.setBrush(frame);
    p.drawPath(outerPath.subtracted(innerPath));
    // The body and its highlight line, clipped to the inner corners.
    p.setClipPath(innerPath);
    QLinearGradient body(inner.topLeft(), inner.bottomRight());
    body.setColorAt(0, withAlpha(m_primary, 0.16));
    body.setColorAt(0.45, withAlpha(m_background, 0.70));
    body.setColorAt(1, withAlpha(m_background, 0.86));
    p.fillRect(inner, body);
    QLinearGradient line(inner.topLeft(), inner.topRight());
    line.setColorAt(0, withAlpha(Qt::white, 0.05));
    line.setColorAt(0.5, withAlpha(Qt::white, 0.55));
    line.setColorAt(1, withAlpha(Qt::white, 0.05));
    p.fillRect(QRectF(inner.left(), inner.top(), inner.width(), 1.4), line);
}

} // namespace vyl
