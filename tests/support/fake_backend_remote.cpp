// Remote help of the fake backend, held in memory (sessions do not outlive
// the process). The device side:
//   POST /remote.php?do=code    {"key", "device"}               {"ok": true, "code": "ABC234"}
//   POST /remote.php?do=poll    {"key", "device"}               {"ok": true, "active": b, "session": s, "code": c, "commands": [...]}
//   POST /remote.php?do=ack     {"key", "device", "id", "ok"}   {"ok": true}
//   POST /remote.php?do=cancel  {"key", "device"}               {"ok": true}
// The supporter's side (no application token; for trying it by hand):
//   POST /remote.php?do=connect {"code"}                        {"ok": true, "device": d}
//   POST /remote.php?do=command {"code", "cmd", ...parameters}  {"ok": true, "id": n}
//   POST /remote.php?do=end     {"code"}                        {"ok": true}
// A device's code is the last one it was given. Every connect opens a
// session of its own name with an empty queue; the poll answer names the
// open session ("session") and the code it was opened with ("code"), both
// only while active, and every command carries the session it was made in.
// The device's cancel and the supporter's end close the session and drop
// what it still queued; the device's cancel also retires the device's code,
// so nothing shown before it connects again (404 {"ok": false, "error":
// "code"}). A command without an open session is refused (409 {"ok":
// false, "error": "session"}).
#include "support/fake_backend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

namespace vyl::test {

namespace {

FakeHttpServer::Reply answer(const QJsonObject &o, int status = 200)
{
    return FakeHttpServer::Reply::json(QJsonDocument(o).toJson(QJsonDocument::Compact), status);
}

QString newSessionName()
{
    return QString::number(QRandomGenerator::global()->generate64(), 16);
}

QString newCode()
{
    static const QString alphabet = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZ23456789");
    QString code;
    for (int i = 0; i < 6; ++i)
        code += alphabet.at(int(QRandomGenerator::global()->bounded(alphabet.size())));
    return code;
}

} // namespace

QString FakeBackend::remoteDeviceOfCode(const QString &code) const
{
    for (auto it = m_remoteDevices.cbegin(); it != m_remoteDevices.cend(); ++it)
        if (!code.isEmpty() && it->code == code.toUpper().remove(QLatin1Char(' ')))
            return it.key();
    return {};
}

bool FakeBackend::remoteConnect(const QString &code)
{
    const QString device = remoteDeviceOfCode(code);
    if (device.isEmpty())
        return false;
    RemoteDevice &d = m_remoteDevices[device];
    d.active = true;
    d.sessionKey = d.key;
    d.session = newSessionName();
    d.sessionCode = d.code;
    d.queue.clear();
    return true;
}

void FakeBackend::remoteOpenSession(const QString &device, const QString &code)
{
    RemoteDevice &d = m_remoteDevices[device];
    d.active = true;
    d.sessionKey = d.key;
    d.session = newSessionName();
    d.sessionCode = code;
    d.queue.clear();
}

bool FakeBackend::remoteQueue(const QString &device, const QJsonObject &command)
{
    RemoteDevice &d = m_remoteDevices[device];
    if (!d.active)
        return false;
    QJsonObject made = command;
    made.insert(QStringLiteral("session"), d.session);
    d.queue.append(made);
    return true;
}

void FakeBackend::remoteInject(const QString &device, const QJsonObject &command)
{
    m_remoteDevices[device].queue.append(command);
}

void FakeBackend::remoteDisconnect(const QString &device)
{
    RemoteDevice &d = m_remoteDevices[device];
    d.active = false;
    d.session.clear();
    d.sessionCode.clear();
    d.queue.clear();
}

void FakeBackend::installRemoteRoutes()
{
    route(QStringLiteral("/remote.php"), false, [this](const FakeHttpServer::Request &req) {
        static int nextCommandId = 1;
        const QString action = req.query.queryItemValue("do");
        const QJsonObject body = QJsonDocument::fromJson(req.body).object();
        if (action == "connect" || action == "command" || action == "end") {
            const QString device = remoteDeviceOfCode(body.value("code").toString());
            if (device.isEmpty())
                return answer({{"ok", false}, {"error", "code"}}, 404);
            if (action == "connect") {
                remoteConnect(body.value("code").toString());
                return answer({{"ok", true}, {"device", device}});
            }
            if (action == "end") {
                remoteDisconnect(device);
                return answer({{"ok", true}});
            }
            QJsonObject command = body;
            command.remove("code");
            command.insert("id", nextCommandId);
            if (!remoteQueue(device, command))
                return answer({{"ok", false}, {"error", "session"}}, 409);
            return answer({{"ok", true}, {"id", nextCommandId++}});
        }
        if (QString::fromUtf8(req.header("X-App-Token")) != token())
            return answer({{"ok", false}, {"error", "token"}}, 401);
        const QString device = body.value("device").toString();
        if (device.isEmpty() || body.value("key").toString().size() != 64)
            return answer({{"ok", false}, {"error", "identity"}}, 400);
        RemoteDevice &d = m_remoteDevices[device];
        d.key = body.value("key").toString();
        if (action == "code") {
            d.code = newCode();
            m_remoteLastCode = d.code;
            return answer({{"ok", true}, {"code", d.code}});
        }
        if (action == "poll") {
            QJsonArray commands;
            for (const QJsonObject &c : d.queue)
                commands.append(c);
            d.queue.clear();
            QJsonObject out{{"ok", true}, {"active", d.active}, {"commands", commands}};
            if (d.active) {
                out.insert("session", d.session);
                if (!d.sessionCode.isEmpty())
                    out.insert("code", d.sessionCode);
            }
            return answer(out);
        }
        if (action == "ack") {
            m_remoteAcks.append(body);
            return answer({{"ok", true}});
        }
        if (action == "cancel") {
            d.code.clear(); // no code shown before the end connects again
            // A session is known by the key it was opened with.
            if (d.active && d.key != d.sessionKey)
                return answer({{"ok", false}, {"error", "session"}}, 404);
            remoteDisconnect(device);
            return answer({{"ok", true}});
        }
        return answer({{"ok", false}, {"error", "do"}}, 400);
    });
}

} // namespace vyl::test
