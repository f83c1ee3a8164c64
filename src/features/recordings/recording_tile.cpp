/*
 * Draws the saved recordings as cards, and turns taps and keys on them into open and delete
 * requests. The delegate reads its data from the model through roles and lays a card out from its
 * leading edge, passing the rectangles through a mirror for right-to-left layouts. The list view
 * emits signals with a row number and leaves the action to their receiver, which can come back to
 * the static helpers for the delete dialog, the covers and the player. Painting and hit testing
 * share deleteRect, so the symbol and its tap area stay together. Dialog and cover loading are
 * coroutines that outlive the call that starts them, hence their guarded pointers.
 */
#include "features/recordings/recording_tile.h"

#include "core/images/image_loader.h"
#include "core/recording/recording_listing.h"
#include "core/recording/saved_recordings_model.h"
#include "features/shared/app_dialog.h"
#include "features/shared/app_icons.h"
#include "features/shared/badges.h"
#include "features/shared/fit_text.h"
#include "features/shared/focus_ring.h"
#include "features/shared/layout_mirror.h"
#include "features/shared/plain_text.h"
#include "features/shared/routes.h"
#include "features/shared/text_direction.h"
#include "l10n/app_localizations.h"

#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <cmath>

namespace vyl {

namespace {

constexpr int Margin = 8;
constexpr int PicW = 54;
constexpr int PicH = 72;
constexpr int IconButton = 40;

// The parameters are taken by value because the coroutine's frame must own them: the caller's
// references may be gone by the time the dialog is answered.
QCoro::Task<void> confirmDelete(QPointer<QWidget> from, QString file, std::function<void()> onDeleted)
{
    const auto texts = L::of();
    auto *dialog = new AppDialog(from);
    dialog->setTitle(texts->libdeleteRecordingTitle());
    dialog->addContent(plainLabel(recordingDisplayName(file), dialog));
    dialog->addAction(texts->actionCancel(), 0);
    dialog->addAction(texts->actionDelete(), 1, true, true);
    const std::optional<int> answer = co_await dialog->run();
    // An empty answer also compares unequal to 1, so a dialog that ends without a choice deletes
    // nothing.
    if (answer != 1)
        co_return;
    QFile::remove(file); // a failure is ignored; the list is read again
    // The widget may have been destroyed while the dialog was open. The file is removed all the
    // same, but the callback is skipped.
    if (from && onDeleted)
        onDeleted();
}

QCoro::Task<void> loadCoverImages(QPointer<SavedRecordingsModel> model, QStringList covers)
{
    // Covers load one after another, each shown as soon as it arrives. The model can go away
    // during any wait, so it is checked again after each one, before it is used.
    for (const QString &cover : covers) {
        const QImage image = co_await ImageLoader::instance().load(QUrl(cover), QSize(120, 1000));
        if (!model)
            co_return;
        // A null image is not stored, so a failed load does not replace what the model holds for
        // that cover.
        if (!image.isNull())
            model->setCoverImage(cover, image);
    }
}

} // namespace

void RecordingListView::loadCovers(SavedRecordingsModel *model)
{
    QStringList covers;
    // Rows sharing a cover address cause one load: three entries with the same cover add it to the
    // list once.
    for (const SavedEntry &e : model->entries())
        if (e.meta.cover && !covers.contains(*e.meta.cover))
            covers.append(*e.meta.cover);
    loadCoverImages(QPointer<SavedRecordingsModel>(model), covers);
}

QRect RecordingTile::deleteRect(const QRect &row, Qt::LayoutDirection direction)
{
    const QRect card = row.adjusted(Margin, 4, -Margin, -4);
    // QRect::right() is the last pixel inside, not one past it. For a row at 0,0 of 400 by 88 the
    // card spans x 8 to 391 and y 4 to 83, which puts the square at x 343, y 23.
    const QRect atEnd(card.right() - IconButton - 8, card.center().y() - IconButton / 2, IconButton, IconButton);
    return LayoutMirror(card, direction)(atEnd);
}

QSize RecordingTile::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return QSize(option.rect.width(), RowHeight);
}

void RecordingTile::paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    using R = SavedRecordingsModel::Role;
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const QRect card = option.rect.adjusted(Margin, 4, -Margin, -4);
    // Places are computed from the leading edge and mirrored right to left.
    const LayoutMirror m(card, option.direction);
    const bool focused = (option.state & QStyle::State_HasFocus) || (option.state & QStyle::State_Selected);
    // A selected row keeps this fill when the list loses focus; the border at the end needs the
    // focus itself. The fill goes first so that the translucent card colour lies over it.
    if (focused)
        FocusRing::paintFill(p, card, 10);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(255, 255, 255, 18));
    p->drawRoundedRect(card, 10, 10);

    const QRect leadingPic(card.left() + 8, card.center().y() - PicH / 2, PicW, PicH);
    paintPicture(p, m(leadingPic), index);

    // Actions at the end
    const bool folder = index.data(R::FolderRole).toBool();
    // Asked for left to right on purpose: m mirrors the result below, and passing the real
    // direction here would mirror it twice.
    const QRect del = deleteRect(option.rect, Qt::LeftToRight);
    // The inset of 8 leaves a 24 pixel symbol inside the 40 pixel tap area.
    paintAppIcon(p, QStringLiteral("delete"), m(QRectF(del).adjusted(8, 8, -8, -8)), QColor(255, 255, 255, 200));
    int textRight = del.left() - 8;
    if (folder) {
        const QRectF chevron(del.left() - 32, del.top() + 8, 24, 24);
        paintAppIcon(p, QStringLiteral("chevron_right"), m(chevron), QColor(255, 255, 255, 150));
        // In a 400 wide row the text ends at 335 for a file and at 303 for a folder, whose chevron
        // starts at 311.
        textRight = int(chevron.left()) - 8;
    }
    paintTexts(p, option, index, m, leadingPic.right() + 14, textRight);

    if (option.state & QStyle::State_HasFocus)
        FocusRing::paintBorder(p, card, 10);
    p->restore();
}

// The cover covering the picture box, else the row's symbol.
void RecordingTile::paintPicture(QPainter *p, const QRect &pic, const QModelIndex &index)
{
    using R = SavedRecordingsModel::Role;
    QPainterPath clip;
    clip.addRoundedRect(pic, 6, 6);
    const QImage image = index.data(R::ImageRole).value<QImage>();
    p->save();
    p->setClipPath(clip);
    if (!image.isNull()) {
        // Scaled until both sides fill the box, then cut evenly around the middle: a 120 by 180
        // cover becomes 54 by 81, and 4 rows are skipped at the top and 5 at the bottom.
        const QImage filled = image.scaled(pic.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        p->drawImage(pic, filled, QRect((filled.width() - PicW) / 2, (filled.height() - PicH) / 2, PicW, PicH));
    } else {
        p->fillRect(pic, QColor(0x22, 0x22, 0x28));
        const QString icon = savedRowIcon(index.data(R::FolderRole).toBool(), index.data(R::PathRole).toString());
        paintAppIcon(p, icon, QRectF(pic.center().x() - 14, pic.center().y() - 14, 28, 28), QColor(255, 255, 255, 150));
    }
    p->restore();
}

// The name (two lines at most) with the age badge after it, and the
// subtitle line, between textLeft and textRight (leading-edge places).
void RecordingTile::paintTexts(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index,
                               const LayoutMirror &m, int textLeft, int textRight)
{
    using R = SavedRecordingsModel::Role;
    const QRect card = option.rect.adjusted(Margin, 4, -Margin, -4);
    QFont titleFont = option.font;
    titleFont.setPixelSize(16);
    titleFont.setWeight(QFont::DemiBold);
    QFont subFont = option.font;
    subFont.setPixelSize(13);
    const QVariant fsk = index.data(R::FskRole);
    // The shared age badge at size 22 stands on its corner: its diagonal
    // is the room it needs.
    const int badgeEdge = int(std::ceil(22 * std::sqrt(2.0)));
    // The edge comes to 32 (22 × 1.414 = 31.1, rounded up), so a rated row gives up 40 pixels with
    // the gap. Each title line is narrowed by that, since the badge follows whichever line is
    // last.
    const int badge = fsk.isNull() ? 0 : badgeEdge + 8;
    const QStringList lines = wrappedLines(index.data(R::NameRole).toString(), titleFont, textRight - textLeft - badge, 2);
    const QFontMetrics tfm(titleFont);
    const QFontMetrics sfm(subFont);
    // The 4 is the gap before the subtitle and must match the step added to y further down, or the
    // block is no longer centred.
    const int blockH = int(lines.size()) * tfm.height() + 4 + sfm.height();
    int y = card.center().y() - blockH / 2;
    p->setFont(titleFont);
    p->setPen(option.palette.color(QPalette::WindowText));
    int lastRight = textLeft;
    for (const QString &line : lines) {
        drawOwnDirectionText(*p, m(QRect(textLeft, y, textRight - textLeft - badge, tfm.height())),
                             m(Qt::AlignLeft | Qt::AlignVCenter), line);
        lastRight = textLeft + tfm.horizontalAdvance(line);
        y += tfm.height();
    }
    if (!fsk.isNull()) {
        // After the loop y lies below the last title line, so one line height is taken off to
        // centre the badge on that line.
        const QRect b(lastRight + 8, y - tfm.height() + (tfm.height() - badgeEdge) / 2, badgeEdge, badgeEdge);
        FskBadge::paintBadge(p, m(b), fsk.toInt());
    }
    y += 4;
    const QString sub = index.data(R::SubtitleRole).toString();
    p->setFont(subFont);
    QColor subColor = option.palette.color(QPalette::WindowText);
    subColor.setAlpha(170);
    p->setPen(subColor);
    drawOwnDirectionText(*p, m(QRect(textLeft, y, textRight - textLeft, sfm.height())),
                         m(Qt::AlignLeft | Qt::AlignVCenter),
                         sfm.elidedText(sub, Qt::ElideRight, textRight - textLeft));
}

RecordingListView::RecordingListView(SavedRecordingsModel *model, QWidget *parent) : QListView(parent), m_model(model)
{
    setModel(model);
    setItemDelegate(new RecordingTile(this));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    // Holds because the delegate's sizeHint gives each row the same RowHeight.
    setUniformItemSizes(true);
    setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A reset changes the row count, so the layout has to ask for the size hint again. It also
    // clears the current index, and the first row is then chosen so that the keys have a row to
    // act on. Connected after setModel, this runs once the view has handled the reset itself.
    auto grow = [this] {
        updateGeometry();
        if (!currentIndex().isValid() && m_model->rowCount() > 0)
            setCurrentIndex(m_model->index(0));
    };
    connect(model, &QAbstractItemModel::modelReset, this, grow);
    connect(this, &QListView::activated, this, [this](const QModelIndex &i) { Q_EMIT openRequested(i.row()); });
    // The page scrolls, not the list: keep the current row in sight.
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex &i) {
        for (QWidget *w = parentWidget(); w; w = w->parentWidget()) {
            if (auto *area = qobject_cast<QScrollArea *>(w)) {
                const QRect r = visualRect(i);
                const QPoint at = viewport()->mapTo(area->widget(), r.center());
                // The margin is counted from the row's centre: 88 pixels cover the row's own half
                // of 44 and 44 more beyond it.
                area->ensureVisible(at.x(), at.y(), 0, r.height());
                break;
            }
        }
    });
}

QSize RecordingListView::sizeHint() const
{
    // Three rows give 3 × 88 + 2 = 266. This relies on the delegate using the same RowHeight; as
    // the minimum hint is equal, a layout does not squeeze the list into hiding rows.
    return QSize(QListView::sizeHint().width(), m_model->rowCount() * RecordingTile::RowHeight + 2);
}

void RecordingListView::keyPressEvent(QKeyEvent *event)
{
    const QModelIndex current = currentIndex();
    if (current.isValid() && (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Menu)) {
        Q_EMIT deleteRequested(current.row());
        return;
    }
    if (current.isValid() &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Select)) {
        // Returning before the base class keeps activated from firing for the same key, which
        // would request the open twice.
        Q_EMIT openRequested(current.row());
        return;
    }
    QListView::keyPressEvent(event);
}

void RecordingListView::mouseReleaseEvent(QMouseEvent *event)
{
    const QModelIndex i = indexAt(event->position().toPoint());
    // visualRect and the event position are both in viewport coordinates, and the real layout
    // direction finds the symbol where paint mirrored it. The early return keeps the tap from also
    // activating the row.
    if (i.isValid() && event->button() == Qt::LeftButton &&
        RecordingTile::deleteRect(visualRect(i), layoutDirection()).contains(event->position().toPoint())) {
        Q_EMIT deleteRequested(i.row());
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void RecordingListView::askDeleteFile(QWidget *from, const QString &file, std::function<void()> onDeleted)
{
    // Returns while the dialog is still open; the result is reported through onDeleted alone.
    confirmDelete(QPointer<QWidget>(from), file, std::move(onDeleted));
}

void RecordingListView::openFile(QWidget *from, const QString &file, const QString &title)
{
    routes::open(from, routes::filePlayer(file, title));
}

} // namespace vyl
