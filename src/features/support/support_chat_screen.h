#pragma once

#include "core/support/support_service.h"
#include "features/shared/section_page.h"

#include <QPointer>
#include <QTimer>

class QFrame;
class QLabel;
class QListView;
class QStackedWidget;
class QVBoxLayout;

namespace vyl {

class ChatInputBar;
class ChatMessageModel;
class RemoteHelpBanner;

// The customer's chat with the support of one provider account: the current
// access data, or a stored playlist named by its account key. Opening
// exchanges keys, loads the conversation and refreshes it every 10 s. While
// it is open remote help shows its code (and, once the customer ended
// remote help, that it has ended). Without support the page explains
// what to do and offers to attach the chat to a reseller by a code. The
// first message asks once for the name the support sees (never taken from
// the provider's user name).
class SupportChatScreen : public SectionPage {
    Q_OBJECT
public:
    explicit SupportChatScreen(const QString &accountKey = {}, const QString &displayName = {},
                               QWidget *parent = nullptr);
    ~SupportChatScreen() override;

    static constexpr int RefreshEveryMs = 10'000;

    SupportKanal kanal() const { return m_kanal; }
    bool loading() const { return m_loading; }
    ChatMessageModel *model() const { return m_model; }
    ChatInputBar *inputBar() const { return m_input; }
    QWidget *remoteCard() const { return m_remoteCard; }
    RemoteHelpBanner *remoteBanner() const { return m_remoteBanner; }
    QWidget *hint() const { return m_hint; }
    // Runs one refresh (what the timer does).
    void refresh();
    void openAttachDialog();

    bool enterContent() override;

private:
    void buildActions();
    QWidget *buildRemoteCard();
    QWidget *buildKeyNotice();
    QWidget *buildConversation();
    QWidget *buildHint();
    void setKanal(SupportKanal kanal);
    void updateRemoteCard();
    void updateEmptyText();
    void onRefreshed(const QList<ChatMessage> &messages);
    friend QCoro::Task<void> openChat(QPointer<SupportChatScreen> self);

    QString m_key;
    SupportKanal m_kanal = SupportKanal::bereit;
    bool m_loading = true;
    ChatMessageModel *m_model = nullptr;
    QListView *m_list = nullptr;
    QStackedWidget *m_conversation = nullptr;
    QLabel *m_empty = nullptr;
    ChatInputBar *m_input = nullptr;
    QWidget *m_remoteCard = nullptr;
    RemoteHelpBanner *m_remoteBanner = nullptr;
    QLabel *m_remoteHint = nullptr;
    QLabel *m_remoteCode = nullptr;
    QWidget *m_keyNotice = nullptr;
    QWidget *m_hint = nullptr;
    QLabel *m_hintIcon = nullptr;
    QLabel *m_hintText = nullptr;
    QWidget *m_hintAttach = nullptr;
    QLabel *m_hintAbout = nullptr;
    QTimer m_timer;
};

} // namespace vyl
