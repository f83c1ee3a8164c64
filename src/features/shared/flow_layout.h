#pragma once

#include <QLayout>
#include <QList>

namespace vyl {

// Lays its items out left to right (right to left in a mirrored layout) and
// starts a new line when the next item would cross the right edge, so a row
// of chips or controls never runs off its space. Lines start at the leading
// edge or are centred. Items of one line share its vertical centre. Its
// height follows its width.
class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget *parent = nullptr, int spacing = 8);
    ~FlowLayout() override;

    void setCentred(bool on) { m_centred = on; }
    void insertWidget(int index, QWidget *widget);

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect &rect) override;

private:
    int place(const QRect &rect, bool apply) const;

    QList<QLayoutItem *> m_items;
    bool m_centred = false;
};

} // namespace vyl
