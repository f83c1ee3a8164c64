#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrlQuery>
#include <functional>
#include <memory>

class QHttpServer;
class QTcpSocket;

namespace vyl::test {

// A loopback HTTP server for tests (and for trying the app by hand).
// Routes map a path (exact, or a prefix ending in "/") to a handler that
// returns a Reply; every request is logged.
class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QString path;
        QUrlQuery query;
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray &name) const;
    };

    struct Reply {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/json";
        QList<QPair<QByteArray, QByteArray>> headers;
        int delayMs = 0;     // answer after this pause (a slow peer; use a gate when order matters)
        bool stall = false;  // never answer (the connection stays open)
        bool drop = false;   // close the connection without an answer
        // Takes over the connection: writes whatever it wants (status line
        // included) and closes when done. Used for streamed media.
        std::function<void(QTcpSocket *)> raw;

        static Reply json(const QByteArray &body, int status = 200);
        static Reply text(const QByteArray &body, int status = 200, const QByteArray &type = "text/plain");

        // What a streamed answer has done so far.
        struct Stream {
            qint64 written = 0;  // body bytes handed to the socket
            bool closed = false; // the client went away or the body ended
        };
        // A status 200 answer whose body is written as the client takes it
        // (never more than a few hundred KB ahead of it): totalBytes of
        // filler, or without end when totalBytes < 0. declaredLength: the
        // Content-Length header to send (< 0: none; the body then ends when
        // the connection closes). With intervalMs > 0, chunkBytes are
        // written every intervalMs instead of as fast as possible. The body
        // begins with bodyStart (counted in totalBytes), e.g. a playlist's
        // first line.
        static Reply streamed(std::shared_ptr<Stream> stream, qint64 totalBytes, qint64 declaredLength,
                              int intervalMs = 0, qint64 chunkBytes = 64 * 1024, QByteArray bodyStart = {});
    };

    using Handler = std::function<Reply(const Request &)>;

    explicit FakeHttpServer(QObject *parent = nullptr);
    ~FakeHttpServer() override;

    // Listens on 127.0.0.1; port 0 picks a free port. Returns the port or 0.
    quint16 listen(quint16 port = 0);
    quint16 port() const { return m_port; }
    QString baseUrl() const; // "http://127.0.0.1:<port>"

    void route(const QString &path, Handler handler);
    void setFallback(Handler handler);

    QList<Request> requests() const { return m_log; }
    int count(const QString &path) const;
    void clearLog() { m_log.clear(); }

    // Gates decide when answers leave, so a test orders events itself
    // instead of relying on a pause. While the named gate is closed, the
    // answers to requests that `match` accepts are held (in arrival order)
    // until the test lets them go. Closing a closed gate changes its match.
    using Match = std::function<bool(const Request &)>;
    void closeGate(const QString &gate, Match match);
    // Answers held behind the gate now, and the most held at once since it
    // last closed (kept after it opens).
    int held(const QString &gate) const;
    int peakHeld(const QString &gate) const;
    // Lets the oldest `count` held answers go; the gate stays closed.
    void release(const QString &gate, int count = 1);
    // Lets the held answer at `index` (0: the oldest) go; the gate stays closed.
    void releaseAt(const QString &gate, int index);
    // Lets every held answer go and answers later requests at once.
    void openGate(const QString &gate);

private:
    struct Gate {
        bool closed = true;
        Match match;
        QList<std::function<void()>> held;
        int peak = 0;
    };
    void dispatch(const Request &req, std::shared_ptr<void> responder);
    Handler find(const QString &path) const;

    QHttpServer *m_server;
    quint16 m_port = 0;
    QList<QPair<QString, Handler>> m_routes;
    Handler m_fallback;
    QList<Request> m_log;
    QList<std::shared_ptr<void>> m_held; // stalled answers keep their connection
    QHash<QString, Gate> m_gates;
};

} // namespace vyl::test
