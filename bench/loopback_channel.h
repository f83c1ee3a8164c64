#pragma once

// A provider's server for the live benchmarks: a loopback HTTP server on a
// thread of its own (a provider's server is another machine: a screen that
// draws on the UI thread must not slow down the delivery of the stream it
// measures), and a route that streams an MPEG-TS file like a live channel.

#include "support/fake_http_server.h"

#include <QDir>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace vyl::bench {

// The loopback server, created, fed with routes and ended on its own thread.
class ServerThread {
public:
    ServerThread()
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        run([this] { m_server = new test::FakeHttpServer(); });
    }
    ~ServerThread()
    {
        run([this] { delete m_server; });
        m_thread.quit();
        m_thread.wait();
    }
    // Runs fn on the server's thread and waits for it.
    void run(const std::function<void()> &fn)
    {
        QMetaObject::invokeMethod(&m_context, fn, Qt::BlockingQueuedConnection);
    }
    test::FakeHttpServer &operator*() { return *m_server; }
    test::FakeHttpServer *operator->() { return m_server; }

private:
    QThread m_thread;
    QObject m_context;
    test::FakeHttpServer *m_server = nullptr;
};

// Streams a TS file of `seconds` under "/live/" like a live channel: one
// second at once, then paced in real time. Call on the server's thread.
inline void serveLiveChannel(test::FakeHttpServer &server, const QString &file, double seconds = 30.0)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    const QByteArray data = f.readAll();
    const qsizetype perSecond = qsizetype(data.size() / seconds);
    server.route("/live/", [data, perSecond](const test::FakeHttpServer::Request &) {
        test::FakeHttpServer::Reply r;
        r.raw = [data, perSecond](QTcpSocket *s) {
            s->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nConnection: close\r\n\r\n");
            qsizetype pos = qMin<qsizetype>(perSecond, data.size());
            pos -= pos % 188;
            s->write(data.left(pos));
            auto *timer = new QTimer(s);
            timer->setInterval(40);
            QObject::connect(timer, &QTimer::timeout, s, [s, data, perSecond, pos]() mutable {
                if (s->state() != QAbstractSocket::ConnectedState) {
                    s->deleteLater();
                    return;
                }
                qsizetype n = perSecond / 25;
                n -= n % 188;
                s->write(data.mid(pos, n));
                pos += n;
                if (pos >= data.size())
                    s->disconnectFromHost();
            });
            timer->start();
        };
        return r;
    });
}

// Streams a TS file under "/endless/" like a live channel that never ends:
// ffmpeg repeats the file with running timestamps (as a channel's clock
// runs on), as fast as the client reads it, until the client goes away. A
// player reads ahead until its read-ahead is full and then at the pace it
// plays, so every buffer fills. ffmpeg writes into a named pipe in `dir`
// that is read only while the client keeps up: a client that reads slowly
// holds ffmpeg back instead of piling the stream up in this process. Call on
// the server's thread.
inline void serveEndlessChannel(test::FakeHttpServer &server, const QString &file, const QString &dir)
{
    server.route("/endless/", [file, dir](const test::FakeHttpServer::Request &) {
        test::FakeHttpServer::Reply r;
        r.raw = [file, dir](QTcpSocket *s) {
            static int streams = 0;
            const QByteArray fifo = QDir(dir).filePath(QStringLiteral("stream%1.fifo").arg(streams++)).toLocal8Bit();
            const int fd = ::mkfifo(fifo.constData(), 0600) == 0 ? ::open(fifo.constData(), O_RDONLY | O_NONBLOCK) : -1;
            if (fd < 0) {
                s->abort();
                return;
            }
            s->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nConnection: close\r\n\r\n");
            auto *ffmpeg = new QProcess(s);
            ffmpeg->setStandardOutputFile(QString::fromLocal8Bit(fifo));
            ffmpeg->setStandardErrorFile(QProcess::nullDevice());
            ffmpeg->start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-stream_loop", "-1", "-i",
                                                    file, "-c", "copy", "-f", "mpegts", "pipe:1"});
            auto *pump = new QTimer(s);
            QObject::connect(pump, &QTimer::timeout, s, [s, fd] {
                static char buffer[256 * 1024];
                while (s->bytesToWrite() < 1024 * 1024) {
                    const ssize_t got = ::read(fd, buffer, sizeof buffer);
                    if (got <= 0)
                        break;
                    s->write(buffer, got);
                }
            });
            QObject::connect(pump, &QObject::destroyed, [fd, fifo] {
                ::close(fd);
                ::unlink(fifo.constData());
            });
            QObject::connect(s, &QTcpSocket::disconnected, ffmpeg, [ffmpeg, pump] {
                pump->stop();
                ffmpeg->kill();
            });
            pump->start(10);
        };
        return r;
    });
}

} // namespace vyl::bench
