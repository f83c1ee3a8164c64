#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

class JsonMap;
struct SettingsValues;

// Access data carried from one installation to another: every text empty
// when the sender had none.
struct PairData {
    QString host;
    QString user;
    QString pass;
    QString m3u;
    QString tmdb;
    bool operator==(const PairData &) const = default;
};

// The two values made from a pairing code: what the backend keeps the
// payload under (64 hex digits) and the payload's 32-byte key.
struct PairKeys {
    QString lookup;
    QByteArray key;
};

// What one look at the backend found: the access data, or none, and whether
// the backend answered at all.
struct PairTake {
    std::optional<PairData> data;
    bool reached = false;
};

// Pairing by code. The receiving installation shows a code; the sending one
// seals its access data under a key derived from that code and leaves the
// sealed text at the service backend, which keeps it under a one-way value
// of the code. The backend can neither read the payload nor tell the code.
//   put:  POST /pair.php?do=put  {"code": lookup value, "blob": sealed}
//   take: POST /pair.php?do=take {"code": lookup value} -> {"blob": ...}
// A code has only about 39 bits, so both values come from scrypt, a
// memory-hard derivation (about 100 ms and 32 MiB each), with a salt of its
// own per use (the lookup tag and the pairing tag, which must differ):
// whoever holds the backend's store pays that price for every guess. The
// derivation runs off the UI thread; the receiver derives its code once.
class PairService {
public:
    static PairService &instance();

    // A new code: 8 symbols of the alphabet, each equally likely.
    QString newCode() const;
    // Seals the active source's access data for the code as typed; none on
    // success, else a message for the user: a source the box cannot take
    // (see sendable) is refused before anything is sent, a code with a
    // symbol no code has is refused at once, and a code the backend says no
    // box waits for is reported as not accepted.
    QCoro::Task<std::optional<QString>> send(QString typedCode) const;
    // Seals payload for a normalised code and leaves it at the backend.
    QCoro::Task<std::optional<QString>> _put(QString code, JsonMap payload) const;
    // Both values of a code, derived on this thread; none when the tags of
    // the service configuration are equal (the lookup value would then be
    // the key) or the derivation fails.
    static std::optional<PairKeys> derive(const QString &code);
    // The same off the UI thread; the last code's values are kept.
    QCoro::Task<std::optional<PairKeys>> keysFor(QString code) const;
    // The payload key of a code (empty when it cannot be derived).
    static QByteArray _keyFor(const QString &code);
    // What the backend keeps the payload under (empty likewise).
    static QString lookupFor(const QString &code);
    // The access data left for code, or none while nothing usable is there
    // (every failure reads as none).
    QCoro::Task<std::optional<PairData>> poll(QString code) const;
    // The same, telling also whether the backend answered.
    QCoro::Task<PairTake> take(QString code) const;

    // Upper case, only A..Z and 0..9 kept.
    static QString normalise(const QString &typed);
    // True when the typed text holds only symbols of the alphabet (in any
    // case) and blanks or hyphens between them.
    static bool onlyCodeSymbols(const QString &typed);
    // "ABCD EFGH".
    static QString pretty(const QString &code);
    // The text of the QR code.
    static QString qrText(const QString &code);
    // Whether the box can take the payload of these settings: Xtream access
    // data (server, user name and password) or an M3U playlist. A Stalker
    // portal and the broadcaster library cannot be carried by the payload.
    static bool sendable(const SettingsValues &settings);
    // The payload of the active source (keys in their fixed order).
    static JsonMap payloadOf(const SettingsValues &settings);
    // The access data of an opened payload: none unless it holds a complete
    // server address (http or https), user name and password, or an M3U
    // address (http or https); an unusable part is left empty, so is a
    // TMDB key of no real key's form.
    static std::optional<PairData> dataOf(const QJsonObject &payload);
    // The access data of a "take" answer whose blob opens with key.
    static std::optional<PairData> dataOfAnswer(const QJsonObject &answer, const QByteArray &key);

    // scrypt: N, r, p and the memory it may use.
    static constexpr quint64 KdfN = 1u << 15;
    static constexpr quint64 KdfR = 8;
    static constexpr quint64 KdfP = 1;
    static constexpr quint64 KdfMaxMemory = 64ull * 1024 * 1024;

    static constexpr int CodeLength = 8;
    static constexpr const char *Alphabet = "23456789ABCDEFGHJKMNPQRSTVWXYZ";
    static constexpr const char *QrPrefix = "vyl:pair:";
    static constexpr const char *Path = "/pair.php";
    static constexpr const char *CodeMissing = "Bitte den Code von der Box eingeben.";
    static constexpr const char *NothingToSend =
        "Auf diesem Ger\u00E4t sind keine Zugangsdaten gespeichert, die gesendet werden k\u00F6nnten.";
    static constexpr const char *SendFailed = "Uebertragung fehlgeschlagen.";
    static constexpr const char *NoConnection = "Keine Verbindung zum Server.";

    // Test hook: fills n bytes (nullptr: the system's secure generator).
    using RandomBytes = std::function<void(unsigned char *bytes, int n)>;
    void setRandomForTest(RandomBytes fn) { m_random = std::move(fn); }

private:
    PairService() = default;
    RandomBytes m_random;
    mutable std::optional<std::pair<QString, PairKeys>> m_lastKeys; // code and tags -> values
};

} // namespace vyl
