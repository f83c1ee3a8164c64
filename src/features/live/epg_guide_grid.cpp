/*
 * Draws a programme guide: a scrollable timeline with one row of blocks per channel, and beside it
 * a column of channel logos and names. Scrolling, resizing and showing the grid ask EpgGuideRows
 * for the rows in view, and rowReady brings the repaint when one has loaded. Keys and mouse share
 * a focus made of a row, a block (-1 for none) and m_focusX, the timeline position that vertical
 * moves aim for. Positions are computed as if time ran to the right and are mirrored just before
 * drawing. A tick moves the current time on and fades the blocks it affects.
 */
#include "features/live/epg_guide_grid.h"

#include "core/config/app_accent.h"
#include "core/config/app_theme.h"
#include "core/images/image_loader.h"
#include "core/profiles/profile_look.h"
#include "features/shared/app_icons.h"
#include "features/shared/fit_text.h"
#include "features/shared/layout_mirror.h"
#include "features/shared/text_direction.h"

#include <QEasingCurve>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace vyl {

using namespace epg_guide;

namespace {

// Both constructors read the theme through this and keep the colours, so the widgets do not follow
// a later change of accent by themselves.
AppTheme guideTheme()
{
    return AppAccent::byName(ProfileLook::effectiveAccent()).theme();
}

// The first block that reaches past x.
int firstBlockFrom(const QList<Block> &blocks, int x)
{
    // A binary search, so the blocks must be sorted and must not overlap. A block's end is
    // exclusive: with blocks at 0 to 100 and 100 to 160, x = 100 gives index 1. Past the last
    // block the result is blocks.size(), which callers must check before indexing.
    auto it =
        std::lower_bound(blocks.begin(), blocks.end(), x, [](const Block &b, int v) { return b.x + b.width <= v; });
    return int(it - blocks.begin());
}

} // namespace

// rows must not be null: its window is read already in the initialiser list, and the timeline's
// width stays fixed from then on.
EpgGuideGrid::EpgGuideGrid(EpgGuideRows *rows, QDateTime now, Texts texts, QWidget *parent)
    : QAbstractScrollArea(parent), m_rows(rows), m_now(std::move(now)), m_texts(std::move(texts)),
      m_timelineWidth(timelineWidth(rows->window()))
{
    setObjectName(QStringLiteral("epg-grid"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Qt no longer clears the viewport before painting, so paintView() has to fill all of it
    // first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // One horizontal step is a quarter of an hour, one vertical step a row.
    horizontalScrollBar()->setSingleStep(PxPerMinute * 15);
    verticalScrollBar()->setSingleStep(RowHeight);

    const AppTheme theme = guideTheme();
    m_background = theme.background;
    const BlockColours blocks = blockColours(theme.surfaceHigh, theme.primary, theme.onSurface, theme.outline);
    m_surfaceHigh = blocks.other;
    m_primaryContainer = blocks.current;
    m_outline = theme.outline;
    m_divider = theme.outline;
    m_divider.setAlphaF(0.35);
    m_onSurface = theme.onSurface;
    // Every accent's blocks keep their texts readable.
    m_titleOnOther = blocks.titleOnOther;
    m_timeOnOther = blocks.timeOnOther;
    m_titleOnCurrent = blocks.titleOnCurrent;
    m_timeOnCurrent = blocks.timeOnCurrent;
    m_focusFrame = theme.focusFrame;
    m_nowLine = QColor(0xFF, 0x52, 0x52); // red accent

    m_smallFont = font();
    m_smallFont.setPointSizeF(font().pointSizeF() * 0.9);
    m_titleFont = m_smallFont;
    m_titleFont.setWeight(QFont::DemiBold);
    m_timeFont = font();
    m_timeFont.setPointSizeF(10);

    m_header = headerCells(m_rows->window());
    // Keyboard focus starts at the current time. The clamp keeps it on a timeline pixel when that
    // time lies outside the window.
    m_focusX = std::clamp(int(offsetFor(m_rows->window(), m_now)), 0, m_timelineWidth - 1);
    connect(m_rows, &EpgGuideRows::rowReady, this, &EpgGuideGrid::onRowReady);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) { Q_EMIT rowsScrolled(v); });
    armTick();
}

void EpgGuideGrid::armTick()
{
    // The wait is worked out from the clock again for each tick, so a late tick shortens the next
    // wait and delays do not add up.
    m_tick.start(msToNextMinute(Clock::instance().now()), [this] {
        advanceNow(Clock::instance().now());
        armTick();
    });
}

void EpgGuideGrid::advanceNow(const QDateTime &now)
{
    if (now == m_now)
        return;
    // The old time is kept so that currentShareOf() can tell which blocks were current before the
    // change.
    m_before = m_now;
    m_now = now;
    m_fade = 0.0;
    // Stopping a fade midway emits no finished signal, so m_fade keeps the 0.0 set above and the
    // new fade begins cleanly.
    if (m_fadeAnimation)
        m_fadeAnimation->stop();
    auto *a = new QVariantAnimation(this);
    a->setStartValue(0.0);
    a->setEndValue(1.0);
    a->setDuration(NowFadeMs);
    connect(a, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_fade = v.toDouble();
        viewport()->update();
    });
    connect(a, &QVariantAnimation::finished, this, [this] {
        m_fade = 1.0;
        viewport()->update();
    });
    m_fadeAnimation = a;
    a->start(QAbstractAnimation::DeleteWhenStopped);
    viewport()->update();
}

double EpgGuideGrid::currentShareOf(const EpgEntry &entry) const
{
    const bool isNow = entry.isNowAt(m_now);
    // During a fade the two answers differ for the block that has just ended and the one that has
    // just begun, which makes them fade in opposite directions. Outside a fade they are equal and
    // there is nothing to blend.
    const bool wasNow = fading() ? entry.isNowAt(m_before) : isNow;
    return currentShare(wasNow, isNow, m_fade);
}

QColor EpgGuideGrid::fillOf(const EpgEntry &entry) const
{
    return blockFill(m_surfaceHigh, m_primaryContainer, currentShareOf(entry));
}

// Mirrors within m_paintWidth, which paintView() sets before it draws; a call ahead of that would
// use the width of an earlier paint.
QRect EpgGuideGrid::placed(const QRect &r) const
{
    return LayoutMirror(QRectF(0, 0, m_paintWidth, 1), layoutDirection())(r);
}

Qt::Alignment EpgGuideGrid::placed(Qt::Alignment a) const
{
    return LayoutMirror(QRectF(0, 0, m_paintWidth, 1), layoutDirection())(a);
}

QPair<int, int> EpgGuideGrid::visibleRows() const
{
    const int vs = verticalScrollBar()->value();
    // The header does not scroll and takes its height from the rows. Rows of 60 pixels, a scroll
    // of 30 and 120 pixels of room would give first = 0 and last = (30 + 120 - 1) / 60 = 2, so
    // partly visible rows count.
    const int h = std::max(0, viewport()->height() - HeaderHeight);
    const int first = vs / RowHeight;
    // With no rows at all, last is -1 and the range is empty.
    const int last = std::min(m_rows->count() - 1, (vs + std::max(h, 1) - 1) / RowHeight);
    return {first, last};
}

void EpgGuideGrid::updateRanges()
{
    const QSize vp = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, m_timelineWidth - vp.width()));
    horizontalScrollBar()->setPageStep(vp.width());
    const int rowsHeight = std::max(0, vp.height() - HeaderHeight);
    // The bar's greatest value is the height of all rows less the room below the header, so the
    // last row can just reach the bottom edge.
    verticalScrollBar()->setRange(0, std::max(0, m_rows->count() * RowHeight - rowsHeight));
    verticalScrollBar()->setPageStep(rowsHeight);
}

void EpgGuideGrid::loadVisible()
{
    // A hidden grid, or one with no room below its header, asks for nothing; viewportEvent() and
    // resizeEvent() call again when that changes.
    if (!isVisible() || viewport()->height() <= HeaderHeight)
        return;
    const auto [first, last] = visibleRows();
    m_rows->ensureLoaded(first, last);
}

void EpgGuideGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateRanges();
    // Needs the range set by updateRanges(), because the wanted position is limited by the bar's
    // maximum. It happens once, so later resizes leave the user's position alone.
    if (!m_initialScrollDone && viewport()->width() > 0) {
        m_initialScrollDone = true;
        horizontalScrollBar()->setValue(initialScroll(m_rows->window(), m_now, horizontalScrollBar()->maximum()));
    }
    loadVisible();
}

void EpgGuideGrid::scrollContentsBy(int, int)
{
    // The base class is not asked to shift pixels: the header stays put vertically and block texts
    // move to stay in view, so a scrolled copy of the old picture would be wrong.
    loadVisible();
    viewport()->update();
}

bool EpgGuideGrid::viewportEvent(QEvent *event)
{
    // loadVisible() turns away while the grid is hidden, so the request is made up for here.
    if (event->type() == QEvent::Show)
        loadVisible();
    return QAbstractScrollArea::viewportEvent(event);
}

void EpgGuideGrid::onRowReady(int row)
{
    // The focus came to this row before it had blocks. Now that they exist, the one nearest to
    // m_focusX takes it.
    if (row == m_focusRow && m_focusBlock < 0)
        m_focusBlock = nearestBlock(row, m_focusX);
    const auto [first, last] = visibleRows();
    if (row >= first && row <= last)
        viewport()->update();
}

int EpgGuideGrid::nearestBlock(int row, int x) const
{
    const QList<Block> &blocks = m_rows->blocks(row);
    if (blocks.isEmpty())
        return -1;
    const int hit = blockAt(blocks, x);
    if (hit >= 0)
        return hit;
    int best = 0;
    int bestDistance = INT_MAX;
    // x lies in a gap or beyond an end, so just the blocks before and after it can be nearest.
    // With blocks at 0 to 100 and 200 to 300, x = 120 checks indexes 0 and 1: the distances are 21
    // and 80, so 0 wins. On a tie the earlier block is kept.
    for (int i = firstBlockFrom(blocks, x) - 1; i <= firstBlockFrom(blocks, x) && i < blocks.size(); ++i) {
        if (i < 0)
            continue;
        const Block &b = blocks[i];
        const int d = x < b.x ? b.x - x : x - (b.x + b.width - 1);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

void EpgGuideGrid::focusBlock(int row, int block, bool scroll)
{
    if (row < 0 || row >= m_rows->count())
        return;
    m_focusRow = row;
    const QList<Block> &blocks = m_rows->blocks(row);
    // An index that does not fit the row becomes -1, the mark for a row without a focused block.
    m_focusBlock = block >= 0 && block < blocks.size() ? block : -1;
    if (m_focusBlock >= 0) {
        const Block &b = blocks[m_focusBlock];
        const int hs = horizontalScrollBar()->value();
        // m_focusX becomes the middle of the block's visible part, so Up and Down start from what
        // the user sees. A block from 0 to 600 in a view of 400 to 1200 gives (400 + 600) / 2 =
        // 500. A block out of view uses its own middle.
        const int left = std::max(b.x, hs);
        const int right = std::min(b.x + b.width, hs + viewport()->width());
        m_focusX = left < right ? (left + right) / 2 : b.x + b.width / 2;
    }
    if (scroll)
        ensureFocusVisible();
    viewport()->update();
}

// Leaves m_focusX as it is, so several moves up or down keep their column and do not drift with
// the blocks they pass. The row is not checked here; callers pass one that exists.
void EpgGuideGrid::moveToRow(int row)
{
    m_focusRow = row;
    m_focusBlock = nearestBlock(row, m_focusX);
    ensureFocusVisible();
    viewport()->update();
}

void EpgGuideGrid::ensureFocusVisible()
{
    // At least one row's height is assumed. In a lower view the second branch would otherwise
    // scroll the row's top out of sight.
    const int rowsHeight = std::max(RowHeight, viewport()->height() - HeaderHeight);
    QScrollBar *v = verticalScrollBar();
    const int top = m_focusRow * RowHeight;
    if (top < v->value())
        v->setValue(top);
    else if (top + RowHeight > v->value() + rowsHeight)
        v->setValue(top + RowHeight - rowsHeight);

    // A row that is loading or empty has no block to bring into view, so the horizontal position
    // stays.
    if (m_focusBlock < 0)
        return;
    const Block &b = m_rows->blocks(m_focusRow)[m_focusBlock];
    QScrollBar *h = horizontalScrollBar();
    const int w = viewport()->width();
    // A block that starts too early is aligned by its start. One that ends too late is aligned by
    // its end, unless it is wider than the view. In a view of 800, a block at 1000 with width 200
    // scrolls to 400; with width 1000, std::min picks 1000 over 1200 and the start stays visible.
    if (b.x < h->value())
        h->setValue(b.x);
    else if (b.x + b.width > h->value() + w)
        h->setValue(std::min(b.x, b.x + b.width - w));
}

void EpgGuideGrid::jumpToRow(int row)
{
    // Widened to 64 bits before the multiplication, so a large row number cannot overflow before
    // clampScroll() limits it. The focus stays where it was.
    verticalScrollBar()->setValue(clampScroll(qint64(row) * RowHeight, verticalScrollBar()->maximum()));
}

void EpgGuideGrid::animateTo(int x)
{
    // Two running animations would pull the same scroll bar in different directions.
    if (m_animation)
        m_animation->stop();
    auto *a = new QVariantAnimation(this);
    a->setStartValue(horizontalScrollBar()->value());
    // The target is limited beforehand; otherwise the bar would hit its end early and the easing
    // would be cut off.
    a->setEndValue(clampScroll(x, horizontalScrollBar()->maximum()));
    a->setDuration(400);
    a->setEasingCurve(QEasingCurve::OutCubic);
    connect(a, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { horizontalScrollBar()->setValue(v.toInt()); });
    m_animation = a;
    a->start(QAbstractAnimation::DeleteWhenStopped);
}

void EpgGuideGrid::keyPressEvent(QKeyEvent *event)
{
    const QList<Block> &blocks = m_rows->blocks(m_focusRow);
    // Right to left, time runs to the left: Left moves on to later blocks.
    int key = event->key();
    if (rightToLeft() && (key == Qt::Key_Left || key == Qt::Key_Right))
        key = key == Qt::Key_Left ? Qt::Key_Right : Qt::Key_Left;
    switch (key) {
    case Qt::Key_Left:
        // Also false for -1, so a row without a focused block lets the key go on.
        if (m_focusBlock > 0) {
            focusBlock(m_focusRow, m_focusBlock - 1);
            return;
        }
        break;
    case Qt::Key_Right:
        // Without the first test, -1 + 1 = 0 would pass as a valid next block.
        if (m_focusBlock >= 0 && m_focusBlock + 1 < blocks.size()) {
            focusBlock(m_focusRow, m_focusBlock + 1);
            return;
        }
        break;
    case Qt::Key_Up:
        if (m_focusRow > 0) {
            moveToRow(m_focusRow - 1);
            return;
        }
        break;
    case Qt::Key_Down:
        if (m_focusRow + 1 < m_rows->count()) {
            moveToRow(m_focusRow + 1);
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
    case Qt::Key_Space:
        // The focused index is checked against the row's present blocks before one is opened.
        if (m_focusBlock >= 0 && m_focusBlock < blocks.size()) {
            Q_EMIT programmeActivated(m_focusRow, blocks[m_focusBlock].entry);
            return;
        }
        break;
    default:
        break;
    }
    event->ignore(); // at an edge: the focus may leave the grid
}

void EpgGuideGrid::mousePressEvent(QMouseEvent *event)
{
    QPoint pos = event->position().toPoint();
    // Turns the click into the coordinates used for layout: right to left in a view 800 wide, the
    // rightmost pixel 799 becomes 0, the start of the visible time.
    if (rightToLeft())
        pos.setX(viewport()->width() - 1 - pos.x());
    // The header holds no programme, so the click is passed on to the parent.
    if (pos.y() < HeaderHeight) {
        event->ignore();
        return;
    }
    const int row = (pos.y() - HeaderHeight + verticalScrollBar()->value()) / RowHeight;
    if (row < 0 || row >= m_rows->count())
        return;
    const int block = blockAt(m_rows->blocks(row), pos.x() + horizontalScrollBar()->value());
    // Focus is taken first because focusInEvent() may pick a block or row of its own; focusBlock()
    // below then has the last word. A click in a gap gives the grid the focus and opens nothing.
    setFocus(Qt::MouseFocusReason);
    if (block < 0)
        return;
    focusBlock(row, block);
    Q_EMIT programmeActivated(row, m_rows->blocks(row)[block].entry);
}

void EpgGuideGrid::focusInEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusInEvent(event);
    if (m_focusBlock < 0)
        m_focusBlock = nearestBlock(m_focusRow, m_focusX);
    // Coming back from above or below lands in a row that is on screen.
    const auto [first, last] = visibleRows();
    // std::clamp needs a lower bound no greater than the upper one, and last falls below first
    // when there are no rows.
    if (m_focusRow < first || m_focusRow > last)
        moveToRow(std::clamp(m_focusRow, first, std::max(first, last)));
    viewport()->update();
}

void EpgGuideGrid::focusOutEvent(QFocusEvent *event)
{
    QAbstractScrollArea::focusOutEvent(event);
    viewport()->update();
}

void EpgGuideGrid::paintEvent(QPaintEvent *)
{
    QPainter p(viewport());
    paintView(p, viewport()->size());
}

const EpgGuideGrid::BlockTexts &EpgGuideGrid::textsOf(const Block &b, const QSize &inner)
{
    // Wrapping text is costly, so the result is kept per entry and reused while the room is the
    // same size. A block sliding past the leading edge loses width and is laid out anew. The key
    // is the entry's address, so it has meaning only while that entry lives.
    auto it = m_blockTexts.find(b.entry.get());
    if (it != m_blockTexts.end() && it->width == inner.width() && it->height == inner.height())
        return *it;
    const QFontMetrics titleMetrics(m_titleFont);
    const QFontMetrics timeMetrics(m_timeFont);
    // Whether the title fits on one line is an input to the plan, which decides how many lines it
    // gets and whether the time is shown.
    const bool fits = titleMetrics.horizontalAdvance(b.entry->title) <= inner.width();
    const BlockTextPlan plan = blockTextPlan(inner.height(), titleMetrics.height(), timeMetrics.height(), fits);
    BlockTexts texts;
    texts.width = inner.width();
    texts.height = inner.height();
    texts.title = wrappedLines(b.entry->title, m_titleFont, inner.width(), plan.titleLines);
    texts.time = timeMetrics.elidedText(timeRange(*b.entry), Qt::ElideRight, inner.width());
    texts.timeLine = plan.timeLine;
    // The reference points into the cache; use it before the next call, as an insertion may move
    // what is stored.
    return *m_blockTexts.insert(b.entry.get(), texts);
}

void EpgGuideGrid::paintView(QPainter &p, const QSize &size)
{
    // Must come before any drawing, since placed() mirrors against this width.
    m_paintWidth = size.width();
    p.fillRect(QRect(QPoint(0, 0), size), m_background);
    paintRows(p, size);
    paintHeader(p, size);

    // The current-time line, over header and rows.
    const qint64 nowX = offsetFor(m_rows->window(), m_now) - horizontalScrollBar()->value();
    // The line is drawn while any of its pixels are in view, even if it starts left of the edge.
    // The test is made in 64 bits, so the cast to int below gets a small number.
    if (nowX > -NowLineWidth && nowX < size.width())
        p.fillRect(placed(QRect(int(nowX), 0, NowLineWidth, size.height())), m_nowLine);
}

void EpgGuideGrid::paintRows(QPainter &p, const QSize &size)
{
    const int w = size.width();
    const int h = size.height();
    const int hs = horizontalScrollBar()->value();
    const int vs = verticalScrollBar()->value();
    p.save();
    // Keeps a row that is partly scrolled away from painting into the header.
    p.setClipRect(QRect(0, HeaderHeight, w, h - HeaderHeight));
    p.setRenderHint(QPainter::Antialiasing, true);
    const int first = vs / RowHeight;
    const int last = std::min(m_rows->count() - 1, (vs + std::max(1, h - HeaderHeight) - 1) / RowHeight);
    // Dividers stop where the timeline ends if the view is wider than what is left of it.
    const int rightEdge = std::min(w, m_timelineWidth - hs);
    const bool showFocus = hasFocus();
    for (int row = first; row <= last; ++row) {
        const int y = HeaderHeight + row * RowHeight - vs;
        p.setPen(QPen(m_divider, 0.5));
        const QRect line = placed(QRect(0, y + RowHeight - 1, rightEdge, 1));
        // Mirroring is done on a rectangle first, so left is still the smaller x. QRect::right()
        // is the last pixel inside, hence the + 1.
        p.drawLine(QPointF(line.left(), y + RowHeight - 0.25), QPointF(line.right() + 1, y + RowHeight - 0.25));
        // A row that has loaded but holds no programme goes the same way as one still loading;
        // paintRowState() tells them apart.
        if (m_rows->state(row) != EpgGuideRows::State::Ready || m_rows->blocks(row).isEmpty()) {
            paintRowState(p, row, y, w, showFocus && row == m_focusRow);
            continue;
        }
        const QList<Block> &blocks = m_rows->blocks(row);
        // Starts at the first block that reaches into the view and stops at the first one
        // beginning past its far edge, so long rows cost no more than their visible part.
        for (int i = firstBlockFrom(blocks, hs); i < blocks.size() && blocks[i].x < hs + w; ++i)
            paintBlock(p, blocks[i], y, showFocus && row == m_focusRow && i == m_focusBlock);
    }
    p.restore();
}

// A row that is loading (a placeholder) or has no programme in the window.
// While the focus is in such a row, the row's visible part wears the focus
// frame: the keys moved there even though it has no block to open.
void EpgGuideGrid::paintRowState(QPainter &p, int row, int y, int width, bool focused)
{
    const int hs = horizontalScrollBar()->value();
    if (focused) {
        // Cutting the frame to the view keeps all four sides on screen, however far the row has
        // scrolled.
        const QRect frame =
            QRect(3 - hs, y + 3, m_timelineWidth - 6, RowHeight - 6).intersected(QRect(0, y, width, RowHeight));
        p.save();
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(m_focusFrame, 2));
        // The pen is 2 pixels wide and drawn centred on the path; moving in by 1 keeps the frame
        // inside its rectangle.
        p.drawRoundedRect(QRectF(placed(frame)).adjusted(1, 1, -1, -1), 6, 6);
        p.restore();
    }
    p.setFont(m_smallFont);
    p.setPen(m_outline);
    // Ready here means loaded without programmes; any other state is drawn as loading.
    if (m_rows->state(row) == EpgGuideRows::State::Ready) {
        drawOwnDirectionText(p, placed(QRect(0, y, std::min(width, m_timelineWidth - hs), RowHeight)), Qt::AlignCenter,
                             m_texts.noEpg);
        return;
    }
    const QRect box(6 - hs, y + 6, m_timelineWidth - 12, RowHeight - 12);
    p.setPen(Qt::NoPen);
    p.setBrush(m_surfaceHigh);
    // The cut leaves 10 pixels beyond each side, more than the corner radius of 6. A placeholder
    // that goes on past the edge therefore shows a straight cut there, not a false rounded end.
    p.drawRoundedRect(placed(box.intersected(QRect(-10, y, width + 20, RowHeight))), 6, 6);
    p.setPen(m_outline);
    // The text stays readable at the start of the screen when the
    // placeholder's own start has scrolled away.
    const int textX = std::max(box.left() + 12, 12);
    drawOwnDirectionText(p, placed(QRect(textX, y, width - textX, RowHeight)), placed(Qt::AlignVCenter | Qt::AlignLeft),
                         m_texts.loading);
}

void EpgGuideGrid::paintBlock(QPainter &p, const Block &b, int y, bool focused)
{
    // Three pixels off each side leave a gap of 6 between neighbours. A block at 100 with width
    // 200 and a scroll of 40 is drawn from 63 with width 194.
    const QRect box(b.x - horizontalScrollBar()->value() + 3, y + 3, b.width - 6, RowHeight - 6);
    // Blocks of 6 pixels or less vanish in the gap.
    if (box.width() <= 0)
        return;
    const double share = currentShareOf(*b.entry);
    const QColor fill = blockFill(m_surfaceHigh, m_primaryContainer, share);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(placed(box), 6, 6);
    if (focused) {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(m_focusFrame, 2));
        p.drawRoundedRect(QRectF(placed(box)).adjusted(1, 1, -1, -1), 6, 6);
    }
    QRect inner = box.adjusted(8, 5, -8, -5);
    // A block that begins before the view keeps its texts in view, so a
    // title never shows only its end.
    if (inner.left() < 8)
        inner.setLeft(std::min(8, inner.right()));
    // The fill is already drawn, so a narrow block still shows without texts. In mid-view, a width
    // of 20 leaves 20 - 6 - 16 = -2 for them.
    if (inner.width() <= 0)
        return;
    const BlockTexts &texts = textsOf(b, inner.size());
    const QFontMetrics titleMetrics(m_titleFont);
    const QFontMetrics timeMetrics(m_timeFont);
    const int textHeight =
        int(texts.title.size()) * titleMetrics.height() + (texts.timeLine ? timeMetrics.height() : 0);
    // Title and time are centred as one group; if they are taller than the block, they start at
    // its top and do not rise above it.
    int top = inner.top() + std::max(0, (inner.height() - textHeight) / 2);
    // Texts on the current block keep their contrast to its fill.
    const bool current = share >= 0.5;
    const Qt::Alignment start = placed(Qt::AlignLeft | Qt::AlignVCenter);
    p.setPen(current ? m_titleOnCurrent : m_titleOnOther);
    p.setFont(m_titleFont);
    for (const QString &line : texts.title) {
        drawOwnDirectionText(p, placed(QRect(inner.left(), top, inner.width(), titleMetrics.height())),
                             start | Qt::TextSingleLine, line);
        top += titleMetrics.height();
    }
    if (!texts.timeLine)
        return;
    p.setPen(current ? m_timeOnCurrent : m_timeOnOther);
    p.setFont(m_timeFont);
    drawOwnDirectionText(p, placed(QRect(inner.left(), top, inner.width(), timeMetrics.height())),
                         start | Qt::TextSingleLine, texts.time);
}

void EpgGuideGrid::paintHeader(QPainter &p, const QSize &size)
{
    const int hs = horizontalScrollBar()->value();
    p.fillRect(QRect(0, 0, size.width(), HeaderHeight), m_background);
    p.setFont(m_smallFont);
    p.setPen(m_outline);
    for (const HeaderCell &c : m_header) {
        // Skips hours wholly outside the view; a cell that is partly scrolled away is still drawn.
        if (c.x + HourCellWidth < hs || c.x > hs + size.width())
            continue;
        drawOwnDirectionText(p, placed(QRect(c.x - hs + 4, 6, HourCellWidth - 4, HeaderHeight - 6)),
                             placed(Qt::AlignLeft | Qt::AlignTop), c.text);
    }
}

// ---------------------------------------------------------------------------

EpgGuideNames::EpgGuideNames(LiveChannelList channels, QWidget *parent)
    : QWidget(parent), m_channels(std::move(channels))
{
    setObjectName(QStringLiteral("epg-names"));
    setFixedWidth(NameColumnWidth);
    // Holds because paintEvent() fills the whole widget before it sets its clip.
    setAttribute(Qt::WA_OpaquePaintEvent);
    const AppTheme theme = guideTheme();
    m_onSurface = theme.onSurface;
    m_outline = theme.outline;
    m_divider = theme.outline;
    m_divider.setAlphaF(0.35);
    m_nameFont = font();
    m_nameFont.setPointSizeF(font().pointSizeF() * 0.9);
}

// The offset is in row pixels, like the grid's vertical scroll value; names line up with their
// rows only while the two are equal.
void EpgGuideNames::setOffset(int offset)
{
    if (offset == m_offset)
        return;
    m_offset = offset;
    update();
}

void EpgGuideNames::requestLogo(int row)
{
    // paintEvent() calls this on every paint, so a row is asked for once. Rows without a logo or
    // with a failed load count as asked and keep the icon.
    if (m_asked.contains(row))
        return;
    m_asked.insert(row);
    const QString logo = m_channels[row]->logo;
    if (logo.isEmpty())
        return;
    const QUrl url(logo);
    const QSize decoded(64, 64);
    // A logo already in memory is stored at once. As paintEvent() reads m_logos after this call,
    // it appears in the same paint.
    if (auto cached = ImageLoader::instance().cached(url, decoded)) {
        m_logos.insert(row, *cached);
        return;
    }
    // Everything is passed as a parameter and nothing captured: parameters are kept in the
    // coroutine's frame, while captures would die with the lambda when requestLogo() returns.
    auto fetch = [](QPointer<EpgGuideNames> self, int row, QUrl url, QSize decoded) -> QCoro::Task<void> {
        const QImage image = co_await ImageLoader::instance().load(url, decoded);
        // The widget may be gone after the wait, and a failed load gives a null image; neither may
        // reach m_logos.
        if (!self || image.isNull())
            co_return;
        self->m_logos.insert(row, image);
        self->update();
    };
    fetch(QPointer<EpgGuideNames>(this), row, url, decoded);
}

void EpgGuideNames::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // The strip beside the grid's header stays plain background, and names scrolled under it are
    // cut off.
    p.setClipRect(QRect(0, HeaderHeight, width(), height() - HeaderHeight));
    const int first = std::max(0, m_offset / RowHeight);
    // May include one row just below the edge, which the clip hides; the bound by the number of
    // channels keeps the index valid.
    const int last = std::min(int(m_channels.size()) - 1, (m_offset + height() - HeaderHeight) / RowHeight);
    const QFontMetrics metrics(m_nameFont);
    p.setFont(m_nameFont);
    // Places are computed from the leading edge and mirrored right to left.
    const LayoutMirror mirror(QRectF(rect()), layoutDirection());
    for (int row = first; row <= last; ++row) {
        const int y = HeaderHeight + row * RowHeight - m_offset;
        const LiveChannel &channel = *m_channels[row];
        requestLogo(row);
        // Centred in the row and given from the leading edge; the unmirrored box is kept because
        // the text's position is derived from it.
        const QRect leadingLogoBox(8, y + (RowHeight - 30) / 2, 30, 30);
        const QRect logoBox = mirror(leadingLogoBox);
        const QImage logo = m_logos.value(row);
        if (!logo.isNull()) {
            // Scaled to fit without distortion: a 64 by 32 logo becomes 30 by 15 and is centred in
            // the box.
            QSize s = logo.size().scaled(logoBox.size(), Qt::KeepAspectRatio);
            p.drawImage(QRect(logoBox.center() - QPoint(s.width() / 2, s.height() / 2), s), logo);
        } else {
            paintAppIcon(&p, AppIcon::LiveTv, QRectF(logoBox.center() - QPointF(10, 10), QSizeF(20, 20)), m_outline);
        }
        // The name: at most two lines, the second elided.
        const int textLeft = leadingLogoBox.right() + 1 + 6;
        // The box ends at pixel 37, so the text starts at 37 + 1 + 6 = 44, and 8 pixels stay free
        // on the far side.
        const int textWidth = width() - 8 - textLeft;
        const QStringList lines = wrappedLines(channel.name, m_nameFont, textWidth, 2);
        const int textHeight = int(lines.size()) * metrics.height();
        p.setPen(m_onSurface);
        int ty = y + (RowHeight - textHeight) / 2;
        for (const QString &line : lines) {
            drawOwnDirectionText(p, mirror(QRect(textLeft, ty, textWidth, metrics.height())),
                                 mirror(Qt::AlignLeft | Qt::AlignVCenter), line);
            ty += metrics.height();
        }
        p.setPen(QPen(m_divider, 0.5));
        p.drawLine(QPointF(0, y + RowHeight - 0.25), QPointF(width(), y + RowHeight - 0.25));
    }
}

} // namespace vyl
