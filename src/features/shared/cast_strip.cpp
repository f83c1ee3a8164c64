/*
 * Shows the people of a title as a horizontal row of cards, fed by one load that the caller hands
 * in. followCast awaits that load and, if the strip still exists, moves it to its next state;
 * showState decides which of the child widgets are visible. CastModel holds the people and fetches
 * each portrait in a task of its own, so the cards stand at once and pictures follow through
 * dataChanged. CardDelegate paints the cards, and a click or activation leaves the strip as
 * personChosen.
 */
#include "features/shared/cast_strip.h"

#include "core/config/app_settings.h"
#include "core/images/image_loader.h"
#include "core/metadata/tmdb_client.h"
#include "core/shell/load_failure.h"
#include "features/shared/app_icons.h"
#include "features/shared/focus_ring.h"
#include "features/shared/plain_text.h"
#include "features/shared/text_direction.h"
#include "l10n/app_localizations.h"

#include <QAbstractListModel>
#include <QHash>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>
#include <exception>

namespace vyl {

namespace {
enum Role { CharacterRole = Qt::UserRole + 1, PortraitRole };
// Portraits are decoded at twice the card width for sharp high-density screens.
const QSize PortraitBounds(180, 4 * 180);
} // namespace

// Holds the cast and the portraits loaded so far. Portraits are kept by row number, so they are
// valid only for the list they were requested for.
class CastModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

    // Old portraits go with the old list, since their row numbers would now name other people. The
    // loads start after the reset has ended, so a picture that arrives at once reports a row the
    // view already knows.
    void setCast(PersonList cast)
    {
        beginResetModel();
        m_cast = std::move(cast);
        m_portraits.clear();
        endResetModel();
        for (int row = 0; row < m_cast.size(); ++row) {
            if (!m_cast[row]->profileUrl.isEmpty())
                loadPortrait(this, row, m_cast[row]->profileUrl);
        }
    }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_cast.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_cast.size())
            return {};
        const PersonPtr &person = m_cast[index.row()];
        switch (role) {
        case Qt::DisplayRole:
            return person->name;
        case CharacterRole:
            return person->character;
        case PortraitRole:
            return m_portraits.value(index.row());
        default:
            return {};
        }
    }
    // Null for a row out of range, which includes the -1 of an invalid index.
    PersonPtr personAt(int row) const { return row >= 0 && row < m_cast.size() ? m_cast[row] : nullptr; }

private:
    // Static with a weak pointer, because the load may outlive the model. The address is taken by
    // value so that the coroutine owns its copy while it waits.
    static QCoro::Task<void> loadPortrait(QPointer<CastModel> model, int row, QString url)
    {
        QImage image = co_await ImageLoader::instance().load(QUrl(url), PortraitBounds);
        // After the wait the model may be gone or hold another cast. If row 3 now belongs to a
        // person with a different picture, the address no longer matches and the late image is
        // dropped.
        if (!model || image.isNull() || row >= model->m_cast.size() || model->m_cast[row]->profileUrl != url)
            co_return;
        model->m_portraits.insert(row, image);
        Q_EMIT model->dataChanged(model->index(row), model->index(row));
    }

    PersonList m_cast;
    QHash<int, QImage> m_portraits;
};

namespace {

// Paints one card: portrait or placeholder, name and role. It keeps no state; all it shows comes
// from the index, the option and the view.
class CardDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // The spacing is part of the cell, which is 90 + 12 = 102 px wide; paint leaves half of it
        // free on each side of the card.
        return QSize(CastStrip::CardWidth + CastStrip::CardSpacing, CastStrip::ListHeight - 2 * FocusRing::kPadding);
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QString name = index.data(Qt::DisplayRole).toString();
        const QString character = index.data(CharacterRole).toString();
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        p->setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF card(option.rect.left() + CastStrip::CardSpacing / 2.0, option.rect.top() + FocusRing::kPadding,
                          CastStrip::CardWidth, option.rect.height() - FocusRing::kPadding);
        const auto *view = qobject_cast<const QAbstractItemView *>(option.widget);
        // The current card stays current when the focus leaves the list, so the ring also asks for
        // the view's focus.
        const bool focused = view && view->hasFocus() && view->currentIndex() == index;
        const QRectF portrait(card.left(), card.top(), CastStrip::CardWidth, CastStrip::PortraitHeight);
        if (focused)
            FocusRing::paintFill(p, portrait.adjusted(-3, -3, 3, 3), 10);
        QPainterPath clip;
        clip.addRoundedRect(portrait, 8, 8);
        // This inner save confines the rounded clip to the picture; the focus border and the texts
        // are drawn after it is lifted.
        p->save();
        p->setClipPath(clip);
        const QImage image = index.data(PortraitRole).value<QImage>();
        if (!image.isNull()) {
            // Cropped to fill the portrait's frame.
            const QSizeF scaled = QSizeF(image.size()).scaled(portrait.size(), Qt::KeepAspectRatioByExpanding);
            // An image of 180 x 270 becomes 90 x 135 here, so 12.5 px fall outside the clip at the
            // top and at the bottom.
            const QRectF target(portrait.center().x() - scaled.width() / 2, portrait.center().y() - scaled.height() / 2,
                                scaled.width(), scaled.height());
            p->drawImage(target, image);
        } else {
            p->fillRect(portrait, QColor(0x1E, 0x1E, 0x24));
            paintAppIcon(p, QStringLiteral("person"), QRectF(portrait.center() - QPointF(20, 20), QSizeF(40, 40)),
                         QColor(255, 255, 255, 150));
        }
        p->restore();
        if (focused)
            FocusRing::paintBorder(p, portrait.adjusted(-3, -3, 3, 3), 10);

        QFont nameFont = option.font;
        nameFont.setPixelSize(12);
        nameFont.setWeight(QFont::DemiBold);
        const QFontMetricsF fm(nameFont);
        p->setPen(Qt::white);
        p->setFont(nameFont);
        // Texts start at the leading edge (the right one, right to left).
        const Qt::Alignment leading = QStyle::visualAlignment(option.direction, Qt::AlignLeft) | Qt::AlignAbsolute;
        // The name on at most two lines, the second cut with an ellipsis.
        qreal y = portrait.bottom() + 6;
        // The layout serves only to find where the name wraps; each line is then drawn on its own
        // so that it can follow its own text direction.
        QTextLayout layout(name, nameFont);
        layout.beginLayout();
        for (int lineNo = 0; lineNo < 2; ++lineNo) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(card.width());
            QString text = name.mid(line.textStart(), line.textLength()).trimmed();
            // The second line is elided from the whole rest of the name, not from its wrapped
            // part, which would fit and so show no ellipsis.
            if (lineNo == 1 && line.textStart() + line.textLength() < name.size())
                text = fm.elidedText(name.mid(line.textStart()), Qt::ElideRight, card.width());
            drawOwnDirectionText(*p, QRectF(card.left(), y, card.width(), fm.height()), leading | Qt::TextSingleLine,
                                 text);
            // Moves on only for lines that exist, so the role sits right below a name of one line.
            y += fm.height();
        }
        layout.endLayout();
        if (!character.isEmpty()) {
            QFont roleFont = option.font;
            roleFont.setPixelSize(11);
            p->setFont(roleFont);
            p->setPen(QColor(255, 255, 255, 170));
            const QFontMetricsF rm(roleFont);
            drawOwnDirectionText(*p, QRectF(card.left(), y + 2, card.width(), rm.height()),
                                 leading | Qt::TextSingleLine, rm.elidedText(character, Qt::ElideRight, card.width()));
        }
        p->restore();
    }
};

} // namespace

// Runs unattended, as the strip drops the returned task; every exception is therefore turned into
// a state here. The weak pointer lets the strip be destroyed while the load is still running.
QCoro::Task<void> followCast(QPointer<CastStrip> strip, QCoro::Task<PersonList> cast)
{
    QString error;
    PersonList list;
    bool failed = false;
    bool refused = false;
    try {
        list = co_await std::move(cast);
    } catch (const TmdbKeyRefused &) {
        // Handled apart from the general errors, so the strip can ask for another key instead of
        // reporting a failed load.
        refused = true;
    } catch (const std::exception &e) {
        failed = true;
        // The reason in words: never the request's address or a bare status.
        const LoadFailure f = LoadFailure::from(e);
        const auto tx = L::of(strip);
        error = f.noNetwork() ? tx->shNoNetworkToServer()
                : f.kind == HttpErrorKind::Status ? tx->shTmdbUnavailable()
                                                  : f.brief();
    } catch (...) {
        // Nothing is known about such an exception, so the failure is shown with an empty reason.
        failed = true;
    }
    // The strip may have been destroyed during the wait, so this comes before any state is set.
    if (!strip)
        co_return;
    if (refused)
        strip->showState(CastStrip::State::KeyRefused);
    else if (failed)
        strip->showState(CastStrip::State::Failed, error);
    else
        strip->fill(std::move(list));
}

CastStrip::CastStrip(QCoro::Task<PersonList> cast, QWidget *parent) : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum); // never taller than its content
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_note = plainLabel(QString(), this);
    m_note->setWordWrap(true);
    m_heading = plainLabel(L::of(this)->shCast(), this);
    QFont headingFont = m_heading->font();
    headingFont.setPixelSize(16);
    headingFont.setWeight(QFont::DemiBold);
    m_heading->setFont(headingFont);
    m_progress = new QProgressBar(this);
    // An empty range makes the bar run without a percentage, since the load reports no progress.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(3);
    m_model = new CastModel(this);
    m_list = new QListView(this);
    m_list->setObjectName(QStringLiteral("cast-list"));
    m_list->setFlow(QListView::LeftToRight);
    m_list->setWrapping(false);
    // Holds because the delegate gives every card the same size, and spares the view measuring
    // each one.
    m_list->setUniformItemSizes(true);
    m_list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setFixedHeight(ListHeight);
    m_list->setItemDelegate(new CardDelegate(m_list));
    m_list->setModel(m_model);
    m_list->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_note);
    layout->addWidget(m_heading);
    layout->addWidget(m_progress);
    layout->addWidget(m_list);
    // Keys and mouse share this handler; a row without a person raises nothing.
    auto choose = [this](const QModelIndex &index) {
        if (PersonPtr person = m_model->personAt(index.row()))
            Q_EMIT personChosen(person);
    };
    connect(m_list, &QListView::activated, this, choose);
    connect(m_list, &QListView::clicked, this, choose);

    // Without a key the strip settles on its note and the given load is not followed.
    if (!AppSettings::instance().tmdbKeyConfigured()) {
        showState(State::NoKey);
        return;
    }
    showState(State::Loading);
    followCast(this, std::move(cast));
}

// The note keeps its last text while hidden, so the state decides whether that text still counts.
QString CastStrip::errorText() const
{
    return m_state == State::Failed || m_state == State::NoKey || m_state == State::KeyRefused ? m_note->text()
                                                                                                : QString();
}

// The model is filled before the list is shown, and the first card is made current so that the
// keys have a starting point.
void CastStrip::fill(PersonList cast)
{
    if (cast.isEmpty()) {
        showState(State::Empty);
        return;
    }
    m_model->setCast(std::move(cast));
    m_list->setCurrentIndex(m_model->index(0));
    showState(State::Filled);
}

// The one place that switches between the states. The error is used only for Failed; the other
// notes have fixed texts.
void CastStrip::showState(State state, const QString &error)
{
    m_state = state;
    const auto l = L::of(this);
    m_note->setVisible(state == State::NoKey || state == State::KeyRefused || state == State::Failed);
    if (state == State::NoKey || state == State::KeyRefused) {
        setPlainText(m_note, state == State::NoKey ? l->shTmdbKeyMissing() : l->shTmdbKeyRefused());
        m_note->setStyleSheet(QStringLiteral("color: #FFA726; font-size: 12px;"));
    } else if (state == State::Failed) {
        setPlainText(m_note, l->shCastLoadFailed(error));
        m_note->setStyleSheet(QStringLiteral("color: #EF5350; font-size: 12px;"));
    }
    m_progress->setVisible(state == State::Loading);
    m_heading->setVisible(state == State::Filled);
    m_list->setVisible(state == State::Filled);
    // An empty cast takes no space at all.
    if (state == State::Empty)
        hide();
}

} // namespace vyl
