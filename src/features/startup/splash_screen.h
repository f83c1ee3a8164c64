#pragma once

#include "core/shell/splash_curves.h"

#include <QPixmap>
#include <QWidget>

class QPainter;
class QVariantAnimation;

namespace vyl {

// The 2.6-second intro with the emblem (or the branding's logo), the name and
// the tagline. When it ends, or on a tap or a key, start-up continues to the
// first setup (no source configured) or to the profile picker.
class SplashScreen : public QWidget {
    Q_OBJECT
public:
    explicit SplashScreen(QWidget *parent = nullptr);
    ~SplashScreen() override;

    // Replaces the page of context by the setup screen or the profile picker,
    // fading the new page in over 500 ms.
    static void continueStartup(QWidget *context);

    double progress() const { return m_progress; }
    SplashFrame frame() const { return splashFrameAt(m_progress); }
    // Jumps the animation to a progress (tests and screenshots).
    void setProgressForTest(double p);
    bool continued() const { return m_continued; }

Q_SIGNALS:
    void continuing();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void paintBackground(QPainter &p);
    void paintVersion(QPainter &p);
    void paintEmblem(QPainter &p, const SplashFrame &f, QPointF centre);
    void paintTitle(QPainter &p, const SplashFrame &f, const QFont &titleFont, qreal y);
    void proceed();

    QVariantAnimation *m_anim = nullptr;
    double m_progress = 0;
    bool m_continued = false;
    QPixmap m_logo;
    QPixmap m_background;
};

} // namespace vyl
