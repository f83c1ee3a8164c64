#pragma once

#include "core/support/support_service.h"
#include "features/shared/section_page.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTimer>

class QComboBox;
class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;

namespace vyl {

class ChatInputBar;
class ChatMessageModel;
class TvTextField;

// The supporter's login: user name, password, the one-time code once the
// backend asks for it, and how long the login lasts. Success replaces the
// page by the inbox.
class SupporterLoginScreen : public SectionPage {
    Q_OBJECT
public:
    explicit SupporterLoginScreen(QWidget *parent = nullptr);

    TvTextField *userField() const { return m_user; }
    TvTextField *passwordField() const { return m_pass; }
    TvTextField *otpField() const { return m_otp; }
    QComboBox *lifetime() const { return m_ttl; }
    QLabel *errorLabel() const { return m_error; }
    QPushButton *loginButton() const { return m_login; }
    void login();

    bool enterContent() override;

private:
    void setBusy(bool busy);
    QWidget *buildOtpBox(QWidget *form);
    QWidget *buildLifetime(QWidget *form);
    friend QCoro::Task<void> runLogin(QPointer<SupporterLoginScreen> self);

    TvTextField *m_user = nullptr;
    TvTextField *m_pass = nullptr;
    QWidget *m_otpBox = nullptr;
    TvTextField *m_otp = nullptr;
    QComboBox *m_ttl = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_login = nullptr;
    QWidget *m_spinner = nullptr;
    bool m_busy = false;
};

// The customer threads of the inbox.
class ChatThreadModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, UnreadRole, ExpiringRole, ExpiryTipRole };
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    void setThreads(QList<ChatThread> threads);
    const QList<ChatThread> &threads() const { return m_threads; }

private:
    QList<ChatThread> m_threads;
};

// One thread: avatar with the unread badge, the name (with a warning when
// the line expires soon) and the last message.
class ChatThreadDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    static constexpr int RowHeight = 72;
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
};

// The supporter's inbox, refreshed every 20 s and after a chat closes.
class SupporterInboxScreen : public SectionPage {
    Q_OBJECT
public:
    explicit SupporterInboxScreen(QWidget *parent = nullptr);
    static constexpr int RefreshEveryMs = 20'000;

    ChatThreadModel *model() const { return m_model; }
    QListView *list() const { return m_list; }
    bool loading() const { return m_loading; }
    void refresh();
    void openThread(int row);

    bool enterContent() override;

private:
    void showState();
    // The login expired: the login page takes this page's place (once a
    // chat opened from here has closed).
    void backToLogin();

    bool m_chatOpen = false;
    ChatThreadModel *m_model = nullptr;
    QListView *m_list = nullptr;
    QStackedWidget *m_stack = nullptr;
    QLabel *m_leftOut = nullptr;
    bool m_loading = true;
    QTimer m_timer;
};

// The supporter's chat with one customer: readable customer messages as the
// backend delivers them, replies sent as plain text (said on the page).
class SupporterChatScreen : public SectionPage {
    Q_OBJECT
public:
    SupporterChatScreen(const QString &accountKey, const QString &displayName, QWidget *parent = nullptr);
    static constexpr int RefreshEveryMs = 10'000;

    ChatMessageModel *model() const { return m_model; }
    ChatInputBar *inputBar() const { return m_input; }
    bool loading() const { return m_loading; }
    void refresh();

    bool enterContent() override;

    // Replies an expired login kept from being sent, by customer key.
    static QHash<QString, QString> &unsentReplies();

private:
    void onRefreshed(const QList<ChatMessage> &messages, bool failed);
    ChatInputBar *makeInput(QWidget *body);
    void followLoginExpiry();

    QString m_key;
    ChatMessageModel *m_model = nullptr;
    QListView *m_list = nullptr;
    QStackedWidget *m_stack = nullptr;
    ChatInputBar *m_input = nullptr;
    bool m_loading = true;
    QTimer m_timer;
};

} // namespace vyl
