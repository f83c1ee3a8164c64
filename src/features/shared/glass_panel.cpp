/*
 * Paints a framed panel and keeps a blurred picture of what the window shows beneath it. refresh()
 * reads the settings into members, and the margins, the frame's rectangle and the painting all
 * follow from these. Changes behind the panel arrive through event() and through an event filter
 * on the widgets of the last capture. backdropChanged() folds them into one queued
 * captureBackdrop(), which paints the widgets beneath into a small image, blurs it and watches
 * them anew. paintEvent() merely stretches that image under the body, so a step of the sweep needs
 * no new blur.
 */
#include "features/shared/glass_panel.h"

#include "core/config/app_accent.h"
#include "core/config/app_settings.h"
#include "core/profiles/profile_look.h"
#include "core/start/gaussian_blur.h"
#include "core/ui_rules/presentation_rules.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <utility>

namespace vyl {

namespace {

// Room kept around the frame for its shadows outside TV mode: the blur
// reaches about half its radius beyond the frame, the black shadow lies
// 10 px lower.
constexpr int ShadowSide = 12;
constexpr int ShadowTop = 10;
// The black shadow grows by 22 / 2 = 11 px and lies 10 px lower, so it ends 21 px below the frame,
// within this room.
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
    // With a blur of 26 the layers grow by 13 px for the first down to about 2.2 px for the last.
    // Each carries a sixth of the alpha and they overlap towards the middle: at alpha 0.30 the rim
    // gets 0.05, the area under all six about 0.26.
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
    // The layout has to exist before refresh(), because applyLook() sets its margins.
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
    // frameRect() leaves out the same shadow room, so both must change together. With shadows and
    // an inset of 10 the margins are 12 + 3 + 10 = 25 at the sides, 23 at the top and 35 at the
    // bottom.
    layout()->setContentsMargins(side + frame + m_inset, (shadows ? ShadowTop : 0) + frame + m_inset,
                                 side + frame + m_inset, (shadows ? ShadowBottom : 0) + frame + m_inset);
}

void GlassPanel::refresh(bool animate)
{
    m_animate = animate;
    applyLook();
    if (blursBackdrop())
        backdropChanged();
    else
        m_backdrop = QImage();
    // A sweep that already runs is left alone, so a refresh does not throw it back to its start.
    // It loops without end and has to be stopped here once it is no longer wanted.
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

QRect GlassPanel::frameInWindow() const
{
    const QRect frame = frameRect().toAlignedRect();
    return QRect(mapTo(window(), frame.topLeft()), frame.size());
}

bool GlassPanel::event(QEvent *event)
{
    // These concern the panel's own place; changes of the widgets behind it reach eventFilter().
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::ParentChange:
        backdropChanged();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool GlassPanel::eventFilter(QObject *watched, QEvent *event)
{
    // The capture paints widgets itself, some of them already watched again; without this check
    // that could ask for the next capture.
    if (m_capturing || !watched->isWidgetType())
        return false;
    auto *w = static_cast<QWidget *>(watched);
    switch (event->type()) {
    case QEvent::Paint: {
        // Repaints of no more than the panel's area come with the panel's own
        // updates, repaints elsewhere do not touch it: a change behind the
        // panel covers its area and goes on beyond its edge.
        const QRect panel(mapTo(window(), QPoint()), size());
        const QRegion painted = static_cast<QPaintEvent *>(event)->region().translated(w->mapTo(window(), QPoint()));
        // For a panel at (100, 100) of 200 x 100, a repaint of the whole window counts, as it also
        // covers the pixels just outside the edge. A repaint of the panel's upper half leaves
        // nothing after the subtraction, and one that adds only a far corner leaves a rest that
        // misses the one-pixel rim.
        if (painted.intersects(panel) && painted.subtracted(panel).intersects(panel.adjusted(-1, -1, 1, 1)))
            backdropChanged();
        break;
    }
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
    case QEvent::Hide:
        backdropChanged();
        break;
    default:
        break;
    }
    return false;
}

void GlassPanel::watch(QWidget *widget)
{
    if (m_watched.contains(widget))
        return;
    widget->installEventFilter(this);
    m_watched.append(widget);
}

void GlassPanel::backdropChanged()
{
    if (!blursBackdrop() || m_capturePending)
        return;
    // A move and a resize in one go lead to a single capture. It is queued because the call may
    // come from within a paint event, where rendering other widgets has no place.
    m_capturePending = true;
    QMetaObject::invokeMethod(
        this, [this] { captureBackdrop(); }, Qt::QueuedConnection);
}

// Paints what lies beneath the frame, from the window down to the panel's
// parent: each ancestor's own background, then its children stacked below
// the next step towards the panel.
void GlassPanel::captureBackdrop()
{
    // Cleared before the early returns; otherwise one skipped capture would block all later ones.
    m_capturePending = false;
    if (!blursBackdrop() || !isVisible())
        return;
    QWidget *win = window();
    const QRect target = frameInWindow();
    if (target.isEmpty() || win == this)
        return;
    QList<QWidget *> chain;
    for (QWidget *w = parentWidget(); w; w = w->isWindow() ? nullptr : w->parentWidget())
        chain.prepend(w);
    for (const QPointer<QWidget> &w : std::as_const(m_watched))
        if (w)
            w->removeEventFilter(this);
    m_watched.clear();

    // A frame of 376 x 268 gives an image of 94 x 67. The lower bound of 1 keeps the image valid
    // for a frame under 4 px, and the scale below uses the rounded size, so the whole frame still
    // fits.
    QImage small(std::max(1, target.width() / BlurScale), std::max(1, target.height() / BlurScale),
                 QImage::Format_ARGB32_Premultiplied);
    small.fill(Qt::black);
    QPainter p(&small);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(qreal(small.width()) / target.width(), qreal(small.height()) / target.height());
    p.translate(-target.topLeft());
    m_capturing = true;
    const auto paintPart = [&](QWidget *w, QWidget::RenderFlags flags) {
        const QPoint at = w->mapTo(win, QPoint());
        // The frame in the widget's own coordinates, cut to the widget. For a frame at (100, 50)
        // and a widget at (80, 40) the part starts at (20, 10), and adding the two offsets puts it
        // back at (100, 50).
        const QRect part = target.translated(-at).intersected(w->rect());
        if (!part.isEmpty())
            w->render(&p, at + part.topLeft(), QRegion(part), flags);
        // Watched even when it lies outside the frame, since it may move beneath it later.
        watch(w);
    };
    for (int i = 0; i < chain.size(); ++i) {
        QWidget *ancestor = chain.at(i);
        QObject *next = i + 1 < chain.size() ? static_cast<QObject *>(chain.at(i + 1)) : this;
        // Only the window fills its background; other widgets paint what
        // they paint on screen (a forced background would hide the rest).
        paintPart(ancestor, ancestor->isWindow() ? QWidget::DrawWindowBackground : QWidget::RenderFlags());
        for (QObject *child : ancestor->children()) {
            // Children are listed in stacking order, so those from here on lie above the path to
            // the panel and do not belong in its backdrop.
            if (child == next)
                break;
            auto *w = qobject_cast<QWidget *>(child);
            if (w && !w->isWindow() && !w->isHidden())
                paintPart(w, QWidget::DrawChildren);
        }
    }
    m_capturing = false;
    p.end();
    // A sigma of 18 / 4 = 4.5 in the small image looks like 18 once it is stretched.
    m_backdrop = gaussianBlur(small, BlurSigma / BlurScale);
    ++m_captures;
    update();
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
    // Only the ring is filled: the body is translucent, and a full shape would shine through it.
    p.drawPath(outerPath.subtracted(innerPath));
    // The body over the blurred backdrop, and its highlight line, clipped to
    // the inner corners.
    p.setClipPath(innerPath);
    if (blursBackdrop() && !m_backdrop.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Drawn into the outer rectangle because that is the area captured; fitting it to the
        // inner one would shift and shrink the picture against the window.
        p.drawImage(outer, m_backdrop);
    }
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
