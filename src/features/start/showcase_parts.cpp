/*
 * Loads and paints the pieces a showcase is put together from: a backdrop, a bar of dots, text
 * held to a number of lines, a framed poster and a widget that paints through a callback. The
 * backdrop and the poster load in the same way: setImage() notes the wanted key, a coroutine
 * fetches the image, and the result is shown only if that key is still wanted when it arrives.
 * Both keep the set of keys under way, so going back and forth between boards does not load one
 * twice at the same time. The backdrop, the dots and the poster ask for the accent colours at each
 * paint.
 */
#include "features/start/showcase_parts.h"
#include "features/shared/text_direction.h"

#include "core/config/app_accent.h"
#include "core/config/app_settings.h"
#include "core/config/app_theme.h"
#include "core/images/image_loader.h"
#include "core/profiles/profile_look.h"
#include "core/start/gaussian_blur.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTextLayout>
#include <QUrl>
#include <QVariantAnimation>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace vyl {

StartColours StartColours::current()
{
    const AppAccent accent = AppAccent::byName(ProfileLook::effectiveAccent());
    const AppTheme theme = AppTheme::build(accent);
    return {accent.primary(), accent.secondary(), accent.background(), theme.outline, theme.onPrimary};
}

bool startBlurred()
{
    const AppSettings &s = AppSettings::instance();
    return !s.tvMode && s.leistungsStufe <= 0;
}

// The arguments are taken by value, so the coroutine's frame keeps its own copies while it is
// suspended.
QCoro::Task<QImage> loadImage(QString url, QSize bounds)
{
    // An empty address never reaches the loader; the null image it gives is painted by the callers
    // as a plain fill.
    if (url.isEmpty())
        co_return QImage();
    co_return co_await ImageLoader::instance().load(QUrl(url), bounds);
}

namespace {

// The part of an image of this size that covers a target of that size.
QRectF coverSource(QSizeF image, QSizeF target)
{
    if (image.isEmpty() || target.isEmpty())
        return {};
    // The larger ratio makes the image reach over both sides of the target. An image of 100 x 200
    // for a target of 300 x 300 gives max(3, 1.5) = 3, so the part is 100 x 100, taken from y =
    // 50.
    const qreal scale = std::max(target.width() / image.width(), target.height() / image.height());
    const QSizeF part(target.width() / scale, target.height() / scale);
    return QRectF(QPointF((image.width() - part.width()) / 2, (image.height() - part.height()) / 2), part);
}

QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(alpha);
    return c;
}

QColor mix(const QColor &a, const QColor &b, qreal t)
{
    // At t = 0 the result is a, at 1 it is b. The alpha of both is left out: the mixed colour is
    // opaque until withAlpha() changes it.
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t);
}

} // namespace

// ---------------------------------------------------------------------------

VielleichtUnscharf::VielleichtUnscharf(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("start-backdrop"));
    // Mouse events are dealt as if this widget were not there, so the parent it covers still gets
    // them, hover moves included.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_anim = new QVariantAnimation(this);
    m_anim->setDuration(FadeMs);
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_fade = v.toReal();
        update();
    });
    // The old image is released once it is fully covered. A stop() in the middle of a fade does
    // not emit finished, so the old image just set by showImage() survives the restart.
    connect(m_anim, &QVariantAnimation::finished, this, [this] { m_old = QImage(); });
}

void VielleichtUnscharf::setImage(const QString &key, const QString &url)
{
    // The key alone decides: a call with the same key does nothing even if the address differs, so
    // filling in the same board again does not restart the fade. With a new key the shown image
    // stays until the next one has arrived.
    if (key == m_key)
        return;
    m_key = key;
    m_blur = startBlurred();
    // A load of this board still running shows its image when it ends.
    if (m_loading.contains(key))
        return;
    // The returned task is not awaited; the coroutine goes on by itself after the first
    // suspension.
    lade(key, url);
}

QCoro::Task<void> VielleichtUnscharf::lade(QString key, QString url)
{
    // The widget can be destroyed while the coroutine waits, so each co_await is followed by a
    // check of this pointer before a member is touched.
    QPointer<VielleichtUnscharf> self(this);
    m_loading.insert(key);
    // The bounds are 240 x 960, so the width is the limit for images up to four times as tall as
    // wide.
    QImage image = co_await loadImage(url, QSize(DecodeWidth, DecodeWidth * 4));
    if (!self)
        co_return;
    // On a widget 1200 px wide an image of 240 px gets a sigma of 30 * 240 / 1200 = 6. The max()
    // keeps a widget without width from causing a division by zero.
    if (!image.isNull() && self->m_blur) {
        // The sigma holds on screen: the small image is scaled up to the page.
        const qreal sigma = Sigma * image.width() / std::max(1, self->width());
        // The blur runs on a pool thread with copies of the image and the sigma, so the worker
        // never touches the widget.
        image = co_await QtConcurrent::run([image, sigma] { return gaussianBlur(image, sigma); });
        if (!self)
            co_return;
    }
    // The key leaves the set even when another board is current by now; otherwise a later return
    // to this board would wait for a load that has ended.
    self->m_loading.remove(key);
    // A null image is shown too: the backdrop then fades to the plain fill and does not keep the
    // picture of the board before.
    if (self->m_key == key)
        self->showImage(image);
}

void VielleichtUnscharf::showImage(const QImage &image)
{
    // The shown image has to move to m_old before it is replaced, as the fade starts from it.
    m_old = m_image;
    m_image = image;
    m_fade = 0;
    m_anim->stop();
    m_anim->start();
    update();
}

void VielleichtUnscharf::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = rect();
    const StartColours f = StartColours::current();
    const auto imageUrl = [&](const QImage &img, qreal opacity) {
        p.setOpacity(opacity);
        if (img.isNull())
            p.fillRect(r, QColor(0x07, 0x09, 0x1A));
        else
            p.drawImage(r, img, coverSource(img.size(), r.size()));
    };
    p.fillRect(r, f.background);
    // The old image stays at full opacity while the new one is laid over it. Fading both would let
    // the background shine through halfway.
    if (m_fade < 1)
        imageUrl(m_old, 1);
    imageUrl(m_image, m_fade);
    // The lambda leaves its opacity on the painter, and the gradient must not fade along with the
    // image.
    p.setOpacity(1);
    QLinearGradient g(r.topLeft(), r.topRight());
    g.setColorAt(0, withAlpha(f.background, 0.96));
    g.setColorAt(0.55, withAlpha(f.background, 0.86));
    g.setColorAt(1, withAlpha(mix(f.background, f.primary, 0.16), 0.80));
    p.fillRect(r, g);
}

// ---------------------------------------------------------------------------

DotsBar::DotsBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("start-dots"));
    setCursor(Qt::PointingHandCursor);
    // A fixed policy takes the width from sizeHint(), which is why setPosition() has to call
    // updateGeometry() when the count changes.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void DotsBar::setPosition(int count, int current)
{
    m_count = count;
    m_current = current;
    updateGeometry();
    update();
}

QRectF DotsBar::dotRect(int i) const
{
    // 5 px high, the current one 24 px wide, the others 8; 6 px apart.
    qreal x = 4;
    // With dot 1 current, dot 2 starts at 4 + (8 + 6) + (24 + 6) = 48.
    for (int k = 0; k < i; ++k)
        x += (k == m_current ? 24 : 8) + 6;
    return QRectF(x, (height() - 5) / 2.0, i == m_current ? 24 : 8, 5);
}

QSize DotsBar::sizeHint() const
{
    if (m_count <= 0)
        return QSize(0, 20);
    // Three dots with the middle one current end at 48 + 8 = 56, and the margin of 4 makes 60. The
    // width is the same whichever dot is current.
    return QSize(int(dotRect(m_count - 1).right()) + 4, 20);
}

void DotsBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const StartColours f = StartColours::current();
    for (int i = 0; i < m_count; ++i) {
        p.setBrush(i == m_current ? f.secondary : QColor(255, 255, 255, 61));
        p.drawRoundedRect(dotRect(i), 2.5, 2.5);
    }
}

void DotsBar::mousePressEvent(QMouseEvent *event)
{
    for (int i = 0; i < m_count; ++i) {
        // The gaps are 6 px, so 3 px more on each side lets the click areas meet, and 8 px above
        // and below cover the bar's height of 20.
        if (dotRect(i).adjusted(-3, -8, 3, 8).contains(event->position())) {
            // The bar does not move its own mark; the receiver does that by calling setPosition().
            Q_EMIT chosen(i);
            return;
        }
    }
    // A press beside the dots is left to the base class, which passes it on to the parent.
    QWidget::mousePressEvent(event);
}

// ---------------------------------------------------------------------------

LinesText::LinesText(int maxLines, QWidget *parent) : QWidget(parent), m_maxLines(maxLines)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

void LinesText::setText(const QString &text)
{
    m_text = text;
    updateGeometry();
    update();
}

void LinesText::setColor(const QColor &c)
{
    m_color = c;
    update();
}

// Breaks the text as it would be painted at this width. Both heightForWidth() and paintEvent() use
// it, so the height asked for fits the lines drawn.
QStringList LinesText::lines(int width) const
{
    QStringList out;
    if (m_text.isEmpty() || width <= 0)
        return out;
    QTextLayout layout(m_text, font());
    QTextOption opt;
    // A word wider than the line is broken inside, so no line runs out of the widget.
    opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(opt);
    layout.beginLayout();
    int consumed = 0;
    int lastStart = 0;
    while (out.size() < m_maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        out << m_text.mid(line.textStart(), line.textLength()).trimmed();
        lastStart = line.textStart();
        consumed = line.textStart() + line.textLength();
    }
    layout.endLayout();
    // Text is left over when the line limit ended the loop. The last line is then taken again from
    // its start with the whole rest, which is too long for the width, so elidedText() cuts it and
    // adds the ellipsis.
    if (consumed < m_text.size() && !out.isEmpty()) {
        const QString rest = m_text.mid(lastStart).simplified();
        out.last() = QFontMetrics(font()).elidedText(rest, Qt::ElideRight, width);
    }
    return out;
}

int LinesText::heightForWidth(int width) const
{
    // An empty text still counts as one line. Two lines of a 20 px font at a factor of 1.05 need
    // 42 px; rounding up keeps the last line from being cut.
    const int n = std::max<int>(1, int(lines(width).size()));
    return int(std::ceil(n * fontMetrics().height() * m_lineHeight));
}

QSize LinesText::sizeHint() const
{
    // The width is that of the text on one line, while the height assumes 400 px, as the real
    // width is not known here.
    return QSize(fontMetrics().horizontalAdvance(m_text) + 2, heightForWidth(400));
}

QSize LinesText::minimumSizeHint() const
{
    return QSize(40, int(std::ceil(fontMetrics().height() * m_lineHeight)));
}

void LinesText::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(m_color);
    p.setFont(font());
    const qreal step = fontMetrics().height() * m_lineHeight;
    qreal y = 0;
    for (const QString &line : lines(width())) {
        drawOwnDirectionText(p, QRectF(0, y, width(), step), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += step;
    }
}

// ---------------------------------------------------------------------------

BoardPoster::BoardPoster(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("start-poster"));
    setCursor(Qt::PointingHandCursor);
}

void BoardPoster::setImage(const QString &key, const QString &url)
{
    if (key == m_key)
        return;
    m_key = key;
    // Unlike the backdrop, the poster drops its picture at once, so the plain fill stands there
    // during the load and not the poster of another board.
    m_image = QImage();
    update();
    // A load of this board still running shows its image when it ends.
    if (m_loading.contains(key))
        return;
    lade(key, url);
}

QCoro::Task<void> BoardPoster::lade(QString key, QString url)
{
    QPointer<BoardPoster> self(this);
    m_loading.insert(key);
    const QImage image = co_await loadImage(url, QSize(DecodeWidth, DecodeWidth * 3));
    if (!self)
        co_return;
    // Removed before the key is compared, so a board that was left during its load can be loaded
    // again later.
    self->m_loading.remove(key);
    if (self->m_key != key)
        co_return;
    self->m_image = image;
    self->update();
}

void BoardPoster::setFeatured(bool on)
{
    if (m_featured == on)
        return;
    m_featured = on;
    update();
}

void BoardPoster::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    const StartColours f = StartColours::current();
    // Room for the glow and the shadow around the poster.
    const QRectF r = QRectF(rect()).adjusted(10, 8, -10, -14);
    const qreal radius = 14;
    p.setPen(Qt::NoPen);
    // The rings are drawn from the widest, 6 * 1.5 = 9 px outside, to the narrowest. They overlap,
    // so the glow is strongest at the poster's edge.
    for (int i = 6; i >= 1; --i) { // glow of the primary colour, dark shadow below
        p.setBrush(withAlpha(f.primary, 0.28 / 6));
        p.drawRoundedRect(r.adjusted(-i * 1.5, -i * 1.5, i * 1.5, i * 1.5), radius + i, radius + i);
        p.setBrush(QColor(0, 0, 0, 22));
        p.drawRoundedRect(r.translated(0, 4 + i).adjusted(-i * 0.5, 0, i * 0.5, 0), radius, radius);
    }
    QPainterPath path;
    path.addRoundedRect(r, radius, radius);
    // The clip rounds the image's corners and has to be gone before the frame is drawn, or the
    // outer half of its line would be cut off.
    p.save();
    p.setClipPath(path);
    if (m_image.isNull())
        p.fillRect(r, AppAccent::towardsWhite(f.background, 0.11));
    else
        p.drawImage(r, m_image, coverSource(m_image.size(), r.size()));
    p.restore();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(m_featured ? QColor(Qt::white) : withAlpha(f.secondary, 0.55), m_featured ? 3 : 2));
    p.drawPath(path);
}

void BoardPoster::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press makes this widget receive the release. It also keeps the press from the
    // parent, which would otherwise begin a gesture with it.
    event->accept();
}

void BoardPoster::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go outside the poster cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT clicked();
}

// ---------------------------------------------------------------------------

PaintArea::PaintArea(QSize size, std::function<void(QPainter &, const QRect &)> paint, QWidget *parent)
    : QWidget(parent), m_paint(std::move(paint))
{
    setFixedSize(size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PaintArea::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The callback must not be empty: calling an empty std::function throws.
    m_paint(p, rect());
}

} // namespace vyl
