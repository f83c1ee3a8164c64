#include "core/online/pair_service.h"

#include "core/config/app_settings.h"
#include "core/config/service_config.h"
#include "core/net/backend_client.h"
#include "core/shell/setup_form.h"
#include "core/sync/sync_crypto.h"
#include "core/utils/json_map.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QUrlQuery>
#include <cstring>
#include <openssl/rand.h>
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
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined())
        return QString();
    if (!v.isString())
        return std::nullopt;
    return v.toString();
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
    constexpr int limit = 256 - 256 % size;
    QString code;
    unsigned char buffer[32];
    while (code.size() < CodeLength) {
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
    QString out;
    for (const QChar c : typed.toUpper())
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            out += c;
    return out;
}

QString PairService::pretty(const QString &code) { return code.left(4) + QLatin1Char(' ') + code.mid(4); }

QString PairService::qrText(const QString &code) { return QString::fromLatin1(QrPrefix) + code; }

QByteArray PairService::_keyFor(const QString &code)
{
    return SyncCrypto::sha256(ServiceConfig::current().pairTag + code);
}

QString PairService::lookupFor(const QString &code)
{
    return SyncCrypto::hex(ServiceConfig::current().pairLookupTag + code);
}

JsonMap PairService::payloadOf(const SettingsValues &s)
{
    JsonMap p;
    p.insert(QStringLiteral("host"), s.xtreamHost);
    p.insert(QStringLiteral("user"), s.xtreamUsername);
    p.insert(QStringLiteral("pass"), s.xtreamPassword);
    p.insert(QStringLiteral("tmdb"), s.tmdbApiKey);
    if (s.sourceKind == SourceKind::m3u)
        p.insert(QStringLiteral("m3u"), s.m3uUrl);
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
    if (!host || !user || !pass || !m3u || !tmdb)
        return std::nullopt;
    PairData d{*host, *user, *pass, *m3u, *tmdb};
    // Checked as the access data page checks typed addresses.
    if (!d.m3u.isEmpty() && validateM3u(d.m3u))
        d.m3u.clear();
    const bool access = !d.host.isEmpty() && !d.user.isEmpty() && !d.pass.isEmpty() && !validateServer(d.host);
    if (!access && d.m3u.isEmpty())
        return std::nullopt;
    if (!access)
        d.host.clear(), d.user.clear(), d.pass.clear();
    return d;
}

QCoro::Task<std::optional<QString>> PairService::send(QString typedCode) const
{
    const QString code = normalise(typedCode);
    // Only a whole code can match one the box shows.
    if (code.size() != CodeLength)
        co_return QString::fromLatin1(CodeMissing);
    const AppSettings &settings = AppSettings::instance();
    if (!settings.isConfigured())
        co_return QString::fromUtf8(NothingToSend);
    co_return co_await _put(code, payloadOf(settings));
}

QCoro::Task<std::optional<QString>> PairService::_put(QString code, JsonMap payload) const
{
    try {
        JsonMap body;
        body.insert(QStringLiteral("code"), lookupFor(code));
        body.insert(QStringLiteral("blob"), SyncCrypto::encryptWith(_keyFor(code), payload.toText()));
        const BackendClient client;
        const QJsonObject answer = co_await client.post(pathFor("put"), body);
        if (BackendClient::isOk(answer))
            co_return std::nullopt;
        co_return QString::fromLatin1(SendFailed);
    } catch (const HttpError &) {
        co_return QString::fromLatin1(NoConnection);
    } catch (const std::exception &) {
        co_return QString::fromLatin1(SendFailed);
    }
}

QCoro::Task<std::optional<PairData>> PairService::poll(QString code) const
{
    QJsonObject answer;
    try {
        JsonMap body;
        body.insert(QStringLiteral("code"), lookupFor(code));
        const BackendClient client;
        answer = co_await client.post(pathFor("take"), body);
    } catch (const std::exception &) {
        co_return std::nullopt;
    }
    const QJsonValue blob = answer.value(QLatin1String("blob"));
    if (!blob.isString() || blob.toString().isEmpty())
        co_return std::nullopt;
    const std::optional<QString> text = SyncCrypto::decrypt(blob.toString(), _keyFor(code));
    if (!text)
        co_return std::nullopt;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        co_return std::nullopt;
    co_return dataOf(doc.object());
}

} // namespace vyl
