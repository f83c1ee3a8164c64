#pragma once

#include "core/models/episode.h"

#include <QAbstractListModel>
#include <QList>
#include <QStyledItemDelegate>

namespace vyl {

// One episode row of the series page.
struct SeriesEpisodeRow {
    enum class Mark { Play, Watched, Current };
    EpisodePtr episode;
    QString subtitle;
    Mark mark = Mark::Play;
};

// The episodes of the shown season.
class SeriesEpisodeModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SubtitleRole = Qt::UserRole + 1, NumberRole, MarkRole, EpisodeIdRole };

    using QAbstractListModel::QAbstractListModel;

    // A list of other episodes resets the model; the same episodes only
    // change their rows (the views keep their widgets and current row).
    // Returns true when the model was reset.
    bool setRows(QList<SeriesEpisodeRow> rows);
    const QList<SeriesEpisodeRow> &rows() const { return m_rows; }
    EpisodePtr episodeAt(int row) const;
    // The row of an episode id, -1 when it is not listed.
    int rowOf(int episodeId) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<SeriesEpisodeRow> m_rows;
};

// Paints an episode row: the number in a round badge, the title, the
// subtitle and the state symbol; the current episode highlighted. The
// trailing buttons of a row are widgets of their own at its right end.
class SeriesEpisodeDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int RowHeight = 64;
    static constexpr int TrailingWidth = 112; // room for the row's buttons
    static constexpr int MinRowWidth = 320;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

    // The date and length line under an episode's title: a little smaller
    // than the title, but never below the body text on a TV.
    static QFont subtitleFont(const QFont &base);
};

} // namespace vyl
