#pragma once

#include "core/live/live_list_rules.h"

#include <QAbstractListModel>
#include <QImage>
#include <QHash>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

namespace vyl {

class LiveNowLines;

// The rows of the live channel list: one row per channel or bundle. Logos
// are fetched and decoded (96 px) through the shared image loader when a
// row is first painted; the now line comes from LiveNowLines.
class LiveChannelModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        ChannelIdRole = Qt::UserRole + 1,
        PositionRole, // "1", "2", ...
        QualityRole,  // the bundle's quality summary (two or more variants), else empty
        LogoRole,     // QImage, null while not loaded or when there is none
        FavoriteRole, // bool
        SelectedRole, // bool: the row's channel is previewed
        NowTimesRole, // "Now: 20:15–21:45", empty without a current programme
        NowTitleRole, // the current programme's title
    };

    static constexpr int LogoDecodePx = 96;
    // Logos the list holds at most (about 9 MB at the decoded size).
    static constexpr int HeldLogos = 256;

    LiveChannelModel(LiveNowLines *nowLines, QObject *parent = nullptr);

    void setRows(live::LiveRows rows);
    const live::LiveRows &rows() const { return m_rows; }
    LiveChannelPtr channelAt(int row) const;
    const ChannelBundle *bundleAt(int row) const;
    // The id whose guide the row asks first: the bundle's lowest variant, else the channel.
    int primaryIdAt(int row) const;
    // The row showing channel id, or -1.
    int rowOf(int channelId) const;

    void setFavoriteLookup(std::function<bool(int)> isFavorite) { m_isFavorite = std::move(isFavorite); }
    void setSelectedId(std::optional<int> id);
    std::optional<int> selectedId() const { return m_selected; }

    // A logo load ended (ok: an image arrived).
    void logoDone(const QString &address, bool ok);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

Q_SIGNALS:
    // A logo finished loading (the view repaints what it shows).
    void logoArrived();

private:
    QImage logoFor(const LiveChannel &channel) const;

    live::LiveRows m_rows;
    LiveNowLines *m_nowLines = nullptr;
    std::function<bool(int)> m_isFavorite;
    std::optional<int> m_selected;
    mutable QSet<QString> m_requested;
    // The logos the list has shown, held like any picture on screen: a
    // relief of the image cache (a player starting over the list) keeps
    // them, so the list shows them again at once. Emptied with new rows.
    mutable QHash<QString, QImage> m_shown;
};

// Paints a channel row: number, logo, name with the quality summary, the
// now line and the favourite star. All texts are painted as plain text.
class LiveChannelDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int RowHeight = 68;
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    // Where the star of a row with this rectangle is (at the row's end).
    static QRect starRect(const QRect &row, Qt::LayoutDirection direction);
};

// The channel list: uniform rows, Enter or a click activates a row, a long
// press or a click on the star toggles the favourite.
class LiveChannelListView : public QListView {
    Q_OBJECT
public:
    static constexpr int LongPressMs = 500;
    explicit LiveChannelListView(QWidget *parent = nullptr);

    // The first and the last row in view (-1 when none).
    std::pair<int, int> rowsInView() const;

Q_SIGNALS:
    void rowActivated(int row);
    void favoriteRequested(int row);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    // The current row keeps in view when the list shrinks (a page shown
    // while the window still has its full-screen size, which it then leaves).
    void resizeEvent(QResizeEvent *event) override;

private:
    qint64 m_pressedAt = 0;
    int m_pressedRow = -1;
};

} // namespace vyl
