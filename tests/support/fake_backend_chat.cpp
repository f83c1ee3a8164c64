// The support chat of the fake backend: one state file per account key
// under <state>/chat/. The test supporter's fixed key pair reads what
// customers send (through "kSupp"). Every installation of an account that
// exchanged keys is kept as a device key (the newest MaxChatDevices), and
// every message carries a wrap of its key for each of them: a reply is
// wrapped for all, a customer's message and the history are re-wrapped by
// the supporter's side when a device key joins. A message request that
// names its device key ("pub") gets that device's wrap as "k_cust";
// without one, or for a message stored before (one "k_cust" only), the
// message's own "k_cust".
//   GET  /chat.php?key=K&do=unread     {"ok": true, "unread": n}
//   GET  /chat.php?key=K&since=N[&pub=P]  {"ok": true, "messages": [{id, sender, body, k_cust, at}]}
//   POST /chat.php?do=seen             {"key"}                        {"ok": true}
//   POST /chat.php?do=pubkey           {"key", "pub", "name"}         {"ok": true, "supporterPub": p}
//        (an empty or absent "name" never replaces a stored one, here and below)
//   POST /chat.php?do=send             {"key", "body", "kCust", "kSupp", "name"}  {"ok": true}
//   POST /chat.php?do=expiry           {"key", "expiresAt", "name"}   {"ok": true}
//   POST /attach.php                   {"key", "code"}                {"ok": true, "name": n}
//   POST /support.php?do=login         {"user", "pass", "otp", "ttl"} {"token": t}
//        401 {"error": "otp required"}, 403 wrong login, 429 after five failures
//   GET  /support.php?do=list          X-Support-Token  {"threads": [...]}
//   GET  /support.php?do=messages&key=K&since=N  X-Support-Token  {"messages": [...]} (readable bodies)
//   POST /support.php?do=send          X-Support-Token {"key", "body"}  {"ok": true}
#include "support/fake_backend.h"

#include "core/config/service_config.h"
#include "core/support/chat_cipher.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>

namespace vyl::test {

namespace {

// Names the folder of the state files; the thread list in installSupportRoutes() also reads that
// folder directly.
const QString kArea = QStringLiteral("chat");

// Account keys are 64 lowercase hex digits. That is narrower than what readState() and
// writeState() accept, so a key that passes here can serve as a file name.
bool validKey(const QString &key)
{
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{64}$"));
    return re.match(key).hasMatch();
}

FakeHttpServer::Reply answer(const QJsonObject &o, int status = 200)
{
    return FakeHttpServer::Reply::json(QJsonDocument(o).toJson(QJsonDocument::Compact), status);
}

FakeHttpServer::Reply fault(const char *what, int status = 400)
{
    return answer({{"ok", false}, {"error", QString::fromLatin1(what)}}, status);
}

// The same context text goes into each seal, wrap, unwrap and open in this file.
QByteArray info() { return ServiceConfig::defaults().chatInfo.toLatin1(); }

// A body that is no JSON object becomes an empty object, so its "key" is empty and the request
// ends in the "key" fault or, at login, in a failed login.
QJsonObject bodyOf(const FakeHttpServer::Request &req) { return QJsonDocument::fromJson(req.body).object(); }

QJsonArray messagesOf(const QJsonObject &state) { return state.value("messages").toArray(); }

// Takes the last entry as the highest id, which holds because appendMessage() adds at the end with
// rising ids. An empty chat gives 0.
int lastId(const QJsonObject &state)
{
    const QJsonArray list = messagesOf(state);
    return list.isEmpty() ? 0 : list.last().toObject().value("id").toInt();
}

// With ids 1 (customer), 2 and 3 (supporter) and seen = 2, the supporter's count is 1.
int countAfter(const QJsonObject &state, const QString &sender, int seen)
{
    int n = 0;
    for (const QJsonValue &v : messagesOf(state)) {
        const QJsonObject m = v.toObject();
        if (m.value("sender").toString() == sender && m.value("id").toInt() > seen)
            ++n;
    }
    return n;
}

// Works on copies and saves nothing: the caller has to store the returned state. The first message
// gets id 1, so since=0 means the whole history.
QJsonObject appendMessage(QJsonObject state, QJsonObject message)
{
    QJsonArray list = messagesOf(state);
    message.insert("id", lastId(state) + 1);
    message.insert("at", double(QDateTime::currentSecsSinceEpoch()));
    list.append(message);
    state.insert("messages", list);
    return state;
}

// The order carries meaning: oldest first, newest last. supporterSays() seals for the last one and
// the limit drops from the front.
QStringList devicesOf(const QJsonObject &state)
{
    QStringList out;
    for (const QJsonValue &v : state.value("devices").toArray())
        out << v.toString();
    const QString legacy = state.value("devicePub").toString();
    if (out.isEmpty() && !legacy.isEmpty())
        out << legacy; // stored before device keys were kept apart
    return out;
}

QJsonObject withName(QJsonObject state, const QJsonObject &body)
{
    const QString name = body.value("name").toString();
    if (!name.isEmpty())
        state.insert("name", name);
    return state;
}

// The message key of a stored message, read through the supporter's wrap.
std::optional<QByteArray> messageKeyOf(const QJsonObject &message, const chatcipher::KeyPair &supporter)
{
    const QString kSupp = message.value("kSupp").toString();
    // Messages from putLegacyChatMessage() have no supporter wrap, so their key cannot be
    // recovered here.
    if (kSupp.isEmpty())
        return std::nullopt;
    return chatcipher::unwrap(supporter, kSupp, info());
}

// Adds a wrap for every device key the message has none for yet.
QJsonObject wrappedForAll(QJsonObject message, const QStringList &devices, const chatcipher::KeyPair &supporter)
{
    const std::optional<QByteArray> key = messageKeyOf(message, supporter);
    // Without the key the message passes through unchanged, and readers get its own "k_cust".
    if (!key)
        return message;
    QJsonObject wraps = message.value("wraps").toObject();
    // One fresh key pair serves all the wraps added in this call. If none can be made, no wrap is
    // added.
    const std::optional<chatcipher::KeyPair> ephemeral = chatcipher::freshKeyPair();
    for (const QString &device : devices) {
        // Existing wraps are kept, so calling this again for a device that already has one changes
        // nothing for it.
        if (wraps.contains(device) || !ephemeral)
            continue;
        // A device key that cannot be wrapped for is skipped without failing the message; that
        // device then gets the plain "k_cust" field.
        if (const std::optional<QString> w = chatcipher::wrap(*ephemeral, device, *key, info()))
            wraps.insert(device, *w);
    }
    message.insert("wraps", wraps);
    return message;
}

} // namespace

QByteArray FakeBackend::supporterSeed()
{
    // The hash turns a fixed text into 32 bytes that are the same in each run.
    return QCryptographicHash::hash("vyl fake backend test supporter", QCryptographicHash::Sha256);
}

// Always belongs to the built-in seed, even while setSupporterSeedForTest() has put another key in
// use.
QString FakeBackend::supporterPublicKey()
{
    return QString::fromLatin1(chatcipher::keyPairFromSeed(supporterSeed())->publicKey.toBase64());
}

// Everything that seals or opens for the supporter takes its seed from here. After a switch,
// stored messages still carry "kSupp" for the earlier key.
QByteArray FakeBackend::activeSupporterSeed() const
{
    return m_supporterSeedOverride.isEmpty() ? supporterSeed() : m_supporterSeedOverride;
}

// The second code is accepted but has an empty name, so callers must test with contains() and not
// by the name.
QMap<QString, QString> FakeBackend::attachCodes()
{
    return {{QStringLiteral("HAENDL42"), QStringLiteral("TV-Laden Nord")}, {QStringLiteral("NONAME00"), QString()}};
}

// Gives nullopt both for a malformed key and for an account without a file; the callers here treat
// both as an empty chat.
std::optional<QJsonObject> FakeBackend::chatState(const QString &accountKey) const
{
    if (!validKey(accountKey))
        return std::nullopt;
    return readState(kArea, accountKey);
}

// Replaces the whole file, so callers load the state, change it and pass it back complete.
void FakeBackend::putChatState(const QString &accountKey, const QJsonObject &state) const
{
    writeState(kArea, accountKey, state);
}

bool FakeBackend::supporterSays(const QString &accountKey, const QString &text)
{
    QJsonObject state = chatState(accountKey).value_or(QJsonObject{});
    const QStringList devices = devicesOf(state);
    const auto supporter = chatcipher::keyPairFromSeed(activeSupporterSeed());
    // Without a device key there is nobody to seal for, so nothing is stored and the caller gets
    // false.
    if (devices.isEmpty() || !supporter)
        return false;
    // Sealed for the newest device and the supporter, then wrapped for the
    // account's other devices.
    const auto sealed
        = chatcipher::seal(text, devices.last(), QString::fromLatin1(supporter->publicKey.toBase64()), info());
    if (!sealed)
        return false;
    // The newest device ends up with both "k_cust" and an entry in "wraps". "plain" is kept beside
    // the cipher so that the supporter's lists and chatTranscript() need no decryption.
    const QJsonObject message = wrappedForAll({{"sender", "supporter"},
                                               {"body", sealed->body},
                                               {"k_cust", sealed->kCust},
                                               {"kSupp", sealed->kSupp},
                                               {"plain", text}},
                                              devices, *supporter);
    putChatState(accountKey, appendMessage(state, message));
    return true;
}

// Stores neither "kSupp" nor "wraps" nor "plain": a device joining later gets no wrap of such a
// message, and chatTranscript() shows it with an empty text.
void FakeBackend::putLegacyChatMessage(const QString &accountKey, const QString &sender, const QString &body,
                                       const QString &kCust)
{
    QJsonObject state = chatState(accountKey).value_or(QJsonObject{});
    putChatState(accountKey, appendMessage(state, {{"sender", sender}, {"body", body}, {"k_cust", kCust}}));
}

QStringList FakeBackend::chatTranscript(const QString &accountKey) const
{
    QStringList out;
    for (const QJsonValue &v : messagesOf(chatState(accountKey).value_or(QJsonObject{}))) {
        const QJsonObject m = v.toObject();
        // Any sender other than "supporter" is shown as the customer.
        out << (m.value("sender").toString() == "supporter" ? "s: " : "c: ") + m.value("plain").toString();
    }
    return out;
}

void FakeBackend::installChatRoutes()
{
    route(QStringLiteral("/chat.php"), true, [this](const FakeHttpServer::Request &req) {
        if (req.method == "GET") {
            const QString key = req.query.queryItemValue("key");
            if (!validKey(key))
                return fault("key");
            const QJsonObject state = chatState(key).value_or(QJsonObject{});
            // The count moves only through do=seen; fetching messages below does not mark them as
            // read.
            if (req.query.queryItemValue("do") == "unread")
                return answer({{"ok", true},
                               {"unread", countAfter(state, "supporter", state.value("seenByDevice").toInt())}});
            const int since = req.query.queryItemValue("since").toInt();
            const QString pub = req.query.queryItemValue("pub");
            QJsonArray out;
            for (const QJsonValue &v : messagesOf(state)) {
                QJsonObject m = v.toObject();
                // "since" is exclusive: since=2 starts with message 3. A missing value reads as 0
                // and returns everything.
                if (m.value("id").toInt() <= since)
                    continue;
                // Has to be read before "wraps" is removed below. For an unknown device key the
                // value is undefined, and the stored "k_cust" stays.
                const QJsonValue own = m.value("wraps").toObject().value(pub);
                if (!pub.isEmpty() && own.isString())
                    m.insert("k_cust", own);
                // These fields are for the backend's own use: the readable text, the supporter's
                // wrap and the wraps of the other devices are not part of the answer.
                m.remove("plain");
                m.remove("kSupp");
                m.remove("wraps");
                out.append(m);
            }
            return answer({{"ok", true}, {"messages", out}});
        }
        const QString action = req.query.queryItemValue("do");
        const QJsonObject body = bodyOf(req);
        // Here the account key comes from the body, while the GET requests above carry it in the
        // query.
        const QString key = body.value("key").toString();
        if (!validKey(key))
            return fault("key");
        QJsonObject state = chatState(key).value_or(QJsonObject{});
        if (action == "seen") {
            // Marks everything stored up to now as seen, whichever messages the device has
            // fetched.
            state.insert("seenByDevice", lastId(state));
        } else if (action == "pubkey") {
            // Checked before anything is changed, so an unusable key leaves the device list as it
            // was.
            if (!chatcipher::publicKeyFromText(body.value("pub").toString()))
                return fault("pub");
            const QString pub = body.value("pub").toString();
            QStringList devices = devicesOf(state);
            // A key sent again moves to the end and counts as the newest: A, B and then A again
            // gives B, A. This also keeps the list free of duplicates.
            devices.removeAll(pub);
            devices.append(pub);
            // With MaxChatDevices at 16, a 17th key pushes out the oldest one.
            while (devices.size() > MaxChatDevices)
                devices.removeFirst();
            state.insert("devices", QJsonArray::fromStringList(devices));
            state.insert("devicePub", pub);
            state = withName(state, body);
            const auto supporter = chatcipher::keyPairFromSeed(activeSupporterSeed());
            // The supporter's side opens the history for the new device too.
            QJsonArray history;
            // Only the new key is passed on, since wraps for the other devices were made when they
            // joined or when the message was stored.
            for (const QJsonValue &v : messagesOf(state))
                history.append(supporter ? wrappedForAll(v.toObject(), {pub}, *supporter) : v.toObject());
            state.insert("messages", history);
            // Saved here because this branch returns its own answer and does not reach the common
            // save at the end.
            putChatState(key, state);
            // An empty "supporterPub" tells the device that the account has no support. With
            // setChatWithoutSupport on, a successful attach is what brings the key back.
            const bool hasSupport = !m_chatWithoutSupport || state.value("attached").toBool();
            return answer({{"ok", true},
                           {"supporterPub", hasSupport && supporter
                                                ? QString::fromLatin1(supporter->publicKey.toBase64())
                                                : QString()}});
        } else if (action == "send") {
            const QString cipher = body.value("body").toString();
            const QString kSupp = body.value("kSupp").toString();
            const auto supporter = chatcipher::keyPairFromSeed(activeSupporterSeed());
            // The supporter's side opens the message at once to keep its readable text. One that
            // cannot be opened is still accepted and stored, with a note in place of the text.
            const std::optional<QString> plain = chatcipher::open(*supporter, kSupp, cipher, info());
            // The sender's own "k_cust" is stored as sent, and the account's devices get wraps if
            // the message key can be recovered through "kSupp".
            const QJsonObject message = wrappedForAll({{"sender", "customer"},
                                                       {"body", cipher},
                                                       {"k_cust", body.value("kCust").toString()},
                                                       {"kSupp", kSupp},
                                                       {"plain", plain.value_or(QStringLiteral("(nicht lesbar)"))}},
                                                      devicesOf(state), *supporter);
            state = withName(appendMessage(state, message), body);
        } else if (action == "expiry") {
            state.insert("expiresAt", body.value("expiresAt").toDouble());
            state = withName(state, body);
        } else {
            // Returns before the save, so an unknown action leaves no trace in the state file.
            return fault("do");
        }
        // Common end of "seen", "send" and "expiry", which change the state above and leave the
        // writing to this line.
        putChatState(key, state);
        return answer({{"ok", true}});
    });

    route(QStringLiteral("/attach.php"), true, [this](const FakeHttpServer::Request &req) {
        const QJsonObject body = bodyOf(req);
        const QString key = body.value("key").toString();
        if (!validKey(key))
            return fault("key");
        const QString code = body.value("code").toString();
        // An unknown code is a regular answer with status 200 and "ok": false, unlike the 400 for
        // a malformed key.
        if (!attachCodes().contains(code))
            return answer({{"ok", false}, {"error", "code"}});
        QJsonObject state = chatState(key).value_or(QJsonObject{});
        // Written to the state file, so the account stays attached after a restart; do=pubkey
        // reads it.
        state.insert("attached", true);
        putChatState(key, state);
        return answer({{"ok", true}, {"name", attachCodes().value(code)}});
    });
}

void FakeBackend::installSupportRoutes()
{
    route(QStringLiteral("/support.php"), true, [this](const FakeHttpServer::Request &req) {
        const QString action = req.query.queryItemValue("do");
        if (action == "login") {
            const QJsonObject body = bodyOf(req);
            // Comes before the credentials, so after five failures even a correct login gets 429.
            // The counter lives in memory and goes back to 0 only with a successful login.
            if (m_loginFailures >= 5)
                return fault("too many", 429);
            if (body.value("user").toString() != SupporterUser || body.value("pass").toString() != SupporterPassword) {
                ++m_loginFailures;
                return fault("login", 403);
            }
            // Reached only when user and password match, so a 401 here means just the one-time
            // code is missing or wrong. It counts as a failure too: a first try without the code
            // uses up one of the five.
            if (body.value("otp").toString() != SupporterOtp) {
                ++m_loginFailures;
                return fault("otp required", 401);
            }
            m_loginFailures = 0;
            // Id128 gives 32 hex digits without braces or dashes, which fits a header value as it
            // stands.
            const QString token = QUuid::createUuid().toString(QUuid::Id128);
            m_supporterTokens.insert(token, body.value("user").toString());
            return answer({{"token", token}});
        }
        // Everything except login needs a token issued above. Tokens are held in memory, so they
        // end with this object or with expireSupporterLogins().
        if (!m_supporterTokens.contains(QString::fromUtf8(req.header("X-Support-Token"))))
            return fault("support token", 401);
        if (action == "list") {
            QJsonArray threads;
            const QDir dir(QDir(stateDir()).filePath(kArea));
            for (const QString &file : dir.entryList({"*.json"}, QDir::Files, QDir::Name)) {
                // Cuts the five characters of ".json", which leaves the account key.
                const QString key = file.chopped(5);
                const QJsonObject state = chatState(key).value_or(QJsonObject{});
                const QJsonArray list = messagesOf(state);
                // An account without messages, for example one that only sent its device key,
                // still gets a row, with an empty text and time 0.
                const QJsonObject last = list.isEmpty() ? QJsonObject{} : list.last().toObject();
                threads.append(QJsonObject{{"account_key", key},
                                           {"display_name", state.value("name").toString()},
                                           {"expires_at", state.value("expiresAt").toDouble()},
                                           {"last_body", last.value("plain").toString()},
                                           {"last_at", last.value("at").toDouble()},
                                           {"unread", countAfter(state, "customer",
                                                                 state.value("seenBySupporter").toInt())}});
            }
            return answer({{"threads", threads}});
        }
        if (action == "messages") {
            const QString key = req.query.queryItemValue("key");
            if (!validKey(key))
                return fault("key");
            QJsonObject state = chatState(key).value_or(QJsonObject{});
            const int since = req.query.queryItemValue("since").toInt();
            QJsonArray out;
            for (const QJsonValue &v : messagesOf(state)) {
                const QJsonObject m = v.toObject();
                if (m.value("id").toInt() > since)
                    out.append(QJsonObject{{"id", m.value("id")},
                                           {"sender", m.value("sender")},
                                           {"body", m.value("plain")},
                                           {"at", m.value("at")}});
            }
            // Reading counts as seeing: the mark moves to the last stored message whatever "since"
            // was, so the thread's unread count drops to 0 until the customer writes again.
            state.insert("seenBySupporter", lastId(state));
            // The check keeps a look at an unknown account from creating a state file for it.
            if (!state.value("messages").toArray().isEmpty())
                putChatState(key, state);
            return answer({{"messages", out}});
        }
        if (action == "send") {
            const QJsonObject body = bodyOf(req);
            const QString key = body.value("key").toString();
            // An empty text gets the same "key" fault as a malformed account key.
            if (!validKey(key) || body.value("body").toString().isEmpty())
                return fault("key");
            // An account without a device key gives "ok": false with status 200, since
            // supporterSays() stored nothing.
            return answer({{"ok", supporterSays(key, body.value("body").toString())}});
        }
        return fault("do");
    });
}

} // namespace vyl::test
