#pragma once

#include "core/settings/category_order_rules.h"

#include <QListView>
#include <QStyledItemDelegate>

namespace vyl {

class CategoryTickModel;

// One row of a CategoryListView: a tick box, the category name (muted when
// the model says so), the item count and, on the order page, the four move
// buttons and a drag handle.
class CategoryRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    CategoryRowDelegate(int rowHeight, bool orderControls, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where the parts of a row lie: 0 the tick box, 1 … 4 the move buttons
    // (top, up, down, bottom), 5 the drag handle.
    QRect partRect(const QRect &row, int part) const;
    bool orderControls() const { return m_orderControls; }
    // The part drawn as chosen in the current row (the key cursor).
    void setCursor(int part) { m_cursor = part; }

private:
    int m_rowHeight;
    bool m_orderControls;
    int m_cursor = 0;
};

// The category list of the settings pages that choose or order categories.
// Enter, Select or Space ticks the current row; with order controls, Left
// and Right move a cursor between the tick box and the four move buttons and
// Enter runs what the cursor is on. A mouse ticks or moves with a tap and
// drags a row by its handle.
class CategoryListView : public QListView {
    Q_OBJECT
public:
    CategoryListView(CategoryTickModel *model, int rowHeight, bool orderControls, QWidget *parent = nullptr);

    CategoryTickModel *tickModel() const { return m_model; }
    int cursor() const { return m_cursor; }
    // Whether a move button of a row can act.
    bool moveEnabled(int row, category_order_rules::Move move) const;
    // Scrolls so the row shows with one row of context above or below
    // (animated, 180 ms, easing out).
    void keepVisibleWithContext(int row);

    static QString moveToolTip(category_order_rules::Move move);

Q_SIGNALS:
    void moveRequested(int row, category_order_rules::Move move);
    void dragMoved(int from, int to);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int partAt(const QPoint &pos, QModelIndex *index) const;
    void activate(int row, int part);
    void setCursorPart(int part);
    void toggle(int row);

    CategoryTickModel *m_model;
    CategoryRowDelegate *m_delegate;
    int m_rowHeight;
    int m_cursor = 0;
    int m_dragRow = -1;
    int m_dropAbove = -1;
};

} // namespace vyl
