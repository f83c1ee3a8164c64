/*
 * Carries the support chat between the app and the backend, for the customer side as well as the
 * supporter mode. Customer requests are named by accountKey(): schluesselTauschen() fetches the
 * supporter key and compares it with the trust file, send() encrypts to that key, and fetch()
 * takes the way back through decryption. The supporter's list, message and send requests carry the
 * token that supporterLogin() stored, and a 401 to one of them drops it through endExpiredLogin().
 * Static parsers turn the answers into messages and threads. The coroutines share the members,
 * which can change while one of them is suspended.
 */
#include "core/support/support_service.h"

#include "core/config/app_settings.h"
#include "core/config/service_config.h"
#include "core/net/backend_client.h"
#include "core/storage/safe_file.h"
#include "core/support/chat_crypto.h"
#include "core/utils/app_paths.h"
#include "core/utils/clock.h"
#include "core/utils/json_map.h"
#include "core/utils/redact.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>

namespace vyl {

namespace {

const QString kChat = QStringLiteral("/chat.php");
const QString kSupport = QStringLiteral("/support.php");

// A missing field, a null or a number becomes an empty string, so the parsers below need no type
// check of their own for text fields.
QString textOf(const QJsonValue &v) { return v.isString() ? v.toString() : QString(); }

QUrlQuery query(std::initializer_list<std::pair<const char *, QString>> items)
{
    QUrlQuery q;
    for (const auto &[k, v] : items)
        q.addQueryItem(QString::fromLatin1(k), v);
    return q;
}

// The whole line passes through Redact::text, because the text of an exception can quote parts of
// the request.
void logFailure(const char *what, const std::exception &e)
{
    qDebug().noquote() << Redact::text(QStringLiteral("Support: %1 fehlgeschlagen (%2)")
                                           .arg(QLatin1String(what), QString::fromUtf8(e.what())));
}

// The display name goes out only when there is one: an installation
// without a name never blanks the name the backend keeps for the account.
void insertName(JsonMap &body, const QString &name)
{
    if (!name.trimmed().isEmpty())
        body.insert(QStringLiteral("name"), name);
}

QString trustFile() { return AppPaths::supportFile(QString::fromLatin1(SupportService::TrustFileName)); }

// A file that is missing, is not JSON or holds no object gives an empty object, which callers read
// as "no key trusted yet".
QJsonObject readTrust()
{
    QFile f(trustFile());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

} // namespace

std::optional<ChatMessage> ChatMessage::fromJson(const QJsonValue &v)
{
    if (!v.isObject())
        return std::nullopt;
    const QJsonObject o = v.toObject();
    // The id is the one field a message cannot do without, since fetch() and supporterMessages()
    // ask for what follows a given id. Other fields fall back to a default.
    if (!o.value(QLatin1String("id")).isDouble())
        return std::nullopt;
    ChatMessage m;
    m.id = int(json::truncated(o.value(QLatin1String("id"))));
    // Any sender other than exactly "supporter", even a missing one, counts as the customer.
    m.fromSupporter = o.value(QLatin1String("sender")) == QJsonValue(QStringLiteral("supporter"));
    m.body = textOf(o.value(QLatin1String("body")));
    // A time past what a date can hold (year 9999) would give no date at
    // all: it is held at the last representable second, as one before the
    // epoch is held at the epoch.
    constexpr qint64 LastSecond = 253402300799; // 9999-12-31 23:59:59 UTC
    // The bound is applied before the date is built: -5 becomes 0, and 253402300800 becomes
    // 253402300799.
    const qint64 at = qBound<qint64>(0, json::truncated(o.value(QLatin1String("at"))), LastSecond);
    m.at = QDateTime::fromSecsSinceEpoch(at, Qt::UTC).toLocalTime();
    m.kCust = textOf(o.value(QLatin1String("k_cust")));
    return m;
}

QList<ChatMessage> SupportService::messagesOfAnswer(const QJsonObject &answer)
{
    QList<ChatMessage> out;
    const QJsonValue value = answer.value(QLatin1String("messages"));
    if (!value.isArray())
        return out;
    const QJsonArray list = value.toArray();
    // The list is oldest first, so the cut drops its front: with 620 elements and a cap of 500 the
    // loop starts at 120. Malformed elements count towards the cap, so the result can be shorter
    // than 500 although older valid messages exist.
    const qsizetype from = qMax<qsizetype>(0, list.size() - MaxMessagesPerAnswer);
    for (qsizetype i = from; i < list.size(); ++i)
        if (std::optional<ChatMessage> m = ChatMessage::fromJson(list.at(i)))
            out.append(*m);
    return out;
}

QList<ChatThread> SupportService::threadsOfAnswer(const QJsonObject &answer)
{
    QList<ChatThread> out;
    const QJsonValue list = answer.value(QLatin1String("threads"));
    if (!list.isArray())
        return out;
    for (const QJsonValue &v : list.toArray())
        if (v.isObject())
            out.append(ChatThread::fromJson(v.toObject()));
    return out;
}

// Picks the threads by time but returns them in the order they came. It works on pairs of last_at
// and position, and the ChatThread objects are built only for the threads that stay.
ChatInbox SupportService::inboxOfAnswer(const QJsonObject &answer)
{
    ChatInbox inbox;
    const QJsonValue value = answer.value(QLatin1String("threads"));
    if (!value.isArray())
        return inbox;
    const QJsonArray list = value.toArray();
    // The positions of the thread objects; over the cap, the newest by
    // their last message stay, in the backend's order.
    QList<std::pair<qint64, qsizetype>> kept;
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list.at(i).isObject())
            kept.append({json::truncated(list.at(i).toObject().value(QLatin1String("last_at"))), i});
    // With 503 thread objects leftOut becomes 3. The first sort puts the newest in front and,
    // being stable, lets the earlier position win between equal times. After the cut the second
    // sort goes by position and so restores the backend's order. At or below the cap nothing is
    // reordered.
    if (kept.size() > MaxInboxThreads) {
        inbox.leftOut = int(kept.size() - MaxInboxThreads);
        std::stable_sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        kept.resize(MaxInboxThreads);
        std::sort(kept.begin(), kept.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    }
    inbox.threads.reserve(kept.size());
    for (const auto &[at, i] : kept)
        inbox.threads.append(ChatThread::fromJson(list.at(i).toObject()));
    return inbox;
}

ChatThread ChatThread::fromJson(const QJsonObject &o)
{
    ChatThread t;
    t.accountKey = textOf(o.value(QLatin1String("account_key")));
    t.displayName = textOf(o.value(QLatin1String("display_name")));
    t.expiresAt = json::truncated(o.value(QLatin1String("expires_at")));
    t.lastBody = textOf(o.value(QLatin1String("last_body")));
    t.unread = int(json::truncated(o.value(QLatin1String("unread"))));
    return t;
}

// The division drops the started day: 7 days and 23 hours ahead gives 7 and is true, exactly 8
// days gives 8 and is false. An expiry in the past gives zero or a negative number and is true as
// well, while an account without an expiry is left out beforehand.
bool ChatThread::expiringSoon(qint64 nowMs) const
{
    if (expiresAt <= 0)
        return false;
    const qint64 diffMs = expiresAt * 1000 - nowMs;
    const qint64 days = diffMs / 86'400'000; // towards zero
    return days < 8;
}

SupportService &SupportService::instance()
{
    // Created on first use and never deleted, so no destructor of this QObject runs while the
    // program's static objects are torn down.
    static SupportService *s = new SupportService();
    return *s;
}

// Built anew for each request, so that a changed service configuration takes effect with the next
// one. In the co_await expressions below the temporary client lives until the whole expression is
// finished, and therefore across the suspension.
BackendClient SupportService::client() const { return BackendClient(ServiceConfig::current()); }

// The result names the chat in the requests and the entry in the trust file. A change to the
// order, the separator or the encoding would give every account a new key and cut it off from
// both.
QString SupportService::keyFuerListe(const QString &host, const QString &user, const QString &pass)
{
    const QString joined = host + QLatin1Char('|') + user + QLatin1Char('|') + pass;
    return QString::fromLatin1(QCryptographicHash::hash(joined.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString SupportService::accountKey() const
{
    if (!m_keyOverride.isEmpty())
        return m_keyOverride;
    const AppSettings &s = AppSettings::instance();
    return keyFuerListe(s.xtreamHost, s.xtreamUsername, s.xtreamPassword);
}

void SupportService::setUnread(int count)
{
    // Listeners hear only of real changes, so a repeated check with the same count raises no
    // signal.
    if (m_unread == count)
        return;
    m_unread = count;
    Q_EMIT unreadChanged(count);
}

QCoro::Task<void> SupportService::checkUnread()
{
    if (!AppSettings::instance().isConfigured())
        co_return;
    try {
        const QJsonObject a
            = co_await client().get(kChat, query({{"key", accountKey()}, {"do", QStringLiteral("unread")}}));
        // An answer that is not ok leaves the last known count standing instead of showing 0.
        if (BackendClient::isOk(a))
            setUnread(int(json::truncated(a.value(QLatin1String("unread")))));
    } catch (const std::exception &e) {
        logFailure("Ungelesene abfragen", e);
    }
}

QCoro::Task<QList<ChatMessage>> SupportService::fetch(int sinceId)
{
    QUrlQuery q = query({{"key", accountKey()}, {"since", QString::number(sinceId)}});
    // Without a device key the request still goes out, just without "pub".
    if (const std::optional<QString> pub = co_await ChatCrypto::instance().oeffentlicher())
        q.addQueryItem(QStringLiteral("pub"), *pub);
    QList<ChatMessage> out = co_await client().getRead<QList<ChatMessage>>(kChat, q, {}, &messagesOfAnswer);
    QList<std::pair<QString, QString>> sealed;
    sealed.reserve(out.size());
    for (const ChatMessage &m : out)
        sealed.append({m.kCust, m.body});
    // The texts are matched to the messages by position, so sealed has to keep the order and
    // length of out.
    const QList<std::optional<QString>> texts = co_await ChatCrypto::instance().decryptAll(sealed);
    for (qsizetype i = 0; i < out.size(); ++i) {
        // value(i) gives none both for a message that could not be opened and for a position the
        // result does not have. Either way the user sees UnreadableText and not the encrypted
        // body.
        const std::optional<QString> &text = texts.value(i);
        out[i].body = text ? *text : QString::fromUtf8(UnreadableText);
        out[i].kCust.clear();
    }
    co_return out;
}

QCoro::Task<void> SupportService::markSeen()
{
    JsonMap body;
    body.insert(QStringLiteral("key"), accountKey());
    try {
        co_await client().post(kChat + QStringLiteral("?do=seen"), body);
        // Reached only when the post did not throw; after a failure the unread count stays as it
        // was.
        setUnread(0);
    } catch (const std::exception &e) {
        logFailure("Gelesen melden", e);
    }
}

QString SupportService::trustedSupporterKey(const QString &accountKey) const
{
    return textOf(readTrust().value(accountKey));
}

QCoro::Task<void> SupportService::rememberSupporterKey(QString accountKey, QString key)
{
    // The file holds the keys of all accounts, so it is read, extended by one entry and written
    // back whole. A failed write is logged and not passed on to the caller.
    QJsonObject trust = readTrust();
    trust.insert(accountKey, key);
    try {
        co_await writeSafe(trustFile(), QString::fromUtf8(QJsonDocument(trust).toJson(QJsonDocument::Indented)));
    } catch (const std::exception &e) {
        logFailure("Support-Schluessel merken", e);
    }
}

// Trusts the key of the last exchange and lifts the block that send() checks. Without an exchange
// in this run there is no key to accept and nothing happens.
QCoro::Task<void> SupportService::acceptSupporterKey()
{
    if (m_supporterPub.isEmpty())
        co_return;
    co_await rememberSupporterKey(accountKey(), m_supporterPub);
    if (m_keyChanged) {
        m_keyChanged = false;
        Q_EMIT supporterKeyChangedSignal(false);
    }
}

// Sends this device's public key and takes the supporter's in return. bereit only says that a
// supporter key is known: after a key change it is returned too, and m_keyChanged is what holds
// back send().
QCoro::Task<SupportKanal> SupportService::schluesselTauschen(QString name)
{
    const std::optional<QString> pub = co_await ChatCrypto::instance().oeffentlicher();
    if (!pub)
        co_return SupportKanal::keinNetz;
    // Taken once, so that the request, the trust lookup and the stored entry concern the same
    // account even if the override changes during a co_await.
    const QString key = accountKey();
    JsonMap body;
    body.insert(QStringLiteral("key"), key);
    body.insert(QStringLiteral("pub"), *pub);
    insertName(body, name);
    QJsonObject a;
    try {
        a = co_await client().post(kChat + QStringLiteral("?do=pubkey"), body);
    } catch (const std::exception &e) {
        logFailure("Schluesseltausch", e);
        co_return SupportKanal::keinNetz;
    }
    if (!BackendClient::isOk(a))
        co_return SupportKanal::keinNetz;
    m_supporterPub = textOf(a.value(QLatin1String("supporterPub")));
    if (m_supporterPub.isEmpty())
        co_return SupportKanal::keinAnbieter;
    // Trusted on first use per account; a different key later waits for the
    // user's confirmation before anything is sent to it.
    const QString trusted = trustedSupporterKey(key);
    // On first use trusted is empty, so changed is false and the key is stored right below. A
    // differing key is not stored here; that is left to acceptSupporterKey(), otherwise the next
    // exchange would find it already trusted.
    const bool changed = !trusted.isEmpty() && trusted != m_supporterPub;
    if (trusted.isEmpty())
        co_await rememberSupporterKey(key, m_supporterPub);
    // Works in both directions: the flag is also taken back when a later exchange delivers the
    // trusted key again.
    if (changed != m_keyChanged) {
        m_keyChanged = changed;
        Q_EMIT supporterKeyChangedSignal(changed);
    }
    co_return SupportKanal::bereit;
}

QCoro::Task<bool> SupportService::send(QString text, QString name)
{
    // The exchange runs only while no supporter key is known. The check of m_keyChanged has to
    // come after it, because this very exchange may have found a different key.
    if (m_supporterPub.isEmpty() && co_await schluesselTauschen(name) != SupportKanal::bereit)
        co_return false;
    if (m_keyChanged)
        co_return false;
    const std::optional<chatcipher::Sealed> sealed
        = co_await ChatCrypto::instance().verschluesseln(text, m_supporterPub);
    if (!sealed)
        co_return false;
    JsonMap body;
    body.insert(QStringLiteral("key"), accountKey());
    body.insert(QStringLiteral("body"), sealed->body);
    body.insert(QStringLiteral("kCust"), sealed->kCust);
    body.insert(QStringLiteral("kSupp"), sealed->kSupp);
    insertName(body, name);
    try {
        const QJsonObject a = co_await client().post(kChat + QStringLiteral("?do=send"), body);
        co_return BackendClient::isOk(a);
    } catch (const std::exception &e) {
        logFailure("Senden", e);
        co_return false;
    }
}

// None covers a refused code, a failed request and a missing source alike. An accepted code
// without a name in the answer gives an empty string, so callers must test for none and not for
// emptiness.
QCoro::Task<std::optional<QString>> SupportService::attachToReseller(QString code)
{
    if (!AppSettings::instance().isConfigured())
        co_return std::nullopt;
    JsonMap body;
    body.insert(QStringLiteral("key"), accountKey());
    body.insert(QStringLiteral("code"), code.trimmed());
    try {
        const QJsonObject a = co_await client().post(QStringLiteral("/attach.php"), body);
        if (!BackendClient::isOk(a))
            co_return std::nullopt;
        co_return textOf(a.value(QLatin1String("name")));
    } catch (const std::exception &e) {
        logFailure("Haendler-Code", e);
        co_return std::nullopt;
    }
}

QCoro::Task<void> SupportService::reportExpiry(std::optional<QDateTime> expiry, QString name)
{
    if (!expiry || !expiry->isValid() || !AppSettings::instance().isConfigured())
        co_return;
    const qint64 ms = expiry->toMSecsSinceEpoch();
    // Rounds down on both sides of the epoch, where a plain division would round negative values
    // up: 1500 ms gives 1, and -1500 ms gives -(2499 / 1000) = -2.
    const qint64 secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    JsonMap body;
    body.insert(QStringLiteral("key"), accountKey());
    body.insert(QStringLiteral("expiresAt"), double(secs));
    insertName(body, name);
    try {
        co_await client().post(kChat + QStringLiteral("?do=expiry"), body);
    } catch (const std::exception &e) {
        logFailure("Ablauf melden", e);
    }
}

// ---- supporter mode ----------------------------------------------------------

QCoro::Task<std::optional<QString>> SupportService::supporterLogin(QString user, QString pass, QString otp, QString ttl)
{
    // Cleared for each attempt, so that secondFactorAsked() speaks of the latest answer only.
    m_secondFactor = false;
    JsonMap body;
    body.insert(QStringLiteral("user"), user);
    body.insert(QStringLiteral("pass"), pass);
    body.insert(QStringLiteral("otp"), otp);
    body.insert(QStringLiteral("ttl"), ttl);
    try {
        const QJsonObject a = co_await client().post(kSupport + QStringLiteral("?do=login"), body);
        const QJsonValue token = a.value(QLatin1String("token"));
        if (token.isString() && !token.toString().isEmpty()) {
            m_supporterToken = token.toString();
            // Registered with Redact at once, so that log lines passing through Redact::text can
            // have the token removed.
            Redact::setSecret(QStringLiteral("support.token"), m_supporterToken);
            co_return std::nullopt;
        }
        co_return QStringLiteral("Anmeldung fehlgeschlagen.");
    } catch (const HttpError &e) {
        const auto *be = dynamic_cast<const BackendError *>(&e);
        // Only a failure with a real HTTP status keeps its number. Others count as 0, match none
        // of the cases below and end in the connection message.
        const int status = e.kind == HttpErrorKind::Status ? e.status : 0;
        const QString error = be ? textOf(be->answer.value(QLatin1String("error"))) : QString();
        // Tested before 403, so that an answer "otp required" asks for the code whatever its
        // status is. Whether the user had already entered one decides between the request for a
        // code and the message that it was wrong.
        if (status == 401 || error == QLatin1String("otp required")) {
            m_secondFactor = true;
            co_return otp.isEmpty() ? QStringLiteral("Bitte den 2FA-Code aus deiner Authenticator-App eingeben.")
                                    : QStringLiteral("Falscher 2FA-Code.");
        }
        if (status == 429)
            co_return QStringLiteral("Zu viele Versuche. Bitte 15 Minuten warten.");
        if (status == 403)
            co_return QStringLiteral("Benutzername oder Passwort falsch.");
        logFailure("Supporter-Anmeldung", e);
        co_return QStringLiteral("Keine Verbindung zum Server.");
    } catch (const std::exception &) {
        co_return QStringLiteral("Anmeldung fehlgeschlagen.");
    }
}

// Only a 401 while a token is held counts. If two requests fail with 401 one after the other, the
// first clears the token and raises the signal, and the second finds it empty, so the login page
// is not called up twice.
bool SupportService::endExpiredLogin(const std::exception &e)
{
    const auto *http = dynamic_cast<const HttpError *>(&e);
    if (!http || http->kind != HttpErrorKind::Status || http->status != 401 || m_supporterToken.isEmpty())
        return false;
    m_supporterToken.clear();
    Q_EMIT supporterLoginExpired();
    return true;
}

QCoro::Task<QList<ChatThread>> SupportService::supporterThreads()
{
    co_return (co_await supporterInbox()).threads;
}

QCoro::Task<ChatInbox> SupportService::supporterInbox()
{
    const HttpHeaders token{{QByteArray(SupportTokenHeader), m_supporterToken.toUtf8()}};
    try {
        co_return co_await client().getRead<ChatInbox>(kSupport, query({{"do", QStringLiteral("list")}}), token,
                                                       &inboxOfAnswer);
    } catch (const std::exception &e) {
        // The signal is raised before the exception travels on, so a directly connected screen has
        // reacted by the time the caller sees the failure.
        endExpiredLogin(e);
        throw;
    }
}

QCoro::Task<QList<ChatMessage>> SupportService::supporterMessages(QString key, int since)
{
    const HttpHeaders token{{QByteArray(SupportTokenHeader), m_supporterToken.toUtf8()}};
    try {
        // As delivered: nothing to decrypt here.
        co_return co_await client().getRead<QList<ChatMessage>>(
            kSupport, query({{"do", QStringLiteral("messages")}, {"key", key}, {"since", QString::number(since)}}),
            token, &messagesOfAnswer);
    } catch (const std::exception &e) {
        endExpiredLogin(e);
        throw;
    }
}

QCoro::Task<bool> SupportService::supporterSend(QString key, QString text)
{
    const HttpHeaders token{{QByteArray(SupportTokenHeader), m_supporterToken.toUtf8()}};
    JsonMap body;
    body.insert(QStringLiteral("key"), key);
    body.insert(QStringLiteral("body"), text);
    try {
        const QJsonObject a = co_await client().post(kSupport + QStringLiteral("?do=send"), body, token);
        co_return BackendClient::isOk(a);
    } catch (const std::exception &e) {
        // An expired login already shows itself through its signal; only other failures are
        // logged.
        if (!endExpiredLogin(e))
            logFailure("Supporter-Antwort", e);
        co_return false;
    }
}

// Sets the members directly and raises no signals. The trust file on disk stays as it is.
void SupportService::resetForTest()
{
    m_unread = 0;
    m_supporterToken.clear();
    m_keyOverride.clear();
    m_supporterPub.clear();
    m_secondFactor = false;
    m_keyChanged = false;
    m_nameAsked = false;
}

} // namespace vyl
