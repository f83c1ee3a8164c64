#pragma once

#include <QWidget>

class QPainter;

namespace vyl {

// Draws the focus frame around one focusable item: the item is padded by
// 3 px; while the focus is on the item (or inside it) a white 3 px border
// surrounds it and a translucent white light lies beneath it (showing
// through a transparent item, never over its label), otherwise a
// transparent border of the same width, so the layout never moves. When the focus
// moves in, every enclosing scroll area brings the ring into view with the
// ring one tenth of the viewport from its start.
class FocusRing : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPadding = 3;
    static constexpr qreal kDefaultRadius = 10;

    explicit FocusRing(QWidget *child, QWidget *parent = nullptr);
    FocusRing(QWidget *child, qreal borderRadius, QWidget *parent = nullptr);
    ~FocusRing() override;

    QWidget *child() const { return m_child; }
    qreal borderRadius() const { return m_radius; }
    bool isFocusInside() const { return m_inside; }

    // Paints the focused frame into rect (for item delegates that want the
    // same look as the ring): paintFill() beneath the item's content, then
    // paintBorder() over it; paintFrame() does both at once.
    static void paintFrame(QPainter *painter, const QRectF &rect, qreal radius);
    static void paintFill(QPainter *painter, const QRectF &rect, qreal radius);
    static void paintBorder(QPainter *painter, const QRectF &rect, qreal radius);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void onFocusChanged(QWidget *now);
    void bringIntoView();

    QWidget *m_child = nullptr;
    QWidget *m_overlay = nullptr;
    qreal m_radius = kDefaultRadius;
    bool m_inside = false;
};

} // namespace vyl
