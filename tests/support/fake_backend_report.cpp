// "/report.php" of the fake backend: records every report body.
//   POST {"key", "area", "body", "appVersion", "platform", "device", "log"?}
//        {"ok": true}; without "area" or "body": 400 {"ok": false, "error": ...}
#include "support/fake_backend.h"

#include <QDir>
#include <QJsonDocument>

namespace vyl::test {

namespace {

const QString kArea = QStringLiteral("report");

FakeHttpServer::Reply answer(const QJsonObject &o, int status = 200)
{
    return FakeHttpServer::Reply::json(QJsonDocument(o).toJson(QJsonDocument::Compact), status);
}

} // namespace

QList<QJsonObject> FakeBackend::reports() const
{
    QList<QJsonObject> out;
    const QDir dir(QDir(m_stateDir).filePath(kArea));
    for (const QString &name : dir.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name))
        if (const auto o = readState(kArea, name.chopped(5)))
            out << *o;
    return out;
}

void FakeBackend::installReportRoutes()
{
    route(QStringLiteral("/report.php"), true, [this](const FakeHttpServer::Request &req) {
        if (req.method != "POST")
            return answer({{"ok", false}, {"error", "method"}}, 405);
        const QJsonObject body = QJsonDocument::fromJson(req.body).object();
        if (!body.value("area").isString() || !body.value("body").isString())
            return answer({{"ok", false}, {"error", "Meldung unvollst\u00E4ndig"}}, 400);
        const int n = int(reports().size()) + 1;
        writeState(kArea, QStringLiteral("r%1").arg(n, 6, 10, QLatin1Char('0')), body);
        return answer({{"ok", true}});
    });
}

} // namespace vyl::test
