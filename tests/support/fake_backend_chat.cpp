// The support chat of the fake backend: one state file per account key
// under <state>/chat/. The test supporter's fixed key pair reads what
// customers send (through "kSupp") and wraps the supporter's replies for the
// device key the account last sent, so a conversation is readable both ways.
//   GET  /chat.php?key=K&do=unread     {"ok": true, "unread": n}
//   GET  /chat.php?key=K&since=N       {"ok": true, "messages": [{id, sender, body, k_cust, at}]}
//   POST /chat.php?do=seen             {"key"}                        {"ok": true}
//   POST /chat.php?do=pubkey           {"key", "pub", "name"}         {"ok": true, "supporterPub": p}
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

const QString kArea = QStringLiteral("chat");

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

QByteArray info() { return ServiceConfig::defaults().chatInfo.toLatin1(); }

QJsonObject bodyOf(const FakeHttpServer::Request &req) { return QJsonDocument::fromJson(req.body).object(); }

QJsonArray messagesOf(const QJsonObject &state) { return state.value("messages").toArray(); }

int lastId(const QJsonObject &state)
{
    const QJsonArray list = messagesOf(state);
    return list.isEmpty() ? 0 : list.last().toObject().value("id").toInt();
}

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

QJsonObject appendMessage(QJsonObject state, QJsonObject message)
{
    QJsonArray list = messagesOf(state);
    message.insert("id", lastId(state) + 1);
    message.insert("at", double(QDateTime::currentSecsSinceEpoch()));
    list.append(message);
    state.insert("messages", list);
    return state;
}

} // namespace

QByteArray FakeBackend::supporterSeed()
{
    return QCryptographicHash::hash("vyl fake backend test supporter", QCryptographicHash::Sha256);
}

QString FakeBackend::supporterPublicKey()
{
    return QString::fromLatin1(chatcipher::keyPairFromSeed(supporterSeed())->publicKey.toBase64());
}

QByteArray FakeBackend::activeSupporterSeed() const
{
    return m_supporterSeedOverride.isEmpty() ? supporterSeed() : m_supporterSeedOverride;
}

QMap<QString, QString> FakeBackend::attachCodes()
{
    return {{QStringLiteral("HAENDL42"), QStringLiteral("TV-Laden Nord")}, {QStringLiteral("NONAME00"), QString()}};
}

std::optional<QJsonObject> FakeBackend::chatState(const QString &accountKey) const
{
    if (!validKey(accountKey))
        return std::nullopt;
    return readState(kArea, accountKey);
}

void FakeBackend::putChatState(const QString &accountKey, const QJsonObject &state) const
{
    writeState(kArea, accountKey, state);
}

bool FakeBackend::supporterSays(const QString &accountKey, const QString &text)
{
    QJsonObject state = chatState(accountKey).value_or(QJsonObject{});
    const QString device = state.value("devicePub").toString();
    const auto supporter = chatcipher::keyPairFromSeed(activeSupporterSeed());
    if (device.isEmpty() || !supporter)
        return false;
    const auto sealed = chatcipher::seal(text, device, QString::fromLatin1(supporter->publicKey.toBase64()), info());
    if (!sealed)
        return false;
    putChatState(accountKey, appendMessage(state, {{"sender", "supporter"},
                                                   {"body", sealed->body},
                                                   {"k_cust", sealed->kCust},
                                                   {"plain", text}}));
    return true;
}

QStringList FakeBackend::chatTranscript(const QString &accountKey) const
{
    QStringList out;
    for (const QJsonValue &v : messagesOf(chatState(accountKey).value_or(QJsonObject{}))) {
        const QJsonObject m = v.toObject();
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
            if (req.query.queryItemValue("do") == "unread")
                return answer({{"ok", true},
                               {"unread", countAfter(state, "supporter", state.value("seenByDevice").toInt())}});
            const int since = req.query.queryItemValue("since").toInt();
            QJsonArray out;
            for (const QJsonValue &v : messagesOf(state)) {
                QJsonObject m = v.toObject();
                if (m.value("id").toInt() <= since)
                    continue;
                m.remove("plain");
                m.remove("kSupp");
                out.append(m);
            }
            return answer({{"ok", true}, {"messages", out}});
        }
        const QString action = req.query.queryItemValue("do");
        const QJsonObject body = bodyOf(req);
        const QString key = body.value("key").toString();
        if (!validKey(key))
            return fault("key");
        QJsonObject state = chatState(key).value_or(QJsonObject{});
        if (action == "seen") {
            state.insert("seenByDevice", lastId(state));
        } else if (action == "pubkey") {
            if (!chatcipher::publicKeyFromText(body.value("pub").toString()))
                return fault("pub");
            state.insert("devicePub", body.value("pub").toString());
            state.insert("name", body.value("name").toString());
            putChatState(key, state);
            const bool hasSupport = !m_chatWithoutSupport || state.value("attached").toBool();
            const auto supporter = chatcipher::keyPairFromSeed(activeSupporterSeed());
            return answer({{"ok", true},
                           {"supporterPub", hasSupport && supporter
                                                ? QString::fromLatin1(supporter->publicKey.toBase64())
                                                : QString()}});
        } else if (action == "send") {
            const QString cipher = body.value("body").toString();
            const QString kSupp = body.value("kSupp").toString();
            const auto supporter = chatcipher::keyPairFromSeed(activeSupporterSeed());
            const std::optional<QString> plain = chatcipher::open(*supporter, kSupp, cipher, info());
            state = appendMessage(state, {{"sender", "customer"},
                                          {"body", cipher},
                                          {"k_cust", body.value("kCust").toString()},
                                          {"kSupp", kSupp},
                                          {"plain", plain.value_or(QStringLiteral("(nicht lesbar)"))}});
            state.insert("name", body.value("name").toString());
        } else if (action == "expiry") {
            state.insert("expiresAt", body.value("expiresAt").toDouble());
            state.insert("name", body.value("name").toString());
        } else {
            return fault("do");
        }
        putChatState(key, state);
        return answer({{"ok", true}});
    });

    route(QStringLiteral("/attach.php"), true, [this](const FakeHttpServer::Request &req) {
        const QJsonObject body = bodyOf(req);
        const QString key = body.value("key").toString();
        if (!validKey(key))
            return fault("key");
        const QString code = body.value("code").toString();
        if (!attachCodes().contains(code))
            return answer({{"ok", false}, {"error", "code"}});
        QJsonObject state = chatState(key).value_or(QJsonObject{});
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
            if (m_loginFailures >= 5)
                return fault("too many", 429);
            if (body.value("user").toString() != SupporterUser || body.value("pass").toString() != SupporterPassword) {
                ++m_loginFailures;
                return fault("login", 403);
            }
            if (body.value("otp").toString() != SupporterOtp) {
                ++m_loginFailures;
                return fault("otp required", 401);
            }
            m_loginFailures = 0;
            const QString token = QUuid::createUuid().toString(QUuid::Id128);
            m_supporterTokens.insert(token, body.value("user").toString());
            return answer({{"token", token}});
        }
        if (!m_supporterTokens.contains(QString::fromUtf8(req.header("X-Support-Token"))))
            return fault("support token", 401);
        if (action == "list") {
            QJsonArray threads;
            const QDir dir(QDir(stateDir()).filePath(kArea));
            for (const QString &file : dir.entryList({"*.json"}, QDir::Files, QDir::Name)) {
                const QString key = file.chopped(5);
                const QJsonObject state = chatState(key).value_or(QJsonObject{});
                const QJsonArray list = messagesOf(state);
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
            state.insert("seenBySupporter", lastId(state));
            if (!state.value("messages").toArray().isEmpty())
                putChatState(key, state);
            return answer({{"messages", out}});
        }
        if (action == "send") {
            const QJsonObject body = bodyOf(req);
            const QString key = body.value("key").toString();
            if (!validKey(key) || body.value("body").toString().isEmpty())
                return fault("key");
            return answer({{"ok", supporterSays(key, body.value("body").toString())}});
        }
        return fault("do");
    });
}

} // namespace vyl::test
