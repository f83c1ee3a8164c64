#pragma once

// What the benchmarks that drive screens share: running the event loop for
// a while or until something holds, the process's resident memory and the
// allocator's figures, and a loopback live channel (a 1080p MPEG-TS made
// by ffmpeg, streamed by a provider-like server on its own thread).

#include "loopback_channel.h"
#include "player/media_fixture.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <functional>
#include <malloc.h>
#include <unistd.h>

namespace vyl::bench {

// Runs the event loop for ms (waiting for events, as the application does).
inline void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until done() holds, at most ms; whether it held.
inline bool runUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        runFor(5);
    return done();
}

// The process's resident memory in MiB (-1 when it cannot be read).
inline double rssMib()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576.0 : -1;
}

// The allocator's figures over all its arenas, in MiB: held from the system
// (heaps and large blocks), in use, and freed but kept.
struct HeapFigures {
    double held = 0, inUse = 0, freeKept = 0;
};

inline HeapFigures heapFigures()
{
    const struct mallinfo2 m = mallinfo2();
    const double mib = 1048576.0;
    return {double(m.arena + m.hblkhd) / mib, double(m.uordblks + m.hblkhd) / mib, double(m.fordblks) / mib};
}

// A live channel on loopback: start() makes the clip and serves it under
// "/live/"; channelUrl(i) is the address of channel i (all play the clip).
class LoopbackLive {
public:
    bool start(int seconds)
    {
        m_file = m_media.path(QStringLiteral("live1080.ts"));
        test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-f", "lavfi", "-i",
                         "sine=f=440:sample_rate=48000", "-t", QString::number(seconds), "-c:v", "libx264", "-preset",
                         "veryfast", "-g", "50", "-b:v", "6M", "-c:a", "aac", "-f", "mpegts", m_file});
        quint16 port = 0;
        m_server.run([this, &port, seconds] {
            port = m_server->listen();
            serveLiveChannel(*m_server, m_file, seconds);
        });
        return port && QFileInfo::exists(m_file);
    }
    QString channelUrl(int i) { return m_server->baseUrl() + QStringLiteral("/live/kunde/pass/%1.ts").arg(i); }

private:
    test::TestMedia m_media;
    ServerThread m_server;
    QString m_file;
};

} // namespace vyl::bench
