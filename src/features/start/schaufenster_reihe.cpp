/*
 * Shows a titled, horizontally scrolling row of poster cards. SchaufensterReihe fills a
 * ShowcaseModel with entries, and clicks and keys both end in the onTap of the entry chosen. The
 * delegate paints each card from the model's roles, and its request for an image is what starts
 * the load of that image. When the image arrives, the model stores it by address and signals the
 * change, so the view paints the card again.
 */
#include "features/start/schaufenster_reihe.h"

#include "features/shared/app_icons.h"
#include "features/shared/focus_ring.h"
#include "features/shared/layout_mirror.h"
#include "features/shared/plain_text.h"
#include "features/shared/text_direction.h"
#include "features/start/showcase_parts.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

namespace vyl {

namespace {

constexpr int PosterDecodeWidth = 300;

// The model may be deleted during the load, so done runs only while it still exists; that lets the
// callback use a plain pointer. The parameters are taken by value because a coroutine keeps such
// copies across its wait, while a reference could dangle.
QCoro::Task<void> loadIntoModel(QPointer<ShowcaseModel> model, QString url, std::function<void(QImage)> done)
{
    const QImage image = co_await loadImage(url, QSize(PosterDecodeWidth, PosterDecodeWidth * 3));
    if (model)
        done(image);
}

class CardDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // The gap between cards is part of each item's width, so the view needs no spacing of its
        // own.
        return QSize(qRound(SchaufensterReihe::CardWidth) + SchaufensterReihe::Spacing,
                     SchaufensterReihe::ListHeight - 8);
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        p->save();
        p->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
        const StartColours f = StartColours::current();
        // The inset of 4 pixels leaves room for the focus ring, which reaches 3 pixels beyond the
        // card.
        const QRectF card(option.rect.left() + 4, option.rect.top() + 4, SchaufensterReihe::CardWidth,
                          option.rect.height() - 8);
        const bool focused = option.state & QStyle::State_HasFocus;
        const double fortschritt = std::clamp(index.data(ShowcaseModel::ProgressRole).toDouble(), 0.0, 1.0);
        const QString titel = index.data(Qt::DisplayRole).toString();

        QFont small = option.font;
        small.setPixelSize(12);
        const QFontMetricsF fm(small);
        // Room for two lines is reserved even for a short title, so posters without a progress bar
        // end at the same height.
        const qreal captionH = 2 * fm.height();
        qreal imageBottom = card.bottom() - 6 - captionH;
        // Makes room for the bar: 6 pixels of gap and 4 of height, as drawn below. The caption
        // thus starts at the same place with or without a bar.
        if (index.data(ShowcaseModel::ProgressRole).toDouble() > 0)
            imageBottom -= 10;
        const QRectF imageRect(card.left(), card.top(), card.width(), imageBottom - card.top());

        // The fill goes beneath the poster and the border is painted last, so the image cannot
        // cover the ring.
        if (focused)
            FocusRing::paintFill(p, card.adjusted(-3, -3, 3, 3), 10);
        QPainterPath path;
        path.addRoundedRect(imageRect, 10, 10);
        // Reading this role may start the load. A null image means that it is not there yet or the
        // entry has none, and the placeholder is painted instead.
        const QImage image = index.data(ShowcaseModel::ImageRole).value<QImage>();
        // This inner save and its restore limit the rounded clip to the poster; the bar and the
        // caption lie outside it and would otherwise vanish.
        p->save();
        p->setClipPath(path);
        if (image.isNull()) {
            QColor fill = f.primary;
            fill.setAlphaF(0.15);
            p->fillRect(imageRect, fill);
            paintAppIcon(p, u"movie", QRectF(imageRect.center() - QPointF(18, 18), QSizeF(36, 36)),
                         QColor(255, 255, 255, 140));
        } else {
            const qreal scale = std::max(imageRect.width() / image.width(), imageRect.height() / image.height());
            const QSizeF part(imageRect.width() / scale, imageRect.height() / scale);
            p->drawImage(
                imageRect, image,
                QRectF(QPointF((image.width() - part.width()) / 2, (image.height() - part.height()) / 2), part));
        }
        p->restore();

        qreal y = imageRect.bottom();
        if (index.data(ShowcaseModel::ProgressRole).toDouble() > 0) {
            const QRectF bar(card.left(), y + 6, card.width(), 4);
            p->setPen(Qt::NoPen);
            p->setBrush(QColor(255, 255, 255, 61));
            p->drawRoundedRect(bar, 3, 3);
            p->setBrush(f.primary);
            // The watched part grows from the leading edge.
            p->drawRoundedRect(LayoutMirror(bar, option.direction)(QRectF(bar.topLeft(), QSizeF(bar.width() * fortschritt, 4))),
                               3, 3);
            y = bar.bottom();
        }
        p->setFont(small);
        p->setPen(QColor(255, 255, 255, 225));
        const QRectF caption(card.left(), y + 6, card.width(), captionH);
        // Two lines at most, the second cut with an ellipsis.
        QTextLayout layout(titel, small);
        layout.beginLayout();
        QStringList lines;
        int consumed = 0;
        // consumed ends up as the number of characters the lines hold, so a value below the
        // title's length means that text is left over.
        while (lines.size() < 2) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(caption.width());
            lines << titel.mid(line.textStart(), line.textLength()).trimmed();
            consumed = line.textStart() + line.textLength();
        }
        layout.endLayout();
        if (consumed < titel.size() && lines.size() == 2)
            lines[1] = fm.elidedText(titel.mid(titel.indexOf(lines[1])), Qt::ElideRight, caption.width());
        for (int i = 0; i < lines.size(); ++i)
            drawOwnDirectionText(*p,
                                 QRectF(caption.left(), caption.top() + i * fm.height(), caption.width(), fm.height()),
                                 LayoutMirror(caption, option.direction)(Qt::AlignLeft | Qt::AlignVCenter), lines[i]);
        if (focused)
            FocusRing::paintBorder(p, card.adjusted(-3, -3, 3, 3), 10);
        p->restore();
    }
};

// Keeps the focus in the row at its ends; Up and Down go on to the normal
// focus movement.
class RowList : public QListView {
public:
    using QListView::QListView;
    // Lets the keys open a card through the same function as a click.
    std::function<void(const QModelIndex &)> onOpen;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // In an empty list row is 0 and last is -1, so both Left and Right are consumed there too.
        const int row = currentIndex().isValid() ? currentIndex().row() : 0;
        const int last = model() ? model()->rowCount() - 1 : -1;
        switch (event->key()) {
        case Qt::Key_Left:
            if (row <= 0) {
                event->accept();
                return;
            }
            break;
        case Qt::Key_Right:
            if (row >= last) {
                event->accept();
                return;
            }
            break;
        case Qt::Key_Up:
        case Qt::Key_Down:
            event->ignore();
            return;
        case Qt::Key_Select:
        case Qt::Key_Enter:
        case Qt::Key_Return:
        case Qt::Key_Space:
            // Without a current card there is nothing to open, and the key goes to the base class.
            if (currentIndex().isValid()) {
                if (onOpen)
                    onOpen(currentIndex());
                event->accept();
                return;
            }
            break;
        default:
            break;
        }
        QListView::keyPressEvent(event);
    }
    void focusInEvent(QFocusEvent *event) override
    {
        // Picks the first card when there is no current one, as on the first visit or after a
        // model reset, so the arrows have a starting point. A row visited before keeps its card.
        if (!currentIndex().isValid() && model() && model()->rowCount() > 0)
            setCurrentIndex(model()->index(0, 0));
        QListView::focusInEvent(event);
    }
};

} // namespace

ShowcaseModel::ShowcaseModel(QObject *parent) : QAbstractListModel(parent) {}

// The reset makes attached views drop their current card and read everything again. Loaded images
// are stored by address and stay, so known posters show at once.
void ShowcaseModel::setEintraege(QList<SchaufensterEintrag> eintraege)
{
    beginResetModel();
    m_items = std::move(eintraege);
    endResetModel();
}

int ShowcaseModel::rowCount(const QModelIndex &parent) const
{
    // The entries have no children, so a valid parent has no rows, as Qt expects of a list model.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant ShowcaseModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const SchaufensterEintrag &e = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return e.titel;
    case ProgressRole:
        return e.fortschritt;
    case ImageRole:
        if (e.bildUrl.isEmpty())
            return QImage();
        // An image already stored is returned directly, even a null one, so it does not start
        // another load.
        if (auto it = m_images.constFind(e.bildUrl); it != m_images.cend())
            return *it;
        // The first request returns a null image while the load runs; dataChanged later makes the
        // view ask again.
        lade(index.row());
        return QImage();
    default:
        return {};
    }
}

void ShowcaseModel::lade(int row) const
{
    const QString url = m_items.at(row).bildUrl;
    // The address stays in m_loading after the load, so repeated paints, or several entries with
    // the same poster, request it once.
    if (m_loading.contains(url))
        return;
    m_loading.insert(url);
    // data() is const and so is this function, but the finished load has to store the image and
    // emit a signal.
    auto *self = const_cast<ShowcaseModel *>(this);
    loadIntoModel(QPointer<ShowcaseModel>(self), url, [self, url](QImage image) {
        self->m_images.insert(url, image);
        // Goes through the entries as they are now, because they may have been replaced during the
        // load and several can share the address.
        for (int i = 0; i < self->m_items.size(); ++i)
            if (self->m_items.at(i).bildUrl == url)
                Q_EMIT self->dataChanged(self->index(i), self->index(i), {ImageRole});
    });
}

SchaufensterReihe::SchaufensterReihe(TextOf titel, QList<SchaufensterEintrag> eintraege, QWidget *parent)
    : QWidget(parent)
{
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(28, 18, 28, 0);
    col->setSpacing(10);
    m_title = plainLabel(QString(), this);
    bindText(m_title, std::move(titel));
    QFont f = m_title->font();
    f.setPixelSize(20);
    f.setWeight(QFont::Bold);
    m_title->setFont(f);
    m_title->setStyleSheet(QStringLiteral("color: white;"));
    col->addWidget(m_title);

    m_model = new ShowcaseModel(this);
    m_model->setEintraege(std::move(eintraege));
    auto *list = new RowList(this);
    m_list = list;
    m_list->setObjectName(QStringLiteral("reihe-liste"));
    m_list->setModel(m_model);
    // A view does not own its delegate, so the parent given here is what deletes it.
    m_list->setItemDelegate(new CardDelegate(m_list));
    m_list->setFlow(QListView::LeftToRight);
    m_list->setWrapping(false);
    // Holds because sizeHint gives the same size for each card; it lets the view measure one item
    // instead of all.
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setFixedHeight(ListHeight);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setFocusPolicy(Qt::StrongFocus);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
    m_list->viewport()->setAutoFillBackground(false);
    const auto open = [this](const QModelIndex &index) {
        // An entry without an action is ignored, since calling an empty std::function would throw.
        if (index.isValid() && m_model->eintrag(index.row()).onTap)
            m_model->eintrag(index.row()).onTap();
    };
    list->onOpen = open;
    connect(m_list, &QListView::clicked, this, open);
    col->addWidget(m_list);
    // A row without cards shows nothing at all.
    if (m_model->rowCount() == 0)
        hide();
}

QString SchaufensterReihe::titel() const
{
    return m_title->text();
}

} // namespace vyl
