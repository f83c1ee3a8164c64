/*
 * Feeds, paints and handles input for the live channel list. New rows reset the model; from then
 * on the delegate pulls each value through data() while it paints, and that painting is also what
 * starts a logo fetch. A finished fetch hands over no picture: it announces logoArrived, and the
 * next paint finds the image in the loader's cache. The delegate lays a row out from the leading
 * edge and mirrors the result for right-to-left. The view turns keys, clicks and long presses into
 * row signals and leaves acting on them to its listeners.
 */
#include "features/live/live_channel_model.h"

#include "core/images/image_loader.h"
#include "core/live/live_list_now_lines.h"
#include "core/utils/clock.h"
#include "features/shared/app_icons.h"
#include "features/shared/layout_mirror.h"
#include "features/shared/press_gestures.h"
#include "features/shared/text_direction.h"

#include <QDateTime>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>

namespace vyl {

namespace {

const QColor Amber(0xff, 0xc1, 0x07);

// Both parameters are taken by value because the coroutine goes on after the paint that started it
// has returned. The QPointer turns null if the model is destroyed during the wait, hence the check
// before logoDone.
QCoro::Task<void> fetchLogo(QPointer<LiveChannelModel> model, QString address)
{
    const QImage image = co_await ImageLoader::instance().load(
        QUrl(address), QSize(LiveChannelModel::LogoDecodePx, LiveChannelModel::LogoDecodePx));
    if (model)
        model->logoDone(address, !image.isNull());
}

} // namespace

// nowLines may be null, and the now roles then answer an empty text. It is kept as a plain
// pointer, so it must live as long as the model is asked for those roles.
LiveChannelModel::LiveChannelModel(LiveNowLines *nowLines, QObject *parent)
    : QAbstractListModel(parent), m_nowLines(nowLines)
{}

// Only the held logos go with the old rows. The selection is kept as a channel id, so it still
// fits when that channel has moved to another row, and addresses whose load failed stay in
// m_requested.
void LiveChannelModel::setRows(live::LiveRows rows)
{
    beginResetModel();
    m_rows = std::move(rows);
    m_shown.clear();
    endResetModel();
}

LiveChannelPtr LiveChannelModel::channelAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.channels.at(row) : nullptr;
}

const ChannelBundle *LiveChannelModel::bundleAt(int row) const
{
    return row >= 0 && row < m_rows.size() ? m_rows.bundleAt(row) : nullptr;
}

// Answers 0 when there is no such row.
int LiveChannelModel::primaryIdAt(int row) const
{
    if (const ChannelBundle *b = bundleAt(row))
        return b->lowest()->id;
    const LiveChannelPtr c = channelAt(row);
    return c ? c->id : 0;
}

// Compares only the channel each row stands for. The id of another variant inside a bundle does
// not match that bundle's row.
int LiveChannelModel::rowOf(int channelId) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows.channels.at(i)->id == channelId)
            return i;
    return -1;
}

void LiveChannelModel::setSelectedId(std::optional<int> id)
{
    if (id == m_selected)
        return;
    // The old row has to be looked up before m_selected is overwritten. Moving the preview from
    // row 3 to row 7 then repaints just these two; an id that is not listed gives -1 and is
    // skipped.
    const int before = m_selected ? rowOf(*m_selected) : -1;
    m_selected = id;
    const int after = id ? rowOf(*id) : -1;
    for (int r : {before, after})
        if (r >= 0)
            Q_EMIT dataChanged(index(r), index(r), {SelectedRole});
}

// After a failure the address stays in m_requested, and that is what keeps logoFor from starting
// another load.
void LiveChannelModel::logoDone(const QString &address, bool ok)
{
    if (!ok)
        return; // not asked again by this list (the loader also remembers failures)
    // A logo the image cache drops later is fetched again when it shows again.
    m_requested.remove(address);
    Q_EMIT logoArrived();
}

int LiveChannelModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rows.size();
}

// Looks in the list's own pictures first, then in the loader's cache, and only then starts a load,
// answering a null image meanwhile. It runs inside the const data(), which is why both containers
// are mutable and the model is const_cast for the coroutine.
QImage LiveChannelModel::logoFor(const LiveChannel &channel) const
{
    if (channel.logo.isEmpty())
        return {};
    if (const auto held = m_shown.constFind(channel.logo); held != m_shown.constEnd())
        return *held;
    const QUrl url(channel.logo);
    const QSize bounds(LogoDecodePx, LogoDecodePx);
    if (auto image = ImageLoader::instance().cached(url, bounds)) {
        // A long list scrolled through holds at most HeldLogos; beyond that
        // it starts again with what it shows from then on.
        if (m_shown.size() >= HeldLogos)
            m_shown.clear();
        m_shown.insert(channel.logo, *image);
        return *image;
    }
    if (!m_requested.contains(channel.logo)) {
        // Marked before the load starts: a row is painted many times while its logo is under way,
        // and each paint would otherwise start another load. The order matters too, since a
        // coroutine that finishes at once already removes the address in logoDone, and a later
        // insert would block it for good.
        m_requested.insert(channel.logo);
        fetchLogo(QPointer<LiveChannelModel>(const_cast<LiveChannelModel *>(this)), channel.logo);
    }
    return {};
}

QVariant LiveChannelModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const int row = index.row();
    const LiveChannel &channel = *m_rows.channels.at(row);
    const ChannelBundle *bundle = m_rows.bundleAt(row);
    switch (role) {
    case Qt::DisplayRole:
        return bundle ? bundle->displayName() : channel.name;
    case ChannelIdRole:
        return channel.id;
    case PositionRole:
        return QString::number(row + 1);
    case QualityRole:
        // A bundle with a single variant has nothing to tell apart, so it shows no summary.
        return bundle && bundle->variants().size() >= 2 ? bundle->qualitySummary() : QString();
    case LogoRole:
        return logoFor(channel);
    case FavoriteRole:
        return live::rowIsFavorite(channel, bundle, m_isFavorite);
    case SelectedRole:
        return m_selected && *m_selected == channel.id;
    case NowTimesRole:
    case NowTitleRole: {
        if (!m_nowLines)
            return QString();
        // The guide is asked for by the bundle's lowest variant, with the row's own channel as the
        // second id. Without a bundle both are the same id.
        const int primary = bundle ? bundle->lowest()->id : channel.id;
        const auto entries = m_nowLines->entriesFor(primary, channel.id);
        if (!entries)
            return QString();
        // The current programme is worked out on every call, so a plain repaint is enough to move
        // on to the next one. No entries and no programme running now both end as an empty text,
        // which makes the delegate drop the now line.
        const EpgEntryPtr now = live::currentEntry(*entries, Clock::instance().now());
        if (!now)
            return QString();
        return role == NowTimesRole ? live::nowLineTimes(*now) : now->title;
    }
    default:
        return {};
    }
}

// ---- delegate -------------------------------------------------------------

QSize LiveChannelDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    // The height must stay the same for every row, because the view is set to uniform item sizes
    // and does not ask for each one.
    return QSize(option.rect.width() > 0 ? option.rect.width() : 320, RowHeight);
}

// Used for painting and for hit testing, so the clickable square matches the drawn star. In a
// left-to-right row 400 px wide and 68 px high, right() is 399, so the square starts at x 359 and
// y 18.
QRect LiveChannelDelegate::starRect(const QRect &row, Qt::LayoutDirection direction)
{
    return LayoutMirror(QRectF(row), direction)(QRect(row.right() - 40, row.top() + (row.height() - 32) / 2, 32, 32));
}

namespace {

// The row's fill when previewed or under the mouse, and its focus ring.
void paintRowBackground(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const QRect r = option.rect;
    const QPalette &pal = option.palette;
    const bool selected = index.data(LiveChannelModel::SelectedRole).toBool();
    const bool focused = (option.state & QStyle::State_HasFocus) || (option.state & QStyle::State_Selected);
    const QColor primary = pal.color(QPalette::Highlight);
    // The preview fill takes precedence over the hover fill; a previewed row does not change under
    // the mouse.
    if (selected) {
        QColor fill = primary;
        fill.setAlpha(70);
        p->setPen(Qt::NoPen);
        p->setBrush(fill);
        p->drawRoundedRect(r.adjusted(4, 2, -4, -2), 10, 10);
    } else if (option.state & QStyle::State_MouseOver) {
        p->setPen(Qt::NoPen);
        QColor hover = pal.color(QPalette::Text);
        hover.setAlpha(18);
        p->setBrush(hover);
        p->drawRoundedRect(r.adjusted(4, 2, -4, -2), 10, 10);
    }
    // A row that is selected but lacks the focus state gets its ring only while the list itself
    // has the focus, or when there is no widget to ask.
    if (focused && (option.state & QStyle::State_HasFocus || option.widget == nullptr || option.widget->hasFocus())) {
        p->setPen(QPen(primary, 2));
        p->setBrush(Qt::NoBrush);
        // Inset 1 px more than the fill: the 2 px pen is centred on this path, so its outer edge
        // falls on the fill's edge.
        p->drawRoundedRect(QRectF(r.adjusted(5, 3, -5, -3)), 10, 10);
    }
}

// The position (right-aligned in 34 px) and the 44 x 44 logo; answers the
// logo's place as laid out from the leading edge.
QRect paintPositionAndLogo(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index,
                           const LayoutMirror &m, const QFont &small, const QColor &outline)
{
    const QRect r = option.rect;
    p->setFont(small);
    p->setPen(outline);
    const QRect posRect(r.left() + 6, r.top(), 34, r.height());
    drawOwnDirectionText(*p, m(posRect), m(Qt::AlignRight | Qt::AlignVCenter),
                         index.data(LiveChannelModel::PositionRole).toString());

    // QRect::right() is the last pixel inside, so with the row starting at 0 the number ends at 39
    // and the logo covers 49 to 92.
    const QRect leadingLogoRect(posRect.right() + 10, r.top() + (r.height() - 44) / 2, 44, 44);
    const QRect logoRect = m(leadingLogoRect);
    const QImage logo = index.data(LiveChannelModel::LogoRole).value<QImage>();
    if (!logo.isNull()) {
        // Scales small logos up as well as large ones down: 96 x 48 becomes 44 x 22.
        const QSize fitted = logo.size().scaled(logoRect.size(), Qt::KeepAspectRatio);
        // The +1 makes up for QRect::center() rounding down. For a box from 49 to 92 the centre is
        // 70, and 70 - 22 + 1 gives 49 again.
        const QRect target(logoRect.center().x() - fitted.width() / 2 + 1,
                           logoRect.center().y() - fitted.height() / 2 + 1, fitted.width(), fitted.height());
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        p->drawImage(target, logo);
    } else {
        const qreal dpr = option.widget ? option.widget->devicePixelRatioF() : 1.0;
        const QPixmap icon = appPixmap(u"live_tv", outline, 28, dpr);
        p->drawPixmap(logoRect.center().x() - 14, logoRect.center().y() - 14, icon);
    }
    return leadingLogoRect;
}

// The name with the bundle's quality summary, and below it the now line;
// textLeft and textWidth as laid out from the leading edge.
void paintTexts(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index, const LayoutMirror &m,
                int textLeft, int textWidth)
{
    const QRect r = option.rect;
    const QColor text = option.palette.color(QPalette::Text);
    QColor outline = text;
    outline.setAlpha(150);
    const QFont base = option.font;
    QFont small = base;
    small.setPointSizeF(base.pointSizeF() * 0.8);
    small.setStyleHint(QFont::Monospace);
    const QString times = index.data(LiveChannelModel::NowTimesRole).toString();
    const bool hasNow = !times.isEmpty();
    QFont nameFont = base;
    nameFont.setWeight(QFont::DemiBold);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics smallMetrics(small);
    // With a now line the name moves to the top to leave room for two more lines; without one it
    // is centred in the row.
    const int nameTop = hasNow ? r.top() + 6 : r.top() + (r.height() - nameMetrics.height()) / 2;
    const QString quality = index.data(LiveChannelModel::QualityRole).toString();
    int qualityWidth = 0;
    QString qualityText;
    QFont qualityFont = base;
    qualityFont.setPointSizeF(10);
    qualityFont.setBold(true);
    if (!quality.isEmpty()) {
        const QFontMetrics qm(qualityFont);
        // The quality summary gets at most a third of the width, and the name gets what is left.
        // Of 247 px the summary may take 82; if it needs 60, the name has 247 - 66 = 181.
        qualityText = qm.elidedText(quality, Qt::ElideRight, textWidth / 3);
        qualityWidth = qm.horizontalAdvance(qualityText);
    }
    const int nameSpace = std::max(0, textWidth - (qualityWidth ? qualityWidth + 6 : 0));
    const QString name = nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, nameSpace);
    p->setFont(nameFont);
    p->setPen(text);
    const int leading = int(m(Qt::AlignLeft | Qt::AlignVCenter)) | Qt::TextSingleLine;
    drawOwnDirectionText(*p, m(QRect(textLeft, nameTop, nameSpace, nameMetrics.height())), leading, name);
    if (!qualityText.isEmpty()) {
        p->setFont(qualityFont);
        p->setPen(option.palette.color(QPalette::Highlight).lighter(130));
        // Placed right behind the name as drawn, not at the end of the row. The name was already
        // cut to nameSpace, so the summary still fits before the star.
        drawOwnDirectionText(*p,
                             m(QRect(textLeft + nameMetrics.horizontalAdvance(name) + 6, nameTop, qualityWidth + 2,
                                     nameMetrics.height())),
                             leading, qualityText);
    }
    if (!hasNow)
        return;
    p->setFont(small);
    p->setPen(outline);
    const int y1 = nameTop + nameMetrics.height() + 1;
    drawOwnDirectionText(*p, m(QRect(textLeft, y1, textWidth, smallMetrics.height())), leading,
                         smallMetrics.elidedText(times, Qt::ElideRight, textWidth));
    QFont body = base;
    body.setPointSizeF(base.pointSizeF() * 0.9);
    const QFontMetrics bodyMetrics(body);
    p->setFont(body);
    p->setPen(text);
    drawOwnDirectionText(
        *p, m(QRect(textLeft, y1 + smallMetrics.height(), textWidth, bodyMetrics.height())), leading,
        bodyMetrics.elidedText(index.data(LiveChannelModel::NowTitleRole).toString(), Qt::ElideRight, textWidth));
}

} // namespace

void LiveChannelDelegate::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The view paints its other rows with the same painter, so pen, brush, font and render hints
    // have to be restored at the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    paintRowBackground(p, option, index);
    const QRect r = option.rect;
    QColor outline = option.palette.color(QPalette::Text);
    outline.setAlpha(150);
    QFont small = option.font;
    small.setPointSizeF(option.font.pointSizeF() * 0.8);
    small.setStyleHint(QFont::Monospace);
    // Places are computed from the leading edge and mirrored right to left.
    const LayoutMirror m(QRectF(r), option.direction);
    const QRect leadingLogoRect = paintPositionAndLogo(p, option, index, m, small, outline);

    // Texts between the logo and the star.
    const QRect leadingStar = starRect(r, Qt::LeftToRight);
    // In a left-to-right row 400 px wide the logo ends at 92 and the text starts at 104. The star
    // starts at 359, which leaves 359 - 8 - 104 = 247 px. In a very narrow row the width stops at
    // 0.
    const int textLeft = leadingLogoRect.right() + 12;
    paintTexts(p, option, index, m, textLeft, std::max(0, leadingStar.left() - 8 - textLeft));

    // The favourite star.
    const bool favorite = index.data(LiveChannelModel::FavoriteRole).toBool();
    const qreal dpr = option.widget ? option.widget->devicePixelRatioF() : 1.0;
    const QPixmap starIcon = appPixmap(favorite ? u"star" : u"star_border", favorite ? Amber : outline, 22, dpr);
    // leadingStar was asked for as left to right, so it is mirrored here exactly once, like the
    // other places.
    const QRect star = m(leadingStar);
    p->drawPixmap(star.center().x() - 11, star.center().y() - 11, starIcon);
    p->restore();
}

// ---- view -----------------------------------------------------------------

LiveChannelListView::LiveChannelListView(QWidget *parent) : QListView(parent)
{
    setObjectName(QStringLiteral("live-channels"));
    // Lets the view take one size hint for all rows, which keeps long lists quick to lay out.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setItemDelegate(new LiveChannelDelegate(this));
    // A long press (held mouse button or OK key) toggles the favourite.
    auto *hold = new LongPress(this);
    connect(hold, &LongPress::longPressed, this, &LiveChannelListView::favoriteRequested);
}

// Probes one point near the top and one near the bottom of the viewport. With 3 rows in a 600 px
// high view the lower probe hits nothing, so the model's last row is taken and the answer is 0 to
// 2.
std::pair<int, int> LiveChannelListView::rowsInView() const
{
    const QModelIndex first = indexAt(QPoint(4, 1));
    if (!first.isValid())
        return {-1, -1};
    QModelIndex last = indexAt(QPoint(4, viewport()->height() - 2));
    if (!last.isValid())
        last = model()->index(model()->rowCount() - 1, 0);
    return {first.row(), last.row()};
}

void LiveChannelListView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Select) && currentIndex().isValid()) {
        // A held key activates the row once. Its repeats are still accepted below, so they reach
        // neither the base class nor a parent.
        if (!event->isAutoRepeat())
            Q_EMIT rowActivated(currentIndex().row());
        event->accept();
        return;
    }
    QListView::keyPressEvent(event);
}

void LiveChannelListView::resizeEvent(QResizeEvent *event)
{
    // The viewport has its new size already; the rows still stand where
    // they stood before the resize.
    const QModelIndex current = currentIndex();
    // Negative when the list shrinks. Going from 1000 to 600 px gives -400, so oldView is 600 +
    // 400 = 1000 px high and a current row at y 800 counts as having been in view.
    const int grownBy = event->oldSize().isValid() ? event->size().height() - event->oldSize().height() : 0;
    const QRect oldView(0, 0, viewport()->width(), viewport()->height() - grownBy);
    // Has to be settled before the base class handles the resize and lays the rows out anew. A
    // current row the viewer had scrolled away from is not pulled back.
    const bool wasInView = current.isValid() && visualRect(current).intersects(oldView);
    QListView::resizeEvent(event);
    if (wasInView)
        scrollTo(current, QAbstractItemView::EnsureVisible);
}

void LiveChannelListView::mousePressEvent(QMouseEvent *event)
{
    QListView::mousePressEvent(event);
    const QModelIndex at = indexAt(event->position().toPoint());
    // Remembers the row for the release; -1 stands for another button or a press beside the rows
    // and never equals a real row.
    m_pressedRow = event->button() == Qt::LeftButton && at.isValid() ? at.row() : -1;
    m_pressedAt = QDateTime::currentMSecsSinceEpoch();
}

void LiveChannelListView::mouseReleaseEvent(QMouseEvent *event)
{
    QListView::mouseReleaseEvent(event);
    const QModelIndex at = indexAt(event->position().toPoint());
    // Taken and cleared before any return, so that a press counts for one release only. Letting go
    // over a different row than the pressed one does nothing.
    const int pressed = m_pressedRow;
    m_pressedRow = -1;
    if (event->button() != Qt::LeftButton || !at.isValid() || at.row() != pressed)
        return;
    // The star's place follows the layout direction, as in the painting. Being on the star or
    // having held for LongPressMs is enough by itself, and the row is then not activated.
    if (LiveChannelDelegate::starRect(visualRect(at), layoutDirection()).contains(event->position().toPoint()) ||
        QDateTime::currentMSecsSinceEpoch() - m_pressedAt >= LongPressMs) {
        Q_EMIT favoriteRequested(at.row());
        return;
    }
    Q_EMIT rowActivated(at.row());
}

} // namespace vyl
