/*
 * Hands one device's access data to another through the backend, under a short code that the
 * receiver shows. Both sides derive two scrypt values from the code: a lookup text under which the
 * backend finds the blob, and a key that encrypts it and is not sent. Sending runs from send
 * through payloadOf to _put; receiving runs from take through dataOfAnswer to dataOf, the check
 * that sendable applies beforehand. Both directions get their keys from keysFor, which remembers
 * the last derived pair.
 */
#include "core/online/pair_service.h"

#include "core/config/app_settings.h"
#include "core/config/service_config.h"
#include "core/metadata/tmdb_client.h"
#include "core/net/backend_client.h"
#include "core/shell/setup_form.h"
#include "core/sync/sync_crypto.h"
#include "core/utils/json_map.h"
#include "l10n/app_localizations.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrlQuery>
#include <cstring>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <stdexcept>

namespace vyl {

namespace {

QString pathFor(const char *action)
{
    return QString::fromLatin1(PairService::Path) + QStringLiteral("?do=") + QString::fromLatin1(action);
}

// A text value, empty when absent; none when present but not text.
std::optional<QString> textOf(const QJsonObject &o, const char *key)
{
    // A JSON null is neither undefined nor a string, so it counts as a wrong type and not as
    // absent.
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return QString();
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

// The backend's word that no box waits for this code.
bool refusesCode(const QJsonObject &answer)
{
    // Anything but a true "ok" counts as not accepted, a missing one too. An answer with "ok" true
    // is no refusal even if it also carries the error "code".
    return answer.value(QLatin1String("ok")) != QJsonValue(true)
           && answer.value(QLatin1String("error")) == QJsonValue(QStringLiteral("code"));
}

} // namespace

PairService &PairService::instance()
{
    static PairService *self = new PairService;
    return *self;
}

QString PairService::newCode() const
{
    // Rejection sampling: only bytes below the largest multiple of the
    // alphabet's size map to a symbol, so no symbol is favoured.
    constexpr int size = int(std::char_traits<char>::length(Alphabet));
    // With an alphabet of 10 symbols, for example, the limit would be 250: bytes 0 to 249 hit each
    // symbol 25 times, and 250 to 255 are skipped.
    constexpr int limit = 256 - 256 % size;
    QString code;
    unsigned char buffer[32];
    while (code.size() < CodeLength) {
        // m_random, when set, replaces the OpenSSL generator and has to fill the whole buffer. If
        // too many bytes are rejected, the outer loop draws a fresh buffer.
        if (m_random)
            m_random(buffer, int(sizeof buffer));
        else if (RAND_bytes(buffer, int(sizeof buffer)) != 1)
            throw std::runtime_error("secure random generator failed");
        for (unsigned char b : buffer) {
            if (b >= limit)
                continue;
            code += QLatin1Char(Alphabet[b % size]);
            if (code.size() == CodeLength)
                break;
        }
    }
    return code;
}

QString PairService::normalise(const QString &typed)
{
    // Drops whatever is not a letter or digit, so "abcd-ef gh" becomes "ABCDEFGH". Symbols outside
    // the alphabet can vanish here unnoticed, which is why onlyCodeSymbols is given the text as
    // typed.
    QString out;
    for (const QChar c : typed.toUpper())
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            out += c;
    return out;
}

bool PairService::onlyCodeSymbols(const QString &typed)
{
    const QString alphabet = QString::fromLatin1(Alphabet);
    // Blanks and hyphens pass because normalise removes them, such as the blank that pretty puts
    // in.
    for (const QChar c : typed.toUpper())
        if (!alphabet.contains(c) && !c.isSpace() && c != QLatin1Char('-'))
            return false;
    return true;
}

QString PairService::pretty(const QString &code) { return code.left(4) + QLatin1Char(' ') + code.mid(4); }

QString PairService::qrText(const QString &code) { return QString::fromLatin1(QrPrefix) + code; }

namespace {

std::optional<QByteArray> scrypt(const QString &code, const QString &salt)
{
    const QByteArray pass = code.toUtf8();
    const QByteArray s = salt.toUtf8();
    QByteArray out(SyncCrypto::KeyBytes, Qt::Uninitialized);
    // Deliberately costly in time and memory, as the code is short. The length of out decides how
    // many bytes are derived, and OpenSSL returns 1 only on success.
    if (EVP_PBE_scrypt(pass.constData(), size_t(pass.size()), reinterpret_cast<const unsigned char *>(s.constData()),
                       size_t(s.size()), PairService::KdfN, PairService::KdfR, PairService::KdfP,
                       PairService::KdfMaxMemory, reinterpret_cast<unsigned char *>(out.data()), size_t(out.size()))
        != 1)
        return std::nullopt;
    return out;
}

std::optional<PairKeys> deriveWith(const QString &code, const QString &keyTag, const QString &lookupTag)
{
    if (keyTag == lookupTag)
        return std::nullopt; // one salt for both would hand the backend the key
    const std::optional<QByteArray> lookup = scrypt(code, lookupTag);
    const std::optional<QByteArray> key = scrypt(code, keyTag);
    if (!lookup || !key)
        return std::nullopt;
    // Only the lookup is turned into hex, since it travels as JSON text; the key stays raw bytes
    // for SyncCrypto.
    return PairKeys{QString::fromLatin1(lookup->toHex()), *key};
}

} // namespace

std::optional<PairKeys> PairService::derive(const QString &code)
{
    const ServiceConfig &c = ServiceConfig::current();
    return deriveWith(code, c.pairTag, c.pairLookupTag);
}

QCoro::Task<std::optional<PairKeys>> PairService::keysFor(QString code) const
{
    const ServiceConfig &c = ServiceConfig::current();
    // The tags are part of the cache key, so a changed configuration does not reuse old keys. The
    // line breaks keep the three parts apart: "AB" with "C" must not look like "A" with "BC".
    const QString cacheKey = code + QLatin1Char('\n') + c.pairTag + QLatin1Char('\n') + c.pairLookupTag;
    if (m_lastKeys && m_lastKeys->first == cacheKey) {
        std::optional<PairKeys> cached = m_lastKeys->second;
        co_return cached;
    }
    // Two scrypt runs would block the calling thread, so a worker does them. It gets copies of the
    // code and tags and touches neither this object nor the configuration.
    const std::optional<PairKeys> keys = co_await QtConcurrent::run(
        [code, keyTag = c.pairTag, lookupTag = c.pairLookupTag] { return deriveWith(code, keyTag, lookupTag); });
    // A failure is not remembered, so the next call derives again.
    if (keys)
        m_lastKeys = std::make_pair(cacheKey, *keys);
    co_return keys;
}

QByteArray PairService::_keyFor(const QString &code)
{
    // Unlike keysFor, this derives on the calling thread and bypasses the cache. An empty result
    // means the derivation failed.
    const std::optional<PairKeys> keys = derive(code);
    return keys ? keys->key : QByteArray();
}

QString PairService::lookupFor(const QString &code)
{
    const std::optional<PairKeys> keys = derive(code);
    return keys ? keys->lookup : QString();
}

JsonMap PairService::payloadOf(const SettingsValues &s)
{
    JsonMap p;
    p.insert(QStringLiteral("host"), s.xtreamHost);
    p.insert(QStringLiteral("user"), s.xtreamUsername);
    p.insert(QStringLiteral("pass"), s.xtreamPassword);
    p.insert(QStringLiteral("tmdb"), s.tmdbApiKey);
    // The Xtream fields above are filled in for either source kind, so the presence of "m3u" is
    // what tells the receiver to use the playlist.
    if (s.sourceKind == SourceKind::m3u)
        p.insert(QStringLiteral("m3u"), s.m3uUrl);
    // Only the active playlist can give a name; if no record has that id, the field is simply
    // absent.
    for (const PlaylistRecord &r : s.playlists) {
        if (r.id != s.activePlaylistId)
            continue;
        if (!r.name.isEmpty())
            p.insert(QStringLiteral("name"), r.name);
        break;
    }
    return p;
}

std::optional<PairData> PairService::dataOf(const QJsonObject &payload)
{
    const auto host = textOf(payload, "host");
    const auto user = textOf(payload, "user");
    const auto pass = textOf(payload, "pass");
    const auto m3u = textOf(payload, "m3u");
    const auto tmdb = textOf(payload, "tmdb");
    // One field of the wrong type rejects the whole payload, while an absent one is just empty: a
    // numeric "host" ends here, a missing "tmdb" does not.
    if (!host || !user || !pass || !m3u || !tmdb)
        return std::nullopt;
    PairData d{*host, *user, *pass, *m3u, tmdb->trimmed()};
    // A TMDB key of no real key's form is left out; the access data count.
    if (!d.tmdb.isEmpty() && !TmdbClient::hasKeyForm(d.tmdb))
        d.tmdb.clear();
    // Checked as the access data page checks typed addresses.
    if (!d.m3u.isEmpty() && validateM3u(d.m3u))
        d.m3u.clear();
    // The validators return a complaint, so an empty result means the address passed.
    const bool access = !d.host.isEmpty() && !d.user.isEmpty() && !d.pass.isEmpty() && !validateServer(d.host);
    if (!access && d.m3u.isEmpty())
        return std::nullopt;
    // Reached with a usable m3u address only. Partial access data is wiped so that callers see
    // either a complete set or none.
    if (!access)
        d.host.clear(), d.user.clear(), d.pass.clear();
    return d;
}

bool PairService::sendable(const SettingsValues &s)
{
    // The payload names no source kind: the box reads complete access data
    // as Xtream's and an M3U address as a playlist, and refuses the rest.
    if (s.sourceKind != SourceKind::xtream && s.sourceKind != SourceKind::m3u)
        return false;
    return dataOf(payloadOf(s).toObject()).has_value();
}

QCoro::Task<std::optional<QString>> PairService::send(QString typedCode) const
{
    const AppSettings &settings = AppSettings::instance();
    // What the box would refuse is not sent: it would wait for it in vain.
    if (settings.isConfigured() && !sendable(settings))
        co_return L::of()->supPairSourceNotSendable();
    const QString code = normalise(typedCode);
    // Fewer than 6 letters or digits counts as missing even if a wrong symbol is among them; from
    // 6 on, the symbol check speaks before the length check.
    if (code.size() < 6)
        co_return QString::fromLatin1(CodeMissing);
    // A symbol no code has is refused before any key is derived from it.
    if (!onlyCodeSymbols(typedCode))
        co_return L::of()->supPairCodeInvalid();
    // Only a whole code can match one the box shows.
    if (code.size() != CodeLength)
        co_return QString::fromLatin1(CodeMissing);
    // Tested after the code, so a mistyped code is reported first even when there is nothing to
    // send.
    if (!settings.isConfigured())
        co_return QString::fromUtf8(NothingToSend);
    // The payload is built before _put starts and passed by value, so settings changed during the
    // derivation or the request do not alter what is sent.
    co_return co_await _put(code, payloadOf(settings));
}

QCoro::Task<std::optional<QString>> PairService::_put(QString code, JsonMap payload) const
{
    try {
        const std::optional<PairKeys> keys = co_await keysFor(code);
        if (!keys)
            co_return QString::fromLatin1(SendFailed);
        JsonMap body;
        body.insert(QStringLiteral("code"), keys->lookup);
        body.insert(QStringLiteral("blob"), SyncCrypto::encryptWith(keys->key, payload.toText()));
        const BackendClient client;
        const QJsonObject answer = co_await client.post(pathFor("put"), body);
        // No text means success; any returned text is the message for the user.
        if (BackendClient::isOk(answer))
            co_return std::nullopt;
        if (refusesCode(answer))
            co_return L::of()->supPairCodeNotAccepted();
        co_return QString::fromLatin1(SendFailed);
    } catch (const BackendError &e) {
        // The refusal can also arrive as an exception carrying the answer, and it must read the
        // same as in the normal path.
        if (refusesCode(e.answer))
            co_return L::of()->supPairCodeNotAccepted();
        co_return QString::fromLatin1(NoConnection);
    } catch (const HttpError &) {
        // HttpError derives from std::runtime_error, so its handler has to stand before the
        // general one, or a lost connection would be reported as SendFailed.
        co_return QString::fromLatin1(NoConnection);
    } catch (const std::exception &) {
        co_return QString::fromLatin1(SendFailed);
    }
}

QCoro::Task<std::optional<PairData>> PairService::poll(QString code) const
{
    // Drops the flag that take returns, so a caller here cannot tell a failed request from one
    // that brought no data.
    co_return (co_await take(code)).data;
}

QCoro::Task<PairTake> PairService::take(QString code) const
{
    const std::optional<PairKeys> keys = co_await keysFor(code);
    if (!keys)
        co_return PairTake{};
    try {
        JsonMap body;
        body.insert(QStringLiteral("code"), keys->lookup);
        const BackendClient client;
        // A blob of megabytes takes its time to decode and open: the answer
        // is parsed and read on a worker.
        std::optional<PairData> data = co_await client.postRead<std::optional<PairData>>(
            pathFor("take"), body, {}, [key = keys->key](const QJsonObject &answer) { return dataOfAnswer(answer, key); });
        // The flag marks a request that was answered, even if data is none because nothing usable
        // has arrived.
        co_return PairTake{std::move(data), true};
    } catch (const std::exception &) {
        co_return PairTake{};
    }
}

std::optional<PairData> PairService::dataOfAnswer(const QJsonObject &answer, const QByteArray &key)
{
    // Runs on a worker, so it works on its arguments alone. An absent blob, one that does not
    // decrypt and one that is not a JSON object all end as none.
    const QJsonValue blob = answer.value(QLatin1String("blob"));
    if (!blob.isString() || blob.toString().isEmpty())
        return std::nullopt;
    const std::optional<QString> text = SyncCrypto::decrypt(blob.toString(), key);
    if (!text)
        return std::nullopt;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return dataOf(doc.object());
}

} // namespace vyl
