// "/sync.php" of the fake backend: one encrypted blob and a revision per
// account key. A post whose "rev" is not the stored revision is stale.
//   GET  ?key=K            {"ok": true, "rev": r, "blob": b}  ({"ok": true, "rev": 0} when empty)
//   POST {"key","blob","updatedAt","rev"}
//        rev == stored     {"ok": true, "rev": r + 1}
//        rev != stored     {"stale": true, "rev": stored}
//        uploads refused   {"ok": false, "error": "upload"} with that status (setSyncUploadStatus)
#include "support/fake_backend.h"

#include <QJsonDocument>
#include <QRegularExpression>

namespace vyl::test {

namespace {

const QString kArea = QStringLiteral("sync");

bool validKey(const QString &key)
{
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{64}$"));
    return re.match(key).hasMatch();
}

FakeHttpServer::Reply answer(const QJsonObject &o, int status = 200)
{
    return FakeHttpServer::Reply::json(QJsonDocument(o).toJson(QJsonDocument::Compact), status);
}

FakeHttpServer::Reply badRequest(const char *what)
{
    return answer({{"ok", false}, {"error", QString::fromLatin1(what)}}, 400);
}

} // namespace

std::optional<FakeBackend::SyncEntry> FakeBackend::syncEntry(const QString &accountKey) const
{
    if (!validKey(accountKey))
        return std::nullopt;
    const std::optional<QJsonObject> o = readState(kArea, accountKey);
    if (!o)
        return std::nullopt;
    return SyncEntry{qint64(o->value("rev").toDouble()), o->value("blob").toString(),
                     qint64(o->value("updatedAt").toDouble())};
}

void FakeBackend::putSyncEntry(const QString &accountKey, const SyncEntry &entry) const
{
    writeState(kArea, accountKey,
               {{"rev", double(entry.rev)}, {"blob", entry.blob}, {"updatedAt", double(entry.updatedAt)}});
}

void FakeBackend::installSyncRoutes()
{
    route(QStringLiteral("/sync.php"), true, [this](const FakeHttpServer::Request &req) {
        if (req.method == "GET") {
            const QString key = req.query.queryItemValue(QStringLiteral("key"));
            if (!validKey(key))
                return badRequest("key");
            const std::optional<SyncEntry> e = syncEntry(key);
            if (!e)
                return answer({{"ok", true}, {"rev", 0}});
            return answer({{"ok", true}, {"rev", double(e->rev)}, {"blob", e->blob}});
        }
        if (req.method != "POST")
            return answer({{"ok", false}, {"error", "method"}}, 405);
        if (m_syncUploadStatus)
            return answer({{"ok", false}, {"error", "upload"}}, m_syncUploadStatus);
        const QJsonDocument doc = QJsonDocument::fromJson(req.body);
        if (!doc.isObject())
            return badRequest("body");
        const QJsonObject body = doc.object();
        const QString key = body.value("key").toString();
        const QString blob = body.value("blob").toString();
        if (!validKey(key))
            return badRequest("key");
        if (blob.isEmpty())
            return badRequest("blob");
        const qint64 posted = qint64(body.value("rev").toDouble());
        const qint64 current = syncEntry(key).value_or(SyncEntry{}).rev;
        if (posted != current)
            return answer({{"stale", true}, {"rev", double(current)}});
        putSyncEntry(key, {current + 1, blob, qint64(body.value("updatedAt").toDouble())});
        return answer({{"ok", true}, {"rev", double(current + 1)}});
    });
}

} // namespace vyl::test
