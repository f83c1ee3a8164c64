/*
 * Two small painted marks for posters and list rows: an age rating on a turned square and a
 * gradient label with a soft shadow. Each widget fixes its own size and leaves its painting to a
 * static paintBadge, so the same mark can also be drawn by another painter without creating a
 * widget. A changed rating goes through applySize, which settles both the size and whether the
 * badge is hidden.
 */
#include "features/shared/badges.h"

#include "core/ui_rules/presentation_rules.h"
#include "l10n/app_localizations.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace vyl {

namespace {

// Room around the new badge for its shadow.
constexpr int ShadowRoom = 3;

QFont newBadgeFont(bool compact)
{
    QFont font;
    font.setPixelSize(compact ? 9 : 11);
    font.setWeight(QFont::ExtraBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    return font;
}

} // namespace

FskBadge::FskBadge(std::optional<int> fsk, double size, QWidget *parent) : QWidget(parent), m_fsk(fsk), m_size(size)
{
    setAttribute(Qt::WA_TranslucentBackground);
    applySize();
}

void FskBadge::setFsk(std::optional<int> fsk)
{
    m_fsk = fsk;
    applySize();
    update();
}

// A size of 24 gives an edge of ceil(33.94) = 34 px. The flag records a hide made here for want of
// a rating, so a later rating undoes only that one and not a hide by the owner. Without a parent,
// show() would open a window of its own, so such a badge stays hidden.
void FskBadge::applySize()
{
    // The turned square needs its diagonal.
    const int edge = m_fsk ? int(std::ceil(m_size * std::sqrt(2.0))) : 0;
    setFixedSize(edge, edge);
    if (!m_fsk) {
        m_hiddenForNoRating = true;
        hide();
    } else if (m_hiddenForNoRating && parentWidget()) {
        m_hiddenForNoRating = false;
        show();
    }
}

QSize FskBadge::sizeHint() const
{
    // setFixedSize sets the minimum size too, so the hint follows each rating change.
    return minimumSize();
}

void FskBadge::paintBadge(QPainter *p, const QRectF &rect, std::optional<int> fsk)
{
    if (!fsk)
        return;
    // The reverse of applySize: a 34 px rect gives a square of about 24 px whose diagonal just
    // fits.
    const double size = std::min(rect.width(), rect.height()) / std::sqrt(2.0);
    const look::FskColours colours = look::fskColours(*fsk);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);
    p->translate(rect.center());
    p->rotate(45);
    const QRectF square(-size / 2, -size / 2, size, size);
    p->setPen(QPen(QColor(0, 0, 0, 110), 1));
    p->setBrush(colours.background);
    p->drawRoundedRect(square, 0.18 * size, 0.18 * size);
    // Turned back about the same centre, so the number stands upright.
    p->rotate(-45);
    QFont font;
    font.setPixelSize(std::max(1, int(std::lround(0.42 * size))));
    font.setWeight(QFont::ExtraBold);
    p->setFont(font);
    p->setPen(colours.number);
    p->drawText(QRectF(-size, -size, 2 * size, 2 * size), Qt::AlignCenter, QString::number(*fsk));
    p->restore();
}

void FskBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintBadge(&p, rect(), m_fsk);
}

NewBadge::NewBadge(bool compact, QWidget *parent) : QWidget(parent), m_compact(compact)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
}

QSizeF NewBadge::badgeSize(bool compact)
{
    const QFontMetricsF fm(newBadgeFont(compact));
    const QSizeF pad = compact ? QSizeF(5, 1) : QSizeF(7, 2);
    return QSizeF(fm.horizontalAdvance(L::of()->shNew()) + 2 * pad.width(), fm.height() + 2 * pad.height());
}

QSize NewBadge::sizeHint() const
{
    return badgeSize(m_compact).toSize() + QSize(2 * ShadowRoom, 2 * ShadowRoom);
}

void NewBadge::paintBadge(QPainter *p, const QRectF &rect, bool compact)
{
    const qreal radius = compact ? 5 : 6;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);
    p->setPen(Qt::NoPen);
    // A soft shadow: a few widening translucent layers below the label.
    for (int i = 3; i >= 1; --i) {
        // The layers overlap, so the shadow is darkest next to the label, where all three lie, and
        // fades to a single layer outside.
        p->setBrush(QColor(0, 0, 0, 22));
        p->drawRoundedRect(rect.translated(0, 1).adjusted(-i, -i + 1, i, i), radius + i, radius + i);
    }
    QLinearGradient gradient(rect.topLeft(), rect.topRight());
    gradient.setColorAt(0, QColor(0x00, 0xD4, 0xFF));
    gradient.setColorAt(1, QColor(0xFF, 0x4D, 0x8D));
    p->setBrush(gradient);
    p->drawRoundedRect(rect, radius, radius);
    p->setFont(newBadgeFont(compact));
    p->setPen(Qt::white);
    p->drawText(rect, Qt::AlignCenter, L::of()->shNew());
    p->restore();
}

void NewBadge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    paintBadge(&p, QRectF(rect()).adjusted(ShadowRoom, ShadowRoom, -ShadowRoom, -ShadowRoom), m_compact);
}

} // namespace vyl
