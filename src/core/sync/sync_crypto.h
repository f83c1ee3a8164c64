#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace vyl {

// The keys and the sealed blob of profile synchronisation.
//
// An account is named by its account key (64 lower-case hex digits) and
// opened by its 32-byte encryption key; both derive from an identity text
// built from the provider's access data and a tag fixed by the build.
// The blob is base64 of nonce (12 bytes) | AES-256-GCM ciphertext | tag (16).
class SyncCrypto {
public:
    // One account variant: the name of its bundle and the key that opens it.
    struct Account {
        QString accountKey;
        QByteArray encKey;
        QString label; // shown where found profiles are offered
    };

    // User name and password, each trimmed, joined by "|" (the server
    // address is left out on purpose: providers move domains).
    static QString lineId(const QString &user, const QString &password);
    // Server address, user name and password exactly as stored, joined by "|".
    static QString legacyLine(const QString &host, const QString &user, const QString &password);

    static QByteArray sha256(const QString &text);
    // Lower-case hex of the SHA-256 of the UTF-8 bytes.
    static QString hex(const QString &text);

    // The current account: keys under the account and encryption tags.
    static Account lineAccount(const QString &lineId, const QString &accountTag, const QString &encTag);
    // The older variant: the account key carries no tag.
    static Account legacyAccount(const QString &legacyLine, const QString &legacyEncTag);

    // Seals text under a 32-byte key with a fresh random nonce. Throws
    // std::runtime_error when the key is not 32 bytes or the cipher fails.
    static QString encryptWith(const QByteArray &key, const QString &text);
    // The text, or none for anything that does not open: invalid base64,
    // too short, wrong key, altered bytes, invalid UTF-8. Never throws.
    static std::optional<QString> decrypt(const QString &blob, const QByteArray &key);

    static constexpr int NonceBytes = 12;
    static constexpr int TagBytes = 16;
    static constexpr int KeyBytes = 32;
    static constexpr const char *LineLabel = "Wiedergabeliste";
    static constexpr const char *LegacyLabel = "alte Fassung";

private:
    SyncCrypto() = delete;
};

} // namespace vyl
