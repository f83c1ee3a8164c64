/*
 * Encrypts a chat message once and hands its key to two readers. seal() draws a message key,
 * encrypts the text with it and wraps that key for both public keys under one ephemeral key pair.
 * open() goes the other way: it unwraps the message key with the own private key and then decrypts
 * the body. Both directions derive the wrapping key through the same key agreement and HKDF step,
 * and a failure at any stage comes back as nullopt.
 */
#include "core/support/chat_cipher.h"

#include <QStringDecoder>
#include <memory>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

namespace vyl::chatcipher {

namespace {

// These deleters let the unique_ptr aliases below release the OpenSSL objects on the many early
// returns.
struct PkeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
struct PkeyCtxFree {
    void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};
struct CipherCtxFree {
    void operator()(EVP_CIPHER_CTX *c) const { EVP_CIPHER_CTX_free(c); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree>;
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

const unsigned char *bytes(const QByteArray &a) { return reinterpret_cast<const unsigned char *>(a.constData()); }
// The non-const data() detaches a shared array first, so OpenSSL writes into this array's own
// buffer and not into a copy held elsewhere.
unsigned char *bytes(QByteArray &a) { return reinterpret_cast<unsigned char *>(a.data()); }

// Null for a wrong length as well as for a refusal by OpenSSL, so callers need one test.
Pkey privateKey(const QByteArray &raw)
{
    if (raw.size() != KeyBytes)
        return nullptr;
    return Pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytes(raw), size_t(raw.size())));
}

Pkey publicKey(const QByteArray &raw)
{
    if (raw.size() != KeyBytes)
        return nullptr;
    return Pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytes(raw), size_t(raw.size())));
}

// The sender passes the ephemeral private key and the recipient's public key, the recipient its
// own private key and the ephemeral public key. X25519 gives both the same secret, so with the
// same info both get the same wrapping key.
std::optional<QByteArray> wrapKey(const QByteArray &privateKey, const QByteArray &peerPublic, const QByteArray &info)
{
    const std::optional<QByteArray> secret = sharedSecret(privateKey, peerPublic);
    if (!secret)
        return std::nullopt;
    return hkdf(*secret, info);
}

} // namespace

QByteArray randomBytes(int n)
{
    QByteArray out(n, Qt::Uninitialized);
    // A count of zero or less gives the same empty array as a failure, which is why the callers
    // compare the size with what they asked for.
    if (n <= 0 || RAND_bytes(bytes(out), n) != 1)
        return {};
    return out;
}

std::optional<KeyPair> keyPairFromSeed(const QByteArray &seed)
{
    const Pkey key = privateKey(seed);
    if (!key)
        return std::nullopt;
    QByteArray pub(KeyBytes, Qt::Uninitialized);
    // Holds the buffer size on entry and the number of bytes written afterwards.
    size_t len = size_t(pub.size());
    if (EVP_PKEY_get_raw_public_key(key.get(), bytes(pub), &len) != 1 || len != size_t(KeyBytes))
        return std::nullopt;
    return KeyPair{seed, pub};
}

std::optional<KeyPair> freshKeyPair()
{
    const QByteArray seed = randomBytes(KeyBytes);
    if (seed.size() != KeyBytes)
        return std::nullopt;
    return keyPairFromSeed(seed);
}

std::optional<QByteArray> sharedSecret(const QByteArray &priv, const QByteArray &peerPublic)
{
    const Pkey own = privateKey(priv);
    const Pkey peer = publicKey(peerPublic);
    if (!own || !peer)
        return std::nullopt;
    const PkeyCtx ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
    size_t len = 0;
    // The last call passes no buffer and only asks for the length of the secret; the second derive
    // below fills it.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1
        || EVP_PKEY_derive(ctx.get(), nullptr, &len) != 1)
        return std::nullopt;
    QByteArray out(int(len), Qt::Uninitialized);
    if (EVP_PKEY_derive(ctx.get(), bytes(out), &len) != 1 || len != size_t(KeyBytes))
        return std::nullopt; // also an all-zero secret (a low-order peer key)
    return out;
}

std::optional<QByteArray> hkdf(const QByteArray &ikm, const QByteArray &info, int length)
{
    const PkeyCtx ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr));
    QByteArray out(length, Qt::Uninitialized);
    size_t len = size_t(length);
    // No HKDF mode is set, so OpenSSL runs its default, extract followed by expand. The digest and
    // the input key must be set before the derive.
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) != 1
        || EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), bytes(ikm), int(ikm.size())) != 1
        || EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), bytes(info), int(info.size())) != 1
        || EVP_PKEY_derive(ctx.get(), bytes(out), &len) != 1 || len != size_t(length))
        return std::nullopt;
    return out;
}

std::optional<QByteArray> gcmSeal(const QByteArray &key, const QByteArray &plain)
{
    // A nonce must not repeat under one key, as that would break both the secrecy and the tag of
    // GCM; hence a new one on each call.
    const QByteArray nonce = randomBytes(NonceBytes);
    const CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (key.size() != KeyBytes || nonce.size() != NonceBytes || !ctx
        || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1)
        return std::nullopt;
    QByteArray cipher(plain.size() + TagBytes, Qt::Uninitialized);
    int len = 0;
    int fin = 0;
    if (EVP_EncryptUpdate(ctx.get(), bytes(cipher), &len, bytes(plain), int(plain.size())) != 1
        || EVP_EncryptFinal_ex(ctx.get(), bytes(cipher) + len, &fin) != 1)
        return std::nullopt;
    // GCM does not pad, so the ciphertext is as long as the plaintext: 5 bytes of text give 12 + 5
    // + 16 = 33 bytes in all.
    cipher.resize(len + fin);
    QByteArray tag(TagBytes, Qt::Uninitialized);
    // The tag exists only once EVP_EncryptFinal_ex has run, so this call cannot move up.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, TagBytes, tag.data()) != 1)
        return std::nullopt;
    return nonce + cipher + tag;
}

std::optional<QByteArray> gcmOpen(const QByteArray &key, const QByteArray &blob)
{
    // Guarantees that the cuts below do not overlap. Exactly 28 bytes are allowed and stand for an
    // empty plaintext; 33 bytes leave 5 of ciphertext.
    if (key.size() != KeyBytes || blob.size() < NonceBytes + TagBytes)
        return std::nullopt;
    const QByteArray nonce = blob.left(NonceBytes);
    QByteArray tag = blob.right(TagBytes);
    const QByteArray cipher = blob.mid(NonceBytes, blob.size() - NonceBytes - TagBytes);
    const CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, bytes(key), bytes(nonce)) != 1)
        return std::nullopt;
    // The extra bytes also keep the buffer from being empty when there is no ciphertext.
    QByteArray plain(cipher.size() + TagBytes, Qt::Uninitialized);
    int len = 0;
    int fin = 0;
    // EVP_DecryptUpdate already writes plaintext before anything is verified. The tag has to be
    // set before the final call, which checks it, and plain may leave this function only after
    // that call succeeds.
    if (EVP_DecryptUpdate(ctx.get(), bytes(plain), &len, bytes(cipher), int(cipher.size())) != 1
        || EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, TagBytes, tag.data()) != 1
        || EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + len, &fin) != 1)
        return std::nullopt; // wrong key or altered bytes
    plain.resize(len + fin);
    return plain;
}

std::optional<QByteArray> fromBase64(const QString &text)
{
    const auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The decoder accepts text without its padding, so the length is tested too: "QUI=" passes and
    // "QUI" does not. An empty text decodes to an empty array; callers reject it by its size.
    if (!result || text.size() % 4 != 0)
        return std::nullopt;
    return *result;
}

std::optional<QByteArray> publicKeyFromText(const QString &text)
{
    const std::optional<QByteArray> raw = fromBase64(text);
    if (!raw || raw->size() != KeyBytes)
        return std::nullopt;
    return raw;
}

std::optional<QString> wrap(const KeyPair &ephemeral, const QString &recipientPublic, const QByteArray &messageKey,
                            const QByteArray &info)
{
    const std::optional<QByteArray> recipient = publicKeyFromText(recipientPublic);
    if (!recipient)
        return std::nullopt;
    const std::optional<QByteArray> key = wrapKey(ephemeral.privateKey, *recipient, info);
    if (!key)
        return std::nullopt;
    const std::optional<QByteArray> sealed = gcmSeal(*key, messageKey);
    if (!sealed)
        return std::nullopt;
    // The ephemeral public key goes in front because unwrap() needs it to derive the key. With a
    // 32-byte message key this makes 32 + 12 + 32 + 16 = 92 bytes, or 124 characters of Base64.
    return QString::fromLatin1((ephemeral.publicKey + *sealed).toBase64());
}

std::optional<QByteArray> unwrap(const KeyPair &own, const QString &wrapText, const QByteArray &info)
{
    const std::optional<QByteArray> raw = fromBase64(wrapText);
    // This minimum covers the ephemeral key, nonce and tag but no wrapped key; open() checks the
    // length of the unwrapped key itself.
    if (!raw || raw->size() < MinWrapBytes)
        return std::nullopt;
    const std::optional<QByteArray> key = wrapKey(own.privateKey, raw->left(KeyBytes), info);
    if (!key)
        return std::nullopt;
    // The first 32 bytes were the ephemeral key; the rest is laid out as gcmSeal() returned it.
    return gcmOpen(*key, raw->mid(KeyBytes));
}

std::optional<Sealed> seal(const QString &text, const QString &ownPublic, const QString &otherPublic,
                           const QByteArray &info)
{
    // New for each message, so opening one message reveals nothing that decrypts another.
    const QByteArray messageKey = randomBytes(KeyBytes);
    if (messageKey.size() != KeyBytes)
        return std::nullopt;
    const std::optional<QByteArray> body = gcmSeal(messageKey, text.toUtf8());
    const std::optional<KeyPair> ephemeral = freshKeyPair();
    if (!body || !ephemeral)
        return std::nullopt;
    // Both wraps carry the same ephemeral public key, but different recipient keys lead to
    // different wrapping keys.
    const std::optional<QString> own = wrap(*ephemeral, ownPublic, messageKey, info);
    const std::optional<QString> other = wrap(*ephemeral, otherPublic, messageKey, info);
    // A message that one side could not read is not handed out: both wraps succeed or there is no
    // result.
    if (!own || !other)
        return std::nullopt;
    return Sealed{QString::fromLatin1(body->toBase64()), *own, *other};
}

std::optional<QString> open(const KeyPair &own, const QString &wrapText, const QString &body, const QByteArray &info)
{
    if (wrapText.isEmpty() || body.isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> messageKey = unwrap(own, wrapText, info);
    // GCM accepts a plaintext of any length, so a wrap can open correctly and still not hold a
    // usable AES-256 key.
    if (!messageKey || messageKey->size() != KeyBytes)
        return std::nullopt;
    const std::optional<QByteArray> raw = fromBase64(body);
    if (!raw || raw->size() < MinBodyBytes)
        return std::nullopt;
    const std::optional<QByteArray> plain = gcmOpen(*messageKey, *raw);
    if (!plain)
        return std::nullopt;
    // Stateless makes a character cut off at the end an error; otherwise the decoder would keep
    // its bytes for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts only when its result is turned into a QString. With auto here, hasError()
    // would be asked before any byte was decoded.
    const QString text = utf8.decode(*plain);
    if (utf8.hasError())
        return std::nullopt;
    return text;
}

} // namespace vyl::chatcipher
