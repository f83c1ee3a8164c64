/*
 * Draws the category rows and turns keys, clicks and drags on them into requests. A row consists
 * of numbered parts: 0 is the tick, 1 to 4 are the move buttons and 5 is the drag handle. Painting
 * and hit testing both take their places from partRect(), so what is drawn is what reacts. Ticks
 * are passed to the model, whereas moves are only signalled: the view never reorders rows itself,
 * and the receiver has to do it.
 */
#include "features/settings/category_list_view.h"

#include "core/settings/category_tick_model.h"
#include "features/shared/app_icons.h"
#include "features/shared/focus_ring.h"
#include "features/shared/text_direction.h"
#include "l10n/app_localizations.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QToolTip>

namespace vyl {

using category_order_rules::Move;

namespace {

constexpr int Margin = 4;
constexpr int PartSize = 40;
constexpr int PartCount = 6; // tick, four moves, handle

// Meant for parts 1 to 4 only. The tick and the handle would also come out as Bottom, so callers
// check the range first.
Move moveOfPart(int part)
{
    switch (part) {
    case 1:
        return Move::Top;
    case 2:
        return Move::Up;
    case 3:
        return Move::Down;
    default:
        return Move::Bottom;
    }
}

QString moveIcon(Move move)
{
    switch (move) {
    case Move::Top:
        return QStringLiteral("vertical_align_top");
    case Move::Up:
        return QStringLiteral("keyboard_arrow_up");
    case Move::Down:
        return QStringLiteral("keyboard_arrow_down");
    case Move::Bottom:
        return QStringLiteral("vertical_align_bottom");
    }
    return {};
}

} // namespace

// ---------------------------------------------------------------------------
// CategoryRowDelegate

CategoryRowDelegate::CategoryRowDelegate(int rowHeight, bool orderControls, QObject *parent)
    : QStyledItemDelegate(parent), m_rowHeight(rowHeight), m_orderControls(orderControls)
{
}

// The height is the same for every row, which setUniformItemSizes() and the scroll computation in
// keepVisibleWithContext() rely on.
QSize CategoryRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(200, m_rowHeight);
}

// Takes the full row rectangle, not the inset card, because partAt() passes visualRect(). For a
// row from x = 0 to 599, right is 587: the handle covers 548 to 587 and the first move button
// starts at 388. The + 1 is there because QRect counts its right edge as inside.
QRect CategoryRowDelegate::partRect(const QRect &row, int part) const
{
    const int top = row.center().y() - PartSize / 2;
    if (part == 0)
        return QRect(row.left() + Margin + 8, top, PartSize, PartSize);
    // The move buttons and the handle sit at the end of the row.
    const int right = row.right() - Margin - 8;
    return QRect(right - (PartCount - part) * PartSize + 1, top, PartSize, PartSize);
}

void CategoryRowDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The inset of 2 above and below leaves a 4 pixel gap between neighbouring cards.
    const QRect card = option.rect.adjusted(Margin, 2, -Margin, -2);
    const bool current = option.state & QStyle::State_HasFocus;
    const QColor text = option.palette.color(QPalette::WindowText);
    const QColor muted = option.palette.color(QPalette::PlaceholderText);
    const QColor accent = option.palette.color(QPalette::Highlight);
    // The fill marks what Enter acts on. With the cursor on the tick, or without move buttons,
    // that is the whole card; otherwise the card gets a border and the button under the cursor is
    // filled in the loop below.
    if (current && (!m_orderControls || m_cursor == 0))
        FocusRing::paintFill(p, card, 10);
    else if (current)
        FocusRing::paintBorder(p, card, 10);

    const bool ticked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    const QRect tick = partRect(option.rect, 0);
    paintAppIcon(p, ticked ? QStringLiteral("check_box") : QStringLiteral("check_box_outline_blank"),
                 QRectF(tick).adjusted(6, 6, -6, -6), ticked ? accent : text);

    int textRight = card.right() - 12;
    const QString count = index.data(CategoryTickModel::CountRole).toString();
    if (m_orderControls) {
        const int row = index.row();
        const int rows = index.model()->rowCount();
        for (int part = 1; part <= 4; ++part) {
            const Move move = moveOfPart(part);
            // The same test as moveEnabled(), so a dimmed button is also one that activate()
            // refuses.
            const bool enabled = category_order_rules::target(row, rows, move).has_value();
            const QRect r = partRect(option.rect, part);
            if (current && m_cursor == part)
                FocusRing::paintFill(p, r.adjusted(2, 2, -2, -2), PartSize / 2 - 2);
            QColor c = text;
            if (!enabled)
                c.setAlpha(70);
            paintAppIcon(p, moveIcon(move), QRectF(r).adjusted(8, 8, -8, -8), c);
        }
        paintAppIcon(p, QStringLiteral("drag_handle"), QRectF(partRect(option.rect, 5)).adjusted(8, 8, -8, -8), muted);
        // The text stops 8 pixels before the first move button, so long names are elided and do
        // not run under it.
        textRight = partRect(option.rect, 1).left() - 8;
    }

    const bool hiddenRow = index.data(CategoryTickModel::MutedRole).toBool();
    const int textLeft = tick.right() + 12;
    QFont f = option.font;
    p->setFont(f);
    const QFontMetrics fm(f);
    // A row 64 high has a card of 60: the name takes the upper 34 pixels and the count the 24 from
    // 36 down. Without a count the name is centred over the full height.
    if (m_orderControls) {
        // The count is the subtitle under the name.
        const QRect nameRect(textLeft, card.top(), textRight - textLeft, count.isEmpty() ? card.height() : card.height() / 2 + 4);
        p->setPen(hiddenRow ? muted : text);
        drawOwnDirectionText(*p, nameRect, Qt::AlignLeft | (count.isEmpty() ? Qt::AlignVCenter : Qt::AlignBottom),
                             fm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, nameRect.width()));
        if (!count.isEmpty()) {
            QFont small = f;
            small.setPointSizeF(f.pointSizeF() * 0.85);
            p->setFont(small);
            p->setPen(muted);
            drawOwnDirectionText(
                *p, QRect(textLeft, card.top() + card.height() / 2 + 6, textRight - textLeft, card.height() / 2 - 6),
                Qt::AlignLeft | Qt::AlignTop, count);
        }
    } else {
        // The count is measured first and the name gets what remains. A count 30 wide ends the
        // name 46 pixels before textRight, 16 of them as a gap.
        int nameRight = textRight;
        if (!count.isEmpty()) {
            const int w = fm.horizontalAdvance(count);
            p->setPen(muted);
            drawOwnDirectionText(*p, QRect(textRight - w, card.top(), w, card.height()),
                                 Qt::AlignVCenter | Qt::AlignRight, count);
            nameRight = textRight - w - 16;
        }
        p->setPen(hiddenRow ? muted : text);
        const QRect nameRect(textLeft, card.top(), nameRight - textLeft, card.height());
        drawOwnDirectionText(*p, nameRect, Qt::AlignVCenter | Qt::AlignLeft,
                             fm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, nameRect.width()));
    }
    p->restore();
}

// ---------------------------------------------------------------------------
// CategoryListView

CategoryListView::CategoryListView(CategoryTickModel *model, int rowHeight, bool orderControls, QWidget *parent)
    : QListView(parent), m_model(model), m_delegate(new CategoryRowDelegate(rowHeight, orderControls, this)),
      m_rowHeight(rowHeight)
{
    setModel(model);
    setItemDelegate(m_delegate);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(orderControls);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // After a reset there is no current row, and the keys would have nothing to act on. The first
    // row takes that place if the model has one.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        if (m_model->rowCount() > 0 && !currentIndex().isValid())
            setCurrentIndex(m_model->index(0));
    });
}

QString CategoryListView::moveToolTip(Move move)
{
    const auto tx = L::of();
    switch (move) {
    case Move::Top:
        return tx->setbMoveTop();
    case Move::Up:
        return tx->setbMoveUp();
    case Move::Down:
        return tx->setbMoveDown();
    case Move::Bottom:
        return tx->setbMoveBottom();
    }
    return {};
}

bool CategoryListView::moveEnabled(int row, Move move) const
{
    return category_order_rules::target(row, m_model->rowCount(), move).has_value();
}

// The cursor is held twice: the view's copy decides what a key activates, the delegate's what is
// painted. Change it only through here so the two agree; the update repaints the highlight.
void CategoryListView::setCursorPart(int part)
{
    m_cursor = part;
    m_delegate->setCursor(part);
    viewport()->update();
}

// Asks the model for the opposite state. The view keeps no tick of its own, so the row changes
// when the model does.
void CategoryListView::toggle(int row)
{
    const QModelIndex i = m_model->index(row);
    const bool ticked = i.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    m_model->setData(i, ticked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

// Keys and clicks meet here. The row is checked because the model may have changed its size, and a
// part outside 0 to 4, such as the handle, does nothing.
void CategoryListView::activate(int row, int part)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    if (part == 0) {
        toggle(row);
        return;
    }
    if (part >= 1 && part <= 4 && moveEnabled(row, moveOfPart(part)))
        Q_EMIT moveRequested(row, moveOfPart(part));
}

void CategoryListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
    case Qt::Key_Space:
        if (current.isValid()) {
            // Without move buttons the cursor has no meaning, so the tick is what gets toggled.
            activate(current.row(), m_delegate->orderControls() ? m_cursor : 0);
            return;
        }
        break;
    case Qt::Key_Left:
    case Qt::Key_Right: {
        if (!m_delegate->orderControls() || !current.isValid()) {
            event->ignore();
            return;
        }
        const int step = event->key() == Qt::Key_Right ? 1 : -1;
        const int next = m_cursor + step;
        // The cursor runs from 0 to 4; the handle is for the mouse alone. Up and Down go to
        // QListView and leave the cursor as it is, so the same button stays selected from row to
        // row.
        if (next < 0 || next > 4) {
            event->ignore(); // the page's neighbours take it
            return;
        }
        setCursorPart(next);
        return;
    }
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

// Returns -1 beside the parts, yet still fills index with the row under the point, which is
// invalid off the rows. Without move buttons only the tick is tested, since the others are not
// drawn.
int CategoryListView::partAt(const QPoint &pos, QModelIndex *index) const
{
    const QModelIndex i = indexAt(pos);
    if (index)
        *index = i;
    if (!i.isValid())
        return -1;
    const QRect row = visualRect(i);
    for (int part = 0; part < PartCount; ++part) {
        if (part > 0 && !m_delegate->orderControls())
            break;
        if (m_delegate->partRect(row, part).contains(pos))
            return part;
    }
    return -1;
}

void CategoryListView::mousePressEvent(QMouseEvent *event)
{
    QModelIndex i;
    const int part = partAt(event->position().toPoint(), &i);
    // A press on the handle starts the drag and is kept from QListView, which would otherwise
    // handle it as an ordinary press. m_dragRow stays at 0 or above until the release and marks
    // the drag as running.
    if (event->button() == Qt::LeftButton && part == 5) {
        m_dragRow = i.row();
        m_dropAbove = i.row();
        setCurrentIndex(i);
        return;
    }
    QListView::mousePressEvent(event);
}

void CategoryListView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragRow < 0) {
        QListView::mouseMoveEvent(event);
        return;
    }
    const QPoint pos = event->position().toPoint();
    const QModelIndex i = indexAt(pos);
    // m_dropAbove names a gap, not a row: the upper half of row 3 gives 3, the lower half gives 4,
    // and rowCount() is the gap after the last row. Off the rows, a point above the viewport means
    // the first gap, anything else the last.
    if (!i.isValid())
        m_dropAbove = pos.y() < 0 ? 0 : m_model->rowCount();
    else
        m_dropAbove = pos.y() < visualRect(i).center().y() ? i.row() : i.row() + 1;
    viewport()->update();
}

// Ends a drag or carries out a click. dropIndex() turns the gap into the row's new index, and a
// drop that changes nothing is not signalled. The drag state is cleared before dragMoved() because
// the receiver may reorder the model at once, and the marker must not be painted against the new
// order.
void CategoryListView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_dragRow >= 0) {
        const int from = m_dragRow;
        const int to = category_order_rules::dropIndex(from, m_dropAbove, m_model->rowCount());
        m_dragRow = -1;
        m_dropAbove = -1;
        viewport()->update();
        if (to != from)
            Q_EMIT dragMoved(from, to);
        return;
    }
    QModelIndex i;
    // Buttons other than the left one give -1 and go to QListView, as does a release on the handle
    // without a drag.
    const int part = event->button() == Qt::LeftButton ? partAt(event->position().toPoint(), &i) : -1;
    if (part >= 0 && part <= 4) {
        setCurrentIndex(i);
        activate(i.row(), part);
        return;
    }
    QListView::mouseReleaseEvent(event);
}

bool CategoryListView::viewportEvent(QEvent *event)
{
    // Tool tip positions are in viewport coordinates, as partAt() expects. Returning true keeps
    // the base class from showing a tip of its own; away from the move buttons an open one is
    // hidden.
    if (event->type() == QEvent::ToolTip && m_delegate->orderControls()) {
        auto *help = static_cast<QHelpEvent *>(event);
        const int part = partAt(help->pos(), nullptr);
        if (part >= 1 && part <= 4)
            QToolTip::showText(help->globalPos(), moveToolTip(moveOfPart(part)), viewport());
        else
            QToolTip::hideText();
        return true;
    }
    return QListView::viewportEvent(event);
}

void CategoryListView::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    if (m_dragRow < 0 || m_dropAbove < 0)
        return;
    // Where the dragged row would land.
    QPainter p(viewport());
    // The marker is painted after the rows so it lies on top. A gap is drawn at the top of the row
    // below it; the gap after the last row has none, so that row's bottom is used.
    const int y = m_dropAbove < m_model->rowCount() ? visualRect(m_model->index(m_dropAbove)).top()
                                                    : visualRect(m_model->index(m_model->rowCount() - 1)).bottom();
    p.fillRect(QRect(8, y - 1, viewport()->width() - 16, 3), palette().color(QPalette::Highlight));
}

void CategoryListView::keepVisibleWithContext(int row)
{
    QScrollBar *bar = verticalScrollBar();
    // scrollFor() gets pixels throughout, which holds because the view scrolls per pixel and rows
    // have a fixed height. No value means there is nothing to scroll.
    const auto wanted =
        category_order_rules::scrollFor(row, m_rowHeight, bar->value(), viewport()->height(), bar->maximum());
    if (!wanted)
        return;
    // With no start value set, the animation begins at the bar's present position. It deletes
    // itself when it stops, so no pointer to it is kept.
    auto *anim = new QPropertyAnimation(bar, "value", this);
    anim->setDuration(180);
    anim->setEasingCurve(QEasingCurve::OutCubic);
    anim->setEndValue(*wanted);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace vyl
