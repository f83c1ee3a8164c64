/*
 * Shows the library movies of one person as a grid of tiles and opens a movie when its tile is
 * chosen. The constructor builds portrait, count line, grid and empty notice and then starts the
 * loader; its result arrives in show(), which fills the model, starts the posters and sizes the
 * tiles. The model stores posters by row as they come in, one after another, and the delegate
 * reads title, year and poster back through the model's roles while painting. The coroutines hold
 * QPointers and test them after each wait, because the page can close while an image is still
 * loading.
 */
#include "features/vod/person_movies_screen.h"

#include "core/images/image_loader.h"
#include "features/shared/app_icons.h"
#include "features/shared/focus_ring.h"
#include "features/shared/page_load.h"
#include "features/shared/plain_text.h"
#include "features/shared/routes.h"
#include "features/shared/text_direction.h"
#include "l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

namespace vyl {

namespace {

// Covers the whole tile with its text lines, not just the poster: a width of 180 gives 180 /
// 0.5556 = 323.97, cut to a height of 323.
constexpr double TileAspect = 0.5556; // width : height
constexpr int PosterDecodeWidth = 240;
constexpr int PortraitDecodeWidth = 128;

// The label may be deleted during the wait, hence the QPointer. A null image changes nothing, so
// the person symbol set by the constructor stays.
QCoro::Task<void> loadPortrait(QPointer<QLabel> label, QString url)
{
    const QImage image = co_await ImageLoader::instance().load(QUrl(url), QSize(PortraitDecodeWidth, 10000));
    if (!label || image.isNull())
        co_return;
    // Cropped to fill 56 x 68 with rounded corners.
    const QSize size(56, 68);
    // Expanding makes the image cover both sides of the box. A 128 x 192 picture becomes 56 x 84
    // and is drawn at y = (68 - 84) / 2 = -8, which drops 8 pixels at the top and 8 at the bottom.
    const QImage scaled = image.scaled(size, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
    QPixmap out(size);
    out.fill(Qt::transparent);
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(QPointF(0, 0), size), 8, 8);
    p.setClipPath(clip);
    p.drawImage(QPoint((size.width() - scaled.width()) / 2, (size.height() - scaled.height()) / 2), scaled);
    // The painter has to release the pixmap before the label takes it.
    p.end();
    label->setPixmap(out);
}

} // namespace

void PersonMoviesModel::setMovies(VodItemList movies)
{
    // Posters are keyed by row and would turn up under other movies if they outlived the list, so
    // both change within one reset.
    beginResetModel();
    m_movies = std::move(movies);
    m_posters.clear();
    endResetModel();
}

// Works on a copy of the current list, so it has to follow setMovies(). Each image is awaited
// before the next is requested, which fills the grid from the top.
void PersonMoviesModel::loadPosters()
{
    QPointer<PersonMoviesModel> self = this;
    const VodItemList movies = m_movies;
    // The lambda captures nothing on purpose: parameters are copied into the coroutine frame,
    // while captures would live in the temporary closure, which is gone once the coroutine first
    // suspends.
    [](QPointer<PersonMoviesModel> model, VodItemList list) -> QCoro::Task<void> {
        for (int row = 0; row < list.size(); ++row) {
            if (list.at(row)->icon.isEmpty())
                continue;
            const QImage image =
                co_await ImageLoader::instance().load(QUrl(list.at(row)->icon), QSize(PosterDecodeWidth, 10000));
            // Row numbers belong to the list the loop began with. Without the comparison a late
            // image would be stored under a row that now holds another movie.
            if (!model || model->m_movies != list)
                co_return; // gone or refilled
            if (image.isNull())
                continue;
            model->m_posters.insert(row, image);
            const QModelIndex at = model->index(row);
            Q_EMIT model->dataChanged(at, at, {PosterRole});
        }
    }(self, movies);
}

int PersonMoviesModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_movies.size());
}

QVariant PersonMoviesModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_movies.size())
        return {};
    const VodItemPtr &m = m_movies.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return m->name;
    case YearTextRole:
        return m->year ? QString::number(*m->year) : QStringLiteral("—");
    case PosterRole:
        // A row whose poster has not arrived gives a null QImage, which the delegate answers with
        // the movie symbol.
        return m_posters.value(index.row());
    default:
        return {};
    }
}

// The size is the same for each index, as the grid's uniform item sizes require. It changes
// through setTileWidth(), after which the view must lay out again.
QSize PersonMovieDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {m_width, int(m_width / TileAspect)};
}

void PersonMovieDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The focus ring is drawn on the full option.rect, so the content is inset to leave room for
    // it.
    const QRect tile =
        option.rect.adjusted(FocusRing::kPadding, FocusRing::kPadding, -FocusRing::kPadding, -FocusRing::kPadding);
    const bool focused = option.state & QStyle::State_HasFocus;
    if (focused)
        FocusRing::paintFill(painter, option.rect, 10);
    // Two title lines and the year line, plus 8 pixels for the gaps between them; the poster gets
    // the remaining height.
    const int textBlock = option.fontMetrics.height() * 3 + 8;
    const QRect posterRect(tile.left(), tile.top(), tile.width(), tile.height() - textBlock);
    QPainterPath clip;
    clip.addRoundedRect(posterRect, 8, 8);
    painter->setClipPath(clip);
    painter->fillRect(posterRect, QColor(0x26, 0x26, 0x26));
    const QImage poster = index.data(PersonMoviesModel::PosterRole).value<QImage>();
    if (!poster.isNull()) {
        const QImage scaled =
            poster.scaled(posterRect.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        // The offsets are zero or negative here, so the overhang is split evenly between both
        // sides and cut off by the clip.
        painter->drawImage(posterRect.topLeft() + QPoint((posterRect.width() - scaled.width()) / 2,
                                                         (posterRect.height() - scaled.height()) / 2),
                           scaled);
    } else {
        const QRect icon(posterRect.center() - QPoint(24, 24), QSize(48, 48));
        paintAppIcon(painter, QStringLiteral("movie"), icon, QColor(255, 255, 255, 120));
    }
    // The text lies below the poster rectangle and would vanish if the clip stayed on.
    painter->setClipping(false);
    QFont bold = option.font;
    bold.setWeight(QFont::DemiBold);
    painter->setFont(bold);
    painter->setPen(option.palette.color(QPalette::WindowText));
    const QFontMetrics fm(bold);
    const QRect titleRect(tile.left(), posterRect.bottom() + 6, tile.width(), fm.height() * 2);
    // Two lines at most, the second cut with an ellipsis.
    const QString title = index.data(Qt::DisplayRole).toString();
    QString first = title;
    QString second;
    if (fm.horizontalAdvance(title) > tile.width()) {
        // Steps back from space to space until the left part fits. If "The Long Road Home" is too
        // wide but "The Long Road" fits, cut goes from 18 to 13 and "Home" becomes the second
        // line.
        int cut = int(title.size());
        while (cut > 0 && fm.horizontalAdvance(title.left(cut)) > tile.width())
            cut = int(title.lastIndexOf(u' ', cut - 1));
        // Reached when no break at a space fits, as with one long word. The title is then halved,
        // and since the first half may still be too wide, it is elided once more when drawn.
        if (cut <= 0)
            cut = int(title.size()) / 2;
        first = title.left(cut);
        second = fm.elidedText(title.mid(cut).trimmed(), Qt::ElideRight, tile.width());
    }
    drawOwnDirectionText(*painter, titleRect.adjusted(0, 0, 0, -fm.height()), Qt::AlignLeft | Qt::AlignTop,
                         fm.elidedText(first, Qt::ElideRight, tile.width()));
    if (!second.isEmpty())
        drawOwnDirectionText(*painter, titleRect.adjusted(0, fm.height(), 0, 0), Qt::AlignLeft | Qt::AlignTop, second);
    QFont small = option.font;
    small.setPointSizeF(small.pointSizeF() * 0.85);
    painter->setFont(small);
    painter->setPen(option.palette.color(QPalette::PlaceholderText));
    drawOwnDirectionText(*painter,
                         QRect(tile.left(), titleRect.bottom() + 2, tile.width(), option.fontMetrics.height()),
                         Qt::AlignLeft | Qt::AlignTop, index.data(PersonMoviesModel::YearTextRole).toString());
    if (focused)
        FocusRing::paintBorder(painter, option.rect, 10);
    painter->restore();
}

// The base class is initialised before m_person, so person->name is read before person is moved
// from.
PersonMoviesScreen::PersonMoviesScreen(PersonPtr person, QWidget *parent)
    : SectionPage(QStringLiteral("person-movies"), person->name, TitleBar::Label, parent), m_person(std::move(person))
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(12);

    auto *header = new QHBoxLayout;
    m_portrait = new QLabel(body);
    m_portrait->setObjectName(QStringLiteral("personPortrait"));
    m_portrait->setFixedSize(56, 68);
    m_portrait->setAlignment(Qt::AlignCenter);
    m_portrait->setStyleSheet(QStringLiteral("background: #262626; border-radius: 8px;"));
    m_portrait->setPixmap(appPixmap(QStringLiteral("person"), QColor(255, 255, 255, 140), 32));
    if (!m_person->profileUrl.isEmpty())
        loadPortrait(m_portrait, m_person->profileUrl);
    header->addWidget(m_portrait);
    m_header = plainLabel(QString(), body);
    m_header->setObjectName(QStringLiteral("personMoviesCount"));
    m_header->setWordWrap(true);
    header->addWidget(m_header, 1);
    column->addLayout(header);

    m_model = new PersonMoviesModel(this);
    m_delegate = new PersonMovieDelegate(this);
    m_grid = new QListView(body);
    m_grid->setObjectName(QStringLiteral("personMoviesGrid"));
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setMovement(QListView::Static);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setWrapping(true);
    m_grid->setUniformItemSizes(true);
    m_grid->setSpacing(PersonMovieDelegate::Gap / 2);
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_grid->setModel(m_model);
    m_grid->setItemDelegate(m_delegate);
    connect(m_grid, &QListView::activated, this, [this](const QModelIndex &index) { openRow(index.row()); });
    connect(m_grid, &QListView::clicked, this, [this](const QModelIndex &index) { openRow(index.row()); });
    column->addWidget(m_grid, 1);
    // Notice and grid have the same stretch and take turns: show() makes exactly one of them
    // visible.
    m_empty = plainLabel(L::of(this)->vsNoMoreMovies(), body);
    m_empty->setObjectName(QStringLiteral("personMoviesEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->hide();
    column->addWidget(m_empty, 1);

    m_loader = setLoadedContent(body);
    QPointer<PersonMoviesScreen> self = this;
    const int personId = m_person->id;
    m_loader->setLoad<filmography::PersonMovies>(
        [personId](QObject *page) { return filmography::loadPersonMovies(personId, page); },
        [self](filmography::PersonMovies result) {
            if (self)
                self->show(std::move(result));
        });
    // Started last, since the result writes into the header, grid and notice built above.
    m_loader->start();
}

// The count is taken before the movies are moved into the model. This name hides QWidget::show()
// within the class.
void PersonMoviesScreen::show(filmography::PersonMovies result)
{
    const int count = int(result.movies.size());
    setPlainText(m_header, L::of(this)->vsMoviesInLibrary(count, result.creditCount));
    m_model->setMovies(std::move(result.movies));
    m_model->loadPosters();
    m_grid->setVisible(count > 0);
    m_empty->setVisible(count == 0);
    fitColumns();
    // isVisible() is also false while the page itself is not on screen; enterContent() then
    // chooses the first tile later.
    if (count > 0 && m_grid->isVisible())
        m_grid->setCurrentIndex(m_model->index(0));
}

// Returns false while there is no tile that could take the focus, for instance before the load has
// ended.
bool PersonMoviesScreen::enterContent()
{
    if (!m_grid->isVisible() || m_model->rowCount() == 0)
        return false;
    if (!m_grid->currentIndex().isValid())
        m_grid->setCurrentIndex(m_model->index(0));
    m_grid->setFocus(Qt::OtherFocusReason);
    return true;
}

void PersonMoviesScreen::openRow(int row)
{
    // A row outside the list gives a null pointer, which ends the call without opening a page.
    const VodItemPtr movie = m_model->movieAt(row);
    if (!movie)
        return;
    routes::open(this, routes::movie(movie));
}

void PersonMoviesScreen::resizeEvent(QResizeEvent *event)
{
    SectionPage::resizeEvent(event);
    fitColumns();
}

void PersonMoviesScreen::fitColumns()
{
    // As many columns as fit at 180 px at most, 12 px apart.
    const int available = m_grid->viewport()->width();
    if (available <= 0)
        return;
    // Adding one gap to the width allows for the last column having none after it, and the
    // division rounds up. For 800 pixels, 812 / 192 is 4 with 44 left, so 5 columns, each (800 -
    // 48) / 5 - 1 = 149 wide.
    const int slot = PersonMovieDelegate::MaxTileWidth + PersonMovieDelegate::Gap;
    const int columns = std::max(1, (available + PersonMovieDelegate::Gap) / slot +
                                        ((available + PersonMovieDelegate::Gap) % slot ? 1 : 0));
    const int width = std::min(PersonMovieDelegate::MaxTileWidth,
                               (available - (columns - 1) * PersonMovieDelegate::Gap) / columns - 1);
    // The delegate does not tell the view about its new width, so the layout is redone explicitly.
    m_delegate->setTileWidth(std::max(60, width));
    m_grid->doItemsLayout();
}

} // namespace vyl
