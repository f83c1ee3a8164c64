#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

class BackendClient;

// One support message. On the wire body is encrypted and kCust the wrap of
// its key for this device; after SupportService::fetch body is the readable
// text and kCust empty.
struct ChatMessage {
    int id = 0;
    bool fromSupporter = false;
    QString body;
    QDateTime at; // local time
    QString kCust;

    // nullopt unless v is an object whose "id" is a number.
    static std::optional<ChatMessage> fromJson(const QJsonValue &v);
};

// The state of the chat after a key exchange.
enum class SupportKanal {
    bereit,       // a supporter key is known: messages can be sent
    keinAnbieter, // the backend answered, but no support is stored for the account
    keinNetz,     // no answer, a failed request or no device key
};

// One customer thread of the supporter inbox.
struct ChatThread {
    QString accountKey;
    QString displayName;
    qint64 expiresAt = 0; // seconds since the epoch; 0: none
    QString lastBody;
    int unread = 0;

    static ChatThread fromJson(const QJsonObject &o);
    // The line expires in less than 8 whole days from nowMs (or has expired).
    bool expiringSoon(qint64 nowMs) const;
};

// The supporter inbox as shown: at most SupportService::MaxInboxThreads
// threads (the newest by their last message), in the backend's order, and
// how many older ones were left out.
struct ChatInbox {
    QList<ChatThread> threads;
    int leftOut = 0;
};

// The client of the support chat on the service backend. Every provider
// account (server, user name, password) has its own chat, named only by its
// account key; the access data never travel. Messages are end-to-end
// encrypted by ChatCrypto. The supporter login of the in-app supporter mode
// lives here too (its token only in memory).
class SupportService : public QObject {
    Q_OBJECT
public:
    static SupportService &instance();

    // The messages of an answer {"messages": [...]}: at most the newest
    // MaxMessagesPerAnswer elements, the malformed ones dropped.
    static QList<ChatMessage> messagesOfAnswer(const QJsonObject &answer);
    // The threads of an answer {"threads": [...]}; other elements skipped.
    static QList<ChatThread> threadsOfAnswer(const QJsonObject &answer);
    // The inbox of such an answer: the newest MaxInboxThreads threads.
    static ChatInbox inboxOfAnswer(const QJsonObject &answer);

    // The lower-case hex SHA-256 of host + "|" + user + "|" + pass.
    static QString keyFuerListe(const QString &host, const QString &user, const QString &pass);
    // The override when set, else the key of the current access data.
    QString accountKey() const;

    // The chat screen opened for a playlist names that playlist's key for
    // every request while it is open (empty: the current access data).
    void setAccountKeyOverride(const QString &key) { m_keyOverride = key; }
    QString accountKeyOverride() const { return m_keyOverride; }

    int unread() const { return m_unread; }
    // Publishes the unread count (what a finished unread check does).
    void setUnread(int count);

    // Asks for the unread count (only with a configured source). Never throws.
    QCoro::Task<void> checkUnread();
    // The messages after sinceId, decrypted off the UI thread (an
    // unreadable one carries UnreadableText). The request names this
    // device's public key as "pub", so that a backend that keeps a key wrap
    // per device of the account hands out the one this device can open.
    // Request failures throw; a malformed answer is empty.
    QCoro::Task<QList<ChatMessage>> fetch(int sinceId = 0);
    // Marks the chat read; on success unread becomes 0. Never throws.
    QCoro::Task<void> markSeen();
    // Exchanges public keys with the backend. Here and in send and
    // reportExpiry an empty name is left out of the request.
    QCoro::Task<SupportKanal> schluesselTauschen(QString name);
    // Encrypts and sends one message; false on any failure.
    QCoro::Task<bool> send(QString text, QString name);
    // Links the chat to a reseller's support: nullopt when the code was not
    // accepted, else the reseller's name (possibly empty).
    QCoro::Task<std::optional<QString>> attachToReseller(QString code);
    // Reports the account's expiry (none: nothing is sent). Never throws.
    QCoro::Task<void> reportExpiry(std::optional<QDateTime> expiry, QString name);

    QString supporterPub() const { return m_supporterPub; }

    // The chat asks for the display name once per run: a user who cancels
    // is not asked again before every message.
    bool nameAsked() const { return m_nameAsked; }
    void setNameAsked() { m_nameAsked = true; }

    // The supporter public key trusted for an account key (empty: none yet).
    QString trustedSupporterKey(const QString &accountKey) const;
    // The supporter's key changed since it was first trusted for the current
    // account; sending waits until the user accepts it.
    bool supporterKeyChanged() const { return m_keyChanged; }
    QCoro::Task<void> acceptSupporterKey();

    // ---- supporter mode ----------------------------------------------------
    // nullopt on success, else a German message for the login page.
    QCoro::Task<std::optional<QString>> supporterLogin(QString user, QString pass, QString otp, QString ttl);
    bool secondFactorAsked() const { return m_secondFactor; }
    bool supporterLoggedIn() const { return !m_supporterToken.isEmpty(); }
    // Failures throw. A login the backend no longer knows (an answer 401)
    // ends the supporter mode: the token is dropped and
    // supporterLoginExpired raised, so the screens go back to the login.
    QCoro::Task<QList<ChatThread>> supporterThreads();
    QCoro::Task<ChatInbox> supporterInbox();
    QCoro::Task<QList<ChatMessage>> supporterMessages(QString key, int since);
    QCoro::Task<bool> supporterSend(QString key, QString text);

    static constexpr const char *UnreadableText = "(nicht lesbar — von einem früheren Schlüssel dieses Geräts)";
    static constexpr const char *SupportTokenHeader = "X-Support-Token";
    static constexpr const char *TrustFileName = "support_keys.json";
    static constexpr qint64 UnreadCheckEveryMs = 3'600'000;
    // Of an answer with more messages only the newest this many are taken
    // (the backend lists them oldest first).
    static constexpr int MaxMessagesPerAnswer = 500;
    static constexpr int MaxInboxThreads = 500;

    void resetForTest();

Q_SIGNALS:
    void unreadChanged(int unread);
    void supporterKeyChangedSignal(bool changed);
    void supporterLoginExpired();

private:
    // True (and the login dropped) when e says the login has expired.
    bool endExpiredLogin(const std::exception &e);
    SupportService() = default;
    BackendClient client() const;
    QCoro::Task<void> rememberSupporterKey(QString accountKey, QString key);

    int m_unread = 0;
    QString m_supporterToken;
    QString m_keyOverride;
    QString m_supporterPub;
    bool m_secondFactor = false;
    bool m_keyChanged = false;
    bool m_nameAsked = false;
};

} // namespace vyl
