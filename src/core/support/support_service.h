#pragma once

#include <QDateTime>
#include <QObject>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// One support message: its id, whether the supporter sent it ("sender" is
// "supporter") and its body.
struct ChatMessage {
    int id = 0;
    bool fromSupporter = false;
    QString body;
};

// The customer support chat's service side.
//
// PLACEHOLDER: the support subsystem is not built yet. The operations
// complete at once, send nothing and leave unread at 0; the issue that builds
// the support chat replaces them.
class SupportService : public QObject {
    Q_OBJECT
public:
    static SupportService &instance();

    // Asks the backend for the unread support messages (only with a
    // configured source) and publishes them in unread.
    QCoro::Task<void> checkUnread();
    // Reports the account's expiry (none: nothing is sent) with a name.
    QCoro::Task<void> reportExpiry(std::optional<QDateTime> expiry, QString name);

    int unread() const { return m_unread; }
    // Publishes the unread count (what the finished unread check does).
    void setUnread(int count);
    // The current account's messages after sinceId, decrypted. Throws on a
    // failed request.
    QCoro::Task<QList<ChatMessage>> fetch(int sinceId = 0);
    // Marks the messages seen; on success unread becomes 0. Never throws.
    QCoro::Task<void> markSeen();

    // Test hooks: the messages fetch answers, or a failure.
    void setMessagesForTest(QList<ChatMessage> messages) { m_messages = std::move(messages); }
    void setFetchFailsForTest(bool on) { m_fetchFails = on; }
    int fetchCount() const { return m_fetches; }
    void resetForTest();

Q_SIGNALS:
    void unreadChanged(int unread);

private:
    SupportService() = default;
    int m_unread = 0;
    QList<ChatMessage> m_messages;
    bool m_fetchFails = false;
    int m_fetches = 0;
};

} // namespace vyl
