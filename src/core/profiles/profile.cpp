/*
 * Converts profiles to and from JSON and handles their PINs. toJson() leaves out most fields that
 * hold their default, and fromJson() puts the same defaults back, so the two have to be changed
 * together. A PIN is stored as a salted PBKDF2 text that carries its own parameters; pinMatches()
 * reads them back from there and also accepts a PIN still held as plain text, which hashPlainPin()
 * converts.
 */
#include "core/profiles/profile.h"

#include "core/utils/clock.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <climits>

namespace vyl {

namespace {

// The marker is the first field of a stored hash and the only thing that tells it from a plain
// PIN. Changing it would make existing hashes be taken for plain text.
constexpr const char *PinMarker = "pbkdf2-sha256";
constexpr int SaltBytes = 16;
constexpr int DigestBytes = 32;

// Returns an empty array when OpenSSL reports failure. hashPin() turns that into an exception, and
// sameBytes() never matches an empty array.
QByteArray pbkdf2(const QString &entry, const QByteArray &salt, int iterations)
{
    const QByteArray pass = entry.toUtf8();
    QByteArray out(DigestBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(pass.constData(), int(pass.size()), reinterpret_cast<const unsigned char *>(salt.constData()),
                          int(salt.size()), iterations, EVP_sha256(), DigestBytes,
                          reinterpret_cast<unsigned char *>(out.data())) != 1)
        return {};
    return out;
}

// CRYPTO_memcmp takes the same time wherever the first difference lies. It needs equal lengths, so
// the sizes are compared first.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    return a.size() == b.size() && !a.isEmpty() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

[[noreturn]] void typeError(const char *key)
{
    throw JsonTypeError(std::string("Profil: \"") + key + "\" hat den falschen Typ");
}

// A missing value and a wrong one are kept apart: none gives nullopt and lets the caller pick a
// default, while a value of another type throws.
std::optional<QString> optText(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (json::isNone(v))
        return std::nullopt;
    if (!v.isString())
        typeError(key);
    return v.toString();
}

std::optional<qint64> optInt(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (json::isNone(v))
        return std::nullopt;
    if (!json::isInt(v))
        typeError(key);
    return json::truncated(v);
}

// Only a value that is not an array throws; elements that are not strings are skipped. ["3", 4,
// "5"] gives "3" and "5".
std::optional<QStringList> optTexts(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (json::isNone(v))
        return std::nullopt;
    if (!v.isArray())
        typeError(key);
    QStringList out;
    for (const QJsonValue &e : v.toArray())
        if (e.isString())
            out << e.toString();
    return out;
}

// Limits instead of wrapping: 3000000000 becomes 2147483647.
int clampInt(qint64 v) { return int(std::clamp<qint64>(v, INT_MIN, INT_MAX)); }

} // namespace

// The permitted characters leave out dots and path separators, so an id such as "../x" is refused.
bool Profile::isSafeId(const QString &id)
{
    static const QRegularExpression safe(QStringLiteral("^[A-Za-z0-9_-]{1,64}$"));
    return safe.match(id).hasMatch();
}

JsonMap Profile::toJson() const
{
    JsonMap m;
    m.insert(QStringLiteral("id"), id);
    m.insert(QStringLiteral("name"), name);
    m.insert(QStringLiteral("isKids"), isKids);
    // pin is written even when there is none, as an explicit null, which optText() reads back as
    // no PIN.
    m.insert(QStringLiteral("pin"), pin ? QJsonValue(*pin) : QJsonValue(QJsonValue::Null));
    m.insert(QStringLiteral("avatarIndex"), avatarIndex);
    m.insert(QStringLiteral("maxFsk"), maxFsk);
    QJsonObject a;
    for (auto it = allowed.constBegin(); it != allowed.constEnd(); ++it)
        a.insert(it.key(), QJsonArray::fromStringList(it.value()));
    m.insert(QStringLiteral("allowed"), a);
    if (!accent.isEmpty())
        m.insert(QStringLiteral("accent"), accent);
    if (!language.isEmpty())
        m.insert(QStringLiteral("lang"), language);
    if (!glass.isEmpty())
        m.insert(QStringLiteral("glass"), glass);
    if (!optik.isEmpty())
        m.insert(QStringLiteral("optik"), optik);
    // The start switches default to true, so only false is written; fromJson() reads a missing key
    // as true.
    if (!startseite)
        m.insert(QStringLiteral("start"), false);
    if (startStunden != 24)
        m.insert(QStringLiteral("startH"), startStunden);
    if (!startFilme)
        m.insert(QStringLiteral("startF"), false);
    if (!startSerien)
        m.insert(QStringLiteral("startS"), false);
    if (!startFilmKategorien.isEmpty())
        m.insert(QStringLiteral("startFK"), QJsonArray::fromStringList(startFilmKategorien));
    if (!startSerienKategorien.isEmpty())
        m.insert(QStringLiteral("startSK"), QJsonArray::fromStringList(startSerienKategorien));
    m.insert(QStringLiteral("at"), updatedAtMs);
    if (auto_)
        m.insert(QStringLiteral("auto"), true);
    if (deleted)
        m.insert(QStringLiteral("del"), true);
    return m;
}

std::optional<Profile> Profile::fromJson(const QJsonObject &o)
{
    const auto id = optText(o, "id");
    const auto name = optText(o, "name");

    // The profile is filled before id and name are checked at the end, so a field of the wrong
    // type throws even for an entry that would have been dropped for a missing id.
    Profile p(id.value_or(QString()), name.value_or(QString()));
    const QJsonValue allowed = o.value(QStringLiteral("allowed"));
    if (allowed.isObject()) {
        const QJsonObject a = allowed.toObject();
        for (auto it = a.begin(); it != a.end(); ++it) {
            // A section whose value is not an array is skipped without an error and then allows
            // nothing, as allowedFor() returns an empty set for it.
            if (!it.value().isArray())
                continue;
            QStringList ids;
            for (const QJsonValue &e : it.value().toArray())
                if (e.isString())
                    ids << e.toString();
            p.allowed.insert(it.key(), ids);
        }
    }
    const QJsonValue kids = o.value(QStringLiteral("isKids"));
    if (!json::isNone(kids)) {
        if (!kids.isBool())
            typeError("isKids");
        p.isKids = kids.toBool();
    }
    p.pin = optText(o, "pin");
    p.avatarIndex = clampInt(optInt(o, "avatarIndex").value_or(0));
    p.maxFsk = clampInt(optInt(o, "maxFsk").value_or(12));
    p.updatedAtMs = optInt(o, "at").value_or(0);
    p.startStunden = clampInt(optInt(o, "startH").value_or(24));
    // The flags are compared with a literal value and never throw: auto and del count only when
    // exactly true, and the start switches are off only when exactly false. A text "false" for
    // start therefore leaves it on.
    p.auto_ = o.value(QStringLiteral("auto")) == QJsonValue(true);
    p.deleted = o.value(QStringLiteral("del")) == QJsonValue(true);
    p.startseite = o.value(QStringLiteral("start")) != QJsonValue(false);
    p.startFilme = o.value(QStringLiteral("startF")) != QJsonValue(false);
    p.startSerien = o.value(QStringLiteral("startS")) != QJsonValue(false);
    p.accent = optText(o, "accent").value_or(QString());
    p.language = optText(o, "lang").value_or(QString());
    p.glass = optText(o, "glass").value_or(QString());
    p.optik = optText(o, "optik").value_or(QString());
    p.startFilmKategorien = optTexts(o, "startFK").value_or(QStringList());
    p.startSerienKategorien = optTexts(o, "startSK").value_or(QStringList());

    if (!id || !name)
        return std::nullopt;
    // Ids arrive from other devices too: one that cannot name a file is an
    // unreadable entry.
    if (!isSafeId(*id))
        return std::nullopt;
    return p;
}

QSet<QString> Profile::allowedFor(const QString &section) const
{
    // A section without an entry gives an empty set; duplicate ids collapse into one.
    const QStringList ids = allowed.value(section);
    return QSet<QString>(ids.begin(), ids.end());
}

// The stored number stays as it came and is limited only on use: 0 gives 1 hour, 5000 gives 2160
// hours, which is 90 days.
std::chrono::hours Profile::startFenster() const { return std::chrono::hours(std::clamp(startStunden, 1, 2160)); }

// Stamps the present time and clears auto_, so the next toJson() carries the new "at" and no
// "auto".
void Profile::touch()
{
    updatedAtMs = Clock::instance().nowMs();
    auto_ = false;
}

bool Profile::isHashedPin(const QString &stored) { return stored.startsWith(QLatin1String(PinMarker) + QLatin1Char('$')); }

QString Profile::hashPin(const QString &entry)
{
    // A fresh salt for each call means the same PIN gives a different text every time. Stored
    // texts can't be compared with each other to test a PIN; pinMatches() has to do it.
    QByteArray salt(SaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char *>(salt.data()), SaltBytes) != 1)
        throw std::runtime_error("Zufallszahlen nicht verfuegbar");
    const QByteArray digest = pbkdf2(entry, salt, PinIterations);
    if (digest.isEmpty())
        throw std::runtime_error("PIN-Hash fehlgeschlagen");
    // Four fields joined by "$". Base64 never contains that character, so pinMatches() can split
    // the text again without escaping.
    return QStringLiteral("%1$%2$%3$%4")
        .arg(QLatin1String(PinMarker))
        .arg(PinIterations)
        .arg(QString::fromLatin1(salt.toBase64()), QString::fromLatin1(digest.toBase64()));
}

// An empty entry removes the PIN just as none does. If hashing throws, the old PIN stays, because
// the assignment comes last.
void Profile::setPin(const std::optional<QString> &entry)
{
    if (!entry || entry->isEmpty()) {
        pin.reset();
        return;
    }
    pin = hashPin(*entry);
}

bool Profile::hasPlainPin() const { return hasPin() && !isHashedPin(*pin); }

// True means pin was rewritten and the profile differs from what was stored. A second call finds
// the marker and returns false.
bool Profile::hashPlainPin()
{
    if (!hasPlainPin())
        return false;
    pin = hashPin(*pin);
    return true;
}

// Without a PIN nothing matches, not even an empty entry; callers have to ask hasPin() first if no
// PIN should mean free access.
bool Profile::pinMatches(const QString &entry) const
{
    if (!hasPin())
        return false;
    if (!isHashedPin(*pin))
        return sameBytes(pin->toUtf8(), entry.toUtf8());
    const QStringList parts = pin->split(QLatin1Char('$'));
    if (parts.size() != 4)
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    // The count comes from the stored text, so hashes made with another PinIterations still
    // verify. The upper bound limits how long a single check can take.
    if (!ok || iterations < 1 || iterations > 10'000'000)
        return false;
    // The salt must be decoded to the same bytes hashPin() used, or the digest comes out
    // different.
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray stored = QByteArray::fromBase64(parts[3].toLatin1());
    if (salt.isEmpty() || stored.isEmpty())
        return false;
    // Derives the digest again with the stored salt and count. A stored digest that is not 32
    // bytes long fails on size alone.
    return sameBytes(pbkdf2(entry, salt, iterations), stored);
}

} // namespace vyl
