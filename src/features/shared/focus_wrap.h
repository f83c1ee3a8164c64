#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractItemView;
#include <QAbstractScrollArea>

namespace vyl {

// Makes Up and Down wrap around within a vertical list: Down on the last
// item goes to the first, Up on the first to the last (with leaveUpFirst,
// Up on the first item goes to the control above the list when there is
// one). Items are the focusable widgets inside the wrapper in reading
// order, or the rows of a list view inside it while that view has focus.
//
// With a scroll area given, a wrap jumps the list to its start or end and
// focuses the first or last item after the jump; a list that grows lazily
// while it is scrolled to its end is followed for up to 8 jumps. Other
// steps focus the next item and glide it to the middle of the view.
class FocusWrap : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxEndJumps = 8;

    explicit FocusWrap(QWidget *list, QAbstractScrollArea *scrollArea = nullptr, bool leaveUpFirst = false,
                       QWidget *parent = nullptr);

    QWidget *list() const { return m_list; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QAbstractItemView *focusedView() const;
    void focusFirstAfterJump();
    void focusLastAfterJump(int jumps);
    void focusItem(int position, qreal alignment, int animateMs);

    QWidget *m_list = nullptr;
    QPointer<QAbstractScrollArea> m_scroll;
    bool m_leaveUpFirst = false;
};

} // namespace vyl
