#pragma once

#include "core/images/image_cache.h"

#include <QAbstractListModel>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QSet>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

namespace vyl {

// One tile of a movie or series grid, list or continue-watching row, as the
// page describes it. Titles are provider texts and are drawn as plain text.
struct CatalogueTile {
    qint64 id = 0;
    QString title;
    QString subtitle;
    QString poster; // address; empty: the placeholder symbol
    std::optional<int> fsk;
    bool isNew = false;
    bool moreButton = false;        // list rows of the resume list end in a "more" symbol
    std::optional<double> progress; // continue-watching tiles: 0..1
};

// The rows a page shows: the first `shown` of `total` tiles, each described
// on demand by the page (and kept until the next reset). Posters are decoded
// by the shared image loader on its workers at the model's decode width;
// the delegate paints only what is already decoded.
class CatalogueGridModel : public QAbstractListModel {
    Q_OBJECT
public:
    using TileFn = std::function<CatalogueTile(int row)>;

    explicit CatalogueGridModel(QObject *parent = nullptr);

    // New content: total rows, of which the first shown are exposed.
    void reset(int total, int shown, TileFn tileAt);
    // More (or all) rows of the same content.
    void setShown(int shown);
    int shown() const { return m_shown; }
    int total() const { return m_total; }

    // Poster decode width in pixels (320 grid, 240 resume row, 96 list).
    void setDecodeWidth(int px);
    int decodeWidth() const { return m_decodeWidth; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    const CatalogueTile &tile(int row) const;
    // The decoded poster of a row, or a null image (its load starts then;
    // the row repaints when it arrives). failed: no poster will come.
    QImage poster(int row, bool *failed = nullptr) const;
    // Loads started and finished (for tests and diagnostics).
    int posterLoadsStarted() const { return m_loadsStarted; }
    // The posters the model keeps itself, so the tiles on screen keep theirs
    // whatever the shared cache drops: bounded by bytes, the least recently
    // painted go first (a scrolled-past tile asks the loader again).
    static constexpr qint64 PosterBudgetBytes = 32 * 1048576; // two screens of 1080p tiles
    static constexpr int PosterBudgetImages = 160;
    const ImageCache &keptPosters() const { return m_posters; }
    // For tests: other bounds for the kept posters.
    void setPosterBudgetForTest(qint64 bytes, int images) { m_posters.setLimits(bytes, images); }

    // A fetch for this model ended (decoded at width).
    void posterArrived(const QString &url, int width, const QImage &image);

private:
    void requestPoster(int row, const QString &url) const;

    int m_total = 0;
    int m_shown = 0;
    int m_decodeWidth = 320;
    TileFn m_tileAt;
    mutable QHash<int, CatalogueTile> m_tiles;
    mutable ImageCache m_posters{PosterBudgetBytes, PosterBudgetImages}; // by address, at m_decodeWidth
    mutable QHash<QString, QList<int>> m_waiting;
    mutable QSet<QString> m_failed;
    mutable int m_loadsStarted = 0;
};

// Paints tiles: poster with age-rating and "new" badges and the two text
// lines (grid), a row with a small poster (list), or a small poster with a
// progress bar (continue-watching row).
class CatalogueTileDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    enum class Style { Grid, List, Resume };
    CatalogueTileDelegate(Style style, QString placeholderIcon, QObject *parent = nullptr);
    void setStyle(Style style) { m_style = style; }
    Style style() const { return m_style; }
    void setTileSize(QSize size) { m_size = size; }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    void paintPoster(QPainter *p, const QRectF &rect, const CatalogueGridModel *model, int row, qreal radius) const;
    // One row of the list form, and one tile of the grid or resume form.
    void paintListRow(QPainter *p, const QStyleOptionViewItem &option, const CatalogueGridModel *model, int row) const;
    void paintTile(QPainter *p, const QStyleOptionViewItem &option, const CatalogueGridModel *model, int row) const;
    Style m_style;
    QString m_icon;
    QSize m_size;
};

// The list view of a catalogue page in grid, list or row form, with
// uniform item sizes. Select/Enter opens, the context-menu key asks for the
// menu, Right on the last tile is swallowed; keys it cannot use (Left at
// the first column, Up in the first row) go on to the content area.
class CatalogueGridView : public QListView {
    Q_OBJECT
public:
    enum class Form { Grid, List, Row };
    CatalogueGridView(Form form, const QString &placeholderIcon, QWidget *parent = nullptr);

    CatalogueGridModel *gridModel() const { return m_model; }
    void setForm(Form form);
    Form form() const { return m_form; }
    // Grid: largest tile width and width-to-height ratio. Row: tile size.
    void setTileLimits(double maxExtent, double aspect);
    void setRowTile(QSize size);
    QSize tileSize() const { return m_tile; }
    // Pixels between the scroll position and the end of the scroll extent.
    int distanceToEnd() const;
    // What Left at the left edge does (the category column or the rail);
    // true when it took the key. Without one the key goes on.
    void setLeftEdge(std::function<bool()> handler) { m_leftEdge = std::move(handler); }

Q_SIGNALS:
    void openRequested(int row);
    void menuRequested(int row);
    // The scroll position is near the end of what is shown (also when the
    // rows shown so far do not even fill the view, which moves no scroll bar).
    void nearEnd();
    // The focus came into the view (its current tile shows as chosen).
    void focusEntered();

protected:
    void updateGeometries() override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void relayoutTiles();

    CatalogueGridModel *m_model = nullptr;
    CatalogueTileDelegate *m_delegate = nullptr;
    Form m_form;
    double m_maxExtent = 180;
    double m_aspect = 0.5556;
    QSize m_tile;
    QSize m_rowTile{96, 170};
    std::function<bool()> m_leftEdge;
    bool m_endCheckQueued = false;
};

inline constexpr int kGridSpacing = 12;

} // namespace vyl
