/*
 * Shows a list of pictures one at a time, with zoom, page turns and a slideshow. Keys, buttons,
 * swipes and the slide timer move the index in m_state, and goTo() then brings the pager and the
 * bars up to date through showCurrent(). That method also starts decoding the picture and its
 * neighbours; the results arrive by callback and end up in m_loaded or marked in m_failed. The
 * pager knows nothing of the list: it draws the image it is given and reports taps, swipes and
 * pointer moves by signals. The first load waits for the layout, because pictures are decoded for
 * the viewer's width.
 */
#include "features/library/image_viewer_screen.h"

#include "core/library/library_pictures.h"
#include "features/shared/app_icons.h"
#include "features/shared/busy_spinner.h"
#include "features/shared/directional_focus.h"
#include "features/shared/focus_ring.h"
#include "features/shared/plain_text.h"
#include "l10n/app_localizations.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointer>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWheelEvent>
#include <cmath>

namespace vyl {

namespace {

constexpr int FadeMs = 250;
constexpr int TurnMs = 280;
// Relative to the fitted size, which is zoom 1.0 and also the lower limit.
constexpr qreal MaxZoom = 5.0;
constexpr int SwipeDistance = 60;

// A bar over a gradient from 87 % black at its outer edge to transparent.
class GradientBar : public QWidget {
public:
    GradientBar(bool top, QWidget *parent) : QWidget(parent), m_top(top) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QLinearGradient g(0, 0, 0, height());
        // An alpha of 222 out of 255 gives the 87 %. m_top only decides which end of the gradient
        // gets it.
        const QColor dark(0, 0, 0, 222);
        const QColor clear(0, 0, 0, 0);
        g.setColorAt(0, m_top ? dark : clear);
        g.setColorAt(1, m_top ? clear : dark);
        p.fillRect(rect(), g);
    }

private:
    bool m_top;
};

// The radius of 24 is half the fixed size of 48, which makes the button a circle. It has no text,
// so the tooltip also serves as the accessible name.
QToolButton *tonalButton(QStringView icon, const QString &tip, const QString &name, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setIcon(appIcon(icon, Qt::white, 26));
    b->setIconSize(QSize(26, 26));
    b->setFixedSize(48, 48);
    b->setToolTip(tip);
    b->setAccessibleName(tip);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setStyleSheet(QStringLiteral("QToolButton{background: rgba(255,255,255,40); border-radius: 24px; border: none;}"
                                    "QToolButton:disabled{background: rgba(255,255,255,14);}"));
    return b;
}

// The parameters are taken by value because they must outlive the suspension: a reference to
// something of the caller's could dangle by the time the picture is decoded. The viewer may be
// gone by then too, so self is tested again before done runs.
QCoro::Task<void> fetchImage(QPointer<ImageViewerScreen> self, int index, LibImage image, QSize bounds, bool shown,
                             std::function<void(int, QImage)> done)
{
    // A fetch still running when the viewer closes ends with it; the
    // picture shown goes ahead of the other pictures waiting for its server.
    const QImage decoded =
        co_await LibraryPictures::load(std::move(image), bounds, QPointer<QObject>(self.data()), shown);
    if (self)
        done(index, decoded);
}

} // namespace

// ---------------------------------------------------------------------------
// ImagePager

ImagePager::ImagePager(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("image-viewer"));
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, moves arrive only while a button is held, and pointerMoved() could not
    // bring the controls back on a plain hover.
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents);
    grabGesture(Qt::PinchGesture);
    m_slider = new QVariantAnimation(this);
    m_slider->setDuration(TurnMs);
    m_slider->setEasingCurve(QEasingCurve::OutCubic);
    m_slider->setStartValue(0.0);
    m_slider->setEndValue(1.0);
    connect(m_slider, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_slide = v.toReal();
        update();
    });
    connect(m_slider, &QVariantAnimation::finished, this, [this] {
        // With the held picture dropped, paintEvent() works with a shift of 0 and draws one
        // picture again.
        m_slide = 1;
        m_previous = QImage();
        update();
    });
    // The app's turning progress sign while a picture loads.
    m_spinner = new BusySpinner(this);
    m_spinner->setObjectName(QStringLiteral("image-loading"));
    // The background is black whatever the theme, so the theme's own text colour could be
    // unreadable on it.
    QPalette white = m_spinner->palette();
    white.setColor(QPalette::WindowText, Qt::white);
    m_spinner->setPalette(white);
    placeSpinner();
}

// Zoom and pan stay as they are, so a picture decoded again after a resize keeps its view; turn()
// is what resets them.
void ImagePager::setImage(const QImage &image, State state)
{
    m_image = image;
    m_state = state;
    m_spinner->setVisible(state == State::Loading);
    update();
}

void ImagePager::placeSpinner()
{
    const QSize size = m_spinner->sizeHint();
    m_spinner->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
}

void ImagePager::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeSpinner();
}

void ImagePager::turn(int direction)
{
    resetZoom();
    // Stopping a slide midway does not raise finished(), so the branch below has to clear the held
    // picture itself.
    m_slider->stop();
    if (direction == 0 || m_state != State::Shown) {
        m_slide = 1;
        m_previous = QImage();
        update();
        return;
    }
    m_previous = m_image;
    m_slideDirection = direction;
    m_slide = 0;
    m_slider->start();
}

void ImagePager::resetZoom()
{
    m_zoom = 1.0;
    m_pan = QPointF();
    update();
}

// The largest centred rectangle with the picture's proportions that fits the widget; small
// pictures are enlarged. A picture of 4000 x 3000 at a ratio of 2 counts as 2000 x 1500, and in a
// widget of 1000 x 1000 it becomes 1000 x 750 with its top at 125.
QRectF ImagePager::fitted(const QImage &image) const
{
    const qreal dpr = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    QSizeF size = QSizeF(image.size()) / dpr;
    size.scale(QSizeF(this->size()), Qt::KeepAspectRatio);
    const QPointF centre = QRectF(rect()).center();
    return QRectF(centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height());
}

void ImagePager::paintPicture(QPainter &p, const QImage &image, qreal shift)
{
    QRectF target = fitted(image);
    // Grows the fitted rectangle around its own centre and only then moves it, so m_pan is in
    // widget pixels whatever the zoom. At zoom 2, a fitted 1000 x 750 becomes 2000 x 1500 about
    // the same centre.
    target = QRectF(target.center() - QPointF(target.width(), target.height()) * m_zoom / 2,
                    target.size() * m_zoom)
                 .translated(m_pan + QPointF(shift, 0));
    p.drawImage(target, image);
}

void ImagePager::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.fillRect(rect(), Qt::black);
    const qreal w = width();
    // The offset of the incoming page, which runs down to 0. With a width of 1000, direction 1 and
    // a quarter of the slide done it is 750, and the held picture is drawn at 750 - 1000 = -250,
    // so the two pages stay edge to edge.
    const qreal shift = m_previous.isNull() ? 0 : (1 - m_slide) * w * m_slideDirection;
    if (!m_previous.isNull())
        p.drawImage(fitted(m_previous).translated(shift - w * m_slideDirection, 0), m_previous);
    if (m_state == State::Shown) {
        paintPicture(p, m_image, shift);
        return;
    }
    if (m_state == State::Loading)
        return; // the spinner turns on top
    QFont f = font();
    f.setPixelSize(16);
    p.setFont(f);
    p.setPen(QColor(255, 255, 255, 150));
    p.drawText(QRectF(shift, 0, w, height()), Qt::AlignCenter, L::of()->libimageLoadFailed());
}

void ImagePager::zoomBy(qreal factor, const QPointF &at)
{
    const qreal old = m_zoom;
    // The zoom is bounded first and the pan uses the ratio really reached. At the limit the ratio
    // is 1, so further wheel steps do not move the picture.
    m_zoom = qBound(1.0, m_zoom * factor, MaxZoom);
    const QPointF centre = QRectF(rect()).center() + m_pan;
    // Keeps the point under the pointer where it is.
    m_pan += (centre - at) * (m_zoom / old - 1);
    // Example for the pan above: with the centre at 500, the pointer at 700 and the zoom going
    // from 1 to 2, the pan changes by (500 - 700) * 1 = -200. The point that was 200 right of the
    // centre would now be 400 right of it, and the pan brings it back to 700.
    clampPan();
    update();
}

void ImagePager::clampPan()
{
    if (m_zoom <= 1.0) {
        m_pan = QPointF();
        return;
    }
    const QRectF base = fitted(m_image);
    // Half of what sticks out of the widget is the furthest the picture may move either way. A
    // fitted width of 1000 at zoom 1.5 in a widget of 1000 allows 250. Where the picture is still
    // smaller than the widget the limit is 0, which keeps it centred on that axis.
    const qreal maxX = qMax(0.0, (base.width() * m_zoom - width()) / 2);
    const qreal maxY = qMax(0.0, (base.height() * m_zoom - height()) / 2);
    m_pan = QPointF(qBound(-maxX, m_pan.x(), maxX), qBound(-maxY, m_pan.y(), maxY));
}

void ImagePager::wheelEvent(QWheelEvent *event)
{
    // One notch of a common mouse wheel is 120, so it zooms by 1.2 and two notches by 1.44.
    // Fine-grained devices send fractions of a step, and turning back gives the inverse factor.
    const qreal steps = event->angleDelta().y() / 120.0;
    if (steps != 0 && m_state == State::Shown)
        zoomBy(std::pow(1.2, steps), event->position());
    event->accept();
}

void ImagePager::mousePressEvent(QMouseEvent *event)
{
    // Pressing another button clears the flag, so its moves do not pan and its release is neither
    // a tap nor a swipe.
    m_pressed = event->button() == Qt::LeftButton;
    m_dragged = false;
    m_pressAt = m_lastAt = event->position();
}

void ImagePager::mouseMoveEvent(QMouseEvent *event)
{
    Q_EMIT pointerMoved();
    if (!m_pressed)
        return;
    const QPointF at = event->position();
    // Up to 8 pixels of travel still count as a tap. Once set, the flag holds until the next
    // press, so a drag that returns to its start is no tap.
    if ((at - m_pressAt).manhattanLength() > 8)
        m_dragged = true;
    if (m_zoom > 1.0) {
        m_pan += at - m_lastAt;
        clampPan();
        update();
    }
    // Updated on every move, zoomed or not, because the pan adds only the distance since the last
    // event.
    m_lastAt = at;
}

void ImagePager::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed)
        return;
    m_pressed = false;
    // The whole distance from the press counts, not the speed: a drag from x = 400 to 300 gives
    // -100 and turns to the next picture, while exactly 60 is not enough. While zoomed, a drag has
    // already moved the picture and turns no page.
    const qreal dx = event->position().x() - m_pressAt.x();
    if (!m_dragged)
        Q_EMIT tapped();
    else if (m_zoom <= 1.0 && std::abs(dx) > SwipeDistance)
        Q_EMIT swiped(dx < 0 ? 1 : -1);
}

// Qt sends this event in place of the second press. m_pressed therefore stays false, and the
// release that follows does not emit a second tap.
void ImagePager::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (m_zoom > 1.0)
        resetZoom();
    else if (m_state == State::Shown)
        zoomBy(2.0, event->position());
}

bool ImagePager::event(QEvent *event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto *g = static_cast<QNativeGestureEvent *>(event);
        if (g->gestureType() == Qt::ZoomNativeGesture && m_state == State::Shown) {
            // The gesture reports its change since the last event, so 0.05 means a further 5 % and
            // becomes the factor 1.05.
            zoomBy(1.0 + g->value(), g->position());
            return true;
        }
    }
    return QWidget::event(event);
}

// ---------------------------------------------------------------------------
// ImageViewerScreen

ImageViewerScreen::ImageViewerScreen(QList<LibImage> images, int startIndex, bool slideshow, QWidget *parent)
    : SectionPage(QStringLiteral("library-viewer"), QString(), TitleBar::None, parent), m_images(std::move(images)),
      m_state(int(m_images.size()), startIndex)
{
    setObjectName(QStringLiteral("ImageViewerScreen"));
    DirectionalFocus::installDefaultTraversal();
    m_canvas = new QWidget;
    m_canvas->setObjectName(QStringLiteral("viewer-canvas"));
    m_canvas->setAutoFillBackground(true);
    QPalette pal = m_canvas->palette();
    pal.setColor(QPalette::Window, Qt::black);
    m_canvas->setPalette(pal);
    // The canvas can get its size after the viewer's own resize event, so its resizes are watched
    // as well.
    m_canvas->installEventFilter(this);
    setContent(m_canvas);
    // An empty list gets only the message and the top bar. The pager, the bottom bar and its
    // buttons stay null and neither timer is started, so methods that can run in this state must
    // test for that.
    if (m_images.isEmpty()) {
        m_empty = plainLabel(L::of()->libnoImagesFound(), m_canvas);
        m_empty->setObjectName(QStringLiteral("viewer-empty"));
        m_empty->setAlignment(Qt::AlignCenter);
        m_empty->setStyleSheet(QStringLiteral("color: white;"));
        m_top = buildTopBar();
        m_name->clear();
        m_position->clear();
        return;
    }
    m_pager = new ImagePager(m_canvas);
    connect(m_pager, &ImagePager::tapped, this, &ImageViewerScreen::showControls);
    connect(m_pager, &ImagePager::pointerMoved, this, &ImageViewerScreen::showControls);
    connect(m_pager, &ImagePager::swiped, this, [this](int direction) {
        showControls();
        if (direction > 0)
            next(false);
        else
            previous();
    });
    m_top = buildTopBar();
    m_bottom = buildBottomBar();
    // Only after buildBottomBar(): setInterval() calls updateBars(), which uses the buttons and
    // the chips.
    if (slideshow)
        setInterval(libview::ViewerState::DefaultInterval);
    restartHideTimer();
    updateBars();
    // Pictures are decoded at the laid-out width: the first one loads once
    // the viewer has its size.
    afterNextFrame(this, [this] {
        // From here on layoutBars() may start loading. If it already does so in the next line, the
        // call to showCurrent() finds those pictures marked as loading and does not request them
        // twice.
        m_started = true;
        layoutBars();
        showCurrent();
        m_pager->setFocus(Qt::OtherFocusReason);
    });
}

ImageViewerScreen::~ImageViewerScreen()
{
    // The slide timer's callback holds a plain pointer to the viewer, so it must not fire during
    // destruction.
    m_slideTimer.stop();
    m_hideTimer.stop();
}

QWidget *ImageViewerScreen::buildTopBar()
{
    auto *bar = new GradientBar(true, m_canvas);
    bar->setObjectName(QStringLiteral("viewer-top"));
    auto *h = new QHBoxLayout(bar);
    h->setContentsMargins(8, 8, 16, 24);
    QToolButton *back = makeBackControl(bar, 26);
    // White replaces the control's own icon because the bar is dark in every theme.
    back->setIcon(appIcon(u"arrow_back", Qt::white, 26));
    back->installEventFilter(this);
    h->addWidget(new FocusRing(back, bar));
    m_name = plainLabel(QString(), bar);
    m_name->setObjectName(QStringLiteral("viewer-name"));
    m_name->setStyleSheet(QStringLiteral("color: white; font-size: 15px;"));
    m_name->setMinimumWidth(40);
    // The label's own text width is ignored, so a long file name cannot widen the bar;
    // updateBars() shortens it to the width the label got.
    m_name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    h->addWidget(m_name, 1);
    m_position = plainLabel(QString(), bar);
    m_position->setObjectName(QStringLiteral("viewer-position"));
    m_position->setStyleSheet(QStringLiteral("color: #cfcfcf; font-size: 14px;"));
    h->addWidget(m_position);
    // A child widget has no opacity property of its own, so the animation drives the one of this
    // effect. The bar takes ownership of the effect.
    m_topFade = new QGraphicsOpacityEffect(bar);
    m_topFade->setOpacity(1.0);
    bar->setGraphicsEffect(m_topFade);
    m_topAnim = new QPropertyAnimation(m_topFade, "opacity", bar);
    m_topAnim->setDuration(FadeMs);
    return bar;
}

QWidget *ImageViewerScreen::buildBottomBar()
{
    const auto tx = L::of();
    auto *bar = new GradientBar(false, m_canvas);
    bar->setObjectName(QStringLiteral("viewer-bottom"));
    auto *v = new QVBoxLayout(bar);
    v->setContentsMargins(16, 32, 16, 16);
    v->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    m_prev = tonalButton(u"chevron_left", tx->libprevImage(), QStringLiteral("viewer-prev"), bar);
    m_play = tonalButton(u"slideshow", tx->libslideshowStart5s(), QStringLiteral("viewer-slideshow"), bar);
    m_next = tonalButton(u"chevron_right", tx->libnextImage(), QStringLiteral("viewer-next"), bar);
    connect(m_prev, &QToolButton::clicked, this, [this] { showControls(); previous(); });
    connect(m_play, &QToolButton::clicked, this, [this] {
        showControls();
        // Stopping does not remember the interval: a slideshow that ran at 10 s starts again at
        // the default.
        setInterval(m_state.interval() == 0 ? libview::ViewerState::DefaultInterval : 0);
    });
    connect(m_next, &QToolButton::clicked, this, [this] { showControls(); next(false); });
    for (QToolButton *b : {m_prev, m_play, m_next}) {
        b->installEventFilter(this);
        row->addWidget(new FocusRing(b, 27, bar));
    }
    row->addStretch(1);
    v->addLayout(row);
    v->addWidget(buildChips(bar), 0, Qt::AlignHCenter);
    m_bottomFade = new QGraphicsOpacityEffect(bar);
    m_bottomFade->setOpacity(1.0);
    bar->setGraphicsEffect(m_bottomFade);
    m_bottomAnim = new QPropertyAnimation(m_bottomFade, "opacity", bar);
    m_bottomAnim->setDuration(FadeMs);
    return bar;
}

QWidget *ImageViewerScreen::buildChips(QWidget *parent)
{
    const auto tx = L::of();
    auto *box = new QWidget(parent);
    auto *h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    auto *caption = plainLabel(tx->libintervalLabel(), box);
    caption->setStyleSheet(QStringLiteral("color: #e0e0e0;"));
    h->addWidget(caption);
    // Plain checkable buttons, no button group: the toolkit takes the tab
    // focus from the unchecked buttons of a group, and the arrows reach only
    // controls that have it. updateBars() checks the chip of the interval.
    for (int seconds : libview::ViewerState::Intervals) {
        // An interval of 0 is the chip that ends the slideshow; the others show their seconds,
        // such as "3 s".
        auto *chip = new QPushButton(seconds == 0 ? tx->liboff() : QStringLiteral("%1 s").arg(seconds), box);
        chip->setObjectName(QStringLiteral("viewer-interval-%1").arg(seconds));
        chip->setCheckable(true);
        chip->setAutoDefault(false);
        chip->setFocusPolicy(Qt::StrongFocus);
        chip->setStyleSheet(QStringLiteral(
            "QPushButton{color: white; background: rgba(255,255,255,30); border: 1px solid rgba(255,255,255,80);"
            " border-radius: 14px; padding: 4px 12px;}"
            "QPushButton:checked{background: palette(highlight); border-color: palette(highlight);}"));
        chip->installEventFilter(this);
        connect(chip, &QPushButton::clicked, this, [this, seconds] {
            showControls();
            setInterval(seconds);
        });
        m_chips.insert(seconds, chip);
        h->addWidget(new FocusRing(chip, 16, box));
    }
    return box;
}

// The bars lie over the pager and belong to no layout, so they are placed by hand here. This runs
// on show, on resize and when the canvas changes size, and can come before the first frame.
void ImageViewerScreen::layoutBars()
{
    const QSize size = m_canvas->size();
    if (m_empty)
        m_empty->setGeometry(QRect(QPoint(0, 0), size));
    if (m_pager)
        m_pager->setGeometry(QRect(QPoint(0, 0), size));
    if (m_top) {
        m_top->setGeometry(0, 0, size.width(), m_top->sizeHint().height());
        m_top->raise();
    }
    if (m_bottom) {
        const int h = m_bottom->sizeHint().height();
        m_bottom->setGeometry(0, size.height() - h, size.width(), h);
        m_bottom->raise();
    }
    // A new width decodes the pictures again at that width.
    if (m_started && decodeWidth() != m_decodedWidth) {
        // Clearing m_failed also drops the marks of fetches still running, so showCurrent()
        // requests those pictures afresh. The old fetches still finish, but their callback sees
        // another width and discards the result.
        m_loaded.clear();
        m_failed.clear();
        showCurrent();
    }
}

int ImageViewerScreen::decodeWidth() const
{
    // Before its first layout the canvas may have no width, and the viewer's own is used. The
    // result is in physical pixels: 1280 at a ratio of 1.5 gives 1920.
    const QWidget *w = m_canvas->width() > 0 ? m_canvas : static_cast<const QWidget *>(this);
    return int(std::lround(w->width() * w->devicePixelRatioF()));
}

QSize ImageViewerScreen::decodeBounds() const
{
    // The width decides; the height only keeps the decoder's bounds valid.
    return QSize(qMax(1, decodeWidth()), 16384);
}

void ImageViewerScreen::showEvent(QShowEvent *event)
{
    SectionPage::showEvent(event);
    layoutBars();
}

void ImageViewerScreen::resizeEvent(QResizeEvent *event)
{
    SectionPage::resizeEvent(event);
    layoutBars();
}

// The buttons and chips may consume a key themselves, in which case keyPressEvent() never sees it.
// Watching them here keeps the controls visible while the viewer is operated from the bars.
bool ImageViewerScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_canvas && event->type() == QEvent::Resize)
        layoutBars();
    else if (event->type() == QEvent::KeyPress && watched != m_canvas)
        showControls();
    return SectionPage::eventFilter(watched, event);
}

void ImageViewerScreen::keyPressEvent(QKeyEvent *event)
{
    if (m_images.isEmpty()) {
        SectionPage::keyPressEvent(event);
        return;
    }
    showControls();
    // The picture keys act while the pager holds the focus; on the bars'
    // controls the keys move between them as everywhere.
    if (m_pager->hasFocus() && handleKey(event->key())) {
        event->accept();
        return;
    }
    // The bars lie over the picture, so no direction leads out of it by
    // position: Down goes to the bottom bar (and on to the interval chips
    // below it), Up to the top bar.
    if (m_pager->hasFocus() && !(event->modifiers() & ~Qt::KeypadModifier)
        && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up)) {
        QWidget *target = event->key() == Qt::Key_Down ? static_cast<QWidget *>(m_play) : backControl();
        // If the control is missing or cannot take the focus, the key falls through to the page's
        // normal handling.
        if (target && DirectionalFocus::canTakeFocus(target)) {
            target->setFocus(Qt::OtherFocusReason);
            event->accept();
            return;
        }
    }
    // Up from the interval chips goes to the buttons above them, not to the
    // picture that lies under the whole bar.
    QWidget *focus = QApplication::focusWidget();
    if (event->key() == Qt::Key_Up && !(event->modifiers() & ~Qt::KeypadModifier) && focus && m_bottom
        && m_bottom->isAncestorOf(focus)) {
        // The search is limited to the bottom bar. The keypad flag is masked out above because
        // some platforms set it for ordinary arrow keys; with any other modifier the key takes the
        // normal way.
        if (QWidget *above = DirectionalFocus::findInDirection(focus, FocusDirection::Up, m_bottom)) {
            above->setFocus(Qt::OtherFocusReason);
            event->accept();
            return;
        }
    }
    SectionPage::keyPressEvent(event);
}

// Returns whether the key belongs to the viewer, not whether the page changed. Right on the last
// picture is therefore still used up and does not move the focus.
bool ImageViewerScreen::handleKey(int key)
{
    switch (libview::viewerKey(key)) {
    case libview::ViewerKey::Next:
        next(false);
        return true;
    case libview::ViewerKey::Previous:
        previous();
        return true;
    case libview::ViewerKey::ToggleSlideshow:
        setInterval(m_state.interval() == 0 ? libview::ViewerState::DefaultInterval : 0);
        return true;
    case libview::ViewerKey::None:
        return false;
    }
    return false;
}

void ImageViewerScreen::setInterval(int seconds)
{
    m_slideTimer.stop();
    m_state.setInterval(seconds);
    // The interval is read back from the state, which has the last word on it. At 0 the timer
    // stays stopped; 5 becomes 5000 ms.
    if (m_state.interval() > 0)
        m_slideTimer.start(m_state.interval() * 1000, [this] { slideStep(); });
    updateBars();
}

void ImageViewerScreen::slideStep()
{
    // A periodic step: every firing arms the next one. The timer is a
    // member, so nothing fires once the viewer is gone.
    next(true);
    // Checked after the step, because a receiver of shownChanged() may have ended the slideshow
    // meanwhile.
    if (m_state.interval() > 0)
        m_slideTimer.start(m_state.interval() * 1000, [this] { slideStep(); });
}

void ImageViewerScreen::showControls()
{
    // The fade starts only when the controls are hidden. Pointer moves come in quick succession
    // and would otherwise restart the animation each time; they only push back the hiding.
    if (!m_state.controlsVisible())
        setControlsVisible(true);
    restartHideTimer();
}

void ImageViewerScreen::restartHideTimer()
{
    QPointer<ImageViewerScreen> self(this);
    m_hideTimer.start(libview::ViewerState::HideAfterMs, [self] {
        if (self)
            self->setControlsVisible(false);
    });
}

void ImageViewerScreen::setControlsVisible(bool on)
{
    m_state.setControlsVisible(on);
    for (auto [bar, anim] : {std::pair{m_top, m_topAnim}, std::pair{m_bottom, m_bottomAnim}}) {
        if (!bar || !anim)
            continue;
        anim->stop();
        // Starts from the opacity reached so far. If a fade-out is interrupted at 0.4, the bar
        // goes from 0.4 to 1.0 without a jump.
        anim->setStartValue(anim->targetObject()->property("opacity"));
        anim->setEndValue(on ? 1.0 : 0.0);
        anim->start();
        // This covers the bar's children too, so a click where a hidden button lies reaches the
        // picture below and brings the controls back.
        bar->setAttribute(Qt::WA_TransparentForMouseEvents, !on);
    }
    // Hidden controls take no input: the focus goes back to the picture.
    if (!on && m_pager && !m_pager->hasFocus() &&
        (DirectionalFocus::focusInside(m_top) || (m_bottom && DirectionalFocus::focusInside(m_bottom))))
        m_pager->setFocus(Qt::OtherFocusReason);
}

void ImageViewerScreen::next(bool wrap)
{
    // Tells a step forward from a wrap: going from 7 to 8 slides with direction 1, while going
    // from the last picture to 0 gives direction 0 and no slide.
    const int before = m_state.index();
    if (m_state.next(wrap))
        goTo(m_state.index(), m_state.index() > before ? 1 : 0);
}

void ImageViewerScreen::previous()
{
    if (m_state.previous())
        goTo(m_state.index(), -1);
}

void ImageViewerScreen::goTo(int index, int direction)
{
    showCurrent();
    if (m_pager)
        m_pager->turn(direction);
    // Sent last, when the pager and the bars have already taken over the new index.
    Q_EMIT shownChanged(index);
}

void ImageViewerScreen::showCurrent()
{
    const int i = m_state.shownIndex();
    if (!m_pager)
        return;
    // A picture that could not be loaded is asked for again when it is
    // shown again; one still loading now goes ahead of the others.
    if (m_failed.value(i))
        m_failed.remove(i);
    else if (m_failed.contains(i) && i < m_images.size())
        LibraryPictures::hurry(m_images.at(i));
    if (m_loaded.contains(i))
        m_pager->setImage(m_loaded.value(i), ImagePager::State::Shown);
    else
        m_pager->setImage(QImage(), ImagePager::State::Loading);
    // The shown picture is requested before its neighbours, and only after the pager was set to
    // Loading: a fetch that finishes at once would otherwise have its result overwritten by the
    // spinner.
    loadImage(i);
    if (i + 1 < m_images.size())
        loadImage(i + 1);
    if (i > 0)
        loadImage(i - 1);
    // Only the neighbours stay in memory; the cache keeps the rest.
    for (auto it = m_loaded.begin(); it != m_loaded.end();)
        it = std::abs(it.key() - i) > 1 ? m_loaded.erase(it) : std::next(it);
    updateBars();
}

// m_failed holds two things: false means a fetch is running, true means it failed, and no entry
// means neither. Either entry stops a new request, so a failed neighbour is not asked for again
// until it is shown and showCurrent() removes its mark.
void ImageViewerScreen::loadImage(int index)
{
    m_decodedWidth = decodeWidth();
    if (m_loaded.contains(index) || m_failed.contains(index) || index < 0 || index >= m_images.size())
        return;
    // Marked before the fetch starts, because its callback removes the mark. Set afterwards, the
    // mark could outlive a fetch that finished at once.
    m_failed.insert(index, false);
    QPointer<ImageViewerScreen> self(this);
    const int width = m_decodedWidth;
    const bool shown = index == m_state.shownIndex();
    fetchImage(self, index, m_images.at(index), decodeBounds(), shown, [self, width](int i, QImage image) {
        if (!self || width != self->m_decodedWidth)
            return; // decoded for a width the viewer no longer has
        if (image.isNull()) {
            self->m_failed.insert(i, true);
        } else {
            self->m_failed.remove(i);
            self->m_loaded.insert(i, image);
        }
        // Only the picture on show goes to the pager. A neighbour waits in m_loaded, and a late
        // result for a page already left does not replace the current one.
        if (i == self->m_state.shownIndex() && self->m_pager)
            self->m_pager->setImage(image, image.isNull() ? ImagePager::State::Failed : ImagePager::State::Shown);
    });
}

void ImageViewerScreen::updateBars()
{
    if (m_images.isEmpty())
        return;
    const auto tx = L::of();
    const LibImage &image = m_images.at(m_state.shownIndex());
    // Before the first layout the label can be very narrow; the minimum of 80 keeps part of the
    // name readable.
    m_name->setText(m_name->fontMetrics().elidedText(image.name, Qt::ElideRight, qMax(80, m_name->width())));
    m_name->setToolTip(image.name);
    m_position->setText(m_state.position());
    m_prev->setEnabled(m_state.canGoBack());
    m_next->setEnabled(m_state.canGoOn());
    const bool running = m_state.interval() > 0;
    m_play->setIcon(appIcon(running ? u"pause" : u"slideshow", Qt::white, 26));
    const QString tip = running ? tx->libslideshowPause() : tx->libslideshowStart5s();
    m_play->setToolTip(tip);
    m_play->setAccessibleName(tip);
    // A click toggles a checkable button by itself, so clicking the active chip would uncheck it.
    // Setting all chips from the state puts that right, and setChecked() does not emit clicked(),
    // so this does not loop.
    for (auto it = m_chips.cbegin(); it != m_chips.cend(); ++it)
        it.value()->setChecked(it.key() == m_state.interval());
}

} // namespace vyl
