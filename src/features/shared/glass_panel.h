#pragma once

#include <QWidget>

class QVariantAnimation;

namespace vyl {

// The framed panel of the start pages. With the glass look (the profile's,
// see ProfileLook::effectiveGlass) a 3 px frame in an accent gradient,
// whose white band can sweep across it every 6 seconds, around a tinted
// body with a highlight line; outside TV mode it casts two shadows into
// the room it keeps around the frame. Without the glass look a plain box
// with a thin accent border. Colours follow the accent of the settings.
class GlassPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int FrameWidth = 3;
    static constexpr int SweepMs = 6000;

    GlassPanel(QWidget *child, int inset, qreal radius, bool animate, QWidget *parent = nullptr);

    // The parent's rebuild: reads the look, TV mode and accent again and
    // starts or stops the sweep to match.
    void refresh(bool animate);
    void refresh() { refresh(m_animate); }

    QWidget *child() const { return m_child; }
    bool isGlass() const { return m_glass; }
    bool sweepRunning() const;
    // The sweep's position, 0..1 (0 while it stands).
    qreal sweepValue() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void applyLook();
    QRectF frameRect() const;

    QWidget *m_child;
    int m_inset;
    qreal m_radius;
    bool m_animate;
    bool m_glass = false;
    bool m_tv = false;
    QColor m_primary, m_secondary, m_background;
    QVariantAnimation *m_sweep = nullptr; // created on first use
};

} // namespace vyl
