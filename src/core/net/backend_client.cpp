#include "core/net/backend_client.h"

#include "core/net/user_agent.h"

#include <QJsonDocument>
#include <QJsonParseError>

namespace vyl {

namespace {

HttpOptions optionsFor(const ServiceConfig &config)
{
    HttpOptions o;
    o.baseUrl = config.backendUrl;
    o.connectTimeoutMs = BackendClient::ConnectTimeoutMs;
    o.receiveTimeoutMs = BackendClient::ReceiveTimeoutMs;
    o.headers = {{QByteArrayLiteral("User-Agent"), QByteArray(VylUserAgent)}};
    return o;
}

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
    if (sendsToken(path))
        headers.append({QByteArray(TokenHeader), m_config.appToken.toUtf8()});
    return headers;
}

QJsonObject BackendClient::finish(const HttpResponse &response)
{
    if (!response.ok())
        throw BackendError(response, objectOf(response.body));
    return objectOf(response.body);
}

QCoro::Task<QJsonObject> BackendClient::get(QString path, QUrlQuery query, HttpHeaders extra) const
{
    if (!configured())
        throw noBackend();
    const HttpResponse r = co_await m_http.get(path, query, headersFor(path, extra));
    co_return finish(r);
}

QCoro::Task<QJsonObject> BackendClient::post(QString path, JsonMap body, HttpHeaders extra) const
{
    if (!configured())
        throw noBackend();
    const HttpResponse r = co_await m_http.post(path, body.toText().toUtf8(), QByteArrayLiteral("application/json"),
                                                headersFor(path, extra));
    co_return finish(r);
}

} // namespace vyl
