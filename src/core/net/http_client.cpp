#include "core/net/http_client.h"

#include "core/utils/redact.h"

#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>

namespace vyl {

QByteArray HttpResponse::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

HttpError::HttpError(const HttpResponse &r)
    : std::runtime_error(r.errorText.toStdString()), kind(r.kind), status(r.status), networkError(r.networkError)
{
}

std::shared_ptr<QNetworkAccessManager> HttpFactory::create()
{
    auto nam = std::make_shared<QNetworkAccessManager>();
    nam->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    return nam;
}

namespace {
bool g_overridesInstalled = false;
}

void HttpFactory::installCappedOverrides()
{
    // The connect time-out takes effect through HttpOptions' default; the
    // other two values have no Qt 6.4 setting (see HttpOverrides).
    static_assert(HttpOverrides{}.connectTimeoutMs == ConnectTimeoutMs);
    g_overridesInstalled = true;
}

bool HttpFactory::cappedOverridesInstalled() { return g_overridesInstalled; }

const HttpOverrides &HttpFactory::overrides()
{
    static const HttpOverrides o;
    return o;
}

HttpClient::HttpClient(HttpOptions options) : m_options(std::move(options)), m_nam(HttpFactory::create()) {}

QUrl HttpClient::resolve(const QString &pathOrUrl, const QUrlQuery &query) const
{
    QUrl url(pathOrUrl);
    if (url.isRelative() && m_options.baseUrl.isValid()) {
        QUrl base = m_options.baseUrl;
        QString basePath = base.path();
        if (basePath.endsWith(QLatin1Char('/')))
            basePath.chop(1);
        QString rel = pathOrUrl;
        QString relQuery;
        const qsizetype q = rel.indexOf(QLatin1Char('?'));
        if (q >= 0) {
            relQuery = rel.mid(q + 1);
            rel.truncate(q);
        }
        base.setPath(basePath + (rel.startsWith(QLatin1Char('/')) ? rel : QLatin1Char('/') + rel));
        base.setQuery(relQuery.isEmpty() ? QString() : relQuery);
        url = base;
    }
    if (!query.isEmpty()) {
        QUrlQuery merged(url);
        for (const auto &item : query.queryItems(QUrl::FullyEncoded))
            merged.addQueryItem(item.first, item.second);
        url.setQuery(merged);
    }
    return url;
}

namespace {
QNetworkRequest makeRequest(const QUrl &url, const HttpOptions &options, const HttpHeaders &extra)
{
    QNetworkRequest req(url);
    for (const auto &h : options.headers)
        req.setRawHeader(h.first, h.second);
    for (const auto &h : extra)
        req.setRawHeader(h.first, h.second);
    return req;
}
} // namespace

QCoro::Task<HttpResponse> HttpClient::get(const QString &pathOrUrl, const QUrlQuery &query,
                                          const HttpHeaders &extraHeaders) const
{
    return send(m_nam, makeRequest(resolve(pathOrUrl, query), m_options, extraHeaders), QByteArrayLiteral("GET"), {},
                m_options.connectTimeoutMs, m_options.receiveTimeoutMs);
}

QCoro::Task<HttpResponse> HttpClient::post(const QString &pathOrUrl, const QByteArray &body,
                                           const QByteArray &contentType, const HttpHeaders &extraHeaders) const
{
    QNetworkRequest req = makeRequest(resolve(pathOrUrl), m_options, extraHeaders);
    req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    return send(m_nam, req, QByteArrayLiteral("POST"), body, m_options.connectTimeoutMs, m_options.receiveTimeoutMs);
}

QCoro::Task<HttpResponse> HttpClient::send(std::shared_ptr<QNetworkAccessManager> nam, QNetworkRequest request,
                                           QByteArray verb, QByteArray body, int connectTimeoutMs,
                                           int receiveTimeoutMs)
{
    // sendCustomRequest never reports requestSent for a body-less GET.
    QNetworkReply *reply = verb == "GET" ? nam->get(request) : nam->sendCustomRequest(request, verb, body);

    // Connect time-out: stopped once the request went out or data arrived.
    // Receive time-out: no data for that long after the request went out.
    enum class Timeout { None, Connect, Receive };
    auto timedOut = std::make_shared<Timeout>(Timeout::None);
    auto *connectTimer = new QTimer(reply);
    auto *receiveTimer = new QTimer(reply);
    connectTimer->setSingleShot(true);
    receiveTimer->setSingleShot(true);
    QObject::connect(connectTimer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = Timeout::Connect;
        reply->abort();
    });
    QObject::connect(receiveTimer, &QTimer::timeout, reply, [reply, timedOut] {
        *timedOut = Timeout::Receive;
        reply->abort();
    });
    auto connected = [connectTimer, receiveTimer, receiveTimeoutMs] {
        connectTimer->stop();
        if (receiveTimeoutMs > 0)
            receiveTimer->start(receiveTimeoutMs);
    };
    QObject::connect(reply, &QNetworkReply::requestSent, reply, connected);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, connected);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, connected);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, connected);
    if (connectTimeoutMs > 0)
        connectTimer->start(connectTimeoutMs);

    co_await reply;

    HttpResponse r;
    r.url = reply->url();
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.body = reply->isOpen() ? reply->readAll() : QByteArray();
    r.headers = reply->rawHeaderPairs();
    r.networkError = reply->error();
    const QString where = Redact::text(request.url().toString());
    switch (*timedOut) {
    case Timeout::Connect:
        r.kind = HttpErrorKind::ConnectTimeout;
        r.errorText = QStringLiteral("Zeitüberschreitung beim Verbinden: %1").arg(where);
        break;
    case Timeout::Receive:
        r.kind = HttpErrorKind::ReceiveTimeout;
        r.errorText = QStringLiteral("Zeitüberschreitung beim Empfangen: %1").arg(where);
        break;
    case Timeout::None:
        if (r.networkError == QNetworkReply::NoError && r.status >= 200 && r.status <= 299) {
            r.kind = HttpErrorKind::None;
            break;
        }
        if (r.status > 0) {
            r.kind = HttpErrorKind::Status;
            r.errorText = QStringLiteral("HTTP %1: %2").arg(r.status).arg(where);
            break;
        }
        switch (r.networkError) {
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyNotFoundError:
        case QNetworkReply::TimeoutError:
            r.kind = HttpErrorKind::Connection;
            break;
        case QNetworkReply::OperationCanceledError:
            r.kind = HttpErrorKind::Cancelled;
            break;
        default:
            r.kind = HttpErrorKind::Other;
        }
        r.errorText = Redact::text(reply->errorString());
        break;
    }
    reply->deleteLater();
    co_return r;
}

} // namespace vyl
