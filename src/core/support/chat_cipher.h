#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace vyl::chatcipher {

// The building blocks of the support chat's end-to-end encryption: X25519
// key agreement, HKDF-SHA-256 and AES-256-GCM without associated data.
// Pure functions; nothing here keeps state or throws.
//
// Formats (all texts standard Base64):
//   message body  nonce(12) | ciphertext | tag(16)
//   key wrap      ephemeral public key(32) | nonce(12) | wrapped message key(32) | tag(16)
// Wrap key: HKDF-SHA-256 over the X25519 secret of the ephemeral key and the
// recipient's key, empty salt, the configured info text, 32 bytes.

inline constexpr int KeyBytes = 32;
inline constexpr int NonceBytes = 12;
inline constexpr int TagBytes = 16;
inline constexpr int WrapBytes = KeyBytes + NonceBytes + KeyBytes + TagBytes; // 92
inline constexpr int MinWrapBytes = KeyBytes + NonceBytes + TagBytes;        // 60
inline constexpr int MinBodyBytes = NonceBytes + TagBytes;                   // 28

struct KeyPair {
    QByteArray privateKey; // 32 bytes (the seed; clamped by X25519 itself)
    QByteArray publicKey;  // 32 bytes
};

// Bytes from the secure random source; empty when it fails.
QByteArray randomBytes(int n);
// The key pair whose private scalar is these 32 bytes.
std::optional<KeyPair> keyPairFromSeed(const QByteArray &seed);
std::optional<KeyPair> freshKeyPair();
// The X25519 shared secret of a private key and a peer's public key.
std::optional<QByteArray> sharedSecret(const QByteArray &privateKey, const QByteArray &peerPublic);
// HKDF-SHA-256 with an empty salt.
std::optional<QByteArray> hkdf(const QByteArray &ikm, const QByteArray &info, int length = KeyBytes);
// AES-256-GCM: nonce | ciphertext | tag with a fresh nonce.
std::optional<QByteArray> gcmSeal(const QByteArray &key, const QByteArray &plain);
std::optional<QByteArray> gcmOpen(const QByteArray &key, const QByteArray &blob);

// Strict Base64 (standard alphabet); nullopt for anything else.
std::optional<QByteArray> fromBase64(const QString &text);
// A public key text: nullopt unless it decodes to exactly 32 bytes.
std::optional<QByteArray> publicKeyFromText(const QString &text);

// Wraps a message key for a recipient with the given ephemeral key pair.
std::optional<QString> wrap(const KeyPair &ephemeral, const QString &recipientPublic, const QByteArray &messageKey,
                            const QByteArray &info);
// The message key of a wrap made for `own`; nullopt when it cannot be opened.
std::optional<QByteArray> unwrap(const KeyPair &own, const QString &wrapText, const QByteArray &info);

// One encrypted message: the body and its wraps for the sender's own key and
// for the other side.
struct Sealed {
    QString body;
    QString kCust;
    QString kSupp;
};
// Encrypts text for ownPublic (kCust) and otherPublic (kSupp).
std::optional<Sealed> seal(const QString &text, const QString &ownPublic, const QString &otherPublic,
                           const QByteArray &info);
// The text of a message through a wrap made for `own`.
std::optional<QString> open(const KeyPair &own, const QString &wrapText, const QString &body, const QByteArray &info);

} // namespace vyl::chatcipher
