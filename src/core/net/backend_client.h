#pragma once

#include "core/config/service_config.h"
#include "core/net/http_client.h"
#include "core/utils/json_map.h"

#include <QJsonObject>
#include <QString>
#include <QUrlQuery>
#include <qcoro/qcorotask.h>

namespace vyl {

// A failed backend request; answer holds the body when it was a JSON object.
class BackendError : public HttpError {
public:
    BackendError(const HttpResponse &r, QJsonObject body);
    QJsonObject answer;
};

// The client of the service backend. Request bodies are JSON objects; an
// answer that is no JSON object reads as an empty object. A status outside
// 200..299, a time-out, a failed connection and a missing backend address
// throw HttpError (a BackendError where an answer came; its text never
// holds the token). Every path but the
// public ones ("/version.json", "/hilfe/api.php") carries "X-App-Token".
class BackendClient {
public:
    explicit BackendClient(ServiceConfig config = ServiceConfig::current());

    bool configured() const { return m_config.hasBackend(); }
    const ServiceConfig &config() const { return m_config; }

    // extra: headers beside the token (the supporter's token).
    QCoro::Task<QJsonObject> get(QString path, QUrlQuery query = {}, HttpHeaders extra = {}) const;
    QCoro::Task<QJsonObject> post(QString path, JsonMap body, HttpHeaders extra = {}) const;

    // "ok" is the JSON value true.
    static bool isOk(const QJsonObject &answer);
    // Whether requests to this path carry the application token.
    static bool sendsToken(const QString &path);
    // The answer body as an object ({} for anything else).
    static QJsonObject objectOf(const QByteArray &body);

    static constexpr int ConnectTimeoutMs = 8000;
    static constexpr int ReceiveTimeoutMs = 8000;
    static constexpr const char *TokenHeader = "X-App-Token";

private:
    HttpHeaders headersFor(const QString &path, const HttpHeaders &extra) const;
    static QJsonObject finish(const HttpResponse &response);

    ServiceConfig m_config;
    HttpClient m_http;
};

} // namespace vyl
