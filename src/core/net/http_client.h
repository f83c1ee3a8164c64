#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUrlQuery>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <stdexcept>

class QNetworkAccessManager;

namespace vyl {

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// How a request ended.
enum class HttpErrorKind {
    None,           // an answer with a status from 200 to 299
    Connection,     // refused, host not found, unreachable, closed before an answer
    ConnectTimeout, // no connection within the connect time-out
    ReceiveTimeout, // no data within the receive time-out
    Status,         // an answer with a status outside 200..299
    TooLarge,       // the answer grew past HttpOptions::maxBodyBytes (aborted)
    Cancelled,      // aborted, also when HttpOptions::cancelWith went away
    Other,
};

struct HttpResponse {
    int status = 0;
    QByteArray body;
    HttpHeaders headers;
    QUrl url; // the final address (after redirects)
    HttpErrorKind kind = HttpErrorKind::Other;
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;
    QString errorText; // already passed through Redact

    bool ok() const { return kind == HttpErrorKind::None; }
    // Connection failures and connect time-outs: the cases worth retrying.
    bool isConnectionFailure() const
    {
        return kind == HttpErrorKind::Connection || kind == HttpErrorKind::ConnectTimeout;
    }
    QByteArray header(const QByteArray &name) const;
};

// A failed request as an exception, for callers that let failures propagate.
class HttpError : public std::runtime_error {
public:
    HttpError(const HttpResponse &r);
    HttpErrorKind kind;
    int status;
    QNetworkReply::NetworkError networkError;
};

// The largest answer a client accepts: catalogue lists and playlists may be
// large, every other answer is small.
inline constexpr qint64 MaxListBodyBytes = qint64(256) << 20;
inline constexpr qint64 MaxBodyBytes = qint64(16) << 20;

struct HttpOptions {
    QUrl baseUrl;                 // relative paths are resolved against it
    int connectTimeoutMs = 20000; // the process-wide default
    int receiveTimeoutMs = 0;     // 0: no receive time-out
    HttpHeaders headers;          // sent with every request (User-Agent …)
    qint64 maxBodyBytes = MaxBodyBytes; // a longer answer is aborted and fails
    // When set, running requests are aborted once this object is destroyed
    // (a screen that is left cancels its loads).
    QPointer<QObject> cancelWith;
    // The whole request, from sending to the last byte of the answer, ends
    // within this time even when data keeps trickling in (0: no limit). It
    // fails as a receive time-out; streamed requests keep it too.
    int deadlineMs = 0;
    // When set, a redirect is followed only when this says yes (from: the
    // address answered with the redirect, to: where it points); a refused
    // one ends the request as Other. Unset: any redirect that does not
    // drop from https to http.
    std::function<bool(const QUrl &from, const QUrl &to)> allowRedirect;
};

// Where a streamed answer goes (HttpClient::getStreamed). The body is
// handed on piece by piece as it arrives and never gathered in memory.
struct HttpStreamSink {
    // Called once with the head (status, headers, final address) of a
    // successful answer, before its first piece. A non-empty text refuses the
    // body: the transfer is aborted and ends as Other with that text.
    std::function<QString(const HttpResponse &head)> onHead;
    // Called with every piece of the body. A non-empty text (a file that
    // cannot be written) aborts the transfer; it ends as Other with that text.
    std::function<QString(const char *data, qint64 size)> onChunk;
};

// The process-wide HTTP settings (_CappedHttpOverrides): at most 8
// connections per host, idle connections closed after 10 s, connect time-out
// 20 s. Qt 6.4 cannot apply the first two: it fixes six parallel connections
// per host (not configurable before Qt 6.5) and has no idle time-out setting.
// The connect time-out is the default of HttpOptions and is applied per
// request by HttpClient.
struct HttpOverrides {
    int maxConnectionsPerHost = 8;
    int idleTimeoutMs = 10000;
    int connectTimeoutMs = 20000;
};

// Every QNetworkAccessManager of the process comes from here.
class HttpFactory {
public:
    static std::shared_ptr<QNetworkAccessManager> create();
    static constexpr int ConnectTimeoutMs = 20000;

    // Start-up installs the process-wide settings before any request.
    static void installCappedOverrides();
    static bool cappedOverridesInstalled();
    static const HttpOverrides &overrides();

private:
    HttpFactory() = delete;
};

// An HTTP client with a base address, default headers and time-outs.
// Cheap to create. A request keeps running (and its manager alive) even
// when the client is destroyed before the answer; the caller guards itself.
class HttpClient {
public:
    explicit HttpClient(HttpOptions options = {});

    const HttpOptions &options() const { return m_options; }

    QCoro::Task<HttpResponse> get(const QString &pathOrUrl, const QUrlQuery &query = {},
                                  const HttpHeaders &extraHeaders = {}) const;
    QCoro::Task<HttpResponse> post(const QString &pathOrUrl, const QByteArray &body,
                                   const QByteArray &contentType, const HttpHeaders &extraHeaders = {}) const;
    // GET whose body goes to sink piece by piece (media files, live
    // streams): no body limit, and the body of an answer outside 200..299 is
    // never handed on (it ends as Status). maxRedirects >= 0 caps the
    // redirects followed. When cancelWith is given and destroyed while the
    // request runs, it is aborted and ends as Cancelled. The returned
    // response carries no body.
    QCoro::Task<HttpResponse> getStreamed(const QString &pathOrUrl, HttpStreamSink sink,
                                          const HttpHeaders &extraHeaders = {}, int maxRedirects = -1,
                                          QPointer<QObject> cancelWith = {}) const;
    // The address a path would be sent to.
    QUrl resolve(const QString &pathOrUrl, const QUrlQuery &query = {}) const;

    // Any verb; no body for GET. The answer body is gathered as it arrives
    // and the transfer aborted once it exceeds maxBodyBytes (TooLarge).
    // When cancelWith is given and destroyed while the request runs, the
    // request is aborted and ends as Cancelled.
    static QCoro::Task<HttpResponse> send(std::shared_ptr<QNetworkAccessManager> nam, QNetworkRequest request,
                                          QByteArray verb, QByteArray body, int connectTimeoutMs, int receiveTimeoutMs,
                                          qint64 maxBodyBytes = MaxBodyBytes, QPointer<QObject> cancelWith = {},
                                          int deadlineMs = 0,
                                          std::function<bool(const QUrl &, const QUrl &)> allowRedirect = {});

    // The same client (the same connections) with another overall deadline.
    HttpClient withDeadline(int deadlineMs) const;
    // The same client with other time-outs and another deadline.
    HttpClient withTimeouts(int connectTimeoutMs, int receiveTimeoutMs, int deadlineMs) const;

    // Same scheme, host and port.
    static bool sameOrigin(const QUrl &a, const QUrl &b);

    // "16 MB", "64 KB", "100 Bytes": the limit as the error text names it.
    static QString sizeText(qint64 bytes);

private:
    HttpOptions m_options;
    std::shared_ptr<QNetworkAccessManager> m_nam;
};

} // namespace vyl
