#include "core/net/http_client.h"

#include "core/net/query_encoder.h"
#include "core/utils/redact.h"

#include <QCoreApplication>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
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

namespace {

// The managers still alive. Each runs its requests on a network thread of
// its own, which only ends with the manager: a manager kept by a process-wide
// service would leave that thread dispatching events after the application
// object is gone (a crash at exit, whose report can then deadlock with the
// leak checker). So the managers end with the application object.
struct LiveManagers {
    QMutex mutex;
    QList<QPointer<QNetworkAccessManager>> list;
    bool routineAdded = false;
};

LiveManagers &liveManagers()
{
    static LiveManagers m;
    return m;
}

void endLiveManagers()
{
    LiveManagers &m = liveManagers();
    QList<QPointer<QNetworkAccessManager>> list;
    {
        QMutexLocker lock(&m.mutex);
        list = std::exchange(m.list, {});
        m.routineAdded = false;
    }
    for (const QPointer<QNetworkAccessManager> &nam : std::as_const(list)) {
        if (!nam || nam->thread() != QThread::currentThread())
            continue;
        // Open requests end as cancelled before their manager goes, so that
        // whatever awaits one finishes instead of staying suspended for ever.
        // What an ending request starts on the same manager is ended too.
        for (int round = 0; round < 4 && nam; ++round) {
            bool open = false;
            for (QNetworkReply *reply : nam->findChildren<QNetworkReply *>(Qt::FindDirectChildrenOnly)) {
                if (!reply->isFinished()) {
                    open = true;
                    reply->abort();
                }
            }
            if (!open)
                break;
        }
        delete nam.data();
    }
}

} // namespace

std::shared_ptr<QNetworkAccessManager> HttpFactory::create()
{
    auto *nam = new QNetworkAccessManager;
    nam->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    LiveManagers &m = liveManagers();
    {
        QMutexLocker lock(&m.mutex);
        m.list.removeIf([](const QPointer<QNetworkAccessManager> &p) { return p.isNull(); });
        m.list.append(nam);
        if (!m.routineAdded && QCoreApplication::instance()) {
            qAddPostRoutine(endLiveManagers);
            m.routineAdded = true;
        }
    }
    // Whoever comes last, the application's end or the last holder, deletes it.
    // The last holder may let go inside a signal of one of the manager's
    // replies (a request's awaiter resumes in `finished`, emitted from
    // `abort()`): deleting the manager there would delete that reply under
    // its own feet, so on the UI thread the event loop deletes it once
    // control is back there (elsewhere it goes at once, as before).
    return std::shared_ptr<QNetworkAccessManager>(
        nam, [weak = QPointer<QNetworkAccessManager>(nam)](QNetworkAccessManager *) {
            QNetworkAccessManager *doomed = weak.data();
            if (!doomed)
                return;
            QCoreApplication *app = QCoreApplication::instance();
            const bool onUiThread = app && !QCoreApplication::closingDown()
                && doomed->thread() == app->thread() && QThread::currentThread() == app->thread();
            if (onUiThread)
                doomed->deleteLater();
            else
                delete doomed;
        });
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

HttpClient HttpClient::withDeadline(int deadlineMs) const
{
    HttpClient copy = *this;
    copy.m_options.deadlineMs = deadlineMs;
    return copy;
}

HttpClient HttpClient::withTimeouts(int connectTimeoutMs, int receiveTimeoutMs, int deadlineMs) const
{
    HttpClient copy = *this;
    copy.m_options.connectTimeoutMs = connectTimeoutMs;
    copy.m_options.receiveTimeoutMs = receiveTimeoutMs;
    copy.m_options.deadlineMs = deadlineMs;
    return copy;
}

bool HttpClient::sameOrigin(const QUrl &a, const QUrl &b)
{
    const QString scheme = a.scheme().toLower();
    const int defaultPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
    return scheme == b.scheme().toLower() && !a.host().isEmpty()
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port(defaultPort) == b.port(defaultPort);
}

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
    query::appendTo(url, query);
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

using RedirectRule = std::function<bool(const QUrl &, const QUrl &)>;

// Every redirect of the reply is put to the rule; refused() runs for one it
// refuses (and the reply is aborted from the event loop). The request must
// have been made with preparedForRule(). (When `redirected` is emitted the
// reply already names the new address, so the address it came from is kept
// here.)
void checkRedirects(QNetworkReply *reply, const QUrl &first, RedirectRule rule, std::function<void()> refused)
{
    auto current = std::make_shared<QUrl>(first);
    QObject::connect(reply, &QNetworkReply::redirected, reply,
                     [reply, current, rule = std::move(rule), refused = std::move(refused)](const QUrl &to) {
                         const QUrl target = current->resolved(to);
                         if (rule(*current, target)) {
                             *current = target;
                             Q_EMIT reply->redirectAllowed();
                             return;
                         }
                         refused();
                         QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
                     });
}

QNetworkRequest preparedForRule(QNetworkRequest request, const RedirectRule &rule)
{
    if (rule)
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    return request;
}
} // namespace

QCoro::Task<HttpResponse> HttpClient::get(const QString &pathOrUrl, const QUrlQuery &query,
                                          const HttpHeaders &extraHeaders) const
{
    return send(m_nam, makeRequest(resolve(pathOrUrl, query), m_options, extraHeaders), QByteArrayLiteral("GET"), {},
                m_options.connectTimeoutMs, m_options.receiveTimeoutMs, m_options.maxBodyBytes, m_options.cancelWith,
                m_options.deadlineMs, m_options.allowRedirect);
}

QCoro::Task<HttpResponse> HttpClient::post(const QString &pathOrUrl, const QByteArray &body,
                                           const QByteArray &contentType, const HttpHeaders &extraHeaders) const
{
    QNetworkRequest req = makeRequest(resolve(pathOrUrl), m_options, extraHeaders);
    req.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    return send(m_nam, req, QByteArrayLiteral("POST"), body, m_options.connectTimeoutMs, m_options.receiveTimeoutMs,
                m_options.maxBodyBytes, m_options.cancelWith, m_options.deadlineMs, m_options.allowRedirect);
}

QString HttpClient::sizeText(qint64 bytes)
{
    if (bytes >= (qint64(1) << 20))
        return QStringLiteral("%1 MB").arg(bytes >> 20);
    if (bytes >= (qint64(1) << 10))
        return QStringLiteral("%1 KB").arg(bytes >> 10);
    return QStringLiteral("%1 Bytes").arg(bytes);
}

namespace {

// Qt keeps at most this much of an answer in its own buffer before it stops
// reading from the socket; the rest waits in the kernel until we took it.
constexpr qint64 ReadBufferBytes = qint64(1) << 20;

// What the signal handlers of one request share with the coroutine.
struct Transfer {
    enum class End { None, ConnectTimeout, ReceiveTimeout, TooLarge, Cancelled, RedirectRefused };
    End end = End::None;
    qint64 limit = MaxBodyBytes;
    QByteArray body;

    // Takes what arrived, straight into the body; false once the body grew
    // past the limit. (QIODevice::read(n) would allocate n bytes first.)
    bool take(QNetworkReply *reply)
    {
        for (qint64 n = reply->bytesAvailable(); n > 0; n = reply->bytesAvailable()) {
            // One byte more than fits tells that the limit was passed.
            n = qMin(n, limit - body.size() + 1);
            const qsizetype old = body.size();
            body.resize(old + n);
            const qint64 got = reply->read(body.data() + old, n);
            body.resize(old + qMax<qint64>(got, 0));
            if (got <= 0)
                break;
            if (body.size() > limit)
                return false;
        }
        return true;
    }
    void fail(QNetworkReply *reply, End why)
    {
        if (end == End::None)
            end = why;
        reply->abort();
    }
};

QString redirectRefusedText(const QString &where)
{
    return QStringLiteral("Weiterleitung abgelehnt: %1").arg(where);
}

HttpErrorKind kindOfNetworkError(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::TimeoutError:
        return HttpErrorKind::Connection;
    case QNetworkReply::OperationCanceledError:
        return HttpErrorKind::Cancelled;
    default:
        return HttpErrorKind::Other;
    }
}

} // namespace

QCoro::Task<HttpResponse> HttpClient::send(std::shared_ptr<QNetworkAccessManager> nam, QNetworkRequest request,
                                           QByteArray verb, QByteArray body, int connectTimeoutMs, int receiveTimeoutMs,
                                           qint64 maxBodyBytes, QPointer<QObject> cancelWith, int deadlineMs,
                                           std::function<bool(const QUrl &, const QUrl &)> allowRedirect)
{
    request = preparedForRule(std::move(request), allowRedirect);
    // sendCustomRequest never reports requestSent for a body-less GET.
    QNetworkReply *reply = verb == "GET" ? nam->get(request) : nam->sendCustomRequest(request, verb, body);
    reply->setReadBufferSize(ReadBufferBytes);

    auto t = std::make_shared<Transfer>();
    t->limit = maxBodyBytes > 0 ? maxBodyBytes : MaxBodyBytes;
    if (allowRedirect)
        checkRedirects(reply, request.url(), std::move(allowRedirect), [t] {
            if (t->end == Transfer::End::None)
                t->end = Transfer::End::RedirectRefused;
        });

    // Connect time-out: stopped once the request went out or data arrived.
    // Receive time-out: no data for that long after the request went out.
    // Deadline: the whole request, however steadily data trickles in.
    auto *connectTimer = new QTimer(reply);
    auto *receiveTimer = new QTimer(reply);
    auto *deadlineTimer = new QTimer(reply);
    connectTimer->setSingleShot(true);
    receiveTimer->setSingleShot(true);
    deadlineTimer->setSingleShot(true);
    // A coarse timer may strike up to 5 % early; a deadline must not.
    deadlineTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(connectTimer, &QTimer::timeout, reply,
                     [reply, t] { t->fail(reply, Transfer::End::ConnectTimeout); });
    QObject::connect(receiveTimer, &QTimer::timeout, reply,
                     [reply, t] { t->fail(reply, Transfer::End::ReceiveTimeout); });
    QObject::connect(deadlineTimer, &QTimer::timeout, reply,
                     [reply, t] { t->fail(reply, Transfer::End::ReceiveTimeout); });
    auto connected = [connectTimer, receiveTimer, receiveTimeoutMs] {
        connectTimer->stop();
        if (receiveTimeoutMs > 0)
            receiveTimer->start(receiveTimeoutMs);
    };
    QObject::connect(reply, &QNetworkReply::requestSent, reply, connected);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, connected);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, t, connected] {
        connected();
        // A declared length past the limit fails before the body is read.
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        if (declared.isValid() && declared.toLongLong() > t->limit)
            t->fail(reply, Transfer::End::TooLarge);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, t, connected] {
        connected();
        if (t->end == Transfer::End::None && !t->take(reply))
            t->fail(reply, Transfer::End::TooLarge);
    });
    // The owner goes away: abort from the event loop, not inside its
    // destructor, so that nothing awaiting this request resumes there.
    QMetaObject::Connection ownerGone;
    if (cancelWith) {
        ownerGone = QObject::connect(cancelWith.data(), &QObject::destroyed, reply, [reply, t] {
            if (t->end == Transfer::End::None)
                t->end = Transfer::End::Cancelled;
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        });
    }
    if (connectTimeoutMs > 0)
        connectTimer->start(connectTimeoutMs);
    if (deadlineMs > 0)
        deadlineTimer->start(deadlineMs);

    if (!reply->isFinished())
        co_await reply;
    QObject::disconnect(ownerGone);
    connectTimer->stop();
    receiveTimer->stop();
    deadlineTimer->stop();

    HttpResponse r;
    r.url = reply->url();
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.headers = reply->rawHeaderPairs();
    r.networkError = reply->error();
    if (t->end == Transfer::End::None && reply->isOpen() && !t->take(reply))
        t->end = Transfer::End::TooLarge;
    if (t->end == Transfer::End::None)
        r.body = std::move(t->body);
    t->body = QByteArray();
    const QString where = Redact::text(request.url().toString());
    switch (t->end) {
    case Transfer::End::ConnectTimeout:
        r.kind = HttpErrorKind::ConnectTimeout;
        r.errorText = QStringLiteral("Zeitüberschreitung beim Verbinden: %1").arg(where);
        break;
    case Transfer::End::ReceiveTimeout:
        r.kind = HttpErrorKind::ReceiveTimeout;
        r.errorText = QStringLiteral("Zeitüberschreitung beim Empfangen: %1").arg(where);
        break;
    case Transfer::End::TooLarge:
        r.kind = HttpErrorKind::TooLarge;
        r.errorText =
            QStringLiteral("Die Antwort des Servers ist zu groß (über %1): %2").arg(sizeText(t->limit), where);
        break;
    case Transfer::End::Cancelled:
        r.kind = HttpErrorKind::Cancelled;
        r.errorText = QStringLiteral("Anfrage abgebrochen: %1").arg(where);
        break;
    case Transfer::End::RedirectRefused:
        r.kind = HttpErrorKind::Other;
        r.errorText = redirectRefusedText(where);
        break;
    case Transfer::End::None:
        if (r.networkError == QNetworkReply::NoError && r.status >= 200 && r.status <= 299) {
            r.kind = HttpErrorKind::None;
            break;
        }
        if (r.status > 0) {
            r.kind = HttpErrorKind::Status;
            r.errorText = QStringLiteral("HTTP %1: %2").arg(r.status).arg(where);
            break;
        }
        r.kind = kindOfNetworkError(r.networkError);
        r.errorText = Redact::text(reply->errorString());
        break;
    }
    reply->deleteLater();
    co_return r;
}

namespace {

// What the signal handlers of one streamed request share with the coroutine.
struct StreamTransfer {
    enum class End { None, ConnectTimeout, ReceiveTimeout, Refused, Cancelled };
    End end = End::None;
    HttpStreamSink sink;
    bool headSeen = false;
    QString refusal; // the sink's text when it refused or failed
    QByteArray buffer;

    static bool isSuccess(int status) { return status >= 200 && status <= 299; }

    // Hands what arrived to the sink; false once the sink refused.
    bool pass(QNetworkReply *reply)
    {
        if (end != End::None)
            return false;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!isSuccess(status)) {
            // An error page is never handed on; the status decides the end.
            while (reply->bytesAvailable() > 0 && reply->skip(reply->bytesAvailable()) > 0) {
            }
            return true;
        }
        if (!headSeen) {
            headSeen = true;
            if (sink.onHead) {
                HttpResponse head;
                head.status = status;
                head.headers = reply->rawHeaderPairs();
                head.url = reply->url();
                head.kind = HttpErrorKind::None;
                refusal = sink.onHead(head);
                if (!refusal.isEmpty())
                    return false;
            }
        }
        if (buffer.size() < ReadBufferChunk)
            buffer.resize(ReadBufferChunk);
        for (qint64 n = reply->bytesAvailable(); n > 0; n = reply->bytesAvailable()) {
            const qint64 got = reply->read(buffer.data(), qMin<qint64>(n, buffer.size()));
            if (got <= 0)
                break;
            if (sink.onChunk) {
                refusal = sink.onChunk(buffer.constData(), got);
                if (!refusal.isEmpty())
                    return false;
            }
        }
        return true;
    }
    void fail(QNetworkReply *reply, End why)
    {
        if (end == End::None)
            end = why;
        reply->abort();
    }
    static constexpr qint64 ReadBufferChunk = qint64(256) << 10;
};

} // namespace

QCoro::Task<HttpResponse> HttpClient::getStreamed(const QString &pathOrUrl, HttpStreamSink sink,
                                                  const HttpHeaders &extraHeaders, int maxRedirects,
                                                  QPointer<QObject> cancelWith) const
{
    QNetworkRequest request =
        preparedForRule(makeRequest(resolve(pathOrUrl), m_options, extraHeaders), m_options.allowRedirect);
    if (maxRedirects >= 0)
        request.setMaximumRedirectsAllowed(maxRedirects);
    const int connectTimeoutMs = m_options.connectTimeoutMs;
    const int receiveTimeoutMs = m_options.receiveTimeoutMs;
    const int deadlineMs = m_options.deadlineMs;
    std::shared_ptr<QNetworkAccessManager> nam = m_nam; // the request keeps its manager alive
    QNetworkReply *reply = nam->get(request);
    reply->setReadBufferSize(ReadBufferBytes);

    auto t = std::make_shared<StreamTransfer>();
    t->sink = std::move(sink);
    if (m_options.allowRedirect)
        checkRedirects(reply, request.url(), m_options.allowRedirect, [t, where = Redact::text(request.url().toString())] {
            if (t->end == StreamTransfer::End::None) {
                t->end = StreamTransfer::End::Refused;
                t->refusal = redirectRefusedText(where);
            }
        });

    auto *connectTimer = new QTimer(reply);
    auto *receiveTimer = new QTimer(reply);
    auto *deadlineTimer = new QTimer(reply);
    connectTimer->setSingleShot(true);
    receiveTimer->setSingleShot(true);
    deadlineTimer->setSingleShot(true);
    deadlineTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(connectTimer, &QTimer::timeout, reply,
                     [reply, t] { t->fail(reply, StreamTransfer::End::ConnectTimeout); });
    QObject::connect(receiveTimer, &QTimer::timeout, reply,
                     [reply, t] { t->fail(reply, StreamTransfer::End::ReceiveTimeout); });
    QObject::connect(deadlineTimer, &QTimer::timeout, reply,
                     [reply, t] { t->fail(reply, StreamTransfer::End::ReceiveTimeout); });
    auto connected = [connectTimer, receiveTimer, receiveTimeoutMs] {
        connectTimer->stop();
        if (receiveTimeoutMs > 0)
            receiveTimer->start(receiveTimeoutMs);
    };
    QObject::connect(reply, &QNetworkReply::requestSent, reply, connected);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, connected);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, t, connected] {
        connected();
        if (t->end == StreamTransfer::End::None && !t->pass(reply))
            t->fail(reply, StreamTransfer::End::Refused);
    });
    QMetaObject::Connection ownerGone;
    if (cancelWith) {
        ownerGone = QObject::connect(cancelWith.data(), &QObject::destroyed, reply, [reply, t] {
            if (t->end == StreamTransfer::End::None)
                t->end = StreamTransfer::End::Cancelled;
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        });
    }
    if (connectTimeoutMs > 0)
        connectTimer->start(connectTimeoutMs);
    if (deadlineMs > 0)
        deadlineTimer->start(deadlineMs);

    if (!reply->isFinished())
        co_await reply;
    QObject::disconnect(ownerGone);
    connectTimer->stop();
    receiveTimer->stop();
    deadlineTimer->stop();
    if (t->end == StreamTransfer::End::None && reply->isOpen() && !t->pass(reply))
        t->end = StreamTransfer::End::Refused;

    HttpResponse r;
    r.url = reply->url();
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.headers = reply->rawHeaderPairs();
    r.networkError = reply->error();
    const QString where = Redact::text(request.url().toString());
    switch (t->end) {
    case StreamTransfer::End::ConnectTimeout:
        r.kind = HttpErrorKind::ConnectTimeout;
        r.errorText = QStringLiteral("Zeitüberschreitung beim Verbinden: %1").arg(where);
        break;
    case StreamTransfer::End::ReceiveTimeout:
        r.kind = HttpErrorKind::ReceiveTimeout;
        r.errorText = QStringLiteral("Zeitüberschreitung beim Empfangen: %1").arg(where);
        break;
    case StreamTransfer::End::Refused:
        r.kind = HttpErrorKind::Other;
        r.errorText = Redact::text(t->refusal);
        break;
    case StreamTransfer::End::Cancelled:
        r.kind = HttpErrorKind::Cancelled;
        r.errorText = QStringLiteral("Anfrage abgebrochen: %1").arg(where);
        break;
    case StreamTransfer::End::None:
        if (r.networkError == QNetworkReply::NoError && StreamTransfer::isSuccess(r.status)) {
            r.kind = HttpErrorKind::None;
            break;
        }
        if (r.status > 0 && !StreamTransfer::isSuccess(r.status)) {
            r.kind = HttpErrorKind::Status;
            r.errorText = QStringLiteral("HTTP %1: %2").arg(r.status).arg(where);
            break;
        }
        r.kind = kindOfNetworkError(r.networkError);
        r.errorText = Redact::text(reply->errorString());
        break;
    }
    reply->deleteLater();
    co_return r;
}

} // namespace vyl
