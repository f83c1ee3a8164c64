// "/pair.php" of the fake backend: the latest blob per code value, handed
// out until it is 600 s old (on the current clock).
//   POST ?do=put  {"code", "blob"}  {"ok": true} (404 {"ok": false, "error": "code"}
//                                   for a code no box waits for, when asked to know)
//   POST ?do=take {"code"}          {"ok": true, "blob": b}  ({"ok": true} when none)
#include "core/utils/clock.h"
#include "support/fake_backend.h"

#include <QJsonDocument>

namespace vyl::test {

namespace {

const QString kArea = QStringLiteral("pair");

FakeHttpServer::Reply answer(const QJsonObject &o, int status = 200)
{
    return FakeHttpServer::Reply::json(QJsonDocument(o).toJson(QJsonDocument::Compact), status);
}

} // namespace

std::optional<QString> FakeBackend::pairBlob(const QString &code) const
{
    const std::optional<QJsonObject> o = readState(kArea, code);
    if (!o)
        return std::nullopt;
    const qint64 at = qint64(o->value("at").toDouble());
    if (Clock::instance().nowMs() - at >= PairLifetimeMs)
        return std::nullopt;
    return o->value("blob").toString();
}

void FakeBackend::installPairRoutes()
{
    route(QStringLiteral("/pair.php"), true, [this](const FakeHttpServer::Request &req) {
        if (req.method != "POST")
            return answer({{"ok", false}, {"error", "method"}}, 405);
        const QJsonObject body = QJsonDocument::fromJson(req.body).object();
        const QString code = body.value("code").toString();
        if (code.isEmpty() || code.size() > 128)
            return answer({{"ok", false}, {"error", "code"}}, 400);
        const QString action = req.query.queryItemValue(QStringLiteral("do"));
        if (action == QLatin1String("put")) {
            const QString blob = body.value("blob").toString();
            if (blob.isEmpty())
                return answer({{"ok", false}, {"error", "blob"}}, 400);
            const qint64 now = Clock::instance().nowMs();
            if (m_pairNeedsWaitingBox
                && (!m_pairWaiting.contains(code) || now - m_pairWaiting.value(code) >= PairLifetimeMs))
                return answer({{"ok", false}, {"error", "code"}}, 404);
            writeState(kArea, code, {{"blob", blob}, {"at", double(Clock::instance().nowMs())}});
            return answer({{"ok", true}});
        }
        if (action == QLatin1String("take")) {
            m_pairWaiting.insert(code, Clock::instance().nowMs());
            const std::optional<QString> blob = pairBlob(code);
            if (!blob)
                return answer({{"ok", true}});
            return answer({{"ok", true}, {"blob", *blob}});
        }
        return answer({{"ok", false}, {"error", "do"}}, 400);
    });
}

} // namespace vyl::test
