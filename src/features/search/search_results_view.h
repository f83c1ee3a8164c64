#pragma once

#include "core/search/global_search.h"

#include <QListView>
#include <QStyledItemDelegate>
#include <optional>
#include <utility>

class QTimer;

namespace vyl {

class SearchScreenModel;

// Draws the lines of the search results: area headers with their symbol,
// hit cards (thumbnail, title in up to two lines, the area and subtitle
// line), the error and count lines, and the line with the spinning
// indicator while areas are still searching.
class SearchRowDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int HitRowHeight = 64 + 2 * 2 + 2 * 8;
    static constexpr int ThumbW = 48;
    static constexpr int ThumbH = 64;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The results list of the search page. Only hit rows take the current
// index; Select, Enter, Return or a tap choose a hit. When the model is
// rebuilt (another area answered), the current hit stays current.
class SearchResultsView : public QListView {
    Q_OBJECT
public:
    explicit SearchResultsView(SearchScreenModel *model, QWidget *parent = nullptr);

    SearchScreenModel *searchModel() const { return m_model; }
    // Makes the row of an area's hit current; false when it has no row.
    bool selectHit(SearchArea area, int hitIndex);
    // The area and position of the current hit, if any.
    std::optional<std::pair<SearchArea, int>> currentHit() const;

Q_SIGNALS:
    void hitChosen(int row);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    SearchScreenModel *m_model;
    std::optional<std::pair<SearchArea, int>> m_kept;
    QTimer *m_spin = nullptr;
};

} // namespace vyl
