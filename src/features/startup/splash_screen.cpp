/*
 * Shows an animated start picture and then leads to the profile picker or the setup form. A
 * running animation stores its progress and asks for a repaint; paintEvent() takes one frame of
 * values and passes it to the helpers that draw the layers from back to front. The end of the
 * animation, a mouse press and a key press all lead to proceed(), which acts only once. Logo and
 * background are loaded once in the constructor, so painting reads no picture files.
 */
#include "features/startup/splash_screen.h"

#include "core/config/app_settings.h"
#include "core/config/branding.h"
#include "features/shared/app_icons.h"
#include "features/shared/routes.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVariantAnimation>
#include <QtMath>

namespace vyl {

namespace {
const QColor kBase(0xFF0A0E21);
const QColor kGlow(0xFF1D2452);
const QColor kCyan(0xFF00D4FF);
const QColor kViolet(0xFF7C4DFF);
const QColor kPink(0xFFFF4D8D);
constexpr const char *kVersion = "1.19.213";
} // namespace

SplashScreen::SplashScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SplashScreen"));
    setFocusPolicy(Qt::StrongFocus);
    // Qt then does not clear the widget before painting, so every pixel has to be covered in each
    // frame. The first fill in paintBackground() does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    const Branding &b = Branding::instance();
    if (b.hasLogo)
        m_logo.load(b.logoPath());
    if (b.hasBackground)
        m_background.load(b.backgroundPath());

    m_anim = new QVariantAnimation(this);
    m_anim->setStartValue(0.0);
    m_anim->setEndValue(1.0);
    m_anim->setDuration(SplashDurationMs);
    connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toDouble();
        update();
    });
    connect(m_anim, &QVariantAnimation::finished, this, &SplashScreen::proceed);
    m_anim->start();
}

SplashScreen::~SplashScreen() = default;

void SplashScreen::setProgressForTest(double p)
{
    // Stopping before the end does not emit finished(), so the chosen frame stays and the startup
    // does not move on by itself.
    m_anim->stop();
    m_progress = p;
    update();
}

void SplashScreen::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Without the focus the key presses that skip the splash would not arrive here.
    setFocus(Qt::OtherFocusReason);
}

void SplashScreen::mousePressEvent(QMouseEvent *event)
{
    event->accept();
    proceed();
}

void SplashScreen::keyPressEvent(QKeyEvent *event)
{
    event->accept();
    // A key still held down from before sends repeats; only a fresh press skips the splash. The
    // repeats are accepted all the same, so they do not travel on to a parent.
    if (!event->isAutoRepeat())
        proceed();
}

void SplashScreen::continueStartup(QWidget *context)
{
    QWidget *next = AppSettings::instance().isConfigured() ? routes::profilePicker() : routes::setup();
    routes::replace(context, next, routes::Transition::Fade);
}

void SplashScreen::proceed()
{
    if (m_continued)
        return;
    // Set before anything else happens, so a key press during the change, or the animation's end,
    // cannot replace the screen a second time. The signal goes out while this screen is still in
    // place.
    m_continued = true;
    m_anim->stop();
    Q_EMIT continuing();
    continueStartup(this);
}

void SplashScreen::paintEvent(QPaintEvent *)
{
    const SplashFrame f = frame();
    const Branding &brand = Branding::instance();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF r = rect();
    paintBackground(p);
    paintVersion(p);

    // The column in the centre: emblem, 28 px, title, tagline.
    QFont titleFont = brand.brandFont().value_or(font());
    titleFont.setPixelSize(52);
    titleFont.setWeight(QFont::ExtraBold);
    const bool hand = brand.font == QLatin1String("hand");
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, hand ? 1 : 6);
    QFont tagFont = font();
    tagFont.setPixelSize(15);
    tagFont.setWeight(QFont::Light);
    // The spacing grows from 2 to 8 as the value goes from 0 to 1, and the same value fades the
    // line in. The text widens from its centre, while the column's height stays the same.
    tagFont.setLetterSpacing(QFont::AbsoluteSpacing, 2 + 6 * f.subtitleSpacing);
    const QFontMetricsF tm(titleFont), gm(tagFont);
    const qreal emblem = brand.hasLogo ? 150 : 120;
    // With 1080 px of height, no logo, a title 60 high and a tagline 20 high, the total is 232.
    // The column then starts at 424, the emblem's centre is at 484, the title at 572 and the
    // tagline at 636.
    const qreal total = emblem + 28 + tm.height() + gm.height() + 4;
    qreal y = r.center().y() - total / 2;

    paintEmblem(p, f, QPointF(r.center().x(), y + emblem / 2));
    y += emblem + 28;
    paintTitle(p, f, titleFont, y);
    y += tm.height() + 4;

    // Tagline.
    p.setFont(tagFont);
    p.setOpacity(f.subtitleSpacing);
    p.setPen(kCyan);
    p.drawText(QRectF(0, y, r.width(), gm.height() + 4), Qt::AlignHCenter | Qt::AlignTop, brand.tagline);
    p.setOpacity(1);
}

// The base colour with its glow slightly above the centre, and the
// branding's background picture under a shade.
void SplashScreen::paintBackground(QPainter &p)
{
    const QRectF r = rect();
    p.fillRect(r, kBase);
    // At 1920 x 1080 the glow's centre is at y 432 instead of 540 and its radius is 648. Beyond
    // the radius the gradient continues in the base colour, so no edge shows.
    const QPointF glowCentre(r.center().x(), r.center().y() - 0.2 * r.height() / 2);
    QRadialGradient glow(glowCentre, 1.2 * std::min(r.width(), r.height()) / 2);
    glow.setColorAt(0, kGlow);
    glow.setColorAt(1, kBase);
    p.fillRect(r, glow);

    if (!m_background.isNull()) {
        // Fills the whole widget and lets the surplus hang over evenly on both sides. A 1600 x
        // 1200 picture on 1920 x 1080 becomes 1920 x 1440 and starts at y -180.
        const QSize scaled = m_background.size().scaled(size(), Qt::KeepAspectRatioByExpanding);
        const QRect target(QPoint((width() - scaled.width()) / 2, (height() - scaled.height()) / 2), scaled);
        p.drawPixmap(target, m_background);
        QLinearGradient shade(r.topLeft(), r.bottomLeft());
        shade.setColorAt(0, QColor(0x0A, 0x0E, 0x21, 0xCC));
        shade.setColorAt(1, QColor(0x0A, 0x0E, 0x21, 0xE6));
        p.fillRect(r, shade);
    }
}

// The version line at the bottom.
void SplashScreen::paintVersion(QPainter &p)
{
    const QRectF r = rect();
    const auto tx = LocaleController::instance().screenTexts();
    QFont vf = font();
    vf.setPointSizeF(13 * 0.75);
    vf.setPixelSize(13);
    p.setFont(vf);
    p.setPen(QColor(255, 255, 255, int(255 * 0.54)));
    const QRectF line(0, r.height() - 24 - 20, r.width(), 20);
    p.drawText(line, Qt::AlignHCenter | Qt::AlignBottom, tx->shVersion(QString::fromLatin1(kVersion)));
}

// The branding's logo, else the turning ring with the play symbol, around centre.
void SplashScreen::paintEmblem(QPainter &p, const SplashFrame &f, QPointF centre)
{
    // The origin moves to the emblem's centre, so everything below is drawn around 0,0 and scales
    // from the middle. The matching restore also resets the opacity for the title that follows.
    p.save();
    p.translate(centre);
    p.scale(f.ringScale, f.ringScale);
    if (Branding::instance().hasLogo) {
        if (!m_logo.isNull()) {
            p.setOpacity(f.playFade);
            // Fits the logo into 150 x 150 without distortion: 300 x 100 becomes 150 x 50 and is
            // drawn from -75,-25.
            const QSize s = m_logo.size().scaled(150, 150, Qt::KeepAspectRatio);
            p.drawPixmap(QRectF(-s.width() / 2.0, -s.height() / 2.0, s.width(), s.height()), m_logo,
                         QRectF(m_logo.rect()));
        }
    } else {
        p.save();
        // The ring turns from 180 degrees at 0 through 90 at 0.5 to 0 at 1. The inner save and
        // restore keep the play symbol upright.
        p.rotate(qRadiansToDegrees((1 - f.ringRotation) * M_PI));
        QConicalGradient sweep(QPointF(0, 0), 0);
        sweep.setColorAt(0.0, kCyan);
        sweep.setColorAt(1.0 / 3, kViolet);
        sweep.setColorAt(2.0 / 3, kPink);
        // The same colour at both ends closes the circle without a visible seam.
        sweep.setColorAt(1.0, kCyan);
        p.setPen(Qt::NoPen);
        p.setBrush(sweep);
        p.drawEllipse(QPointF(0, 0), 60, 60);
        // Covering the inner 55 px of the 60 px disc leaves a ring 5 px wide.
        p.setBrush(kBase);
        p.drawEllipse(QPointF(0, 0), 55, 55);
        p.restore();
        p.setOpacity(f.playFade);
        paintAppIcon(&p, AppIcon::Play, QRectF(-32, -32, 64, 64), Qt::white);
    }
    p.restore();
}

// The product name at y, sliding in, with the light band sweeping across it.
void SplashScreen::paintTitle(QPainter &p, const SplashFrame &f, const QFont &titleFont, qreal y)
{
    const QRectF r = rect();
    const QFontMetricsF tm(titleFont);
    const QString name = Branding::instance().appName;
    const qreal w = tm.horizontalAdvance(name);
    // The name starts 24 px below its place and rises to it: 12 px are left at 0.5 and none at 1.
    const qreal top = y + (1 - f.titleSlide) * 24;
    QPainterPath path;
    path.addText(QPointF(r.center().x() - w / 2, top + tm.ascent()), titleFont, name);
    // Alignment coordinates -1..1 across the screen.
    const qreal s = f.shimmer;
    auto ax = [&](qreal a) { return r.left() + (a + 1) / 2 * r.width(); };
    // The band is half the screen wide. On 1920 px it runs from -480 to 480 at shimmer 0, from 960
    // to 1920 at 0.5, and from 2400 to 3360 at 1, past the right edge. Outside it the end colour
    // continues, so the rest of the name is white.
    QLinearGradient band(QPointF(ax(3 * s - 1.5), 0), QPointF(ax(3 * s - 0.5), 0));
    band.setColorAt(0, Qt::white);
    band.setColorAt(0.5, kCyan);
    band.setColorAt(1, Qt::white);
    p.setOpacity(f.titleSlide);
    p.fillPath(path, band);
    p.setOpacity(1);
}

} // namespace vyl
