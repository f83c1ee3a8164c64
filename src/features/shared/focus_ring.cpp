#include "features/shared/focus_ring.h"

#include "features/shared/directional_focus.h"
#include "features/shared/scroll_into_view.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace vyl {

namespace {

// The border lies over the child (in the padding around it); it never takes
// mouse or keyboard input.
class RingOverlay : public QWidget {
public:
    explicit RingOverlay(FocusRing *ring) : QWidget(ring), m_ring(ring)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_ring->isFocusInside())
            return;
        QPainter p(this);
        FocusRing::paintBorder(&p, QRectF(rect()), m_ring->borderRadius());
    }

private:
    FocusRing *m_ring;
};

} // namespace

FocusRing::FocusRing(QWidget *child, QWidget *parent) : FocusRing(child, kDefaultRadius, parent) {}

FocusRing::~FocusRing()
{
    // The child leaves the focus while the widget base is torn down, which
    // would call back into this no longer complete object.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
}

FocusRing::FocusRing(QWidget *child, qreal borderRadius, QWidget *parent)
    : QWidget(parent), m_child(child), m_radius(borderRadius)
{
    DirectionalFocus::installDefaultTraversal();
    setFocusPolicy(Qt::NoFocus);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    layout->setSpacing(0);
    if (child)
        layout->addWidget(child);
    m_overlay = new RingOverlay(this);
    m_overlay->raise();
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) { onFocusChanged(now); });
    onFocusChanged(QApplication::focusWidget());
}

void FocusRing::paintFrame(QPainter *painter, const QRectF &rect, qreal radius)
{
    paintFill(painter, rect, radius);
    paintBorder(painter, rect, radius);
}

void FocusRing::paintFill(QPainter *painter, const QRectF &rect, qreal radius)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath outer;
    outer.addRoundedRect(rect, radius, radius);
    painter->fillPath(outer, QColor(255, 255, 255, 61));
    painter->restore();
}

void FocusRing::paintBorder(QPainter *painter, const QRectF &rect, qreal radius)
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath outer;
    outer.addRoundedRect(rect, radius, radius);
    // The border is the ring between the outline and the same outline
    // moved in by its width, so corners stay sharp or round as given.
    const qreal inset = kPadding;
    const qreal innerRadius = std::max<qreal>(0, radius - inset);
    QPainterPath inner;
    inner.addRoundedRect(rect.adjusted(inset, inset, -inset, -inset), innerRadius, innerRadius);
    painter->fillPath(outer.subtracted(inner), Qt::white);
    painter->restore();
}

void FocusRing::paintEvent(QPaintEvent *)
{
    // The translucent light lies beneath the child: over it, it would wash
    // out the child's label (white text on a filled control turned pale).
    if (!m_inside)
        return;
    QPainter p(this);
    paintFill(&p, QRectF(rect()), m_radius);
}

void FocusRing::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_overlay->setGeometry(rect());
    m_overlay->raise();
}

void FocusRing::onFocusChanged(QWidget *now)
{
    bool inside = now && m_child && (now == m_child || m_child->isAncestorOf(now));
    // One mark on the screen at a time: a ring nearer to the focus (a
    // button's ring inside a card's ring) shows it, this one stays clear.
    for (QWidget *w = now; inside && w && w != m_child; w = w->parentWidget())
        if (qobject_cast<FocusRing *>(w))
            inside = false;
    if (inside == m_inside)
        return;
    m_inside = inside;
    m_overlay->raise();
    m_overlay->update();
    update();
    if (inside) {
        afterNextFrame(this, [self = QPointer<FocusRing>(this)] {
            if (self)
                self->bringIntoView();
        });
    }
}

void FocusRing::bringIntoView()
{
    if (!isVisible())
        return;
    scrollIntoView(this, 0.1);
}

} // namespace vyl
