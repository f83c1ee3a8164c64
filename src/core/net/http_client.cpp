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
#include <utility>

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

bool isSuccess(int status) { return status >= 200 && status <= 299; }

// What the signal handlers of one request share with the coroutine. Where
// the body goes is the subclass's business: gathered in memory (send) or
// handed to a sink piece by piece (getStreamed).
struct Transfer {
    enum class End { None, ConnectTimeout, ReceiveTimeout, TooLarge, Cancelled, Refused };
    End end = End::None;
    QString refusal; // Refused: what the sink or the redirect rule said

    virtual ~Transfer() = default;
    // Takes what arrived; false ends the transfer as takeFailure().
    virtual bool take(QNetworkReply *reply) = 0;
    virtual End takeFailure() const = 0;
    // The head arrived; false ends the transfer as TooLarge.
    virtual bool headFits(QNetworkReply *) { return true; }
    // Whether an answer with this status (> 0) that did not succeed is told
    // as a status failure rather than by its network error.
    virtual bool statusTellsFailure(int status) const = 0;
    // The transfer ended by itself: the response receives what it holds.
    virtual void handOver(HttpResponse &) {}
    virtual QString tooLargeText(const QString &where) const { return where; }

    void fail(QNetworkReply *reply, End why)
    {
        if (end == End::None)
            end = why;
        reply->abort();
    }
};

// The body gathered in memory, up to a limit.
struct GatheredBody : Transfer {
    qint64 limit = MaxBodyBytes;
    QByteArray body;

    // Takes what arrived, straight into the body; false once the body grew
    // past the limit. (QIODevice::read(n) would allocate n bytes first.)
    bool take(QNetworkReply *reply) override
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
    End takeFailure() const override { return End::TooLarge; }
    // A declared length past the limit fails before the body is read.
    bool headFits(QNetworkReply *reply) override
    {
        const QVariant declared = reply->header(QNetworkRequest::ContentLengthHeader);
        return !declared.isValid() || declared.toLongLong() <= limit;
    }
    bool statusTellsFailure(int) const override { return true; }
    void handOver(HttpResponse &r) override { r.body = std::exchange(body, {}); }
    QString tooLargeText(const QString &where) const override
    {
        return QStringLiteral("Die Antwort des Servers ist zu groß (über %1): %2")
            .arg(HttpClient::sizeText(limit), where);
    }
};

// The body handed to a sink as it arrives, never gathered.
struct StreamedBody : Transfer {
    static constexpr qint64 ReadBufferChunk = qint64(256) << 10;
    HttpStreamSink sink;
    bool headSeen = false;
    QByteArray buffer;

    // Hands what arrived to the sink; false once the sink refused.
    bool take(QNetworkReply *reply) override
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
        if (!headSeen && !passHead(reply, status))
            return false;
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
    // Shows the head to the sink once; false when it refused the body.
    bool passHead(QNetworkReply *reply, int status)
    {
        headSeen = true;
        if (!sink.onHead)
            return true;
        HttpResponse head;
        head.status = status;
        head.headers = reply->rawHeaderPairs();
        head.url = reply->url();
        head.kind = HttpErrorKind::None;
        refusal = sink.onHead(head);
        return refusal.isEmpty();
    }
    End takeFailure() const override { return End::Refused; }
    bool statusTellsFailure(int status) const override { return !isSuccess(status); }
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

// The time limits of one request.
struct RequestLimits {
    int connectTimeoutMs = 0;
    int receiveTimeoutMs = 0;
    int deadlineMs = 0;
};

// What keeps watch over a running reply; stopped once it finished.
struct Watch {
    QTimer *connectTimer = nullptr;
    QTimer *receiveTimer = nullptr;
    QTimer *deadlineTimer = nullptr;
    QMetaObject::Connection ownerGone;

    void stop() const
    {
        QObject::disconnect(ownerGone);
        connectTimer->stop();
        receiveTimer->stop();
        deadlineTimer->stop();
    }
};

// Connect time-out: stopped once the request went out or data arrived.
// Receive time-out: no data for that long after the request went out.
// Deadline: the whole request, however steadily data trickles in.
Watch startTimers(QNetworkReply *reply, const std::shared_ptr<Transfer> &t, const RequestLimits &limits)
{
    Watch w;
    w.connectTimer = new QTimer(reply);
    w.receiveTimer = new QTimer(reply);
    w.deadlineTimer = new QTimer(reply);
    w.connectTimer->setSingleShot(true);
    w.receiveTimer->setSingleShot(true);
    w.deadlineTimer->setSingleShot(true);
    // A coarse timer may strike up to 5 % early; a deadline must not.
    w.deadlineTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(w.connectTimer, &QTimer::timeout, reply,
                     [reply, t] { t->fail(reply, Transfer::End::ConnectTimeout); });
    QObject::connect(w.receiveTimer, &QTimer::timeout, reply,
                     [reply, t] { t->fail(reply, Transfer::End::ReceiveTimeout); });
    QObject::connect(w.deadlineTimer, &QTimer::timeout, reply,
                     [reply, t] { t->fail(reply, Transfer::End::ReceiveTimeout); });
    if (limits.connectTimeoutMs > 0)
        w.connectTimer->start(limits.connectTimeoutMs);
    if (limits.deadlineMs > 0)
        w.deadlineTimer->start(limits.deadlineMs);
    return w;
}

// Watches a started reply: its time limits, the body as it arrives, and the
// owner (cancelWith) going away.
Watch watch(QNetworkReply *reply, const std::shared_ptr<Transfer> &t, const RequestLimits &limits,
            const QPointer<QObject> &cancelWith)
{
    Watch w = startTimers(reply, t, limits);
    auto connected = [connectTimer = w.connectTimer, receiveTimer = w.receiveTimer, ms = limits.receiveTimeoutMs] {
        connectTimer->stop();
        if (ms > 0)
            receiveTimer->start(ms);
    };
    QObject::connect(reply, &QNetworkReply::requestSent, reply, connected);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, connected);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, t, connected] {
        connected();
        if (!t->headFits(reply))
            t->fail(reply, Transfer::End::TooLarge);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, t, connected] {
        connected();
        if (t->end == Transfer::End::None && !t->take(reply))
            t->fail(reply, t->takeFailure());
    });
    // The owner goes away: abort from the event loop, not inside its
    // destructor, so that nothing awaiting this request resumes there.
    if (cancelWith) {
        w.ownerGone = QObject::connect(cancelWith.data(), &QObject::destroyed, reply, [reply, t] {
            if (t->end == Transfer::End::None)
                t->end = Transfer::End::Cancelled;
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        });
    }
    return w;
}

// The response of a finished reply, as the transfer ended.
HttpResponse responseOf(QNetworkReply *reply, Transfer &t, const QString &where)
{
    HttpResponse r;
    r.url = reply->url();
    r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.headers = reply->rawHeaderPairs();
    r.networkError = reply->error();
    switch (t.end) {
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
        r.errorText = t.tooLargeText(where);
        break;
    case Transfer::End::Cancelled:
        r.kind = HttpErrorKind::Cancelled;
        r.errorText = QStringLiteral("Anfrage abgebrochen: %1").arg(where);
        break;
    case Transfer::End::Refused:
        r.kind = HttpErrorKind::Other;
        r.errorText = Redact::text(t.refusal);
        break;
    case Transfer::End::None:
        t.handOver(r); // a failed answer's body too (error pages are read)
        if (r.networkError == QNetworkReply::NoError && isSuccess(r.status)) {
            r.kind = HttpErrorKind::None;
        } else if (r.status > 0 && t.statusTellsFailure(r.status)) {
            r.kind = HttpErrorKind::Status;
            r.errorText = QStringLiteral("HTTP %1: %2").arg(r.status).arg(where);
        } else {
            r.kind = kindOfNetworkError(r.networkError);
            r.errorText = Redact::text(reply->errorString());
        }
        break;
    }
    return r;
}

// The one request path of send and getStreamed: runs a started reply to
// its end under the time limits, the redirect rule and the owner, with the
// body going where the transfer puts it. The manager is kept alive until
// the answer is in.
QCoro::Task<HttpResponse> runRequest(std::shared_ptr<QNetworkAccessManager> nam, QNetworkReply *reply,
                                     std::shared_ptr<Transfer> t, RequestLimits limits, QPointer<QObject> cancelWith,
                                     RedirectRule allowRedirect)
{
    const QUrl asked = reply->request().url();
    const QString where = Redact::text(asked.toString());
    reply->setReadBufferSize(ReadBufferBytes);
    if (allowRedirect)
        checkRedirects(reply, asked, std::move(allowRedirect), [t, where] {
            if (t->end == Transfer::End::None) {
                t->end = Transfer::End::Refused;
                t->refusal = redirectRefusedText(where);
            }
        });
    const Watch w = watch(reply, t, limits, cancelWith);
    if (!reply->isFinished())
        co_await reply;
    w.stop();
    if (t->end == Transfer::End::None && reply->isOpen() && !t->take(reply))
        t->end = t->takeFailure();
    HttpResponse r = responseOf(reply, *t, where);
    reply->deleteLater();
    nam.reset(); // held by the frame until here
    co_return r;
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
    auto t = std::make_shared<GatheredBody>();
    t->limit = maxBodyBytes > 0 ? maxBodyBytes : MaxBodyBytes;
    return runRequest(std::move(nam), reply, std::move(t), {connectTimeoutMs, receiveTimeoutMs, deadlineMs},
                      std::move(cancelWith), std::move(allowRedirect));
}

QCoro::Task<HttpResponse> HttpClient::getStreamed(const QString &pathOrUrl, HttpStreamSink sink,
                                                  const HttpHeaders &extraHeaders, int maxRedirects,
                                                  QPointer<QObject> cancelWith) const
{
    QNetworkRequest request =
        preparedForRule(makeRequest(resolve(pathOrUrl), m_options, extraHeaders), m_options.allowRedirect);
    if (maxRedirects >= 0)
        request.setMaximumRedirectsAllowed(maxRedirects);
    QNetworkReply *reply = m_nam->get(request);
    auto t = std::make_shared<StreamedBody>();
    t->sink = std::move(sink);
    return runRequest(m_nam, reply, std::move(t),
                      {m_options.connectTimeoutMs, m_options.receiveTimeoutMs, m_options.deadlineMs},
                      std::move(cancelWith), m_options.allowRedirect);
}

} // namespace vyl
