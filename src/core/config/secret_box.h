#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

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

    // The platform box: secret store first, key file as the fall-back.
    static std::shared_ptr<SecretBox> platform();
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
