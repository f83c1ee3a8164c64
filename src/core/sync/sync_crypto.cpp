/*
 * Turns identity texts into account names and keys, and seals and opens text with AES-256-GCM
 * through OpenSSL's EVP calls. One SHA-256 helper serves both halves of an account: as hex it is
 * the name, as raw 32 bytes the key that encryptWith and decrypt demand. encryptWith fills a
 * single buffer with nonce, ciphertext and tag, and decrypt cuts the same layout apart. No state
 * survives a call; a failed seal throws, a failed open gives none.
 */
#include "core/sync/sync_crypto.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <stdexcept>

namespace vyl {

namespace {

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherCtx newCtx() { return CipherCtx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }

const unsigned char *bytes(const QByteArray &b) { return reinterpret_cast<const unsigned char *>(b.constData()); }
unsigned char *bytes(QByteArray &b) { return reinterpret_cast<unsigned char *>(b.data()); }

} // namespace

QString SyncCrypto::lineId(const QString &user, const QString &password)
{
    return user.trimmed() + QLatin1Char('|') + password.trimmed();
}

QString SyncCrypto::legacyLine(const QString &host, const QString &user, const QString &password)
{
    return host + QLatin1Char('|') + user + QLatin1Char('|') + password;
}

QByteArray SyncCrypto::sha256(const QString &text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}

QString SyncCrypto::hex(const QString &text) { return QString::fromLatin1(sha256(text).toHex()); }

// Name and key hash the same identity under different prefixes; with equal tags the account name
// would be the key in hex.
SyncCrypto::Account SyncCrypto::lineAccount(const QString &lineId, const QString &accountTag, const QString &encTag)
{
    return {hex(accountTag + lineId), sha256(encTag + lineId), QString::fromLatin1(LineLabel)};
}

SyncCrypto::Account SyncCrypto::legacyAccount(const QString &legacyLine, const QString &legacyEncTag)
{
    return {hex(legacyLine), sha256(legacyEncTag + legacyLine), QString::fromLatin1(LegacyLabel)};
}

QString SyncCrypto::encryptWith(const QByteArray &key, const QString &text)
{
    if (key.size() != KeyBytes)
        throw std::runtime_error("sync key must be 32 bytes");
    const QByteArray plain = text.toUtf8();
    // Sized for all three parts at once: 5 bytes of text need 12 + 5 + 16 = 33 bytes, which is 44
    // characters of base64.
    QByteArray out(NonceBytes + plain.size() + TagBytes, Qt::Uninitialized);
    if (RAND_bytes(bytes(out), NonceBytes) != 1)
        throw std::runtime_error("no random nonce");
    CipherCtx ctx = newCtx();
    int len = 0;
    // The order is fixed: cipher first, then nonce length, then key and nonce. The nonce is read
    // from the front of out, so it must be drawn before this.
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NonceBytes, nullptr) == 1
        && EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(out)) == 1
        && EVP_EncryptUpdate(ctx.get(), bytes(out) + NonceBytes, &len, bytes(plain), int(plain.size())) == 1
        && len == plain.size();
    int tail = 0;
    // The tag exists only once Final has run. GCM does not pad, so Final adds no bytes and the tag
    // directly follows the ciphertext.
    ok = ok && EVP_EncryptFinal_ex(ctx.get(), bytes(out) + NonceBytes + len, &tail) == 1 && tail == 0
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagBytes, bytes(out) + NonceBytes + len) == 1;
    if (!ok)
        throw std::runtime_error("sync encryption failed");
    return QString::fromLatin1(out.toBase64());
}

std::optional<QString> SyncCrypto::decrypt(const QString &blob, const QByteArray &key)
{
    if (key.size() != KeyBytes)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(blob.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() < NonceBytes + TagBytes)
        return std::nullopt;
    QByteArray data = decoded.decoded;
    const int cipherLen = int(data.size()) - NonceBytes - TagBytes;
    QByteArray tag = data.right(TagBytes);
    QByteArray plain(cipherLen, Qt::Uninitialized);
    CipherCtx ctx = newCtx();
    int len = 0;
    bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, NonceBytes, nullptr) == 1
        && EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(key), bytes(data)) == 1
        && EVP_DecryptUpdate(ctx.get(), bytes(plain), &len, bytes(data) + NonceBytes, cipherLen) == 1
        && EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagBytes, bytes(tag)) == 1;
    int tail = 0;
    // Final is where the tag is checked; until it succeeds, the bytes in plain are unverified and
    // must not leave this function.
    ok = ok && EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + len, &tail) == 1;
    if (!ok)
        return std::nullopt;
    plain.truncate(len + tail);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The conversion runs when the result becomes a QString; with auto here, hasError would be
    // asked before anything was decoded.
    QString text = utf8.decode(plain);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

} // namespace vyl
