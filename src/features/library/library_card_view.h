#pragma once

#include <QListView>
#include <QStyledItemDelegate>

class QTimer;

namespace vyl {

class LibraryCardModel;

// Draws a LibraryCardModel row as a card: the picture (60 by 84, when the
// row asks for one) or the symbol in front, the title in up to two lines
// with an optional lock, the subtitle and a small second line, and the
// trailing symbol or the row's actions. The chosen action of the current
// row wears the focus frame.
class LibraryCardDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int Margin = 12;
    static constexpr int ActionSize = 40;
    static constexpr int CoverW = 60;
    static constexpr int CoverH = 84;

    LibraryCardDelegate(int rowHeight, QObject *parent);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // Where action i of a row with count actions lies.
    static QRect actionRect(const QRect &row, int i, int count);
    // The chosen action of the view's current row (-1: the row itself).
    void setChosen(int action) { m_chosen = action; }
    void setSpinAngle(int degrees) { m_angle = degrees; }

private:
    void paintLeading(QPainter *p, const QRect &card, const QModelIndex &index) const;
    int paintTrailing(QPainter *p, const QStyleOptionViewItem &option, const QRect &card,
                      const QModelIndex &index) const;

    int m_rowHeight;
    int m_chosen = -1;
    int m_angle = 0;
};

// A list of library cards. Up and Down move between rows; Left and Right
// move between a row and its actions; Select or Enter runs the chosen one
// (the row itself, or an action); Menu or Delete runs the row's last
// action. It grows with its rows when put in a scroll area (growing), or
// scrolls itself.
class LibraryCardView : public QListView {
    Q_OBJECT
public:
    LibraryCardView(LibraryCardModel *model, int rowHeight, bool growing, QWidget *parent = nullptr);

    LibraryCardModel *cardModel() const { return m_model; }
    int chosenAction() const { return m_chosen; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

Q_SIGNALS:
    // action -1: the row itself.
    void triggered(int row, int action);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    void choose(int action);
    int actionCount(int row) const;
    void updateSpinner();

    LibraryCardModel *m_model;
    LibraryCardDelegate *m_delegate;
    QTimer *m_spin;
    int m_rowHeight;
    bool m_growing;
    int m_chosen = -1;
    int m_angle = 0;
};

// The photo grid: square tiles at most 160 wide, 8 apart, inside a margin
// of 10, each the row's picture cropped to fill it (a broken-image symbol
// when it cannot be loaded, a progress circle while it loads).
class PhotoGridView : public QListView {
    Q_OBJECT
public:
    static constexpr int MaxTile = 160;
    static constexpr int Gap = 8;
    static constexpr int Margin = 10;

    explicit PhotoGridView(LibraryCardModel *model, QWidget *parent = nullptr);

    int tileSize() const { return m_tile; }

Q_SIGNALS:
    void triggered(int row);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void layoutTiles();

    int m_tile = MaxTile;
};

} // namespace vyl
