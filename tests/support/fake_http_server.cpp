/*
 * Answers loopback HTTP requests with replies that a test scripts. The constructor gives
 * QHttpServer one catch-all handler, which copies the request, logs it and passes it to dispatch.
 * There the matching handler builds its Reply at once, and the sending is packed into a closure
 * that runs immediately, after a timer, or when a gate lets it go. A held answer therefore has its
 * content fixed on arrival; only its departure waits. Stalled and raw answers park their responder
 * in m_held, which nothing empties while the server lives.
 */
#include "support/fake_http_server.h"

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <utility>

namespace vyl::test {

namespace {

// The query as web servers read it: a "+" is a blank, then every
// percent-escape is decoded ("%2B" is the "+" itself). Values come back
// decoded from queryItemValue in every mode but "%", which Qt shows as %25
// unless asked for FullyDecoded.
QUrlQuery standardQuery(const QUrl &url)
{
    // The order matters: "a+b%2Bc" becomes "a b+c", while decoding first would turn both plus
    // signs into blanks.
    const auto decode = [](QString part) {
        return QUrl::fromPercentEncoding(part.replace(QLatin1Char('+'), QLatin1Char(' ')).toLatin1());
    };
    // QUrlQuery takes its items as percent-encoded text, so a decoded "%41" has to go in as
    // "%2541" or it would be read as "A".
    const auto keep = [](QString text) { return text.replace(QLatin1Char('%'), QLatin1String("%25")); };
    QUrlQuery q;
    // Splitting the still encoded query keeps a "%26" inside a value from ending the pair.
    for (const QString &pair : url.query(QUrl::FullyEncoded).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        // Only the first "=" separates, so "t=a=b" gives the value "a=b"; a pair without one
        // becomes a name with a null value.
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        const QString name = decode(eq < 0 ? pair : pair.left(eq));
        const QString value = eq < 0 ? QString() : decode(pair.mid(eq + 1));
        q.addQueryItem(keep(name), keep(value));
    }
    return q;
}

} // namespace

// When a header is repeated the first one wins. An empty result means either absent or sent empty.
QByteArray FakeHttpServer::Request::header(const QByteArray &name) const
{
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return {};
}

FakeHttpServer::Reply FakeHttpServer::Reply::json(const QByteArray &body, int status)
{
    Reply r;
    r.status = status;
    r.body = body;
    return r;
}

FakeHttpServer::Reply FakeHttpServer::Reply::text(const QByteArray &body, int status, const QByteArray &type)
{
    Reply r;
    r.status = status;
    r.body = body;
    r.contentType = type;
    return r;
}

// Each answer needs its own Stream: the counters are not reset here, and a stream already closed
// makes pump return before it writes filler. A chunkBytes of 0 ends the body right after
// bodyStart.
FakeHttpServer::Reply FakeHttpServer::Reply::streamed(std::shared_ptr<Stream> stream, qint64 totalBytes,
                                                      qint64 declaredLength, int intervalMs, qint64 chunkBytes,
                                                      QByteArray bodyStart)
{
    Reply r;
    r.raw = [stream, totalBytes, declaredLength, intervalMs, chunkBytes, bodyStart](QTcpSocket *socket) {
        QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n";
        // The length is not checked against totalBytes, so an answer can announce 1000 bytes, send
        // 400 and close, as a broken transfer does.
        if (declaredLength >= 0)
            head += "Content-Length: " + QByteArray::number(declaredLength) + "\r\n";
        socket->write(head + "\r\n" + bodyStart);
        stream->written += bodyStart.size();
        const QByteArray filler(int(chunkBytes), 'x');
        const QPointer<QTcpSocket> guard(socket);
        // Writes while little is queued, so the total follows what the
        // client reads.
        auto pump = [stream, totalBytes, filler, guard](bool once) {
            if (!guard || stream->closed)
                return;
            // The queue is measured before each write, so it can pass the limit by less than one
            // chunk: under 320 KB with the default 64 KB.
            while (guard->bytesToWrite() < 256 * 1024) {
                qint64 n = filler.size();
                if (totalBytes >= 0)
                    n = qMin(n, totalBytes - stream->written);
                // With a total of 150 KB and 64 KB chunks the writes are 64, 64 and 22 KB, then n
                // is 0. Setting closed first stops later signals from pumping again, and
                // disconnectFromHost still sends what is queued.
                if (n <= 0) {
                    stream->closed = true;
                    guard->disconnectFromHost();
                    return;
                }
                guard->write(filler.constData(), n);
                stream->written += n;
                if (once)
                    return;
            }
        };
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [stream] { stream->closed = true; });
        QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, [stream] { stream->closed = true; });
        if (intervalMs > 0) {
            // The socket owns the timer, so the ticks end with the connection. A tick writes
            // nothing while the client leaves the queue full.
            auto *timer = new QTimer(socket);
            QObject::connect(timer, &QTimer::timeout, socket, [pump] { pump(true); });
            timer->start(intervalMs);
            pump(true);
        } else {
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, [pump] { pump(false); });
            pump(false);
        }
    };
    return r;
}

FakeHttpServer::FakeHttpServer(QObject *parent) : QObject(parent), m_server(new QHttpServer(this))
{
    m_server->setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        Request req;
        req.method = QVariant::fromValue(request.method()).toString().toLatin1().toUpper();
        req.path = request.url().path();
        req.query = standardQuery(request.url());
        req.headers = request.headers();
        req.body = request.body();
        // Logged before the handler runs, so count includes the current request even when its
        // answer is held or dropped.
        m_log.append(req);
        // The responder can only be moved, but std::function needs copyable captures, hence the
        // shared pointer.
        dispatch(req, std::make_shared<QHttpServerResponder>(std::move(responder)));
    });
}

FakeHttpServer::~FakeHttpServer() = default;

quint16 FakeHttpServer::listen(quint16 port)
{
    m_port = m_server->listen(QHostAddress::LocalHost, port);
    return m_port;
}

QString FakeHttpServer::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

// Adding a path twice does not replace the handler: find returns the one registered first.
void FakeHttpServer::route(const QString &path, Handler handler) { m_routes.append({path, std::move(handler)}); }

void FakeHttpServer::setFallback(Handler handler) { m_fallback = std::move(handler); }

int FakeHttpServer::count(const QString &path) const
{
    int n = 0;
    for (const auto &r : m_log)
        n += r.path == path ? 1 : 0;
    return n;
}

FakeHttpServer::Handler FakeHttpServer::find(const QString &path) const
{
    // Exact routes first, then the longest matching prefix route.
    for (const auto &r : m_routes)
        if (r.first == path)
            return r.second;
    const Handler *best = nullptr;
    qsizetype bestLen = -1;
    // With routes "/a/" and "/a/b/", the path "/a/b/c" goes to the second. The path "/a" matches
    // neither.
    for (const auto &r : m_routes)
        if (r.first.endsWith(QLatin1Char('/')) && path.startsWith(r.first) && r.first.size() > bestLen) {
            best = &r.second;
            bestLen = r.first.size();
        }
    if (best)
        return *best;
    return m_fallback;
}

void FakeHttpServer::dispatch(const Request &req, std::shared_ptr<void> holder)
{
    auto responder = std::static_pointer_cast<QHttpServerResponder>(holder);
    const Handler h = find(req.path);
    Reply reply = h ? h(req) : Reply::text("not found", 404);

    // The socket may be deleted while the answer waits behind a gate or timer; the QPointer then
    // reads null.
    const QPointer<QTcpSocket> client = responder->socket();
    auto answer = [this, reply, responder, holder, client]() {
        QTcpSocket *socket = client.data();
        if (!socket)
            return; // the client went away while the answer waited
        if (reply.drop) {
            if (socket)
                socket->abort();
            return;
        }
        if (reply.stall) {
            m_held.append(holder);
            return;
        }
        if (reply.raw) {
            m_held.append(holder);
            if (socket)
                reply.raw(socket);
            return;
        }
        responder->writeStatusLine(QHttpServerResponder::StatusCode(reply.status));
        responder->writeHeader(QByteArrayLiteral("Content-Type"), reply.contentType);
        responder->writeHeader(QByteArrayLiteral("Content-Length"), QByteArray::number(reply.body.size()));
        for (const auto &hd : reply.headers)
            responder->writeHeader(hd.first, hd.second);
        responder->writeBody(reply.body);
    };
    std::function<void()> send = answer;
    // The delay is wrapped inside send, so behind a gate its clock starts at the release, not on
    // arrival.
    if (reply.delayMs > 0)
        send = [this, answer, ms = reply.delayMs] { QTimer::singleShot(ms, this, answer); };
    // One gate at most holds an answer. Gates sit in a hash, so when several closed ones match,
    // which of them takes it is not defined.
    for (auto it = m_gates.begin(); it != m_gates.end(); ++it)
        if (it->closed && it->match && it->match(req)) {
            it->held.append(send);
            it->peak = std::max(it->peak, int(it->held.size()));
            return;
        }
    send();
}

void FakeHttpServer::closeGate(const QString &gate, Match match)
{
    Gate &g = m_gates[gate];
    // Closing an already closed gate keeps its held answers and its peak; the new match applies to
    // later requests only.
    if (!g.closed)
        g.peak = 0;
    g.closed = true;
    g.match = std::move(match);
}

int FakeHttpServer::held(const QString &gate) const
{
    const auto it = m_gates.constFind(gate);
    return it == m_gates.cend() ? 0 : int(it->held.size());
}

int FakeHttpServer::peakHeld(const QString &gate) const
{
    const auto it = m_gates.constFind(gate);
    return it == m_gates.cend() ? 0 : it->peak;
}

void FakeHttpServer::release(const QString &gate, int count)
{
    for (int i = 0; i < count && held(gate) > 0; ++i)
        releaseAt(gate, 0);
}

void FakeHttpServer::releaseAt(const QString &gate, int index)
{
    const auto it = m_gates.find(gate);
    if (it == m_gates.end() || index < 0 || index >= it->held.size())
        return;
    // Taken out of the list before it is sent, so held no longer counts it while it runs.
    const auto send = it->held.takeAt(index);
    send();
}

void FakeHttpServer::openGate(const QString &gate)
{
    const auto it = m_gates.find(gate);
    if (it == m_gates.end())
        return;
    it->closed = false;
    // The list is emptied before anything is sent, so the loop works on its own copy and the gate
    // already reads as open and empty.
    const auto waiting = std::exchange(it->held, {});
    for (const auto &send : waiting)
        send();
}

} // namespace vyl::test
