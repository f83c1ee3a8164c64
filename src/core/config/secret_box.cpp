#include "core/config/secret_box.h"

#include "core/diagnostics/crash_log.h"
#include "core/storage/safe_file.h"
#include "core/utils/app_paths.h"

#include <QFile>
#include <QFileDevice>
#include <QElapsedTimer>
#include <QLockFile>
#include <QThread>
#include <QPointer>
#include <chrono>
#include <memory>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>
#include <qt6keychain/keychain.h>

namespace vyl {

namespace {

constexpr int NonceBytes = 12;
constexpr int TagBytes = 16;
const QByteArray Aad = QByteArrayLiteral("vyl-settings-secret-v1");
constexpr std::chrono::milliseconds StoreTimeout{8000};
// How long a start waits for another one that is making the key file.
constexpr std::chrono::milliseconds KeyFileLockWait{10000};
// The same where the other start may wait for the secret store (a read and
// a write) while it holds the lock; the lock is looked at in short steps.
constexpr std::chrono::milliseconds StoreKeyLockWait{2 * StoreTimeout + std::chrono::milliseconds(4000)};
constexpr std::chrono::milliseconds KeyLockPoll{5};

QByteArray randomBytes(int n)
{
    QByteArray out(n, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), n) != 1)
        return {};
    return out;
}

struct CipherCtx {
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

std::optional<QByteArray> gcmSeal(const QByteArray &key, const QByteArray &plain)
{
    const QByteArray nonce = randomBytes(NonceBytes);
    if (nonce.size() != NonceBytes || key.size() != SecretBox::KeyBytes)
        return std::nullopt;
    CipherCtx c;
    if (!c.ctx)
        return std::nullopt;
    const auto *k = reinterpret_cast<const unsigned char *>(key.constData());
    const auto *iv = reinterpret_cast<const unsigned char *>(nonce.constData());
    int len = 0;
    if (EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, NonceBytes, nullptr) != 1
        || EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, k, iv) != 1
        || EVP_EncryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char *>(Aad.constData()),
                             int(Aad.size()))
               != 1)
        return std::nullopt;
    QByteArray cipher(plain.size() + 16, Qt::Uninitialized);
    int outLen = 0;
    if (EVP_EncryptUpdate(c.ctx, reinterpret_cast<unsigned char *>(cipher.data()), &outLen,
                          reinterpret_cast<const unsigned char *>(plain.constData()), int(plain.size()))
        != 1)
        return std::nullopt;
    int finLen = 0;
    if (EVP_EncryptFinal_ex(c.ctx, reinterpret_cast<unsigned char *>(cipher.data()) + outLen, &finLen) != 1)
        return std::nullopt;
    cipher.resize(outLen + finLen);
    QByteArray tag(TagBytes, Qt::Uninitialized);
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, TagBytes, tag.data()) != 1)
        return std::nullopt;
    return nonce + cipher + tag;
}

std::optional<QByteArray> gcmOpen(const QByteArray &key, const QByteArray &blob)
{
    if (key.size() != SecretBox::KeyBytes || blob.size() < NonceBytes + TagBytes)
        return std::nullopt;
    const QByteArray nonce = blob.left(NonceBytes);
    const QByteArray tag = blob.right(TagBytes);
    const QByteArray cipher = blob.mid(NonceBytes, blob.size() - NonceBytes - TagBytes);
    CipherCtx c;
    if (!c.ctx)
        return std::nullopt;
    int len = 0;
    if (EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, NonceBytes, nullptr) != 1
        || EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, reinterpret_cast<const unsigned char *>(key.constData()),
                              reinterpret_cast<const unsigned char *>(nonce.constData()))
               != 1
        || EVP_DecryptUpdate(c.ctx, nullptr, &len, reinterpret_cast<const unsigned char *>(Aad.constData()),
                             int(Aad.size()))
               != 1)
        return std::nullopt;
    QByteArray plain(cipher.size() + 16, Qt::Uninitialized);
    int outLen = 0;
    if (EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char *>(plain.data()), &outLen,
                          reinterpret_cast<const unsigned char *>(cipher.constData()), int(cipher.size()))
        != 1)
        return std::nullopt;
    QByteArray tagCopy = tag;
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, TagBytes, tagCopy.data()) != 1)
        return std::nullopt;
    int finLen = 0;
    if (EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char *>(plain.data()) + outLen, &finLen) != 1)
        return std::nullopt; // wrong key or altered text
    plain.resize(outLen + finLen);
    return plain;
}

// --- the platform key source -------------------------------------------------

class SystemKeyStore : public KeyStore {
public:
    QCoro::Task<Read> read() override
    {
        auto *job = new QKeychain::ReadPasswordJob(QString::fromLatin1(SecretBox::KeychainService));
        job->setAutoDelete(false);
        job->setKey(QString::fromLatin1(SecretBox::KeychainEntry));
        QPointer<QKeychain::Job> guard(job);
        job->start();
        const auto done = co_await qCoro(job, &QKeychain::Job::finished, StoreTimeout);
        Read out;
        if (guard && done) {
            const QByteArray data = job->error() == QKeychain::NoError
                                        ? QByteArray::fromBase64(job->textData().toLatin1())
                                        : QByteArray();
            out = answerOf(job->error(), data);
        }
        if (guard)
            guard->deleteLater();
        co_return out;
    }

    QCoro::Task<bool> write(QByteArray key) override
    {
        auto *job = new QKeychain::WritePasswordJob(QString::fromLatin1(SecretBox::KeychainService));
        job->setAutoDelete(false);
        job->setKey(QString::fromLatin1(SecretBox::KeychainEntry));
        job->setTextData(QString::fromLatin1(key.toBase64()));
        QPointer<QKeychain::Job> guard(job);
        job->start();
        const auto done = co_await qCoro(job, &QKeychain::Job::finished, StoreTimeout);
        const bool ok = guard && done && job->error() == QKeychain::NoError;
        if (guard)
            guard->deleteLater();
        co_return ok;
    }

private:
    static Read answerOf(QKeychain::Error error, const QByteArray &data)
    {
        switch (error) {
        case QKeychain::NoError:
            if (data.size() == SecretBox::KeyBytes)
                return {Answer::Key, data};
            return {Answer::NoEntry, {}}; // an entry that holds no usable key
        case QKeychain::EntryNotFound:
            return {Answer::NoEntry, {}};
        case QKeychain::NoBackendAvailable:
        case QKeychain::NotImplemented:
        case QKeychain::OtherError:
            return {Answer::NoStore, {}};
        default:
            return {Answer::Refused, {}};
        }
    }
};

// What the key file holds.
struct KeyFile {
    bool exists = false;
    bool readable = false; // it could be opened and read
    std::optional<QByteArray> key;
};

KeyFile readKeyFile(const QString &path)
{
    KeyFile out;
    QFile f(path);
    out.exists = f.exists();
    if (!out.exists || !f.open(QIODevice::ReadOnly))
        return out;
    const QByteArray text = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return out;
    out.readable = true;
    const QByteArray key = QByteArray::fromBase64(text.trimmed());
    if (key.size() == SecretBox::KeyBytes)
        out.key = key;
    return out;
}

void noteKeyFileOnce()
{
    static bool noted = false;
    if (noted)
        return;
    noted = true;
    CrashLog::note(QStringLiteral(
        "EINSTELLUNGEN: kein Schluesselspeicher erreichbar, Schluessel fuer Passwoerter liegt in einer Datei nur fuer den Benutzer"));
}

// Two starts at once (a double click, autostart and a click) would each make
// a key of their own; a key is made by one start at a time, under this lock.
QString keyLockPath() { return SecretBox::keyFilePath() + QStringLiteral(".lock"); }

// Makes the key file from fresh while the key lock is held: the key the file
// holds then, made by a start that held the lock before, or fresh.
std::optional<QByteArray> makeKeyFileLocked(const QString &path, const QByteArray &fresh)
{
    const KeyFile file = readKeyFile(path);
    if (file.key)
        return file.key; // made by the start that held the lock before
    if (fresh.size() != SecretBox::KeyBytes || (file.exists && !file.readable))
        return std::nullopt;
    try {
        // The key is on the disk, flushed, before anything is sealed with
        // it; at every moment the file is absent or holds a whole key.
        const QByteArray text = fresh.toBase64();
        if (file.exists)
            safefile::writeAtomicBlocking(path, text); // holds no key: replaced
        else
            safefile::createAtomicBlocking(path, text); // never over one made meanwhile
    } catch (const IoError &) {
        return std::nullopt;
    }
    return readKeyFile(path).key;
}

// Takes the key lock without blocking the thread; null when another start
// holds it longer than the wait (or it cannot be taken at all).
QCoro::Task<std::unique_ptr<QLockFile>> takeKeyLock()
{
    auto lock = std::make_unique<QLockFile>(keyLockPath());
    QElapsedTimer waited;
    waited.start();
    while (!lock->tryLock(0)) {
        if (lock->error() != QLockFile::LockFailedError || waited.elapsed() > StoreKeyLockWait.count())
            co_return std::unique_ptr<QLockFile>();
        co_await QCoro::sleepFor(KeyLockPoll);
    }
    co_return lock;
}

// Makes the key under the key lock: what another start stored meanwhile
// (in the key file or the store) is taken; else a fresh key is stored in
// the store when it answered "no entry", or in the key file.
QCoro::Task<std::optional<QByteArray>> makeKey(std::shared_ptr<KeyStore> store, KeyStore::Answer answer)
{
    const std::unique_ptr<QLockFile> lock = co_await takeKeyLock();
    if (!lock)
        co_return std::nullopt;
    const QString path = SecretBox::keyFilePath();
    const KeyFile file = readKeyFile(path);
    if (file.key) {
        noteKeyFileOnce();
        co_return file.key;
    }
    if (file.exists && !file.readable)
        co_return std::nullopt;
    if (answer == KeyStore::Answer::NoEntry) {
        const KeyStore::Read again = co_await store->read();
        if (again.answer == KeyStore::Answer::Key)
            co_return again.key;
        if (again.answer != KeyStore::Answer::NoEntry && again.answer != KeyStore::Answer::NoStore)
            co_return std::nullopt; // it may hold a key now that it does not give
        answer = again.answer;
    }
    const QByteArray fresh = randomBytes(SecretBox::KeyBytes);
    if (fresh.size() != SecretBox::KeyBytes)
        co_return std::nullopt;
    // Only a store that answered "no such entry" is written; a failing one
    // could hold a key that this run merely cannot read.
    if (answer == KeyStore::Answer::NoEntry && co_await store->write(fresh))
        co_return fresh;
    if (auto key = makeKeyFileLocked(path, fresh)) {
        noteKeyFileOnce();
        co_return key;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> platformKey(std::shared_ptr<KeyStore> store)
{
    // A key file exists only where the secret store did not answer before;
    // using it first spares such machines the store's round trip at start.
    safefile::restrictToOwner(SecretBox::keyFilePath());
    const KeyFile file = readKeyFile(SecretBox::keyFilePath());
    if (file.key) {
        noteKeyFileOnce();
        co_return file.key;
    }
    if (file.exists && !file.readable)
        co_return std::nullopt; // a key this run cannot read may still be good: never replaced

    const KeyStore::Read stored = co_await store->read();
    switch (stored.answer) {
    case KeyStore::Answer::Key:
        co_return stored.key;
    case KeyStore::Answer::NoEntry:
    case KeyStore::Answer::NoStore:
        co_return co_await makeKey(std::move(store), stored.answer);
    case KeyStore::Answer::Refused:
    case KeyStore::Answer::Silent:
        break;
    }
    // Refused or no answer in time: the stored key may exist, so it is never
    // replaced; this run works with a key of its own.
    co_return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> fixedKey(QByteArray key)
{
    if (key.isEmpty())
        co_return std::nullopt;
    co_return key;
}

} // namespace

SecretBox::SecretBox(KeySource source)
    : m_source(std::move(source))
{
}

SecretBox::~SecretBox() = default;

std::shared_ptr<KeyStore> KeyStore::system() { return std::make_shared<SystemKeyStore>(); }

std::shared_ptr<SecretBox> SecretBox::platform(std::shared_ptr<KeyStore> store)
{
    return std::make_shared<SecretBox>([store] { return platformKey(store); });
}

std::shared_ptr<SecretBox> SecretBox::inMemory(QByteArray key)
{
    return std::make_shared<SecretBox>([key] { return fixedKey(key); });
}

std::shared_ptr<SecretBox> SecretBox::randomInMemory() { return inMemory(randomBytes(KeyBytes)); }

std::optional<QByteArray> SecretBox::keyFromFile(const QByteArray &fresh)
{
    const QString path = keyFilePath();
    safefile::restrictToOwner(path);
    const KeyFile before = readKeyFile(path);
    if (before.key)
        return before.key;
    if (fresh.size() != KeyBytes || (before.exists && !before.readable))
        return std::nullopt;
    QLockFile lock(keyLockPath());
    QElapsedTimer waited;
    waited.start();
    while (!lock.tryLock(0)) {
        // Short steps: the other start holds the lock for a few milliseconds.
        if (lock.error() != QLockFile::LockFailedError || waited.elapsed() > KeyFileLockWait.count())
            return std::nullopt;
        QThread::msleep(2);
    }
    return makeKeyFileLocked(path, fresh);
}

QString SecretBox::keyFilePath() { return AppPaths::supportFile(QStringLiteral("secret.key")); }

QCoro::Task<void> SecretBox::ensureKey()
{
    // Callers hold the box through a shared pointer while they wait.
    if (!m_key.isEmpty())
        co_return;
    if (m_loading) {
        co_await qCoro(this, &SecretBox::keyReady);
        co_return;
    }
    m_loading = true;
    std::optional<QByteArray> key;
    try {
        key = co_await m_source();
    } catch (...) {
        // No key from the store: the branch below notes it and goes on
        // with a key of this session.
        key.reset();
    }
    if (key && key->size() == KeyBytes) {
        m_key = *key;
    } else {
        m_key = randomBytes(KeyBytes);
        m_temporary = true;
        CrashLog::note(QStringLiteral(
            "EINSTELLUNGEN: kein Schluessel fuer Passwoerter verfuegbar, gespeicherte Passwoerter gelten nur bis zum Beenden"));
    }
    m_loading = false;
    Q_EMIT keyReady();
}

bool SecretBox::isSealed(const QString &stored) { return stored.startsWith(QLatin1String(Marker)); }

QString SecretBox::seal(const QString &plain) const
{
    if (plain.isEmpty() || m_key.isEmpty())
        return {};
    const auto blob = gcmSeal(m_key, plain.toUtf8());
    if (!blob)
        return {};
    return QLatin1String(Marker) + QString::fromLatin1(blob->toBase64());
}

SecretBox::Opened SecretBox::open(const QString &stored) const
{
    Opened out;
    if (stored.isEmpty())
        return out;
    if (!isSealed(stored)) {
        out.value = stored;
        out.wasPlain = true;
        return out;
    }
    const QByteArray blob =
        QByteArray::fromBase64(stored.mid(int(qstrlen(Marker))).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto plain = gcmOpen(m_key, blob);
    if (!plain) {
        out.failed = true;
        return out;
    }
    out.value = QString::fromUtf8(*plain);
    return out;
}

} // namespace vyl
