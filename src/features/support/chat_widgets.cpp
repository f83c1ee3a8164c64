/*
 * Builds the parts that a chat page is put together from: a message model, a delegate that paints
 * bubbles, the list view with its focus and scroll helpers, and the input bar. Messages enter
 * through the model's append, the view asks the delegate for a height and then for the painting,
 * and both measure the text with the same helper so that they agree. The input bar knows nothing
 * of the service: it hands trimmed text to the action it was given, stays locked until the action
 * answers, and then clears the field or shows a notice.
 */
#include "features/support/chat_widgets.h"

#include "core/support/chat_rules.h"
#include "features/shared/app_icons.h"
#include "features/shared/busy_spinner.h"
#include "features/shared/snack_bar.h"
#include "features/shared/text_direction.h"
#include "features/shared/tv_text_field.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>

namespace vyl {

namespace {

constexpr int MarginH = 8;
constexpr int MarginV = 4;
constexpr int PadH = 14;
constexpr int PadV = 10;
constexpr int TimeGap = 4;

QFont timeFont(const QFont &base)
{
    QFont f = base;
    f.setPixelSize(11);
    return f;
}

// The text rectangle a body needs inside a row of the given width.
QRect bodyRect(const QString &body, const QFont &font, int rowWidth)
{
    // A row 800 wide gives min(420, 784) - 28 = 392 for the text, a row 300 wide gives 284 - 28 =
    // 256. The floor of 40 keeps the wrap width positive for very narrow rows, such as a view that
    // has no width yet.
    const int maxText = std::max(40, std::min(ChatBubbleDelegate::MaxWidth, rowWidth - 2 * MarginH) - 2 * PadH);
    return QFontMetrics(font).boundingRect(QRect(0, 0, maxText, 100000), Qt::TextWordWrap, body);
}

} // namespace

ChatMessageModel::ChatMessageModel(bool ownIsSupporter, QObject *parent)
    : QAbstractListModel(parent)
    , m_ownIsSupporter(ownIsSupporter)
{
}

// A flat list: a valid parent is a message, and messages have no children.
int ChatMessageModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_messages.size()); }

QVariant ChatMessageModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_messages.size())
        return {};
    const ChatMessage &m = m_messages.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case BodyRole:
        return m.body;
    case Qt::AccessibleTextRole:
        return m.body + QLatin1Char(' ') + chat_rules::bubbleTime(m.at);
    case TimeRole:
        return chat_rules::bubbleTime(m.at);
    case OwnRole:
        // With m_ownIsSupporter false, a message from the customer compares false == false and is
        // own; one from the supporter is not. In supporter mode the same comparison turns both
        // around.
        return m.fromSupporter == m_ownIsSupporter;
    case IdRole:
        return m.id;
    default:
        return {};
    }
}

int ChatMessageModel::appendNewer(const QList<ChatMessage> &fresh)
{
    // Merges into a copy, because beginInsertRows() must name the new rows before the model
    // changes, and their number is known only after the merge. With 5 messages and 2 new ones it
    // announces rows 5 to 6. The range is right as long as new messages go to the end.
    QList<ChatMessage> next = m_messages;
    const int added = chat_rules::appendNewer(next, fresh);
    if (added == 0)
        return 0;
    beginInsertRows({}, int(m_messages.size()), int(next.size()) - 1);
    m_messages = std::move(next);
    endInsertRows();
    return added;
}

QSize ChatBubbleDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QRect text = bodyRect(index.data(ChatMessageModel::BodyRole).toString(), option.font, option.rect.width());
    const int timeHeight = QFontMetrics(timeFont(option.font)).height();
    return {option.rect.width(), text.height() + TimeGap + timeHeight + 2 * PadV + 2 * MarginV};
}

void ChatBubbleDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const QString body = index.data(ChatMessageModel::BodyRole).toString();
    const QString time = index.data(ChatMessageModel::TimeRole).toString();
    const bool own = index.data(ChatMessageModel::OwnRole).toBool();
    const QFont small = timeFont(option.font);
    const QRect text = bodyRect(body, option.font, option.rect.width());
    const int timeWidth = QFontMetrics(small).horizontalAdvance(time);
    // A short body can be narrower than its time: a text of 20 over a time of 30 gives an inner
    // width of 30 and a bubble of 58.
    const int innerWidth = std::max(text.width(), timeWidth);
    const int width = innerWidth + 2 * PadH;
    const int height = option.rect.height() - 2 * MarginV;
    const int x = own ? option.rect.right() - MarginH - width : option.rect.left() + MarginH;
    const QRectF bubble(x, option.rect.top() + MarginV, width, height);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Radius 14 everywhere but the lower corner on the writer's side.
    QPainterPath path;
    const qreal r = 14;
    const qreal tail = 2;
    const qreal bl = own ? r : tail;
    const qreal br = own ? tail : r;
    // Runs clockwise from the top edge, hence the sweeps of -90 degrees. arcTo() joins each arc to
    // the point before it with a straight line, so the sides need no lineTo().
    path.moveTo(bubble.left() + r, bubble.top());
    path.arcTo(QRectF(bubble.right() - 2 * r, bubble.top(), 2 * r, 2 * r), 90, -90);
    path.arcTo(QRectF(bubble.right() - 2 * br, bubble.bottom() - 2 * br, 2 * br, 2 * br), 0, -90);
    path.arcTo(QRectF(bubble.left(), bubble.bottom() - 2 * bl, 2 * bl, 2 * bl), 270, -90);
    path.arcTo(QRectF(bubble.left(), bubble.top(), 2 * r, 2 * r), 180, -90);
    path.closeSubpath();
    const QColor fill = own ? option.palette.color(QPalette::Highlight).darker(140) : QColor(255, 255, 255, 26);
    painter->fillPath(path, fill);
    if (option.state & QStyle::State_HasFocus) {
        painter->setPen(QPen(option.palette.color(QPalette::BrightText), 2));
        painter->drawPath(path);
    }
    const QColor onSurface = option.palette.color(QPalette::WindowText);
    painter->setPen(onSurface);
    painter->setFont(option.font);
    // The height is the measured one and the width at least the measured one, so the text doesn't
    // wrap into more lines than sizeHint() made room for.
    const QRect textRect(x + PadH, int(bubble.top()) + PadV, innerWidth, text.height());
    drawOwnDirectionText(*painter, textRect, Qt::TextWordWrap | Qt::AlignLeft, body);
    QColor timeColour = onSurface;
    timeColour.setAlpha(120);
    painter->setPen(timeColour);
    painter->setFont(small);
    // QRect::bottom() is the last row inside the rectangle, so the 1 is added to reach the first
    // row below the text.
    drawOwnDirectionText(*painter,
                         QRect(x + PadH, textRect.bottom() + 1 + TimeGap, innerWidth, QFontMetrics(small).height()),
                         Qt::AlignLeft, time);
    painter->restore();
}

QListView *makeChatList(ChatMessageModel *model, QWidget *parent)
{
    auto *list = new QListView(parent);
    list->setObjectName(QStringLiteral("chatList"));
    list->setModel(model);
    // A view doesn't own its delegate; the list as parent frees it together with the view.
    list->setItemDelegate(new ChatBubbleDelegate(list));
    list->setSelectionMode(QAbstractItemView::NoSelection);
    // Bubbles can be taller than the view; by whole items such a message could not be scrolled
    // through.
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setWordWrap(true);
    // Bubble heights depend on the row width, so a resize has to lay the rows out again.
    list->setResizeMode(QListView::Adjust);
    list->setFrameShape(QFrame::NoFrame);
    list->setSpacing(0);
    list->setContentsMargins(0, 8, 0, 8);
    list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    list->setFocusPolicy(Qt::StrongFocus);
    return list;
}

QWidget *makeChatLoading(QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("chatLoading"));
    auto *col = new QVBoxLayout(box);
    col->addStretch(1);
    auto *spinner = new BusySpinner(box); // turns while the conversation loads
    spinner->setObjectName(QStringLiteral("chatLoadingSpinner"));
    col->addWidget(spinner, 0, Qt::AlignHCenter);
    col->addStretch(1);
    return box;
}

// Watches the focus of the whole application, with the list as context so that the connection ends
// with it. Moves from inside the list, from another window or from no widget at all are left
// alone.
void passChatListDownwards(QListView *list, std::function<QWidget *()> next)
{
    QObject::connect(qApp, &QApplication::focusChanged, list, [list, next](QWidget *old, QWidget *now) {
        if (now != list || !old || old == list || list->isAncestorOf(old) || old->window() != list->window())
            return;
        const int oldBottom = old->mapTo(old->window(), QPoint(0, old->height())).y();
        const int listTop = list->mapTo(list->window(), QPoint(0, 0)).y();
        // Both values are in window coordinates. A button ending at 60 above a list starting at
        // 120 passes the focus on; an input field ending at 700 leaves it in the list.
        if (oldBottom > listTop)
            return; // came from beside or below: reading the conversation
        // Asked at the time of the move, so the target may be created or change later. If it can't
        // take the focus, the list keeps it.
        QWidget *target = next();
        if (target && target->isVisible() && target->isEnabled())
            target->setFocus(Qt::OtherFocusReason);
    });
}

void scrollChatToEnd(QListView *list)
{
    QPointer<QListView> guard(list);
    // A zero timer fires after control is back in the event loop, when the view can lay out rows
    // that were just inserted.
    QTimer::singleShot(0, list, [guard] {
        if (guard) {
            guard->scrollToBottom();
            if (guard->model() && guard->model()->rowCount() > 0)
                guard->setCurrentIndex(guard->model()->index(guard->model()->rowCount() - 1, 0));
        }
    });
}

ChatInputBar::ChatInputBar(SendAction action, QWidget *parent)
    : QWidget(parent)
    , m_send(std::move(action))
{
    setObjectName(QStringLiteral("chatInputBar"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 8);
    row->setSpacing(8);
    m_field = new TvTextField(this);
    m_field->setObjectName(QStringLiteral("chatField"));
    followPageDirection(m_field->lineEdit());
    m_field->lineEdit()->setPlaceholderText(L::of(this)->supMessageHint());
    m_field->lineEdit()->setStyleSheet(QStringLiteral(
        "QLineEdit { background: rgba(255,255,255,26); border: none; border-radius: 22px; padding: 10px 18px; }"));
    m_field->setOnSubmitted([this](const QString &) { this->send(); });
    row->addWidget(m_field, 1);
    m_button = new QPushButton(this);
    m_button->setObjectName(QStringLiteral("chatSend"));
    m_button->setProperty("vylRole", QStringLiteral("filled"));
    m_button->setIcon(appIcon(QStringLiteral("send"), Qt::white, 22));
    m_button->setAccessibleName(QStringLiteral("send"));
    m_button->setMinimumSize(48, 44);
    connect(m_button, &QPushButton::clicked, this, &ChatInputBar::send);
    row->addWidget(m_button);
    m_spinner = addButtonSpinner(m_button, 18);
}

// The flag is needed besides the disabled button, because Enter in the field calls send()
// directly. The icon makes way for the spinner on the same button.
void ChatInputBar::setSending(bool on)
{
    m_sending = on;
    m_button->setEnabled(!on);
    m_button->setIcon(on ? QIcon() : appIcon(QStringLiteral("send"), Qt::white, 22));
    m_spinner->setVisible(on);
}

void ChatInputBar::send()
{
    const QString text = m_field->text().trimmed();
    if (text.isEmpty() || m_sending)
        return;
    setSending(true);
    // The lambda captures nothing and takes all it needs as parameters: they are copied into the
    // coroutine frame, while captures would die with the temporary lambda at the first suspension.
    // The action is a copy too, so it outlives a bar that is closed while sending.
    [](QPointer<ChatInputBar> self, SendAction action, QString text) -> QCoro::Task<void> {
        const bool ok = co_await action(text);
        // The bar may have been destroyed during the wait; from here on it is reached through self
        // alone.
        if (!self)
            co_return;
        self->setSending(false);
        if (ok)
            self->m_field->setText({});
        else
            SnackBar::show(self, self->m_failureText ? self->m_failureText() : L::of(self)->supSendFailed());
    }(QPointer<ChatInputBar>(this), m_send, text);
}

} // namespace vyl
