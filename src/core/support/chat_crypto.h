#pragma once

#include "core/support/chat_cipher.h"

#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// The device side of the support chat's end-to-end encryption. The device
// has one long-lived X25519 key pair made from a 32-byte seed. The seed is
// kept under the entry "vyl_chat_x25519_saat" of the file "chat_key.json" in
// the application-support folder, sealed by the settings' SecretBox (so its
// key lives in the platform's secret store, or in the user-only key file
// where none answers); it is never written in clear.
//
// A seed that is stored but cannot be opened (the box's key could not be
// read, the entry is not Base64, the file is damaged) is never replaced:
// loading fails and keyUnreadable() says so, so the history stays readable
// once the key can be read again. Only a missing or empty entry, or one of
// the wrong length, gets a new seed.
class ChatCrypto : public QObject {
    Q_OBJECT
public:
    static ChatCrypto &instance();

    static constexpr const char *FileName = "chat_key.json";
    static constexpr const char *SeedEntry = "vyl_chat_x25519_saat";

    // The device public key in Base64 (44 characters), loading or creating
    // the key pair on first use; nullopt when that fails. Overlapping first
    // loads are joined into one.
    QCoro::Task<std::optional<QString>> oeffentlicher();
    // Encrypts text and wraps its key for this device and the supporter.
    QCoro::Task<std::optional<chatcipher::Sealed>> verschluesseln(QString text, QString supporterPub);
    // The text of a message through the device's wrap; nullopt when it
    // cannot be read.
    QCoro::Task<std::optional<QString>> entschluesseln(QString kCust, QString body);
    // The same for many messages at once, given as (wrap, body) pairs, on a
    // worker thread so that a long history never stalls the UI; the texts
    // come back in the same order.
    QCoro::Task<QList<std::optional<QString>>> decryptAll(QList<std::pair<QString, QString>> messages);

    // The last load found a stored seed that cannot be opened.
    bool keyUnreadable() const { return m_unreadable; }

    // The configured key-derivation info text.
    static QByteArray info();

    void resetForTest();

Q_SIGNALS:
    void loadFinished();

private:
    ChatCrypto() = default;
    QCoro::Task<void> load();
    QCoro::Task<void> loadOnce();
    void fail(const QString &why);

    std::optional<chatcipher::KeyPair> m_pair;
    QString m_publicText;
    bool m_loading = false;
    bool m_unreadable = false;
};

} // namespace vyl
