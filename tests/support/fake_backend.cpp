/*
 * Puts one common gate in front of the backend's areas and keeps their state in JSON files. The
 * constructor lets each area register its handlers through route(), which wraps them with the
 * fault switches and the token check, so a handler runs only for a request that passed both. The
 * switches are read per request and can be changed while the server runs.
 */
#include "support/fake_backend.h"

#include "core/config/service_config.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSaveFile>

namespace vyl::test {

FakeBackend::FakeBackend(QString stateDir, QString token, QObject *parent)
    : QObject(parent)
    , m_stateDir(std::move(stateDir))
    , m_token(token.isEmpty() ? ServiceConfig::defaults().appToken : std::move(token))
{
    QDir().mkpath(m_stateDir);
    installSyncRoutes();
    installPairRoutes();
    installReportRoutes();
    installUpdateRoutes();
    installHelpRoutes();
    installChatRoutes();
    installSupportRoutes();
    installRemoteRoutes();
}

FakeBackend::~FakeBackend() = default;

quint16 FakeBackend::listen(quint16 port) { return m_http.listen(port); }

void FakeBackend::route(const QString &path, bool needsToken, FakeHttpServer::Handler handler)
{
    m_http.route(path, [this, needsToken, handler](const FakeHttpServer::Request &req) {
        // The order of the checks matters: stalled and trickled requests end before onRequest,
        // while those answered with a fault or a wrong token still reach it.
        if (m_neverAnswer) {
            FakeHttpServer::Reply r;
            r.stall = true;
            return r;
        }
        if (m_trickleMs > 0)
            return FakeHttpServer::Reply::streamed(std::make_shared<FakeHttpServer::Reply::Stream>(), -1, -1,
                                                   m_trickleMs, 1);
        if (onRequest)
            onRequest(req);
        if (m_failStatus)
            return FakeHttpServer::Reply::json(R"({"ok":false,"error":"fault"})", m_failStatus);
        if (needsToken && QString::fromUtf8(req.header("X-App-Token")) != m_token)
            return FakeHttpServer::Reply::json(R"({"ok":false,"error":"token"})", 401);
        return handler(req);
    });
}

namespace {

// Names of state files come from requests: only these characters.
bool safeName(const QString &name)
{
    // Dots and slashes do not match, so a name like "../x" is refused.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_-]{1,128}$"));
    return re.match(name).hasMatch();
}

} // namespace

// A refused name, a missing file and content that is no JSON object all give nullopt.
std::optional<QJsonObject> FakeBackend::readState(const QString &area, const QString &name) const
{
    if (!safeName(area) || !safeName(name))
        return std::nullopt;
    QFile f(QDir(m_stateDir).filePath(area + QLatin1Char('/') + name + QStringLiteral(".json")));
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll());
    if (!doc.isObject())
        return std::nullopt;
    return doc.object();
}

void FakeBackend::writeState(const QString &area, const QString &name, const QJsonObject &value) const
{
    if (!safeName(area) || !safeName(name))
        return;
    const QDir dir(QDir(m_stateDir).filePath(area));
    QDir().mkpath(dir.path());
    // QSaveFile replaces the old file only on commit(), so a failed write leaves the previous
    // state in place.
    QSaveFile f(dir.filePath(name + QStringLiteral(".json")));
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write(QJsonDocument(value).toJson(QJsonDocument::Compact));
    f.commit();
}

} // namespace vyl::test
