/*
 * Draws rows of a LibraryCardModel as cards or photo tiles and turns keys and clicks into
 * triggered() signals carrying row numbers. Pictures, titles and actions are read from the model
 * at paint time, while LibraryCardView keeps the chosen action and spinner angle and copies both
 * into its delegate, which only draws. Painting, clicking and tooltips share actionRect(), so the
 * symbol on screen and the area that answers to it stay the same. PhotoGridView works out its tile
 * size on resize, and its delegate asks for that size whenever it measures or paints.
 */
#include "features/library/library_card_view.h"

#include "core/library/library_card_model.h"
#include "features/shared/app_icons.h"
#include "features/shared/fit_text.h"
#include "features/shared/focus_ring.h"
#include "features/shared/text_direction.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <QHelpEvent>

namespace vyl {

namespace {

const QColor Orange(0xff, 0x98, 0x00);

// Draws three quarters of a circle. Qt counts arc angles in sixteenths of a degree,
// counter-clockwise, so the negated start makes a growing angle turn clockwise. Insetting by the
// pen width keeps the stroke and its round caps inside rect.
void paintSpinner(QPainter *p, const QRectF &rect, int angle, const QColor &color, qreal width)
{
    p->save();
    QPen pen(color, width);
    pen.setCapStyle(Qt::RoundCap);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
    p->drawArc(rect.adjusted(width, width, -width, -width), -angle * 16, 270 * 16);
    p->restore();
}

// Draws image cropped to fill rect.
void paintCropped(QPainter *p, const QRect &rect, const QImage &image)
{
    // Scaling goes to device pixels, so the picture stays sharp on dense screens. For a 60 by 84
    // rect at ratio 2, a 300 by 300 image becomes 168 by 168, and the centred source below is 120
    // by 168 starting at x 24.
    const QImage filled = image.scaled(rect.size() * p->device()->devicePixelRatioF(),
                                       Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    const qreal dpr = p->device()->devicePixelRatioF();
    const QSize want = rect.size() * dpr;
    const QRect source((filled.width() - want.width()) / 2, (filled.height() - want.height()) / 2, want.width(),
                       want.height());
    p->drawImage(rect, filled, source);
}

// Keeps the current row in sight when the list grows inside a scroll area.
void followCurrent(QListView *view, const QModelIndex &current)
{
    // The search starts at the parent and stops at the nearest QScrollArea; without one nothing
    // scrolls.
    for (QWidget *w = view->parentWidget(); w; w = w->parentWidget()) {
        if (auto *area = qobject_cast<QScrollArea *>(w)) {
            const QRect r = view->visualRect(current);
            const QPoint at = view->viewport()->mapTo(area->widget(), r.center());
            // The margin is measured from the row's centre, so a full row height shows the whole
            // row plus half a row above and below it.
            area->ensureVisible(at.x(), at.y(), 0, r.height());
            return;
        }
    }
}

bool isActivate(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select || key == Qt::Key_Space;
}

// The photo grid's tiles.
class PhotoDelegate : public QStyledItemDelegate {
public:
    PhotoDelegate(PhotoGridView *view) : QStyledItemDelegate(view), m_view(view) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return QSize(m_view->tileSize(), m_view->tileSize());
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const int t = m_view->tileSize();
        // The grid cell is wider than the tile by the gap, so the tile is cut from the cell's top
        // left corner instead of filling option.rect.
        const QRect tile(option.rect.topLeft(), QSize(t, t));
        QPainterPath clip;
        clip.addRoundedRect(tile, 8, 8);
        // This second save holds only the rounded clip. It is undone before the focus border is
        // drawn, which would otherwise be clipped at the corners.
        p->save();
        p->setClipPath(clip);
        const QImage image = index.data(LibraryCardModel::PictureRole).value<QImage>();
        if (!image.isNull()) {
            paintCropped(p, tile, image);
        } else {
            p->fillRect(tile, QColor(0x1c, 0x1c, 0x22));
            const QRectF mid(tile.center().x() - 14, tile.center().y() - 14, 28, 28);
            if (index.data(LibraryCardModel::PictureFailedRole).toBool()) {
                paintAppIcon(p, u"broken_image", mid, QColor(255, 255, 255, 140));
                // Which photo it is (one that could not be fetched, or a
                // format this build cannot read).
                const QString name = index.data(LibraryCardModel::CardRole).value<LibraryCard>().title;
                // The 28 pixel symbol reaches about 14 below the middle, so starting at 18 leaves
                // a small space between it and the name.
                const QRect line = tile.adjusted(6, t / 2 + 18, -6, -4);
                p->setPen(QColor(255, 255, 255, 170));
                // Eliding in the middle keeps both the start of the name and its ending, where a
                // file's extension stands.
                drawOwnDirectionText(*p, line, Qt::AlignHCenter | Qt::AlignTop,
                                     p->fontMetrics().elidedText(name, Qt::ElideMiddle, line.width()));
            } else
                paintSpinner(p, mid, 0, QColor(255, 255, 255, 120), 2);
        }
        p->restore();
        if (option.state & QStyle::State_HasFocus)
            FocusRing::paintBorder(p, tile.adjusted(1, 1, -1, -1), 8);
        p->restore();
    }

private:
    PhotoGridView *m_view;
};

} // namespace

// ---------------------------------------------------------------------------
// LibraryCardDelegate

LibraryCardDelegate::LibraryCardDelegate(int rowHeight, QObject *parent)
    : QStyledItemDelegate(parent), m_rowHeight(rowHeight)
{}

QSize LibraryCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), m_rowHeight);
}

// Places actions from the right edge inwards, the last one outermost. For a 400 by 100 row at the
// origin with two actions, the card ends at x 387, so action 1 covers x 340 to 379 and action 0
// covers 296 to 335. The card inset must match the one in paint(), or the symbols leave the card.
QRect LibraryCardDelegate::actionRect(const QRect &row, int i, int count)
{
    const QRect card = row.adjusted(Margin, 4, -Margin, -4);
    const int right = card.right() - 8 - (count - 1 - i) * (ActionSize + 4);
    return QRect(right - ActionSize + 1, card.center().y() - ActionSize / 2, ActionSize, ActionSize);
}

void LibraryCardDelegate::paintLeading(QPainter *p, const QRect &card, const QModelIndex &index) const
{
    const LibraryCard c = index.data(LibraryCardModel::CardRole).value<LibraryCard>();
    if (!c.wantsPicture) {
        const QRectF box(card.left() + 14, card.center().y() - 15, 30, 30);
        paintAppIcon(p, c.icon, box, QColor(255, 255, 255, 220));
        return;
    }
    // The cover is centred by height, so the row must be at least 92 high for it to fit in the
    // card, which is 8 lower than the row.
    const QRect pic(card.left() + 8, card.center().y() - CoverH / 2, CoverW, CoverH);
    QPainterPath clip;
    clip.addRoundedRect(pic, 6, 6);
    p->save();
    p->setClipPath(clip);
    const QImage image = index.data(LibraryCardModel::PictureRole).value<QImage>();
    if (!image.isNull()) {
        paintCropped(p, pic, image);
    } else {
        // The card's own symbol stands in both while the picture is loading and after it failed;
        // the two cases are not told apart here.
        p->fillRect(pic, QColor(0x22, 0x22, 0x28));
        paintAppIcon(p, c.icon, QRectF(pic.center().x() - 14, pic.center().y() - 14, 28, 28),
                     QColor(255, 255, 255, 150));
    }
    p->restore();
}

// Paints from the right and returns the x where the text must end, 8 before the leftmost thing
// drawn. With action 0 starting at x 296 the result is 288, and a trailing symbol moves it to 256.
int LibraryCardDelegate::paintTrailing(QPainter *p, const QStyleOptionViewItem &option, const QRect &card,
                                       const QModelIndex &index) const
{
    const LibraryCard c = index.data(LibraryCardModel::CardRole).value<LibraryCard>();
    const int n = int(c.actions.size());
    int left = card.right() - 8;
    const bool current = option.state & QStyle::State_HasFocus;
    for (int i = 0; i < n; ++i) {
        const QRect r = actionRect(option.rect, i, n);
        left = qMin(left, r.left());
        // The ring is drawn before the symbol, so the symbol stays on top. Only the focused row
        // may show it, because m_chosen is a single value shared by all rows the delegate paints.
        if (current && m_chosen == i)
            FocusRing::paintFrame(p, r, ActionSize / 2);
        if (c.busyAction == i)
            paintSpinner(p, QRectF(r.center().x() - 10, r.center().y() - 10, 20, 20), m_angle,
                         option.palette.color(QPalette::Highlight), 2);
        else
            paintAppIcon(p, c.actions.at(i), QRectF(r).adjusted(9, 9, -9, -9), QColor(255, 255, 255, 210));
    }
    if (!c.trailing.isEmpty()) {
        const QRectF r(left - 32, card.center().y() - 12, 24, 24);
        paintAppIcon(p, c.trailing, r, QColor(255, 255, 255, 170));
        left = int(r.left());
    }
    return left - 8;
}

void LibraryCardDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const LibraryCard c = index.data(LibraryCardModel::CardRole).value<LibraryCard>();
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect card = option.rect.adjusted(Margin, 4, -Margin, -4);
    const bool focused = option.state & QStyle::State_HasFocus;
    // The focus look is on either the row or one of its actions, so choosing an action takes the
    // fill and border off the card.
    const bool onRow = focused && m_chosen < 0;
    if (onRow)
        FocusRing::paintFill(p, card, 10);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(255, 255, 255, 18));
    p->drawRoundedRect(card, 10, 10);
    paintLeading(p, card, index);
    const int textRight = paintTrailing(p, option, card, index);

    // Without a picture the 30 wide symbol starts at 14, which gives 14 + 30 + 14 = 58; with a
    // cover it is 8 + 60 + 14 = 82.
    const int textLeft = card.left() + (c.wantsPicture ? 8 + CoverW + 14 : 58);
    // The floor of 40 keeps the width for wrapping and eliding positive when many actions crowd a
    // narrow row.
    const int width = qMax(40, textRight - textLeft);
    QFont titleFont = option.font;
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::DemiBold);
    QFont subFont = option.font;
    subFont.setPixelSize(13);
    QFont detailFont = option.font;
    detailFont.setPixelSize(12);
    const QFontMetrics tfm(titleFont), sfm(subFont), dfm(detailFont);
    // Room for the lock, 18 plus a gap of 6, is taken from every title line, since which line will
    // be last is known only after wrapping.
    const int lockW = c.lock ? 18 + 6 : 0;
    const QStringList lines = wrappedLines(c.title, titleFont, width - lockW, 2);
    const QStringList details = c.detail.isEmpty() ? QStringList() : wrappedLines(c.detail, detailFont, width, 2);
    // The height of all the text is added up first so the block can be centred on the card. It
    // must count the same lines and the same 2 pixel gap that the drawing below uses.
    const int blockH = int(lines.size()) * tfm.height() + (c.subtitle.isEmpty() ? 0 : 2 + sfm.height()) +
                       int(details.size()) * dfm.height();
    int y = card.center().y() - blockH / 2;
    p->setFont(titleFont);
    p->setPen(option.palette.color(QPalette::WindowText));
    int lastRight = textLeft;
    for (const QString &line : lines) {
        drawOwnDirectionText(*p, QRect(textLeft, y, width - lockW, tfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             line);
        lastRight = textLeft + tfm.horizontalAdvance(line);
        y += tfm.height();
    }
    // After the loop y is already one line past the title, so one line height is taken off again
    // to centre the lock on the last line.
    if (c.lock)
        paintAppIcon(p, u"lock", QRectF(lastRight + 6, y - tfm.height() + (tfm.height() - 18) / 2.0, 18, 18), Orange);
    QColor dim = option.palette.color(QPalette::WindowText);
    dim.setAlpha(170);
    if (!c.subtitle.isEmpty()) {
        y += 2;
        p->setFont(subFont);
        p->setPen(dim);
        drawOwnDirectionText(*p, QRect(textLeft, y, width, sfm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                             sfm.elidedText(c.subtitle, Qt::ElideRight, width));
        y += sfm.height();
    }
    p->setFont(detailFont);
    for (const QString &line : details) {
        drawOwnDirectionText(*p, QRect(textLeft, y, width, dfm.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += dfm.height();
    }
    if (onRow)
        FocusRing::paintBorder(p, card, 10);
    p->restore();
}

// ---------------------------------------------------------------------------
// LibraryCardView

LibraryCardView::LibraryCardView(LibraryCardModel *model, int rowHeight, bool growing, QWidget *parent)
    : QListView(parent), m_model(model), m_delegate(new LibraryCardDelegate(rowHeight, this)),
      m_spin(new QTimer(this)), m_rowHeight(rowHeight), m_growing(growing)
{
    // The model must be set before selectionModel() is connected below, because setModel() gives
    // the view a new selection model.
    setModel(model);
    setItemDelegate(m_delegate);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (growing) {
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setAutoFillBackground(false);
    m_spin->setInterval(60);
    // Each tick adds 24 degrees, so 15 ticks of 60 ms make a full turn in about 0.9 seconds. The
    // whole viewport is repainted, whichever rows are busy.
    connect(m_spin, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 24) % 360;
        m_delegate->setSpinAngle(m_angle);
        viewport()->update();
    });
    // A selection model reset emits no currentChanged, so the chosen action is cleared here by
    // hand. The new row count also changes sizeHint(), which the layout learns through
    // updateGeometry().
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        m_chosen = -1;
        m_delegate->setChosen(-1);
        updateGeometry();
        if (m_model->rowCount() > 0)
            setCurrentIndex(m_model->index(0));
        updateSpinner();
    });
    connect(model, &QAbstractItemModel::dataChanged, this, &LibraryCardView::updateSpinner);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &i) {
        // An action index belongs to one row only, so moving to another row starts on the row
        // itself.
        choose(-1);
        if (m_growing)
            followCurrent(this, i);
    });
}

QSize LibraryCardView::sizeHint() const
{
    if (!m_growing)
        return QListView::sizeHint();
    // A growing list asks for the height of all its rows, such as 5 * 100 + 2 = 502, and leaves
    // scrolling to the area around it.
    return QSize(QListView::sizeHint().width(), m_model->rowCount() * m_rowHeight + 2);
}

QSize LibraryCardView::minimumSizeHint() const
{
    return m_growing ? sizeHint() : QListView::minimumSizeHint();
}

int LibraryCardView::actionCount(int row) const
{
    const LibraryCard *c = m_model->cardAt(row);
    return c ? int(c->actions.size()) : 0;
}

// Sets the view's and the delegate's copies together: keys act on the first and painting uses the
// second, so m_chosen should change along with setChosen().
void LibraryCardView::choose(int action)
{
    m_chosen = action;
    m_delegate->setChosen(action);
    viewport()->update();
}

// Runs the timer only while some card has a busy action. The isActive() check matters because
// start() on a running timer begins its interval anew, and frequent data changes would hold the
// spinner still.
void LibraryCardView::updateSpinner()
{
    bool busy = false;
    for (const LibraryCard &c : m_model->cards())
        busy = busy || c.busyAction >= 0;
    if (busy && !m_spin->isActive())
        m_spin->start();
    else if (!busy)
        m_spin->stop();
}

void LibraryCardView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        QListView::keyPressEvent(event);
        return;
    }
    const int row = current.row();
    const int n = actionCount(row);
    // With two actions, Right steps from -1 to 0 to 1 and Left steps back to -1. Past either end
    // the event is ignored, so it travels on to the parent widget instead of being used up by the
    // list.
    switch (event->key()) {
    case Qt::Key_Right:
        if (m_chosen + 1 < n) {
            choose(m_chosen + 1);
            event->accept();
            return;
        }
        event->ignore();
        return;
    case Qt::Key_Left:
        if (m_chosen >= 0) {
            choose(m_chosen - 1);
            event->accept();
            return;
        }
        event->ignore();
        return;
    case Qt::Key_Menu:
    case Qt::Key_Delete:
        if (n > 0) {
            Q_EMIT triggered(row, n - 1);
            event->accept();
            return;
        }
        break;
    default:
        if (isActivate(event->key())) {
            // The row's actions can become fewer while one is chosen. If index 1 is chosen and one
            // action is left, the row itself is triggered.
            Q_EMIT triggered(row, m_chosen < n ? m_chosen : -1);
            event->accept();
            return;
        }
    }
    QListView::keyPressEvent(event);
}

// Action areas are tested before the row, since they lie inside it. A left release on a row does
// not reach the base class, so it emits triggered() and not clicked().
void LibraryCardView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    const QModelIndex i = indexAt(at);
    if (i.isValid() && event->button() == Qt::LeftButton) {
        const int n = actionCount(i.row());
        for (int a = 0; a < n; ++a) {
            if (LibraryCardDelegate::actionRect(visualRect(i), a, n).contains(at)) {
                Q_EMIT triggered(i.row(), a);
                return;
            }
        }
        Q_EMIT triggered(i.row(), -1);
        return;
    }
    QListView::mouseReleaseEvent(event);
}

bool LibraryCardView::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        // An action's name shows over the action.
        auto *help = static_cast<QHelpEvent *>(event);
        const QModelIndex i = indexAt(help->pos());
        if (const LibraryCard *c = i.isValid() ? m_model->cardAt(i.row()) : nullptr) {
            const int n = int(c->actions.size());
            // The tooltip list may be shorter than the action list; an action without an entry
            // shows no tooltip.
            for (int a = 0; a < n && a < c->tooltips.size(); ++a) {
                if (LibraryCardDelegate::actionRect(visualRect(i), a, n).contains(help->pos())) {
                    QToolTip::showText(help->globalPos(), c->tooltips.at(a), viewport());
                    return true;
                }
            }
        }
        QToolTip::hideText();
        // The event counts as handled even with nothing to show, so the base class does not look
        // for a tooltip of its own.
        return true;
    }
    return QListView::viewportEvent(event);
}

void LibraryCardView::focusOutEvent(QFocusEvent *event)
{
    // When focus returns, it starts on the row and not on an action chosen earlier.
    choose(-1);
    QListView::focusOutEvent(event);
}

// ---------------------------------------------------------------------------
// PhotoGridView

PhotoGridView::PhotoGridView(LibraryCardModel *model, QWidget *parent) : QListView(parent)
{
    setModel(model);
    setItemDelegate(new PhotoDelegate(this));
    setViewMode(QListView::IconMode);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setResizeMode(QListView::Adjust);
    // Icon mode by itself lets items be dragged about; static movement keeps the tiles in model
    // order.
    setMovement(QListView::Static);
    setUniformItemSizes(true);
    // The gaps come from the grid size set in layoutTiles(), so any spacing here would be added to
    // them.
    setSpacing(0);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFocusPolicy(Qt::StrongFocus);
    setViewportMargins(Margin, Margin, Margin, Margin);
    viewport()->setAutoFillBackground(false);
    connect(this, &QListView::clicked, this, [this](const QModelIndex &i) { Q_EMIT triggered(i.row()); });
    connect(model, &QAbstractItemModel::modelReset, this, [this, model] {
        if (model->rowCount() > 0)
            setCurrentIndex(model->index(0));
    });
}

// Picks the fewest columns that keep tiles within MaxTile by rounding (width + Gap) / (MaxTile +
// Gap) up, then shares out the width. A width of 500 gives 4 columns and tiles of (500 - 24) / 4 =
// 119; 664 still fits 4 columns of 160, while 665 moves to 5 columns of 126. Without a usable
// width the earlier tile size stays.
void PhotoGridView::layoutTiles()
{
    const int width = viewport()->width();
    if (width <= 0)
        return;
    const int columns = qMax(1, (width + Gap + MaxTile + Gap - 1) / (MaxTile + Gap));
    m_tile = qMax(40, (width - (columns - 1) * Gap) / columns);
    // The last column's gap falls outside the viewport.
    setGridSize(QSize(m_tile + Gap, m_tile + Gap));
}

void PhotoGridView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    layoutTiles();
}

void PhotoGridView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    // Enter, Select and Space open the current photo here; clicks reach the same signal through
    // clicked() in the constructor.
    if (current.isValid() && isActivate(event->key())) {
        Q_EMIT triggered(current.row());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

} // namespace vyl
