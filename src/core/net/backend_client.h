#pragma once

#include "core/config/service_config.h"
#include "core/net/http_client.h"
#include "core/utils/json_map.h"

#include <QJsonObject>
#include <QString>
#include <QUrlQuery>
#include <qcoro/qcorotask.h>

namespace vyl {

// The client of the service backend. Request bodies are JSON objects; an
// answer that is no JSON object reads as an empty object. A status outside
// 200..299, a time-out, a failed connection and a missing backend address
// throw HttpError (its text never holds the token). Every path but the
// public ones ("/version.json", "/hilfe/api.php") carries "X-App-Token".
class BackendClient {
public:
    explicit BackendClient(ServiceConfig config = ServiceConfig::current());

    bool configured() const { return m_config.hasBackend(); }
    const ServiceConfig &config() const { return m_config; }

    QCoro::Task<QJsonObject> get(QString path, QUrlQuery query = {}) const;
    QCoro::Task<QJsonObject> post(QString path, JsonMap body) const;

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
    HttpHeaders headersFor(const QString &path) const;
    static QJsonObject finish(const HttpResponse &response);

    ServiceConfig m_config;
    HttpClient m_http;
};

} // namespace vyl
