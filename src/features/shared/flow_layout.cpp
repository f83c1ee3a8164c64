/*
 * Breaks a list of layout items into lines for a given width. The geometry is worked out in
 * place(), which heightForWidth() runs as a measurement and setGeometry() runs to move the items,
 * so the reported height and the real arrangement come from the same line breaks. The layout owns
 * its items until takeAt() hands one back.
 */
#include "features/shared/flow_layout.h"

#include <QWidget>
#include <algorithm>

namespace vyl {

FlowLayout::FlowLayout(QWidget *parent, int spacing) : QLayout(parent)
{
    setContentsMargins(0, 0, 0, 0);
    setSpacing(spacing);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem *item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem *item) { m_items.append(item); }

int FlowLayout::count() const { return int(m_items.size()); }

// value() yields null for an index out of range, which Qt needs because it walks a layout until
// itemAt() returns null.
QLayoutItem *FlowLayout::itemAt(int index) const { return m_items.value(index); }

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    return m_items.takeAt(index);
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

int FlowLayout::heightForWidth(int width) const { return place(QRect(0, 0, width, 0), false); }

QSize FlowLayout::minimumSize() const
{
    QSize size;
    for (const QLayoutItem *item : m_items)
        size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize FlowLayout::sizeHint() const { return minimumSize(); }

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    place(rect, true);
}

void FlowLayout::insertWidget(int index, QWidget *widget)
{
    addChildWidget(widget);
    // A negative index inserts at the front, one past the end appends.
    m_items.insert(std::clamp<qsizetype>(index, 0, m_items.size()), new QWidgetItem(widget));
    invalidate();
}

// Places the items (when apply is set) and returns the height they need.
int FlowLayout::place(const QRect &rect, bool apply) const
{
    const QRect area = rect.marginsRemoved(contentsMargins());
    const bool mirrored = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
    const int gap = spacing();
    int y = area.y();
    QList<QLayoutItem *> line;
    int lineWidth = 0;
    int lineHeight = 0;
    auto finishLine = [&] {
        if (apply && !line.isEmpty()) {
            int x = area.x() + (m_centred ? std::max(0, (area.width() - lineWidth) / 2) : 0);
            for (QLayoutItem *item : line) {
                const QSize hint = item->sizeHint();
                QRect placed(QPoint(x, y + (lineHeight - hint.height()) / 2), hint);
                // Reflects the item within the area: with x 0 and width 100, right() is 99, so an
                // item spanning 0 to 29 moves to 70 to 99.
                if (mirrored)
                    placed.moveLeft(area.x() + area.right() - placed.right());
                item->setGeometry(placed);
                x += hint.width() + gap;
            }
        }
        if (!line.isEmpty())
            y += lineHeight + gap;
        line.clear();
        lineWidth = 0;
        lineHeight = 0;
    };
    for (QLayoutItem *item : m_items) {
        if (item->isEmpty())
            continue;
        const QSize hint = item->sizeHint();
        // An empty line takes its first item whatever the width, so an item wider than the area
        // gets its own line.
        if (!line.isEmpty() && lineWidth + gap + hint.width() > area.width())
            finishLine();
        lineWidth += (line.isEmpty() ? 0 : gap) + hint.width();
        lineHeight = std::max(lineHeight, hint.height());
        line.append(item);
    }
    finishLine();
    // Drops the gap added after the last line: heights 20 and 30 with gap 8 advance y by 66, of
    // which 58 are used.
    const int used = y > area.y() ? y - gap - area.y() : 0;
    const QMargins m = contentsMargins();
    return used + m.top() + m.bottom();
}

} // namespace vyl
