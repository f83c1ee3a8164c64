#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// The platform's secret store as the key source uses it: one entry that
// holds the key (tests put a fake in its place).
class KeyStore {
public:
    enum class Answer {
        Key,     // the entry holds a key (in key)
        NoEntry, // no entry, or one that holds no key: a key may be stored
        NoStore, // no secret store on this system
        Refused, // the store is there but refused (locked, access denied)
        Silent,  // no answer in time
    };
    struct Read {
        Answer answer = Answer::Silent;
        QByteArray key;
    };
    virtual ~KeyStore() = default;
    virtual QCoro::Task<Read> read() = 0;
    // True once the key is stored.
    virtual QCoro::Task<bool> write(QByteArray key) = 0;
    // The system's secret store (service "Vyl", entry "vyl_settings_key").
    static std::shared_ptr<KeyStore> system();
};

// Protects the passwords and keys kept in settings.json. Each value is stored
// as AES-256-GCM ciphertext under one random 256-bit key, behind a marker
// prefix that tells it apart from the plain value of an older file.
//
// The key comes from a key source: the platform's secret store (service
// "Vyl"), or, where no secret store answers, a file of the
// application-support folder readable only by the user. Tests use an
// in-memory key.
class SecretBox : public QObject {
    Q_OBJECT
public:
    // Yields the stored key, creating and storing one when there is none.
    // nullopt when no key can be had; the box then works with a key that
    // lives only as long as the process.
    using KeySource = std::function<QCoro::Task<std::optional<QByteArray>>()>;

    static constexpr int KeyBytes = 32;
    // Marks a protected value: marker, then Base64 of nonce | ciphertext | tag.
    static constexpr const char *Marker = "vylsec1:";

    explicit SecretBox(KeySource source);
    ~SecretBox() override;

    // The platform box: secret store first, key file as the fall-back. A
    // key is made by one start at a time, under the key file's lock, and a
    // start that waited for it takes the key the other one stored.
    static std::shared_ptr<SecretBox> platform(std::shared_ptr<KeyStore> store = KeyStore::system());
    // A box over a fixed key (tests). An empty key acts like a missing one.
    static std::shared_ptr<SecretBox> inMemory(QByteArray key);
    // A fresh random key (tests).
    static std::shared_ptr<SecretBox> randomInMemory();

    // Obtains the key once; later calls return at once. Callers that arrive
    // while the key is being fetched wait for the same fetch. Never throws.
    QCoro::Task<void> ensureKey();
    bool hasKey() const { return !m_key.isEmpty(); }
    // True when the key source gave no key and a process-only key is used.
    bool keyIsTemporary() const { return m_temporary; }

    static bool isSealed(const QString &stored);

    // The stored form of a value: empty stays empty. Needs the key
    // (ensureKey); without one, returns an empty text rather than the plain.
    QString seal(const QString &plain) const;

    // Result of opening a stored value.
    struct Opened {
        QString value;      // the plain value ("" when it could not be opened)
        bool wasPlain = false; // the stored text was an unprotected value
        bool failed = false;   // protected, but the key does not open it
    };
    // A plain text passes through with wasPlain (non-empty only).
    Opened open(const QString &stored) const;

    // The file that holds the key where no secret store answers.
    static QString keyFilePath();
    // The key of the key file; when the file holds none, fresh is stored
    // there first (never over a file that cannot be read, never over a
    // whole key). None when no key can be had. Blocking.
    static std::optional<QByteArray> keyFromFile(const QByteArray &fresh);
    // Secret-store entry name of the key.
    static constexpr const char *KeychainService = "Vyl";
    static constexpr const char *KeychainEntry = "vyl_settings_key";

Q_SIGNALS:
    void keyReady();

private:
    KeySource m_source;
    QByteArray m_key;
    bool m_temporary = false;
    bool m_loading = false;
};

} // namespace vyl
