#pragma once

#include "core/library/library_types.h"
#include "core/library/library_view_rules.h"
#include "core/utils/clock.h"
#include "features/shared/section_page.h"

#include <QHash>
#include <QImage>
#include <QList>

class QAbstractButton;
class QGraphicsOpacityEffect;
class QLabel;
class QPropertyAnimation;
class QToolButton;
class QVariantAnimation;

namespace vyl {

class BusySpinner;

// One picture at a time, fitted into the viewer, zoomed by the wheel or a
// pinch and moved by dragging while zoomed; a horizontal drag while not
// zoomed turns the page. Pictures come decoded at the viewer's width in
// physical pixels.
class ImagePager : public QWidget {
    Q_OBJECT
public:
    enum class State { Loading, Shown, Failed };

    explicit ImagePager(QWidget *parent = nullptr);

    void setImage(const QImage &image, State state);
    // Slides the new picture in from the side of direction (+1: from the
    // right); 0 shows it at once.
    void turn(int direction);
    State state() const { return m_state; }
    QImage image() const { return m_image; }
    qreal zoom() const { return m_zoom; }
    void resetZoom();

Q_SIGNALS:
    void tapped();
    void swiped(int direction); // +1: to the next picture
    void pointerMoved();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    QRectF fitted(const QImage &image) const;
    void zoomBy(qreal factor, const QPointF &at);
    void clampPan();
    void paintPicture(QPainter &p, const QImage &image, qreal shift);
    void placeSpinner();

    QImage m_image;
    QImage m_previous;
    State m_state = State::Loading;
    qreal m_zoom = 1.0;
    QPointF m_pan;
    QPointF m_pressAt;
    QPointF m_lastAt;
    bool m_pressed = false;
    bool m_dragged = false;
    qreal m_slide = 0; // 0..1 progress of a page turn
    int m_slideDirection = 0;
    QVariantAnimation *m_slider = nullptr;
    BusySpinner *m_spinner = nullptr;
};

// The full-screen viewer of library photos: the pager, a top bar (back,
// name, position) and a bottom bar (previous, slideshow, next, and the
// interval chips 0/3/5/10/20 s) that fade out 4 s after the last input.
// Right / Left (and the media keys for next and previous track) turn the
// page without wrapping, Select / Enter / Space / play-pause start a 5 s
// slideshow or stop the running one; the slideshow wraps from the last
// picture to the first. Every key shows the controls.
class ImageViewerScreen : public SectionPage {
    Q_OBJECT
public:
    ImageViewerScreen(QList<LibImage> images, int startIndex, bool slideshow, QWidget *parent = nullptr);
    ~ImageViewerScreen() override;

    // View state, for tests.
    const libview::ViewerState &state() const { return m_state; }
    ImagePager *pager() const { return m_pager; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *positionLabel() const { return m_position; }
    QToolButton *previousButton() const { return m_prev; }
    QToolButton *nextButton() const { return m_next; }
    QToolButton *slideshowButton() const { return m_play; }
    QWidget *controlsTop() const { return m_top; }
    QWidget *controlsBottom() const { return m_bottom; }
    QAbstractButton *intervalChip(int seconds) const { return m_chips.value(seconds); }
    // The width pictures are decoded at (physical pixels).
    int decodeWidth() const;
    QSize decodeBounds() const;

    void setInterval(int seconds);
    void showControls();
    void next(bool wrap);
    void previous();

Q_SIGNALS:
    // The viewer shows the picture at index now (also the first one).
    void shownChanged(int index);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildTopBar();
    QWidget *buildBottomBar();
    QWidget *buildChips(QWidget *parent);
    void layoutBars();
    void setControlsVisible(bool on);
    void restartHideTimer();
    void slideStep();
    void goTo(int index, int direction);
    void showCurrent();
    void loadImage(int index);
    void updateBars();
    bool handleKey(int key);

    QList<LibImage> m_images;
    libview::ViewerState m_state;
    QHash<int, QImage> m_loaded;
    QHash<int, bool> m_failed;
    bool m_started = false;
    int m_decodedWidth = 0;
    ClockTimer m_slideTimer;
    ClockTimer m_hideTimer;

    ImagePager *m_pager = nullptr;
    QWidget *m_top = nullptr;
    QWidget *m_bottom = nullptr;
    QLabel *m_name = nullptr;
    QLabel *m_position = nullptr;
    QLabel *m_empty = nullptr;
    QWidget *m_canvas = nullptr;
    QToolButton *m_prev = nullptr;
    QToolButton *m_play = nullptr;
    QToolButton *m_next = nullptr;
    QHash<int, QAbstractButton *> m_chips;
    QGraphicsOpacityEffect *m_topFade = nullptr;
    QGraphicsOpacityEffect *m_bottomFade = nullptr;
    QPropertyAnimation *m_topAnim = nullptr;
    QPropertyAnimation *m_bottomAnim = nullptr;
};

} // namespace vyl
