/*
 * Holds the listed episodes and paints each one as a row. The page hands setRows a complete list
 * on each rebuild; the model compares episode ids and either resets or announces the changed rows,
 * and its return value tells the page whether new button widgets are needed. The delegate reads a
 * row back through the roles of data() alone and keeps TrailingWidth pixels free for those
 * buttons. Each row must hold an episode that is not null, because setRows, rowOf and data
 * dereference it unchecked.
 */
#include "features/series/series_detail_episodes.h"

#include "features/shared/app_icons.h"
#include "features/shared/layout_mirror.h"
#include "features/shared/text_direction.h"
#include "features/shared/tv_font.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace vyl {

bool SeriesEpisodeModel::setRows(QList<SeriesEpisodeRow> rows)
{
    // The sizes are compared first, so the loop can index both lists with the same i. Order counts
    // as well: the same ids in another order lead to a reset.
    bool same = rows.size() == m_rows.size();
    for (int i = 0; same && i < rows.size(); ++i)
        same = rows[i].episode->id == m_rows[i].episode->id;
    if (!same) {
        beginResetModel();
        m_rows = std::move(rows);
        endResetModel();
        return true;
    }
    for (int i = 0; i < rows.size(); ++i) {
        // The episode is compared by pointer here, so a freshly loaded object with the same id
        // replaces the old one. Rows that match in all three parts emit nothing and are not
        // repainted.
        if (rows[i].subtitle == m_rows[i].subtitle && rows[i].mark == m_rows[i].mark &&
            rows[i].episode == m_rows[i].episode)
            continue;
        m_rows[i] = std::move(rows[i]);
        Q_EMIT dataChanged(index(i), index(i));
    }
    return false;
}

EpisodePtr SeriesEpisodeModel::episodeAt(int row) const
{
    // Any row outside the list gives null, including the -1 of an invalid index, which activateRow
    // passes on when the list has no current row.
    return row >= 0 && row < m_rows.size() ? m_rows[row].episode : nullptr;
}

int SeriesEpisodeModel::rowOf(int episodeId) const
{
    for (int i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].episode->id == episodeId)
            return i;
    return -1;
}

int SeriesEpisodeModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SeriesEpisodeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const SeriesEpisodeRow &row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return row.episode->title;
    case SubtitleRole:
        return row.subtitle;
    case NumberRole:
        return row.episode->episodeNum;
    case MarkRole:
        return int(row.mark);
    case EpisodeIdRole:
        return row.episode->id;
    default:
        return {};
    }
}

void SeriesEpisodeDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = option.palette;
    // A missing value converts to 0, which is Mark::Play, the first enumerator.
    const auto mark = SeriesEpisodeRow::Mark(index.data(SeriesEpisodeModel::MarkRole).toInt());
    const QRect r = option.rect;
    if (mark == SeriesEpisodeRow::Mark::Current) {
        QColor c = pal.color(QPalette::Highlight);
        c.setAlphaF(0.22);
        painter->fillRect(r, c);
    }
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(pal.color(QPalette::Highlight), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(r).adjusted(2, 2, -2, -2), 8, 8);
    } else if (option.state & QStyle::State_MouseOver) {
        QColor c = pal.color(QPalette::Text);
        c.setAlphaF(0.06);
        painter->fillRect(r, c);
    }

    // Places are computed from the leading edge and mirrored right to left.
    const LayoutMirror m(r, option.direction);
    // Number badge (radius 16).
    const QRectF leadingBadge(r.left() + 16, r.center().y() - 16 + 1, 32, 32);
    const QRectF badge = m(leadingBadge);
    painter->setPen(Qt::NoPen);
    QColor badgeColour = pal.color(QPalette::Highlight);
    badgeColour.setAlphaF(0.35);
    painter->setBrush(badgeColour);
    painter->drawEllipse(badge);
    painter->setPen(pal.color(QPalette::Text));
    drawOwnDirectionText(*painter, badge, Qt::AlignCenter,
                         QString::number(index.data(SeriesEpisodeModel::NumberRole).toInt()));

    // State symbol, left of the row's buttons.
    const int iconSize = 24;
    // In a row 800 wide starting at 0, right() is 799, so the symbol starts at 799 - 112 - 24 - 8
    // = 655. The text then runs from 64 (badge end 48 plus 16) to 647.
    const QRectF leadingIcon(r.right() - SeriesEpisodeDelegate::TrailingWidth - iconSize - 8,
                             r.center().y() - iconSize / 2.0, iconSize, iconSize);
    const QRectF icon = m(leadingIcon);
    switch (mark) {
    case SeriesEpisodeRow::Mark::Current:
        paintAppIcon(painter, u"equalizer", icon, pal.color(QPalette::Highlight));
        break;
    case SeriesEpisodeRow::Mark::Watched:
        paintAppIcon(painter, u"check_circle_outline", icon, QColor(0x4c, 0xaf, 0x50));
        break;
    case SeriesEpisodeRow::Mark::Play:
        paintAppIcon(painter, u"play_arrow", icon, pal.color(QPalette::Text));
        break;
    }

    // Title and subtitle.
    const int textLeft = int(leadingBadge.right()) + 16;
    const int textRight = int(leadingIcon.left()) - 8;
    const QString subtitle = index.data(SeriesEpisodeModel::SubtitleRole).toString();
    QFont titleFont = option.font;
    const QFont subFont = subtitleFont(option.font);
    const QFontMetrics tm(titleFont), sm(subFont);
    // Title and subtitle are centred as one block. With line heights of 20 and 18 the block is 40
    // high, so in a 64 pixel row at 0, whose centre is 31, the title starts at 11. Without a
    // subtitle the title alone is centred.
    const int block = tm.height() + (subtitle.isEmpty() ? 0 : sm.height() + 2);
    int y = r.center().y() - block / 2;
    painter->setFont(titleFont);
    painter->setPen(pal.color(QPalette::Text));
    drawOwnDirectionText(*painter, m(QRect(textLeft, y, textRight - textLeft, tm.height())),
                         m(Qt::AlignLeft | Qt::AlignVCenter),
                         tm.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textRight - textLeft));
    if (!subtitle.isEmpty()) {
        y += tm.height() + 2;
        painter->setFont(subFont);
        QColor muted = pal.color(QPalette::Text);
        muted.setAlphaF(0.7);
        painter->setPen(muted);
        drawOwnDirectionText(*painter, m(QRect(textLeft, y, textRight - textLeft, sm.height())),
                             m(Qt::AlignLeft | Qt::AlignVCenter),
                             sm.elidedText(subtitle, Qt::ElideRight, textRight - textLeft));
    }
    painter->restore();
}

QFont SeriesEpisodeDelegate::subtitleFont(const QFont &base)
{
    // A font sized in pixels reports a point size of -1, so it is scaled through its pixel size
    // instead: 10 pt becomes 9 pt, 15 px becomes 13 px. At least 1 px is kept, since Qt rejects a
    // pixel size of 0.
    QFont f = base;
    if (f.pointSizeF() > 0)
        f.setPointSizeF(f.pointSizeF() * 0.9);
    else
        f.setPixelSize(std::max(1, int(f.pixelSize() * 0.9)));
    return readableOnTv(f);
}

// The least width of a row: the list widens its rows to its own width
// (a width taken from an earlier layout would keep them as wide as the list
// was then, and the row's buttons beyond its right edge).
QSize SeriesEpisodeDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return QSize(MinRowWidth, RowHeight);
}

} // namespace vyl
