/*
 * Paints a catalogue as a poster grid, a plain list or a single row, and fetches the posters while
 * doing so. The view drives painting: its delegate asks the model for a row's tile and poster, and
 * a poster not at hand starts a fetch whose arrival signals those rows to paint again. Decoded
 * images pass through two layers shared across models, one joining equal fetches and one keeping
 * copies already cut to tile size. The view sets form, cell size and decode width together, since
 * a change of form affects them all. It also reports when the end of the rows is near, so that its
 * owner can show more, and hands keys at its edges back for focus to move on.
 */
#include "features/shared/catalogue_grid_view.h"

#include "core/images/image_loader.h"
#include "features/shared/app_icons.h"
#include "features/shared/badges.h"
#include "features/shared/layout_mirror.h"
#include "features/shared/press_gestures.h"
#include "features/shared/text_direction.h"

#include <QCache>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <cmath>
#include <utility>
#include <qcoro/qcorotask.h>

namespace vyl {

namespace {

// One fetch per poster address and size for all models at once: a second
// request of the same image joins the running one instead of asking the
// image loader again (its waiting path is avoided altogether).
class PosterFetches {
public:
    static PosterFetches &instance()
    {
        static PosterFetches fetches;
        return fetches;
    }

    // The key covers address and bounds, so the same poster wanted at two widths runs as two
    // fetches. Models are held by QPointer because one may be destroyed while its fetch is under
    // way.
    void request(CatalogueGridModel *model, const QString &url, QSize bounds)
    {
        const QString key = ImageLoader::keyOf(QUrl(url), bounds);
        auto it = m_waiting.find(key);
        if (it != m_waiting.end()) {
            it->append(model);
            return;
        }
        // The entry must exist before run() starts: the coroutine begins at once, and if the image
        // is there without waiting it takes the list out before request() returns.
        m_waiting.insert(key, {QPointer<CatalogueGridModel>(model)});
        run(key, url, bounds);
    }

private:
    // Address and key are taken by value, because the coroutine outlives the call that started it
    // and references would dangle after the first suspension. The returned task is not awaited;
    // the coroutine finishes on its own.
    QCoro::Task<void> run(QString key, QString url, QSize bounds)
    {
        const QImage image = co_await ImageLoader::instance().load(QUrl(url), bounds);
        // Takes the list out before telling the models, so a request made in answer to
        // posterArrived() starts a new entry and doesn't change the list being walked.
        const QList<QPointer<CatalogueGridModel>> models = m_waiting.take(key);
        for (const QPointer<CatalogueGridModel> &m : models)
            if (m)
                m->posterArrived(url, bounds.width(), image);
    }

    // Fetch key to the models waiting for it; an entry lives exactly as long as its fetch runs.
    QHash<QString, QList<QPointer<CatalogueGridModel>>> m_waiting;
};

// Both the cache lookup in poster() and the fetch in requestPoster() use these bounds. They must
// agree, or the lookup would miss what the fetch stored. A width of 320 gives 320 x 640.
QSize boundsFor(int width)
{
    // Posters are portrait: the width decides, the height only caps odd shapes.
    return QSize(width, width * 2);
}

// Distance to the scroll end, in pixels, at or below which nearEnd() is sent.
constexpr int kNearEndPx = 800;

// Posters cut to their tile ("cover": filled, what sticks out cut off) with
// rounded corners, at the tile's size in device pixels. A paint then blends
// them in unscaled and unclipped; scaling the decoded image anew on every
// paint of every tile, through a clip path, was most of the grid's paint.
// Shared by all grids, keyed by the decoded image, the size and the corner
// radius; the least recently used go first.
class FittedPosters {
public:
    static FittedPosters &instance()
    {
        static FittedPosters posters;
        return posters;
    }

    // Size is in device pixels, radius in logical ones. The result is returned by value; QImage
    // shares its data, so the caller's copy stays valid when the cache drops the entry.
    QImage fitted(const QImage &image, QSize size, qreal dpr, qreal radius)
    {
        const Key key{image.cacheKey(), size.width(), size.height(), dpr, radius};
        if (const QImage *hit = m_cache.object(key))
            return *hit;
        // Expanding fills the tile in both directions and lets one side stick out. A 320 x 480
        // image for 160 x 288 pixels is scaled by 0.6, the larger of 0.5 and 0.6, to 192 x 288.
        const QImage scaled = image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        QImage out(size, QImage::Format_ARGB32_Premultiplied);
        out.fill(Qt::transparent);
        {
            QPainter p(&out);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(QBrush(scaled));
            // Shifts the scaled image so that the overhang is cut equally on both sides: 192
            // pixels for a 160 pixel tile gives an origin of -16. Using it as a brush rounds the
            // corners with smooth edges and needs no clip path.
            p.setBrushOrigin(-(scaled.width() - size.width()) / 2, -(scaled.height() - size.height()) / 2);
            p.drawRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), radius * dpr, radius * dpr);
        }
        // Set after the painter has ended, since the drawing above counts in device pixels. From
        // here on the image reports its logical size and lands on the screen pixel for pixel.
        out.setDevicePixelRatio(dpr);
        // The cache owns the new copy and may delete it at once if it exceeds the budget, which is
        // why out is returned and not the cached pointer. The cost is in KiB and at least 1, so
        // tiny images count too: 200 x 360 pixels at 4 bytes cost 281.
        m_cache.insert(key, new QImage(out), std::max<qsizetype>(1, out.sizeInBytes() / 1024));
        return out;
    }

private:
    // The image part is QImage::cacheKey(), so a poster decoded anew gets a new entry and the old
    // one ages out. The pixel ratio belongs to the key because the stored image carries it.
    struct Key {
        qint64 image;
        int width;
        int height;
        qreal dpr;
        qreal radius;
        bool operator==(const Key &) const = default;
    };
    friend size_t qHash(const Key &k, size_t seed = 0) { return qHashMulti(seed, k.image, k.width, k.height, k.dpr, k.radius); }

    static constexpr int BudgetKib = 24 * 1024; // about two screens of tiles at 1080p
    QCache<Key, QImage> m_cache{BudgetKib};
};

} // namespace

CatalogueGridModel::CatalogueGridModel(QObject *parent) : QAbstractListModel(parent) {}

// Swaps the whole list. The row function is called later, row by row as tiles are needed, so
// whatever it reads must stay usable until the next reset. Failed addresses are kept, so a reset
// alone doesn't ask for them again.
void CatalogueGridModel::reset(int total, int shown, TileFn tileAt)
{
    beginResetModel();
    m_total = total;
    m_shown = shown;
    m_tileAt = std::move(tileAt);
    m_tiles.clear();
    // Fetches still running report to this model; their old rows are gone.
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it)
        it->clear();
    // Keep only the posters of the rows shown now; the image cache keeps the rest.
    m_posters.clear();
    endResetModel();
}

// Grows or shrinks the visible part without a reset, so scroll position and current item survive.
// The signalled range comes from the clamped counts: with 250 rows in total, going from 200 to 400
// inserts rows 200 to 249. When both counts clamp to the same value nothing is signalled.
void CatalogueGridModel::setShown(int shown)
{
    const int before = rowCount();
    m_shown = shown;
    const int after = rowCount();
    if (after > before) {
        beginInsertRows({}, before, after - 1);
        endInsertRows();
    } else if (after < before) {
        beginRemoveRows({}, after, before - 1);
        for (int r = after; r < before; ++r)
            m_tiles.remove(r);
        endRemoveRows();
    }
}

// Posters of another width are of no use, so the model forgets them, and failures too, which gives
// those addresses a new try. The dataChanged signal makes visible rows repaint and request the new
// width.
void CatalogueGridModel::setDecodeWidth(int px)
{
    if (px == m_decodeWidth)
        return;
    m_decodeWidth = px;
    m_posters.clear();
    m_waiting.clear(); // answers at the old width are ignored
    m_failed.clear();
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0), index(rowCount() - 1));
}

int CatalogueGridModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return std::min(m_shown, m_total);
}

// Builds a tile on first use and keeps it, as painting asks for the same row many times. Changed
// titles or progress therefore show only after reset(). Without a row function the tile is blank.
const CatalogueTile &CatalogueGridModel::tile(int row) const
{
    auto it = m_tiles.find(row);
    if (it == m_tiles.end())
        it = m_tiles.insert(row, m_tileAt ? m_tileAt(row) : CatalogueTile{});
    return *it;
}

// Serves the standard roles, such as the text for accessibility and keyboard search. The delegate
// reads tile() and poster() directly and doesn't go through here.
QVariant CatalogueGridModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const CatalogueTile &t = tile(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return t.title;
    case Qt::ToolTipRole:
        return t.title;
    case Qt::UserRole:
        return t.id;
    default:
        return {};
    }
}

// Called while painting, so it answers at once with what is there: first this model's posters,
// then the image loader's cache, else it starts a fetch. An empty image with failed false means
// still loading; with failed true there is no poster to wait for.
QImage CatalogueGridModel::poster(int row, bool *failed) const
{
    const CatalogueTile &t = tile(row);
    if (failed)
        *failed = false;
    if (t.poster.isEmpty() || m_failed.contains(t.poster)) {
        if (failed)
            *failed = true;
        return {};
    }
    if (auto kept = m_posters.get(t.poster))
        return *kept;
    if (auto cached = ImageLoader::instance().cached(QUrl(t.poster), boundsFor(m_decodeWidth))) {
        // A null image in the loader's cache stands for a load that failed; noting the address
        // spares later paints the lookup.
        if (cached->isNull()) {
            m_failed.insert(t.poster);
            if (failed)
                *failed = true;
            return {};
        }
        m_posters.put(t.poster, *cached);
        return *cached;
    }
    requestPoster(row, t.poster);
    return {};
}

// Several rows may share one address. They wait in one list, and a row painted again while waiting
// is added once.
void CatalogueGridModel::requestPoster(int row, const QString &url) const
{
    auto it = m_waiting.find(url);
    if (it != m_waiting.end()) {
        if (!it->contains(row))
            it->append(row);
        return;
    }
    // Noted before the request goes out, so that an answer arriving at once finds its row.
    m_waiting.insert(url, {row});
    ++m_loadsStarted;
    PosterFetches::instance().request(const_cast<CatalogueGridModel *>(this), url, boundsFor(m_decodeWidth));
}

void CatalogueGridModel::posterArrived(const QString &url, int width, const QImage &image)
{
    if (width != m_decodeWidth)
        return; // asked for another form; the cache keeps it
    // The image or the failure is stored before the rows are signalled, so their repaint finds it
    // and doesn't request again. After a reset the row list is empty, yet the poster is still
    // kept.
    const QList<int> rows = m_waiting.take(url);
    if (image.isNull())
        m_failed.insert(url);
    else
        m_posters.put(url, image);
    // Rows may have been removed by setShown() since the request, hence the check against the
    // present count.
    for (int r : rows)
        if (r < rowCount())
            Q_EMIT dataChanged(index(r), index(r));
}

// ---------------------------------------------------------------------------

CatalogueTileDelegate::CatalogueTileDelegate(Style style, QString placeholderIcon, QObject *parent)
    : QStyledItemDelegate(parent), m_style(style), m_icon(std::move(placeholderIcon))
{}

// A list row has a fixed height of 68 and takes the offered width, with 200 as the floor when none
// is known yet. The other styles use the cell size the view sets in relayoutTiles(); 180 x 324
// serves until then.
QSize CatalogueTileDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    if (m_style == Style::List)
        return QSize(std::max(200, option.rect.width()), 68);
    return m_size.isValid() ? m_size : QSize(180, 324);
}

void CatalogueTileDelegate::paintPoster(QPainter *p, const QRectF &rect, const CatalogueGridModel *model, int row,
                                        qreal radius) const
{
    bool failed = false;
    const QImage image = model->poster(row, &failed);
    if (!image.isNull()) {
        // At the painter's pixel size, so the image is copied unscaled. A
        // smooth-transform hint (the item views paint with it) would send
        // even an unscaled image through the slow per-row path, which the
        // raster engine spreads over its thread pool.
        const qreal dpr = p->device() ? p->device()->devicePixelRatio() : 1.0;
        // Rounded up so the copy covers the tile entirely: 168.5 wide at a ratio of 1.5 is 252.75
        // and becomes 253 pixels. At least 1 avoids an empty image.
        const QSize pixels(std::max(1, int(std::ceil(rect.width() * dpr))),
                           std::max(1, int(std::ceil(rect.height() * dpr))));
        const QImage fitted = FittedPosters::instance().fitted(image, pixels, dpr, radius);
        p->save();
        p->setRenderHint(QPainter::SmoothPixmapTransform, false);
        p->drawImage(rect.topLeft(), fitted);
        p->restore();
        return;
    }
    // No poster (yet): the symbol on a dark box.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(0x22, 0x24, 0x2a));
    p->drawRoundedRect(rect, radius, radius);
    // The symbol is 40 percent of the shorter side, centred. It is drawn a little brighter once
    // the poster has failed, which sets a missing poster apart from one still loading.
    const qreal s = std::min(rect.width(), rect.height()) * 0.4;
    paintAppIcon(p, m_icon, QRectF(rect.center().x() - s / 2, rect.center().y() - s / 2, s, s),
                 QColor(255, 255, 255, failed ? 90 : 60));
    p->restore();
}

namespace {

// Text drawn lighter than the title.
QColor mutedText(const QPalette &pal)
{
    QColor muted = pal.color(QPalette::Text);
    muted.setAlphaF(0.65);
    return muted;
}

// A tile's title on two lines at most: broken after the last word that fits
// on the first, the second elided.
std::pair<QString, QString> twoTitleLines(const QString &title, const QFontMetricsF &tm, qreal width)
{
    if (tm.horizontalAdvance(title) <= width)
        return {title, QString()};
    int cut = int(title.size());
    while (cut > 1 && tm.horizontalAdvance(title.left(cut)) > width)
        --cut;
    const int space = int(title.left(cut).lastIndexOf(QLatin1Char(' ')));
    if (space > 0)
        cut = space;
    return {title.left(cut), tm.elidedText(title.mid(cut).trimmed(), Qt::ElideRight, width)};
}

} // namespace

// Rows of another model type are left blank, as the tile data exists only in CatalogueGridModel.
// The save and restore here keep fonts and pens of one item from reaching the next.
void CatalogueTileDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const auto *model = qobject_cast<const CatalogueGridModel *>(index.model());
    if (!model)
        return;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    if (m_style == Style::List)
        paintListRow(p, option, model, index.row());
    else
        paintTile(p, option, model, index.row());
    p->restore();
}

// Lays out poster, text and trailing badge from left to right. For a 600 x 68 row the frame runs
// from 8 to 592, the poster from 16 to 56, the text from 68 to 544 and the badge from 552 to 576.
void CatalogueTileDelegate::paintListRow(QPainter *p, const QStyleOptionViewItem &option,
                                         const CatalogueGridModel *model, int row) const
{
    const CatalogueTile &t = model->tile(row);
    const bool focused = option.state & QStyle::State_HasFocus;
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette &pal = option.palette;
    const bool hovered = option.state & QStyle::State_MouseOver;
    const QRectF r = QRectF(option.rect).adjusted(8, 4, -8, -4);
    if (focused || selected || hovered) {
        QColor bg = pal.color(QPalette::Highlight);
        bg.setAlphaF(focused ? 0.35 : 0.18);
        p->setPen(Qt::NoPen);
        p->setBrush(bg);
        p->drawRoundedRect(r, 8, 8);
    }
    // Places are computed from the leading edge and mirrored right to left.
    const LayoutMirror m(r, option.direction);
    const Qt::Alignment lead = m(Qt::AlignLeft | Qt::AlignVCenter);
    const QRectF posterRect(r.left() + 8, r.top() + 2, 40, r.height() - 4);
    paintPoster(p, m(posterRect), model, row, 4);
    const qreal textLeft = posterRect.right() + 12;
    const qreal badgeW = 40;
    const QRectF textRect(textLeft, r.top() + 6, r.right() - textLeft - badgeW - 8, r.height() - 12);
    QFont titleFont = option.font;
    titleFont.setWeight(QFont::DemiBold);
    p->setFont(titleFont);
    p->setPen(pal.color(QPalette::Text));
    const QFontMetricsF fm(titleFont);
    // The badge's room is taken off before the title is elided, so a long title can't push the
    // badge out of the text area.
    const qreal newW = t.isNew ? NewBadge::badgeSize(true).width() + 8 : 0;
    const QString title = fm.elidedText(t.title, Qt::ElideRight, textRect.width() - newW);
    const QRectF titleRect(textRect.left(), textRect.top(), textRect.width() - newW, fm.height());
    drawOwnDirectionText(*p, m(titleRect), lead | Qt::TextSingleLine, title);
    if (t.isNew) {
        const QSizeF bs = NewBadge::badgeSize(true);
        NewBadge::paintBadge(p,
                             m(QRectF(textRect.left() + fm.horizontalAdvance(title) + 8,
                                      titleRect.center().y() - bs.height() / 2, bs.width(), bs.height())),
                             true);
    }
    p->setFont(option.font);
    p->setPen(mutedText(pal));
    const QFontMetricsF sm(option.font);
    drawOwnDirectionText(*p, m(QRectF(textRect.left(), titleRect.bottom() + 2, textRect.width(), sm.height())),
                         lead | Qt::TextSingleLine, sm.elidedText(t.subtitle, Qt::ElideRight, textRect.width()));
    // The trailing place holds either the menu symbol or the age badge; a tile with a menu button
    // doesn't show its rating here.
    const QRectF end = m(QRectF(r.right() - badgeW, r.center().y() - 12, 24, 24));
    if (t.moreButton)
        paintAppIcon(p, u"more_vert", end, pal.color(QPalette::Text));
    else
        FskBadge::paintBadge(p, end, t.fsk);
}

void CatalogueTileDelegate::paintTile(QPainter *p, const QStyleOptionViewItem &option, const CatalogueGridModel *model,
                                      int row) const
{
    const CatalogueTile &t = model->tile(row);
    const bool focused = option.state & QStyle::State_HasFocus;
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette &pal = option.palette;

    // The cell includes the spacing, so half of it is left free on each side and neighbouring
    // tiles end up a full spacing apart.
    const qreal gap = m_style == Style::Resume ? 4 : kGridSpacing / 2.0;
    const QRectF r = QRectF(option.rect).adjusted(gap, gap, -gap, -gap);
    const QFontMetricsF fm(option.font);
    const qreal lineH = fm.height();
    // The text height is reserved first and the poster gets the rest. Grid reserves three lines
    // whatever the title's length, so posters in a row stay equally tall. The resume form adds up
    // bar, gaps and one or two lines: with 16 pixel lines that is 43, or 27 without a subtitle.
    qreal textH = 0;
    if (m_style == Style::Grid)
        textH = lineH * 3 + 6; // two title lines and the subtitle
    else
        textH = 3 + 4 + lineH * (t.subtitle.isEmpty() ? 1 : 2) + 4;
    const QRectF posterRect(r.left(), r.top(), r.width(), std::max<qreal>(20, r.height() - textH));
    // Badges, the progress bar and the text start at the leading edge,
    // mirrored right to left.
    const LayoutMirror m(r, option.direction);
    const Qt::Alignment lead = m(Qt::AlignLeft);
    paintPoster(p, posterRect, model, row, 8);
    if (m_style == Style::Grid) {
        FskBadge::paintBadge(p, m(QRectF(posterRect.right() - 28, posterRect.top() + 6, 22, 22)), t.fsk);
        if (t.isNew) {
            const QSizeF bs = NewBadge::badgeSize(false);
            NewBadge::paintBadge(p, m(QRectF(posterRect.left() + 6, posterRect.top() + 6, bs.width(), bs.height())),
                                 false);
        }
    }
    qreal y = posterRect.bottom() + 4;
    if (m_style == Style::Resume) {
        const QRectF bar(posterRect.left(), y, posterRect.width(), 3);
        p->fillRect(bar, QColor(255, 255, 255, 50));
        // Missing progress counts as 0 and the value is clamped, so the filled part stays inside
        // the bar: 0.25 of a 160 pixel bar fills 40.
        p->fillRect(m(QRectF(bar.left(), bar.top(), bar.width() * std::clamp(t.progress.value_or(0.0), 0.0, 1.0), 3)),
                    pal.color(QPalette::Highlight));
        y += 7;
    }
    QFont titleFont = option.font;
    titleFont.setWeight(QFont::DemiBold);
    p->setFont(titleFont);
    p->setPen(pal.color(QPalette::Text));
    const QFontMetricsF tm(titleFont);
    if (m_style == Style::Grid) {
        const auto [first, second] = twoTitleLines(t.title, tm, r.width());
        drawOwnDirectionText(*p, QRectF(r.left(), y, r.width(), lineH), lead | Qt::TextSingleLine, first);
        y += lineH;
        if (!second.isEmpty())
            drawOwnDirectionText(*p, QRectF(r.left(), y, r.width(), lineH), lead | Qt::TextSingleLine, second);
        // Advances even when the second title line is empty, so subtitles line up across a grid
        // row.
        y += lineH;
    } else {
        drawOwnDirectionText(*p, QRectF(r.left(), y, r.width(), lineH), lead | Qt::TextSingleLine,
                             tm.elidedText(t.title, Qt::ElideRight, r.width()));
        y += lineH;
    }
    if (!t.subtitle.isEmpty()) {
        p->setFont(option.font);
        p->setPen(mutedText(pal));
        drawOwnDirectionText(*p, QRectF(r.left(), y, r.width(), lineH), lead | Qt::TextSingleLine,
                             fm.elidedText(t.subtitle, Qt::ElideRight, r.width()));
    }
    // Drawn last so the ring lies over the poster's edge. Its line is centred 1.5 pixels outside;
    // with the focus width of 3 it reaches 3 pixels out, which fits the resume gap of 4.
    if (focused || selected) {
        QPen pen(pal.color(QPalette::Highlight), focused ? 3 : 2);
        p->setPen(pen);
        p->setBrush(Qt::NoBrush);
        p->drawRoundedRect(posterRect.adjusted(-1.5, -1.5, 1.5, 1.5), 9, 9);
    }
}

// ---------------------------------------------------------------------------

CatalogueGridView::CatalogueGridView(Form form, const QString &placeholderIcon, QWidget *parent)
    : QListView(parent), m_form(form)
{
    // Model and delegate must exist before setForm() below, which configures both.
    m_model = new CatalogueGridModel(this);
    m_delegate = new CatalogueTileDelegate(CatalogueTileDelegate::Style::Grid, placeholderIcon, this);
    setModel(m_model);
    setItemDelegate(m_delegate);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // distanceToEnd() relies on this: with scrolling per item the bars would count items and
    // kNearEndPx would no longer be a distance in pixels.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Icon mode lets items be dragged by default. A movement set explicitly stays in force when
    // setForm() changes the view mode.
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setLayoutMode(QListView::Batched);
    setBatchSize(200);
    setForm(form);
    connect(this, &QListView::clicked, this, [this](const QModelIndex &i) { Q_EMIT openRequested(i.row()); });
    // A long press (held mouse button or OK key) asks for the item's menu.
    auto *hold = new LongPress(this);
    connect(hold, &LongPress::longPressed, this, &CatalogueGridView::menuRequested);
    auto checkEnd = [this] {
        if (distanceToEnd() <= kNearEndPx)
            Q_EMIT nearEnd();
    };
    // The bar is chosen once, from the form given at construction. Switching between Grid and List
    // keeps it right, as both scroll vertically; a Row has to be created as one. The signal may
    // come many times near the end, so receivers must cope with repeats.
    QScrollBar *bar = form == Form::Row ? horizontalScrollBar() : verticalScrollBar();
    connect(bar, &QScrollBar::valueChanged, this, checkEnd);
    connect(bar, &QScrollBar::rangeChanged, this, checkEnd);
}

// Sets everything that depends on the form, then recomputes the cells. A changed decode width
// makes the model drop its posters and ask again. Row leaves that width as it is.
void CatalogueGridView::setForm(Form form)
{
    m_form = form;
    switch (form) {
    case Form::Grid:
        setViewMode(QListView::IconMode);
        setFlow(QListView::LeftToRight);
        setWrapping(true);
        // Half the spacing is already inside the outer cells, so it is taken off the margins; the
        // tiles themselves then start 12 pixels from the side edges and 8 from the top.
        setViewportMargins(12 - kGridSpacing / 2, 8 - kGridSpacing / 2, 12 - kGridSpacing / 2, 12 - kGridSpacing / 2);
        m_delegate->setStyle(CatalogueTileDelegate::Style::Grid);
        m_model->setDecodeWidth(320);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        break;
    case Form::List:
        setViewMode(QListView::ListMode);
        setFlow(QListView::TopToBottom);
        setWrapping(false);
        setViewportMargins(0, 0, 0, 0);
        setGridSize(QSize());
        m_delegate->setStyle(CatalogueTileDelegate::Style::List);
        m_model->setDecodeWidth(96);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        break;
    case Form::Row:
        setViewMode(QListView::ListMode);
        setFlow(QListView::LeftToRight);
        setWrapping(false);
        setViewportMargins(0, 0, 0, 0);
        m_delegate->setStyle(CatalogueTileDelegate::Style::Resume);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        break;
    }
    relayoutTiles();
}

// The aspect is width divided by height; zero or less falls back to 0.5556. The floor of 60 keeps
// the column count in relayoutTiles() within reason.
void CatalogueGridView::setTileLimits(double maxExtent, double aspect)
{
    m_maxExtent = std::max(60.0, maxExtent);
    m_aspect = aspect > 0 ? aspect : 0.5556;
    relayoutTiles();
}

void CatalogueGridView::setRowTile(QSize size)
{
    m_rowTile = size;
    relayoutTiles();
}

// Pixels left to scroll in the form's direction; 0 also when everything fits, which counts as
// being at the end.
int CatalogueGridView::distanceToEnd() const
{
    const QScrollBar *bar = m_form == Form::Row ? horizontalScrollBar() : verticalScrollBar();
    return bar->maximum() - bar->value();
}

void CatalogueGridView::relayoutTiles()
{
    if (m_form == Form::Grid) {
        const int width = std::max(1, viewport()->width());
        // As many columns as tiles of at most the largest width fit.
        const int columns = std::max(1, int(std::ceil(double(width) / (m_maxExtent + kGridSpacing))));
        const int cell = std::max(1, width / columns);
        const int tileW = cell - kGridSpacing;
        const int tileH = int(std::round(tileW / m_aspect));
        m_tile = QSize(tileW, tileH);
        m_delegate->setTileSize(QSize(cell, tileH + kGridSpacing));
        setGridSize(QSize(cell, tileH + kGridSpacing));
    } else if (m_form == Form::Row) {
        m_tile = m_rowTile;
        m_delegate->setTileSize(QSize(m_rowTile.width() + 8, m_rowTile.height()));
        setGridSize(QSize(m_rowTile.width() + 8, m_rowTile.height()));
    } else {
        m_tile = QSize(viewport()->width(), 68);
        setGridSize(QSize());
    }
    doItemsLayout();
}

// The base class goes first, as it may choose a current item when there is none; receivers of the
// signal then see that state.
void CatalogueGridView::focusInEvent(QFocusEvent *event)
{
    QListView::focusInEvent(event);
    Q_EMIT focusEntered();
}

// A listener that shows more rows causes another layout and so another check, which fills the view
// page by page until more than kNearEndPx lies below.
void CatalogueGridView::updateGeometries()
{
    QListView::updateGeometries();
    // After every layout: a first page that leaves the view partly empty
    // changes no scroll range, so the end is checked here as well (once the
    // layout has settled, on the next turn of the event loop).
    if (m_endCheckQueued || m_model->rowCount() == 0 || distanceToEnd() > kNearEndPx)
        return;
    // Several layouts in one turn share a single queued check. It tests again when it runs,
    // because the rows may have been replaced meanwhile, and it is dropped if the view is
    // destroyed first.
    m_endCheckQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_endCheckQueued = false;
            if (m_model->rowCount() > 0 && distanceToEnd() <= kNearEndPx)
                Q_EMIT nearEnd();
        },
        Qt::QueuedConnection);
}

// The viewport also changes size when a scroll bar appears, so the columns are worked out again
// then too.
void CatalogueGridView::resizeEvent(QResizeEvent *event)
{
    QListView::resizeEvent(event);
    if (m_form != Form::List)
        relayoutTiles();
}

void CatalogueGridView::contextMenuEvent(QContextMenuEvent *event)
{
    // A menu asked for by keyboard has no meaningful mouse position, so it applies to the current
    // item. Over empty space the event goes to the base class.
    const QModelIndex i = event->reason() == QContextMenuEvent::Mouse ? indexAt(event->pos()) : currentIndex();
    if (i.isValid()) {
        setCurrentIndex(i);
        Q_EMIT menuRequested(i.row());
        event->accept();
        return;
    }
    QListView::contextMenuEvent(event);
}

// Accepting a key ends it here; ignoring it passes it to the parent widget, which is how focus can
// leave the view. Keys that reach the end of the switch get QListView's own navigation.
void CatalogueGridView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    switch (event->key()) {
    case Qt::Key_Menu:
        if (current.isValid()) {
            Q_EMIT menuRequested(current.row());
            event->accept();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
    case Qt::Key_Space:
        if (current.isValid()) {
            Q_EMIT openRequested(current.row());
            event->accept();
            return;
        }
        break;
    case Qt::Key_Right:
        // The last tile keeps the focus.
        if (current.isValid() && current.row() == model()->rowCount() - 1) {
            event->accept();
            return;
        }
        break;
    case Qt::Key_Left:
        if (current.isValid() && m_form != Form::List) {
            const QRect here = visualRect(current);
            // A tile counts as first column when its left side lies within half a cell of the
            // edge: up to 90 with cells 180 wide. In a Row only the first item is at the edge.
            if (current.row() == 0 || (m_form == Form::Grid && here.left() <= gridSize().width() / 2)) {
                // The left edge: the category column or the rail, never a
                // step back into the row above.
                if (m_leftEdge && m_leftEdge())
                    event->accept();
                else
                    event->ignore();
                return;
            }
        } else if (m_form == Form::List) {
            // In a list every row touches the left edge, so Left leaves from wherever the current
            // item is. The callback returns whether it took the key; without one, or on false, the
            // key goes to the parent.
            if (m_leftEdge && m_leftEdge())
                event->accept();
            else
                event->ignore();
            return;
        }
        break;
    case Qt::Key_Up:
        // Adding the scroll offset turns the position on screen into one in the content, so only
        // the true first row leaves, not the topmost visible one. With cells 340 high, scrolled by
        // 700, a third-row tile at -20 gives 680, above the limit of 170, and Up moves within the
        // grid.
        if (m_form == Form::Row || (current.isValid() && visualRect(current).top() + verticalOffset() <
                                                             (m_form == Form::Grid ? gridSize().height() / 2 : 30))) {
            event->ignore(); // leaves upwards (search field, app bar)
            return;
        }
        break;
    case Qt::Key_Down:
        // A single row has nothing below it, so Down goes to the parent as Up does.
        if (m_form == Form::Row) {
            event->ignore();
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

} // namespace vyl
