#include "features/live/epg_guide_grid.h"

#include "core/config/app_accent.h"
#include "core/config/app_theme.h"
#include "core/images/image_loader.h"
#include "core/profiles/profile_look.h"
#include "features/shared/app_icons.h"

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

AppTheme guideTheme()
{
    return AppAccent::byName(ProfileLook::effectiveAccent()).theme();
}

QColor mixed(const QColor &a, const QColor &b, double t)
{
    return QColor::fromRgbF(a.redF() * (1 - t) + b.redF() * t, a.greenF() * (1 - t) + b.greenF() * t,
                            a.blueF() * (1 - t) + b.blueF() * t);
}

// The first block that reaches past x.
int firstBlockFrom(const QList<Block> &blocks, int x)
{
    auto it =
        std::lower_bound(blocks.begin(), blocks.end(), x, [](const Block &b, int v) { return b.x + b.width <= v; });
    return int(it - blocks.begin());
}

} // namespace

EpgGuideGrid::EpgGuideGrid(EpgGuideRows *rows, QDateTime now, Texts texts, QWidget *parent)
    : QAbstractScrollArea(parent), m_rows(rows), m_now(std::move(now)), m_texts(std::move(texts)),
      m_timelineWidth(timelineWidth(rows->window()))
{
    setObjectName(QStringLiteral("epg-grid"));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    horizontalScrollBar()->setSingleStep(PxPerMinute * 15);
    verticalScrollBar()->setSingleStep(RowHeight);

    const AppTheme theme = guideTheme();
    m_background = theme.background;
    m_surfaceHigh = theme.surfaceHigh;
    m_primaryContainer = mixed(theme.surfaceHigh, theme.primary, 0.45);
    m_outline = theme.outline;
    m_divider = theme.outline;
    m_divider.setAlphaF(0.35);
    m_onSurface = theme.onSurface;
    m_focusFrame = theme.focusFrame;
    m_nowLine = QColor(0xFF, 0x52, 0x52); // red accent

    m_smallFont = font();
    m_smallFont.setPointSizeF(font().pointSizeF() * 0.9);
    m_titleFont = m_smallFont;
    m_titleFont.setWeight(QFont::DemiBold);
    m_timeFont = font();
    m_timeFont.setPointSizeF(10);

    m_header = headerCells(m_rows->window());
    m_focusX = std::clamp(int(offsetFor(m_rows->window(), m_now)), 0, m_timelineWidth - 1);
    connect(m_rows, &EpgGuideRows::rowReady, this, &EpgGuideGrid::onRowReady);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) { Q_EMIT rowsScrolled(v); });
}

QPair<int, int> EpgGuideGrid::visibleRows() const
{
    const int vs = verticalScrollBar()->value();
    const int h = std::max(0, viewport()->height() - HeaderHeight);
    const int first = vs / RowHeight;
    const int last = std::min(m_rows->count() - 1, (vs + std::max(h, 1) - 1) / RowHeight);
    return {first, last};
}

void EpgGuideGrid::updateRanges()
{
    const QSize vp = viewport()->size();
    horizontalScrollBar()->setRange(0, std::max(0, m_timelineWidth - vp.width()));
    horizontalScrollBar()->setPageStep(vp.width());
    const int rowsHeight = std::max(0, vp.height() - HeaderHeight);
    verticalScrollBar()->setRange(0, std::max(0, m_rows->count() * RowHeight - rowsHeight));
    verticalScrollBar()->setPageStep(rowsHeight);
}

void EpgGuideGrid::loadVisible()
{
    if (!isVisible() || viewport()->height() <= HeaderHeight)
        return;
    const auto [first, last] = visibleRows();
    m_rows->ensureLoaded(first, last);
}

void EpgGuideGrid::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateRanges();
    if (!m_initialScrollDone && viewport()->width() > 0) {
        m_initialScrollDone = true;
        horizontalScrollBar()->setValue(initialScroll(m_rows->window(), m_now, horizontalScrollBar()->maximum()));
    }
    loadVisible();
}

void EpgGuideGrid::scrollContentsBy(int, int)
{
    loadVisible();
    viewport()->update();
}

bool EpgGuideGrid::viewportEvent(QEvent *event)
{
    if (event->type() == QEvent::Show)
        loadVisible();
    return QAbstractScrollArea::viewportEvent(event);
}

void EpgGuideGrid::onRowReady(int row)
{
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
    m_focusBlock = block >= 0 && block < blocks.size() ? block : -1;
    if (m_focusBlock >= 0) {
        const Block &b = blocks[m_focusBlock];
        const int hs = horizontalScrollBar()->value();
        const int left = std::max(b.x, hs);
        const int right = std::min(b.x + b.width, hs + viewport()->width());
        m_focusX = left < right ? (left + right) / 2 : b.x + b.width / 2;
    }
    if (scroll)
        ensureFocusVisible();
    viewport()->update();
}

void EpgGuideGrid::moveToRow(int row)
{
    m_focusRow = row;
    m_focusBlock = nearestBlock(row, m_focusX);
    ensureFocusVisible();
    viewport()->update();
}

void EpgGuideGrid::ensureFocusVisible()
{
    const int rowsHeight = std::max(RowHeight, viewport()->height() - HeaderHeight);
    QScrollBar *v = verticalScrollBar();
    const int top = m_focusRow * RowHeight;
    if (top < v->value())
        v->setValue(top);
    else if (top + RowHeight > v->value() + rowsHeight)
        v->setValue(top + RowHeight - rowsHeight);

    if (m_focusBlock < 0)
        return;
    const Block &b = m_rows->blocks(m_focusRow)[m_focusBlock];
    QScrollBar *h = horizontalScrollBar();
    const int w = viewport()->width();
    if (b.x < h->value())
        h->setValue(b.x);
    else if (b.x + b.width > h->value() + w)
        h->setValue(std::min(b.x, b.x + b.width - w));
}

void EpgGuideGrid::jumpToRow(int row)
{
    verticalScrollBar()->setValue(clampScroll(qint64(row) * RowHeight, verticalScrollBar()->maximum()));
}

void EpgGuideGrid::animateTo(int x)
{
    if (m_animation)
        m_animation->stop();
    auto *a = new QVariantAnimation(this);
    a->setStartValue(horizontalScrollBar()->value());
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
    switch (event->key()) {
    case Qt::Key_Left:
        if (m_focusBlock > 0) {
            focusBlock(m_focusRow, m_focusBlock - 1);
            return;
        }
        break;
    case Qt::Key_Right:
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
    const QPoint pos = event->position().toPoint();
    if (pos.y() < HeaderHeight) {
        event->ignore();
        return;
    }
    const int row = (pos.y() - HeaderHeight + verticalScrollBar()->value()) / RowHeight;
    if (row < 0 || row >= m_rows->count())
        return;
    const int block = blockAt(m_rows->blocks(row), pos.x() + horizontalScrollBar()->value());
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

const EpgGuideGrid::BlockTexts &EpgGuideGrid::textsOf(const Block &b, int width)
{
    auto it = m_blockTexts.find(b.entry.get());
    if (it == m_blockTexts.end())
        it = m_blockTexts.insert(b.entry.get(),
                                 BlockTexts{QFontMetrics(m_titleFont).elidedText(b.entry->title, Qt::ElideRight, width),
                                            timeRange(*b.entry)});
    return *it;
}

void EpgGuideGrid::paintView(QPainter &p, const QSize &size)
{
    const int w = size.width();
    const int h = size.height();
    const int hs = horizontalScrollBar()->value();
    const int vs = verticalScrollBar()->value();
    p.fillRect(QRect(0, 0, w, h), m_background);

    // Rows.
    p.save();
    p.setClipRect(QRect(0, HeaderHeight, w, h - HeaderHeight));
    p.setRenderHint(QPainter::Antialiasing, true);
    const int first = vs / RowHeight;
    const int last = std::min(m_rows->count() - 1, (vs + std::max(1, h - HeaderHeight) - 1) / RowHeight);
    const int rightEdge = std::min(w, m_timelineWidth - hs);
    const QFontMetrics titleMetrics(m_titleFont);
    const QFontMetrics timeMetrics(m_timeFont);
    const int textBlockHeight = titleMetrics.height() + timeMetrics.height();
    const bool showFocus = hasFocus();
    for (int row = first; row <= last; ++row) {
        const int y = HeaderHeight + row * RowHeight - vs;
        p.setPen(QPen(m_divider, 0.5));
        p.drawLine(QPointF(0, y + RowHeight - 0.25), QPointF(rightEdge, y + RowHeight - 0.25));
        const EpgGuideRows::State state = m_rows->state(row);
        if (state != EpgGuideRows::State::Ready) {
            const QRectF box(6 - hs, y + 6, m_timelineWidth - 12, RowHeight - 12);
            p.setPen(Qt::NoPen);
            p.setBrush(m_surfaceHigh);
            p.drawRoundedRect(box.intersected(QRectF(-10, y, w + 20, RowHeight)), 6, 6);
            p.setFont(m_smallFont);
            p.setPen(m_outline);
            // The text stays readable at the left of the screen when the
            // placeholder's own left edge has scrolled away.
            const int textX = std::max(int(box.left()) + 12, 12);
            p.drawText(QRect(textX, y, w - textX, RowHeight), Qt::AlignVCenter | Qt::AlignLeft, m_texts.loading);
            continue;
        }
        const QList<Block> &blocks = m_rows->blocks(row);
        if (blocks.isEmpty()) {
            p.setFont(m_smallFont);
            p.setPen(m_outline);
            p.drawText(QRect(0, y, rightEdge, RowHeight), Qt::AlignCenter, m_texts.noEpg);
            continue;
        }
        for (int i = firstBlockFrom(blocks, hs); i < blocks.size() && blocks[i].x < hs + w; ++i) {
            const Block &b = blocks[i];
            const QRect box(b.x - hs + 3, y + 3, b.width - 6, RowHeight - 6);
            if (box.width() <= 0)
                continue;
            p.setPen(Qt::NoPen);
            p.setBrush(b.entry->isNowAt(m_now) ? m_primaryContainer : m_surfaceHigh);
            p.drawRoundedRect(box, 6, 6);
            if (showFocus && row == m_focusRow && i == m_focusBlock) {
                p.setBrush(Qt::NoBrush);
                p.setPen(QPen(m_focusFrame, 2));
                p.drawRoundedRect(QRectF(box).adjusted(1, 1, -1, -1), 6, 6);
            }
            const QRect inner = box.adjusted(8, 5, -8, -5);
            if (inner.width() <= 0)
                continue;
            const int top = inner.top() + std::max(0, (inner.height() - textBlockHeight) / 2);
            const BlockTexts &texts = textsOf(b, inner.width());
            p.setPen(m_onSurface);
            p.setFont(m_titleFont);
            p.drawText(QRect(inner.left(), top, inner.width(), titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       texts.title);
            p.setPen(m_outline);
            p.setFont(m_timeFont);
            p.drawText(QRect(inner.left(), top + titleMetrics.height(), inner.width(), timeMetrics.height()),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, texts.time);
        }
    }
    p.restore();

    // The time header.
    p.fillRect(QRect(0, 0, w, HeaderHeight), m_background);
    p.setFont(m_smallFont);
    p.setPen(m_outline);
    for (const HeaderCell &c : m_header) {
        if (c.x + HourCellWidth < hs || c.x > hs + w)
            continue;
        p.drawText(QRect(c.x - hs + 4, 6, HourCellWidth - 4, HeaderHeight - 6), Qt::AlignLeft | Qt::AlignTop, c.text);
    }

    // The current-time line, over header and rows.
    const qint64 nowX = offsetFor(m_rows->window(), m_now) - hs;
    if (nowX > -NowLineWidth && nowX < w)
        p.fillRect(QRect(int(nowX), 0, NowLineWidth, h), m_nowLine);
}

// ---------------------------------------------------------------------------

EpgGuideNames::EpgGuideNames(LiveChannelList channels, QWidget *parent)
    : QWidget(parent), m_channels(std::move(channels))
{
    setObjectName(QStringLiteral("epg-names"));
    setFixedWidth(NameColumnWidth);
    setAttribute(Qt::WA_OpaquePaintEvent);
    const AppTheme theme = guideTheme();
    m_onSurface = theme.onSurface;
    m_outline = theme.outline;
    m_divider = theme.outline;
    m_divider.setAlphaF(0.35);
    m_nameFont = font();
    m_nameFont.setPointSizeF(font().pointSizeF() * 0.9);
}

void EpgGuideNames::setOffset(int offset)
{
    if (offset == m_offset)
        return;
    m_offset = offset;
    update();
}

void EpgGuideNames::requestLogo(int row)
{
    if (m_asked.contains(row))
        return;
    m_asked.insert(row);
    const QString logo = m_channels[row]->logo;
    if (logo.isEmpty())
        return;
    const QUrl url(logo);
    const QSize decoded(64, 64);
    if (auto cached = ImageLoader::instance().cached(url, decoded)) {
        m_logos.insert(row, *cached);
        return;
    }
    auto fetch = [](QPointer<EpgGuideNames> self, int row, QUrl url, QSize decoded) -> QCoro::Task<void> {
        const QImage image = co_await ImageLoader::instance().load(url, decoded);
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
    p.setClipRect(QRect(0, HeaderHeight, width(), height() - HeaderHeight));
    const int first = std::max(0, m_offset / RowHeight);
    const int last = std::min(int(m_channels.size()) - 1, (m_offset + height() - HeaderHeight) / RowHeight);
    const QFontMetrics metrics(m_nameFont);
    p.setFont(m_nameFont);
    for (int row = first; row <= last; ++row) {
        const int y = HeaderHeight + row * RowHeight - m_offset;
        const LiveChannel &channel = *m_channels[row];
        requestLogo(row);
        const QRect logoBox(8, y + (RowHeight - 30) / 2, 30, 30);
        const QImage logo = m_logos.value(row);
        if (!logo.isNull()) {
            QSize s = logo.size().scaled(logoBox.size(), Qt::KeepAspectRatio);
            p.drawImage(QRect(logoBox.center() - QPoint(s.width() / 2, s.height() / 2), s), logo);
        } else {
            paintAppIcon(&p, AppIcon::LiveTv, QRectF(logoBox.center() - QPointF(10, 10), QSizeF(20, 20)), m_outline);
        }
        // The name: at most two lines, the second elided.
        const int textLeft = logoBox.right() + 1 + 6;
        const int textWidth = width() - 8 - textLeft;
        QTextLayout layout(channel.name, m_nameFont);
        layout.beginLayout();
        QStringList lines;
        for (int n = 0; n < 2; ++n) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(textWidth);
            lines.append(channel.name.mid(line.textStart(), n == 0 ? line.textLength() : -1));
        }
        layout.endLayout();
        if (lines.size() == 2)
            lines[1] = metrics.elidedText(lines[1].trimmed(), Qt::ElideRight, textWidth);
        const int textHeight = int(lines.size()) * metrics.height();
        p.setPen(m_onSurface);
        int ty = y + (RowHeight - textHeight) / 2;
        for (const QString &line : lines) {
            p.drawText(QRect(textLeft, ty, textWidth, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                       line.trimmed());
            ty += metrics.height();
        }
        p.setPen(QPen(m_divider, 0.5));
        p.drawLine(QPointF(0, y + RowHeight - 0.25), QPointF(width(), y + RowHeight - 0.25));
    }
}

} // namespace vyl
