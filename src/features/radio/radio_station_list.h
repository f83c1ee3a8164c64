#pragma once

#include "core/radio/radio_list_rules.h"

#include <QAbstractListModel>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>

namespace vyl {

// The stations of a radio list as rows: name, technical line, icon, the
// dead mark (own list) or the listed mark (directory page). Icons come from
// the shared image loader and repaint their row when they arrive.
class RadioStationModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { NameRole = Qt::UserRole + 1, SubtitleRole, IconRole, DeadRole, ListedRole };
    // What the right end of a row shows.
    enum class Trailing { Remove, ListedMark };

    RadioStationModel(Trailing trailing, int iconPx, QObject *parent = nullptr);

    void setStations(RadioStationList stations, QSet<QString> dead = {}, QSet<QString> listed = {});
    const RadioStationList &stations() const { return m_stations; }
    Trailing trailing() const { return m_trailing; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    void fetchIcon(const QString &url) const;

    Trailing m_trailing;
    int m_iconPx;
    RadioStationList m_stations;
    QSet<QString> m_dead;
    QSet<QString> m_listed;
    mutable QSet<QString> m_asked;
};

class RadioStationDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int RowHeight = 76;
    RadioStationDelegate(int iconSize, QObject *parent = nullptr);
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // The remove button's place in a row.
    static QRect removeRect(const QRect &row);

private:
    int m_iconSize;
};

// The list: Select, Enter or a tap choose a row; the remove button of a
// row reacts to the mouse only (the focus passes over it) and to the
// Delete key on the focused row.
class RadioStationView : public QListView {
    Q_OBJECT
public:
    RadioStationView(RadioStationModel *model, int iconSize, QWidget *parent = nullptr);
    RadioStationModel *stationModel() const { return m_model; }

Q_SIGNALS:
    void chosen(int row);
    void removeRequested(int row);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    RadioStationModel *m_model;
};

} // namespace vyl
