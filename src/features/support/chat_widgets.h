#pragma once

#include "core/support/support_service.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

class QPushButton;

namespace vyl {

class TvTextField;

// The messages of one conversation, oldest first. The list only grows.
class ChatMessageModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { BodyRole = Qt::UserRole + 1, TimeRole, OwnRole, IdRole };

    // ownIsSupporter: whose messages are drawn as the viewer's own (the
    // supporter's in the supporter mode).
    explicit ChatMessageModel(bool ownIsSupporter, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    const QList<ChatMessage> &messages() const { return m_messages; }
    // Appends the messages after the last known id; returns how many.
    int appendNewer(const QList<ChatMessage> &fresh);

private:
    QList<ChatMessage> m_messages;
    bool m_ownIsSupporter;
};

// Draws one message as a bubble: own messages on the right in the primary
// colour, the others on the left in white at 10 %; the time below the text.
class ChatBubbleDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int MaxWidth = 420;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The conversation view: a list of bubbles that scrolls by keys as well.
QListView *makeChatList(ChatMessageModel *model, QWidget *parent);
// The centred progress bar shown while a chat or inbox loads.
QWidget *makeChatLoading(QWidget *parent);
// Scrolls a chat list to its end once the new rows are laid out.
void scrollChatToEnd(QListView *list);
// On a remote the conversation is read upwards from the input field below
// it: a move down into the list from a control above it goes on to next()
// (the input field) instead of walking through every bubble first.
void passChatListDownwards(QListView *list, std::function<QWidget *()> next);

// The text field and send button below a conversation. The send action
// answers whether the message went out; on false the text stays and a
// notice says that sending failed.
class ChatInputBar : public QWidget {
    Q_OBJECT
public:
    using SendAction = std::function<QCoro::Task<bool>(QString)>;
    explicit ChatInputBar(SendAction send, QWidget *parent = nullptr);

    TvTextField *field() const { return m_field; }
    QPushButton *sendButton() const { return m_button; }
    bool sending() const { return m_sending; }
    // Sends the trimmed text (nothing for blank text or while sending).
    void send();
    // What a failed send says (supSendFailed unless set); the text stays.
    void setFailureText(std::function<QString()> text) { m_failureText = std::move(text); }

private:
    void setSending(bool on);

    SendAction m_send;
    std::function<QString()> m_failureText;
    TvTextField *m_field = nullptr;
    QPushButton *m_button = nullptr;
    QWidget *m_spinner = nullptr;
    bool m_sending = false;
};

} // namespace vyl
