/*
 * Sends requests to the service backend and turns failures into exceptions. Each request method
 * first checks that a backend is configured, then derives the time limits and the token header
 * from the path and awaits the HTTP client. get and post end in finish, which yields the parsed
 * object, while getBody and postBody return the raw bytes and parse them only to fill an error.
 */
#include "core/net/backend_client.h"

#include "core/net/user_agent.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace vyl {

namespace {

int g_testDeadlineMs = 0;
// Worker threads read this, so replace it only while no readOffThread job is running.
std::function<void()> g_workerReadObserver;

HttpOptions optionsFor(const ServiceConfig &config, QObject *owner = nullptr)
{
    HttpOptions o;
    o.cancelWith = owner;
    o.baseUrl = config.backendUrl;
    // These three limits are only defaults; httpFor replaces them for each request.
    o.connectTimeoutMs = BackendClient::ConnectTimeoutMs;
    o.receiveTimeoutMs = BackendClient::ReceiveTimeoutMs;
    o.deadlineMs = BackendClient::DeadlineMs;
    o.headers = {{QByteArrayLiteral("User-Agent"), QByteArray(VylUserAgent)}};
    // The token and the account keys stay with the backend.
    o.allowRedirect = [](const QUrl &from, const QUrl &to) { return HttpClient::sameOrigin(from, to); };
    return o;
}

// A plain HttpError rather than a BackendError, as there is no answer to carry.
HttpError noBackend()
{
    HttpResponse r;
    r.kind = HttpErrorKind::Other;
    r.errorText = QStringLiteral("Kein Dienst-Server eingerichtet");
    return HttpError(r);
}

} // namespace

BackendError::BackendError(const HttpResponse &r, QJsonObject body)
    : HttpError(r)
    , answer(std::move(body))
{
}

BackendClient::BackendClient(ServiceConfig config)
    : m_config(std::move(config))
    , m_http(optionsFor(m_config))
{
}

BackendClient::BackendClient(ServiceConfig config, QObject *owner)
    : m_config(std::move(config))
    , m_http(optionsFor(m_config, owner))
{
}

// Expects the path without its query, since it compares whole strings. "/sync.php" gets 8000, 8000
// and 60000 ms.
BackendClient::Timing BackendClient::timingFor(const QString &path)
{
    Timing t{ConnectTimeoutMs, ReceiveTimeoutMs, DeadlineMs};
    if (path == QLatin1String("/sync.php"))
        t.deadlineMs = SyncDeadlineMs;
    else if (path == QLatin1String("/report.php"))
        t = {ReportConnectTimeoutMs, ReportReceiveTimeoutMs, ReportDeadlineMs};
    else if (path == QLatin1String("/hilfe/api.php"))
        t = {HelpTimeoutMs, HelpTimeoutMs, DeadlineMs};
    // Comes after the choice by path so that it overrides every deadline; the connect and receive
    // limits stay.
    if (g_testDeadlineMs > 0)
        t.deadlineMs = g_testDeadlineMs;
    return t;
}

void BackendClient::setDeadlineForTest(int ms) { g_testDeadlineMs = ms; }

void BackendClient::setWorkerReadObserverForTest(std::function<void()> observer)
{
    g_workerReadObserver = std::move(observer);
}

void BackendClient::noteWorkerRead()
{
    if (g_workerReadObserver)
        g_workerReadObserver();
}

// A missing "ok", the number 1 and the string "true" all count as not ok.
bool BackendClient::isOk(const QJsonObject &answer) { return answer.value(QStringLiteral("ok")) == QJsonValue(true); }

bool BackendClient::sendsToken(const QString &path)
{
    return path != QLatin1String("/version.json") && path != QLatin1String("/hilfe/api.php");
}

QJsonObject BackendClient::objectOf(const QByteArray &body)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    return doc.object();
}

HttpHeaders BackendClient::headersFor(const QString &path, const HttpHeaders &extra) const
{
    HttpHeaders headers = extra;
    // The query is cut off first: "/version.json?x=1" must match as "/version.json", or the token
    // would go out with it. Appended last, the token also replaces an extra header of the same
    // name.
    if (sendsToken(path.section(QLatin1Char('?'), 0, 0)))
        headers.append({QByteArray(TokenHeader), m_config.appToken.toUtf8()});
    return headers;
}

QCoro::Task<QJsonObject> BackendClient::finish(HttpResponse response)
{
    // Parsed before the status is checked, so that a failure can carry the backend's JSON answer.
    const QJsonObject body = co_await objectOffThread(response.body);
    if (!response.ok())
        throw BackendError(response, body);
    co_return body;
}

QCoro::Task<QJsonObject> BackendClient::objectOffThread(QByteArray body)
{
    // A few kilobytes parse faster than a thread hop takes.
    if (body.size() <= InlineParseBytes)
        co_return objectOf(body);
    co_return co_await QtConcurrent::run([body = std::move(body)] { return objectOf(body); });
}

HttpClient BackendClient::httpFor(const QString &path) const
{
    const QString bare = path.section(QLatin1Char('?'), 0, 0);
    const Timing t = timingFor(bare);
    // The copy shares the network manager of m_http, so only the limits differ between requests.
    return m_http.withTimeouts(t.connectMs, t.receiveMs, t.deadlineMs);
}

QCoro::Task<QJsonObject> BackendClient::get(QString path, QUrlQuery query, HttpHeaders extra) const
{
    // Thrown inside a coroutine, this reaches the caller when the task is awaited, not at the
    // call.
    if (!configured())
        throw noBackend();
    const HttpResponse r = co_await httpFor(path).get(path, query, headersFor(path, extra));
    co_return co_await finish(r);
}

QCoro::Task<QByteArray> BackendClient::getBody(QString path, QUrlQuery query, HttpHeaders extra) const
{
    if (!configured())
        throw noBackend();
    const HttpResponse r = co_await httpFor(path).get(path, query, headersFor(path, extra));
    if (!r.ok())
        throw BackendError(r, co_await objectOffThread(r.body));
    co_return r.body;
}

QCoro::Task<QJsonObject> BackendClient::post(QString path, JsonMap body, HttpHeaders extra) const
{
    if (!configured())
        throw noBackend();
    const HttpResponse r = co_await httpFor(path).post(path, body.toText().toUtf8(),
                                                       QByteArrayLiteral("application/json"), headersFor(path, extra));
    co_return co_await finish(r);
}

QCoro::Task<QByteArray> BackendClient::postBody(QString path, JsonMap body, HttpHeaders extra) const
{
    if (!configured())
        throw noBackend();
    const HttpResponse r = co_await httpFor(path).post(path, body.toText().toUtf8(),
                                                       QByteArrayLiteral("application/json"), headersFor(path, extra));
    // A good answer is returned unparsed, which lets postRead do the parsing on a worker thread.
    if (!r.ok())
        throw BackendError(r, co_await objectOffThread(r.body));
    co_return r.body;
}

} // namespace vyl
