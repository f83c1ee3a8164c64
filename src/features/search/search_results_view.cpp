/*
 * Paints the rows of the search model and turns clicks and confirm keys on a hit into the
 * hitChosen signal. The delegate reads a row's kind from the model, sizes the row by it and hands
 * the painting to a helper; error and more lines share one. Across a model reset the view keeps
 * the current hit by area and position, not by row. A timer repaints the viewport while areas are
 * searching, which is what turns the progress ring, as its angle is read from the clock.
 */
#include "features/search/search_results_view.h"

#include "core/search/search_screen_model.h"
#include "features/shared/app_icons.h"
#include "features/shared/fit_text.h"
#include "features/shared/focus_ring.h"
#include "features/shared/layout_mirror.h"
#include "features/shared/text_direction.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace vyl {

namespace {

using Kind = SearchRow::Kind;
using R = SearchScreenModel::Role;

// Each height adds the content to the margins around it, and the paint code must cut the same
// margins off the row. A header is 48 high; paintHeader() takes off 14 and 6 and has 28 left.
constexpr int HeaderHeight = 14 + 28 + 6;
constexpr int LineHeight = 2 + 20 + 8;
constexpr int ErrorHeight = 22 + 8;
constexpr int ProgressHeight = 12 + 20 + 4;

Kind kindOf(const QModelIndex &index)
{
    return Kind(index.data(R::KindRole).toInt());
}

QFont sized(QFont font, int px, QFont::Weight weight = QFont::Normal)
{
    font.setPixelSize(px);
    font.setWeight(weight);
    return font;
}

// The theme's primary colour, also while the list has no focus.
QColor primary(const QStyleOptionViewItem &option)
{
    return option.palette.color(QPalette::Active, QPalette::Highlight);
}

QColor muted(const QStyleOptionViewItem &option, int alpha)
{
    QColor c = option.palette.color(QPalette::WindowText);
    c.setAlpha(alpha);
    return c;
}

void paintHeader(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const QRect r = option.rect.adjusted(16, 14, -16, -6);
    // The rectangles below are worked out left to right, and m() flips them and the alignment
    // within r when the row runs right to left.
    const LayoutMirror m(r, option.direction);
    const QRectF icon(r.left(), r.center().y() - 10, 20, 20);
    paintAppIcon(p, searchAreaIcon(SearchArea(index.data(R::AreaRole).toInt())), m(icon), primary(option));
    p->setFont(sized(option.font, 18, QFont::Bold));
    p->setPen(option.palette.color(QPalette::WindowText));
    const QRect text(int(icon.right()) + 8, r.top(), r.right() - int(icon.right()) - 8, r.height());
    drawOwnDirectionText(
        *p, m(text), m(Qt::AlignLeft | Qt::AlignVCenter),
        p->fontMetrics().elidedText(index.data(R::TitleRole).toString(), Qt::ElideRight, text.width()));
}

void paintSmallLine(QPainter *p, const QStyleOptionViewItem &option, const QRect &r, const QString &text,
                    const QColor &color)
{
    // r comes in unmirrored and is flipped here within the whole row, so a caller that mirrored it
    // first would turn it back.
    const LayoutMirror m(option.rect, option.direction);
    p->setFont(sized(option.font, 13));
    p->setPen(color);
    drawOwnDirectionText(*p, m(r), m(Qt::AlignLeft | Qt::AlignVCenter),
                         p->fontMetrics().elidedText(text, Qt::ElideRight, r.width()));
}

void paintProgress(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const QRect r = option.rect.adjusted(16, 12, -16, -4);
    const QRectF ring = LayoutMirror(option.rect, option.direction)(QRectF(r.left() + 1, r.center().y() - 7, 14, 14));
    QPen pen(primary(option), 2);
    pen.setCapStyle(Qt::RoundCap);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    // A quarter turn per 250 ms, three quarters of a circle long.
    const int start = int((QDateTime::currentMSecsSinceEpoch() % 1000) * 360 / 1000);
    // Qt counts arcs in sixteenths of a degree and counter-clockwise; the minus sign makes the
    // ring turn clockwise.
    p->drawArc(ring, -start * 16, 270 * 16);
    paintSmallLine(p, option, QRect(r.left() + 16 + 10, r.top(), r.width() - 26, r.height()),
                   index.data(R::TitleRole).toString(), muted(option, 200));
}

// A hit's thumbnail: the picture covering the box, else the area's symbol.
void paintThumb(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index, const QRect &thumb)
{
    QPainterPath clip;
    clip.addRoundedRect(thumb, 6, 6);
    p->save();
    p->setClipPath(clip);
    const QImage image = index.data(R::ThumbRole).value<QImage>();
    if (!image.isNull()) {
        // Expanding fills the box on both sides and can leave an overhang on one, which the source
        // rectangle cuts evenly. A 100 x 100 picture in a 60 x 40 box at ratio 1 becomes 60 x 60,
        // and the part drawn starts (60 - 40) / 2 = 10 from its top. The device pixel ratio keeps
        // it sharp on dense screens.
        const QImage filled = image.scaled(thumb.size() * p->device()->devicePixelRatioF(),
                                           Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        const QSize want = thumb.size() * p->device()->devicePixelRatioF();
        p->drawImage(thumb, filled,
                     QRect((filled.width() - want.width()) / 2, (filled.height() - want.height()) / 2, want.width(),
                           want.height()));
    } else {
        p->fillRect(thumb, QColor(0, 0, 0, 66));
        paintAppIcon(p, searchAreaIcon(SearchArea(index.data(R::AreaRole).toInt())),
                     QRectF(thumb.center().x() - 12, thumb.center().y() - 12, 24, 24), muted(option, 120));
    }
    p->restore();
}

void paintHit(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    // The card is smaller than the row by the ring's padding, so that the focus ring, drawn
    // kPadding outside it, stays within the row.
    const QRect card = option.rect.adjusted(8 + FocusRing::kPadding, 2 + FocusRing::kPadding, -8 - FocusRing::kPadding,
                                            -2 - FocusRing::kPadding);
    // The ring needs focus and selection together; a selected row without the focus gets only the
    // brighter card.
    const bool focused = (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Selected);
    const bool current = option.state & QStyle::State_Selected;
    if (focused)
        FocusRing::paintFill(
            p, card.adjusted(-FocusRing::kPadding, -FocusRing::kPadding, FocusRing::kPadding, FocusRing::kPadding), 12);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(255, 255, 255, current ? 28 : 16));
    p->drawRoundedRect(card, 12, 12);

    // Places are computed from the leading edge and mirrored right to left.
    const LayoutMirror m(card, option.direction);
    const QRect leadingThumb(card.left() + 8, card.center().y() - SearchRowDelegate::ThumbH / 2,
                             SearchRowDelegate::ThumbW, SearchRowDelegate::ThumbH);
    paintThumb(p, option, index, m(leadingThumb));

    // Title (two lines at most) and the area and subtitle line.
    const int left = leadingThumb.right() + 14;
    const int width = card.right() - 12 - left;
    const QFont titleFont = sized(option.font, 16, QFont::DemiBold);
    const QFont lineFont = sized(option.font, 13);
    const QFontMetrics tfm(titleFont);
    const QFontMetrics lfm(lineFont);
    const QStringList lines = wrappedLines(index.data(R::TitleRole).toString(), titleFont, width, 2);
    // Title lines, a gap of 4 and the small line are centred as one block: two 20-pixel lines and
    // a 16-pixel one make 40 + 4 + 16 = 60, so y starts 30 above the centre. A one-line title
    // gives a shorter block that starts lower.
    const int blockH = int(lines.size()) * tfm.height() + 4 + lfm.height();
    int y = card.center().y() - blockH / 2;
    p->setFont(titleFont);
    p->setPen(option.palette.color(QPalette::WindowText));
    for (const QString &line : lines) {
        drawOwnDirectionText(*p, m(QRect(left, y, width, tfm.height())), m(Qt::AlignLeft | Qt::AlignVCenter), line);
        y += tfm.height();
    }
    y += 4;
    p->setFont(lineFont);
    p->setPen(muted(option, 170));
    drawOwnDirectionText(*p, m(QRect(left, y, width, lfm.height())), m(Qt::AlignLeft | Qt::AlignVCenter),
                         lfm.elidedText(index.data(R::LineRole).toString(), Qt::ElideRight, width));

    if (focused)
        FocusRing::paintBorder(
            p, card.adjusted(-FocusRing::kPadding, -FocusRing::kPadding, FocusRing::kPadding, FocusRing::kPadding), 12);
}

} // namespace

// The height comes from the kind alone; long texts are cut while painting instead of making the
// row grow.
QSize SearchRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    switch (kindOf(index)) {
    case Kind::Header:
        return {option.rect.width(), HeaderHeight};
    case Kind::Hit:
        return {option.rect.width(), HitRowHeight};
    case Kind::Error:
        return {option.rect.width(), ErrorHeight};
    case Kind::More:
        return {option.rect.width(), LineHeight};
    case Kind::Progress:
        return {option.rect.width(), ProgressHeight};
    }
    return {};
}

void SearchRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The helpers change font, pen and brush; save() and restore() keep that from the next row.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    switch (kindOf(index)) {
    case Kind::Header:
        paintHeader(p, option, index);
        break;
    case Kind::Hit:
        paintHit(p, option, index);
        break;
    case Kind::Error:
        paintSmallLine(p, option, option.rect.adjusted(16, 0, -16, -8), index.data(R::TitleRole).toString(),
                       QColor(0xff, 0x6e, 0x6e));
        break;
    case Kind::More:
        paintSmallLine(p, option, option.rect.adjusted(16, 2, -16, -8), index.data(R::TitleRole).toString(),
                       muted(option, 200));
        break;
    case Kind::Progress:
        paintProgress(p, option, index);
        break;
    }
    p->restore();
}

// ---------------------------------------------------------------------------

SearchResultsView::SearchResultsView(SearchScreenModel *model, QWidget *parent) : QListView(parent), m_model(model)
{
    setObjectName(QStringLiteral("search-results"));
    // Comes before the connections below: slots run in the order they were connected, so the view
    // has done its own reset, which clears the current index, when the handler selects the kept
    // hit again.
    setModel(model);
    setItemDelegate(new SearchRowDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    setViewportMargins(0, 0, 0, 24);

    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { m_kept = currentHit(); });
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        if (m_kept)
            selectHit(m_kept->first, m_kept->second);
        m_kept.reset();
    });
    // Headers, errors and the other lines have no hit, so a click on them emits nothing.
    connect(this, &QListView::clicked, this, [this](const QModelIndex &i) {
        if (m_model->hitAt(i.row()))
            Q_EMIT hitChosen(i.row());
    });

    // The progress line's indicator turns while areas are searching.
    m_spin = new QTimer(this);
    m_spin->setInterval(50);
    connect(m_spin, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
    connect(model, &SearchScreenModel::changed, this, [this] {
        if (m_model->state().searching.isEmpty())
            m_spin->stop();
        else
            m_spin->start();
    });
}

// Returns false and leaves the current row alone when the hit has no row any more; _returnFocus()
// of the search screen counts on that to look elsewhere.
bool SearchResultsView::selectHit(SearchArea area, int hitIndex)
{
    const int row = m_model->rowOfHit(area, hitIndex);
    if (row < 0)
        return false;
    setCurrentIndex(m_model->index(row));
    scrollTo(currentIndex());
    return true;
}

// Empty when no row is current or the current row is not a hit, such as a header.
std::optional<std::pair<SearchArea, int>> SearchResultsView::currentHit() const
{
    const QModelIndex current = currentIndex();
    if (!current.isValid() || !m_model->hitAt(current.row()))
        return std::nullopt;
    const SearchRow &row = m_model->rows()[current.row()];
    return std::make_pair(row.area, row.hitIndex);
}

// The three confirm keys choose only on a hit row; on other rows, and for other keys, the list's
// own handling runs.
void SearchResultsView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    if (current.isValid() && m_model->hitAt(current.row()) &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Select)) {
        event->accept();
        Q_EMIT hitChosen(current.row());
        return;
    }
    QListView::keyPressEvent(event);
}

} // namespace vyl
