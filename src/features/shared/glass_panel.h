#pragma once

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

class QVariantAnimation;

namespace vyl {

// The framed panel of the start pages. With the glass look (the profile's,
// see ProfileLook::effectiveGlass) a 3 px frame in an accent gradient,
// whose white band can sweep across it every 6 seconds, around a tinted
// body with a highlight line; outside TV mode it casts two shadows into
// the room it keeps around the frame, and the body shows what lies behind
// the panel blurred. Without the glass look a plain box with a thin accent
// border. Colours follow the accent of the settings.
//
// The blurred backdrop is what the window paints beneath the panel (its
// ancestors and the widgets stacked below it), drawn at a quarter of its
// size and blurred; it is made again only when that changes: the panel
// moves or resizes, or a widget behind it repaints more than the panel's own
// area (the panel's own repaints, such as the sweep, redo nothing).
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

    static constexpr qreal BlurSigma = 18;
    static constexpr int BlurScale = 4;
    // Whether the body shows the blurred backdrop (glass look, not TV mode).
    bool blursBackdrop() const { return m_glass && !m_tv; }
    // How often the backdrop was made (for tests).
    int backdropCaptures() const { return m_captures; }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void applyLook();
    QRectF frameRect() const;
    QRect frameInWindow() const;
    void backdropChanged();
    void captureBackdrop();
    void watch(QWidget *widget);

    QWidget *m_child;
    int m_inset;
    qreal m_radius;
    bool m_animate;
    bool m_glass = false;
    bool m_tv = false;
    QColor m_primary, m_secondary, m_background;
    QVariantAnimation *m_sweep = nullptr; // created on first use
    QImage m_backdrop;                    // blurred, at 1/BlurScale of the frame's size
    QList<QPointer<QWidget>> m_watched;   // the widgets the backdrop is painted from
    bool m_capturePending = false;
    bool m_capturing = false;
    int m_captures = 0;
};

} // namespace vyl
