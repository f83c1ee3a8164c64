/*
 * Shows radio stations as rows and turns keys and clicks into row signals. setStations() swaps the
 * rows and both mark sets in one reset, the view then picks a current row, and the delegate reads
 * each row back through data() while painting. Asking for an icon only looks in the loader's
 * cache; on a miss fetchIcon() loads it in the background and reports dataChanged, which leads to
 * another paint. The delegate and the view share removeRect(), so the symbol drawn and the area
 * that reacts to a click stay in the same place.
 */
#include "features/radio/radio_station_list.h"

#include "core/images/image_loader.h"
#include "features/shared/app_icons.h"
#include "features/shared/focus_ring.h"
#include "features/shared/text_direction.h"
#include "l10n/app_localizations.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

namespace vyl {

namespace {

const QColor ErrorRed(0xff, 0x52, 0x52);
const QColor TickGreen(0x43, 0xa0, 0x47);

QFont sized(QFont font, int px, QFont::Weight weight = QFont::Normal)
{
    font.setPixelSize(px);
    font.setWeight(weight);
    return font;
}

// Keeps the palette's text colour and changes only its opacity: of 255, 150 is about 59 % and 170
// about 67 %.
QColor muted(const QStyleOptionViewItem &option, int alpha)
{
    QColor c = option.palette.color(QPalette::WindowText);
    c.setAlpha(alpha);
    return c;
}

// The station's icon covering the box with rounded corners, else a radio
// symbol on a translucent dark square.
void paintIcon(QPainter *p, const QRect &box, const QImage &image, const QColor &outline)
{
    QPainterPath clip;
    clip.addRoundedRect(box, 8, 8);
    p->save();
    p->setClipPath(clip);
    if (!image.isNull()) {
        // Scaling to device pixels keeps the icon sharp on a dense screen. A 52-pixel box at ratio
        // 2 wants 104 x 104; an image of 200 x 100 grows to 208 x 104, and the source rectangle
        // leaves out 52 pixels on each side.
        const qreal dpr = p->device()->devicePixelRatioF();
        const QSize want = box.size() * dpr;
        const QImage filled = image.scaled(want, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        p->drawImage(box, filled,
                     QRect((filled.width() - want.width()) / 2, (filled.height() - want.height()) / 2, want.width(),
                           want.height()));
    } else {
        p->fillRect(box, QColor(0, 0, 0, 66));
        // Multiplying first matters in integers: a width of 52 gives 312 / 10 = 31, while 6 / 10
        // alone would be 0.
        const int s = box.width() * 6 / 10;
        paintAppIcon(p, AppIcon::Radio, QRectF(box.center().x() - s / 2.0, box.center().y() - s / 2.0, s, s), outline);
    }
    p->restore();
}

} // namespace

RadioStationModel::RadioStationModel(Trailing trailing, int iconPx, QObject *parent)
    : QAbstractListModel(parent), m_trailing(trailing), m_iconPx(iconPx)
{
}

// Changes rows and marks inside one reset, so a view can't pair new stations with old marks.
// m_asked is kept on purpose: an icon address already requested isn't requested again for the new
// list.
void RadioStationModel::setStations(RadioStationList stations, QSet<QString> dead, QSet<QString> listed)
{
    beginResetModel();
    m_stations = std::move(stations);
    m_dead = std::move(dead);
    m_listed = std::move(listed);
    endResetModel();
}

int RadioStationModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(m_stations.size());
}

QVariant RadioStationModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_stations.size())
        return {};
    const RadioStation &s = m_stations.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case NameRole:
        return s.name;
    case SubtitleRole:
        return m_dead.contains(s.stationuuid) ? L::of()->radioNoResponse(s.untertitel()) : s.untertitel();
    case DeadRole:
        return m_dead.contains(s.stationuuid);
    case ListedRole:
        return m_listed.contains(s.stationuuid);
    case IconRole: {
        // An empty value turns into a null QImage in paint(), which brings up the radio symbol. An
        // address that fails the check never reaches the loader.
        if (!s.favicon || !isNetworkStreamAddress(*s.favicon))
            return {};
        const QUrl url(*s.favicon);
        if (auto img = ImageLoader::instance().cached(url, QSize(m_iconPx, m_iconPx)))
            return *img;
        fetchIcon(*s.favicon);
        return {};
    }
    default:
        return {};
    }
}

// Requests an address at most once in the model's life, even if the load fails. Without m_asked,
// each repaint of a row still waiting would start another load. The set is mutable because data(),
// which calls this, is const.
void RadioStationModel::fetchIcon(const QString &url) const
{
    if (m_asked.contains(url))
        return;
    m_asked.insert(url);
    QPointer<const RadioStationModel> self(this);
    const QSize bounds(m_iconPx, m_iconPx);
    // The lambda captures nothing and takes parameters instead: those are copied into the
    // coroutine and survive the wait, while captures would die with the temporary lambda at the
    // end of this statement.
    [](QPointer<const RadioStationModel> self, QString url, QSize bounds) -> QCoro::Task<void> {
        const QImage image = co_await ImageLoader::instance().load(QUrl(url), bounds);
        // The model may be gone by the time the image arrives; the QPointer is then null.
        if (!self || image.isNull())
            co_return;
        auto *model = const_cast<RadioStationModel *>(self.data());
        // Rows are searched after the wait because the list may have been replaced meanwhile, and
        // several stations can share one address. The image isn't stored here: the signal makes
        // the view ask data() again.
        for (int row = 0; row < model->m_stations.size(); ++row)
            if (model->m_stations.at(row).favicon == url)
                Q_EMIT model->dataChanged(model->index(row), model->index(row), {IconRole});
    }(self, url, bounds);
}

RadioStationDelegate::RadioStationDelegate(int iconSize, QObject *parent)
    : QStyledItemDelegate(parent), m_iconSize(iconSize)
{
}

QSize RadioStationDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), RowHeight);
}

// Works from the whole row, not the card, so callers must pass the full item rectangle. In a
// 76-pixel row starting at y = 0 the centre is 37, and the 40-pixel square covers 17 to 56.
QRect RadioStationDelegate::removeRect(const QRect &row)
{
    return QRect(row.right() - 16 - FocusRing::kPadding - 40, row.center().y() - 20, 40, 40);
}

void RadioStationDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Null for a proxy or any other model; the row then gets the tick or plus instead of the
    // remove symbol.
    const auto *model = qobject_cast<const RadioStationModel *>(index.model());
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The card is inset by the ring's padding as well as its own margin, so the focus ring around
    // it still lies inside the row.
    const QRect card = option.rect.adjusted(8 + FocusRing::kPadding, 3 + FocusRing::kPadding, -8 - FocusRing::kPadding,
                                            -3 - FocusRing::kPadding);
    // The current row stays brighter when the list loses the focus; the ring needs both.
    const bool current = option.state & QStyle::State_Selected;
    const bool focused = current && (option.state & QStyle::State_HasFocus);
    const QRectF ring = card.adjusted(-FocusRing::kPadding, -FocusRing::kPadding, FocusRing::kPadding, FocusRing::kPadding);
    if (focused)
        FocusRing::paintFill(p, ring, 12);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(255, 255, 255, current ? 28 : 14));
    p->drawRoundedRect(card, 12, 12);
    if (focused)
        FocusRing::paintBorder(p, ring, 12);

    const QColor outline = muted(option, 150);
    const QRect icon(card.left() + 12, card.center().y() - m_iconSize / 2, m_iconSize, m_iconSize);
    paintIcon(p, icon, index.data(RadioStationModel::IconRole).value<QImage>(), outline);

    // The right end: the remove symbol, or the listed tick / plus.
    const QRect trailing = removeRect(option.rect);
    if (model && model->trailing() == RadioStationModel::Trailing::Remove) {
        paintAppIcon(p, u"delete", QRectF(trailing.adjusted(8, 8, -8, -8)), outline);
    } else if (index.data(RadioStationModel::ListedRole).toBool()) {
        paintAppIcon(p, u"check_circle", QRectF(trailing.adjusted(6, 6, -6, -6)), TickGreen);
    } else {
        paintAppIcon(p, u"add_circle_outline", QRectF(trailing.adjusted(6, 6, -6, -6)),
                     option.palette.color(QPalette::Active, QPalette::Highlight));
    }

    const int textLeft = icon.right() + 14;
    // Both text lines are cut to this width, which ends 8 pixels before the trailing symbol.
    const int textWidth = trailing.left() - 8 - textLeft;
    const QRect nameRect(textLeft, card.top() + 12, textWidth, 24);
    // The font must be set before elidedText() below, which measures with the painter's current
    // font.
    p->setFont(sized(option.font, 16, QFont::DemiBold));
    p->setPen(option.palette.color(QPalette::WindowText));
    drawOwnDirectionText(
        *p, nameRect, Qt::AlignLeft | Qt::AlignVCenter,
        p->fontMetrics().elidedText(index.data(RadioStationModel::NameRole).toString(), Qt::ElideRight, textWidth));
    const bool dead = index.data(RadioStationModel::DeadRole).toBool();
    const QString sub = index.data(RadioStationModel::SubtitleRole).toString();
    p->setFont(sized(option.font, 13));
    p->setPen(dead ? ErrorRed : muted(option, 170));
    drawOwnDirectionText(*p, QRect(textLeft, nameRect.bottom() + 2, textWidth, 20), Qt::AlignLeft | Qt::AlignVCenter,
                         p->fontMetrics().elidedText(sub, Qt::ElideRight, textWidth));
    p->restore();
}

RadioStationView::RadioStationView(RadioStationModel *model, int iconSize, QWidget *parent)
    : QListView(parent), m_model(model)
{
    setModel(model);
    setItemDelegate(new RadioStationDelegate(iconSize, this));
    // Holds because sizeHint() gives every row the same height; rows of different heights would
    // need this off.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    // Connected after setModel(), so the base class handles the reset first and has already
    // dropped the old current index when this runs. An empty list keeps no current row.
    connect(model, &QAbstractItemModel::modelReset, this, [this] {
        if (m_model->rowCount() > 0 && !currentIndex().isValid())
            setCurrentIndex(m_model->index(0));
    });
}

// Ignored keys travel on to the parent widget, which is how the focus can leave the list; accepted
// ones stop here even if no signal was sent.
void RadioStationView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Select:
    case Qt::Key_Space:
        // Holding the key down must not choose the same station again and again.
        if (current.isValid() && !event->isAutoRepeat())
            Q_EMIT chosen(current.row());
        event->accept();
        return;
    case Qt::Key_Delete:
        if (current.isValid() && m_model->trailing() == RadioStationModel::Trailing::Remove)
            Q_EMIT removeRequested(current.row());
        event->accept();
        return;
    case Qt::Key_Up:
        // Up from the first row leaves the list (to the app bar).
        if (!current.isValid() || current.row() == 0) {
            event->ignore();
            return;
        }
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        event->ignore();
        return;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

// Handles a left click on a row itself and leaves the rest to the base class. The row becomes
// current before the signal goes out, so receivers find it selected. visualRect() and the event
// position are both in viewport coordinates, and in a list without remove buttons a click on the
// trailing symbol chooses the row too.
void RadioStationView::mouseReleaseEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid() && event->button() == Qt::LeftButton) {
        setCurrentIndex(index);
        if (m_model->trailing() == RadioStationModel::Trailing::Remove
            && RadioStationDelegate::removeRect(visualRect(index)).contains(event->position().toPoint()))
            Q_EMIT removeRequested(index.row());
        else
            Q_EMIT chosen(index.row());
        event->accept();
        return;
    }
    QListView::mouseReleaseEvent(event);
}

} // namespace vyl
