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
#include <map>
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

// The resident memory by kind of mapping: the main heap, the allocator's
// thread arenas (64 MiB reservations), other anonymous memory, and files,
// with the files of 4 MiB and more each; in MiB.
inline void printMappings()
{
    QFile f(QStringLiteral("/proc/self/smaps"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    std::map<QString, double> rss;
    std::map<QString, double> files;
    QString kind;
    QString file;
    qint64 sizeKb = 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() >= 5 && parts[0].contains('-') && !line.startsWith("Rss") && !parts[0].endsWith(':')) {
            const QList<QByteArray> range = parts[0].split('-');
            const qint64 from = range[0].toLongLong(nullptr, 16), to = range[1].toLongLong(nullptr, 16);
            const QString path = parts.size() >= 6 ? QString::fromUtf8(parts[5]) : QString();
            sizeKb = (to - from) / 1024;
            file = path.startsWith(QLatin1Char('/')) ? path.section(QLatin1Char('/'), -1) : QString();
            if (path == QLatin1String("[heap]"))
                kind = QStringLiteral("main heap");
            else if (path.startsWith(QLatin1Char('[')))
                kind = path;
            else if (!path.isEmpty())
                kind = path.contains(QLatin1String("/dev/")) || path.contains(QLatin1String("memfd")) ||
                               path.startsWith(QLatin1String("/SYSV"))
                           ? QStringLiteral("shared memory ") + path.section(QLatin1Char('/'), -1)
                           : QStringLiteral("files");
            else
                kind = QStringLiteral("anonymous");
        } else if (line.startsWith("Rss:")) {
            const double mib = parts.value(1).toDouble() / 1024.0;
            // glibc reserves a thread arena as 64 MiB and grows it inside.
            const QString k = kind == QLatin1String("anonymous") && sizeKb <= 65536 && sizeKb >= 1024 ? QStringLiteral("anonymous blocks 1-64 MiB")
                                                                                            : kind;
            rss[k] += mib;
            if (k == QLatin1String("files"))
                files[file] += mib;
        }
    }
    for (const auto &[k, mib] : rss)
        if (mib >= 1)
            std::printf("    %-40s %7.1f MiB\n", qPrintable(k.left(40)), mib);
    double softwareGl = 0, ours = 0;
    for (const auto &[name, mib] : files) {
        if (mib >= 4)
            std::printf("      file %-35s %7.1f MiB\n", qPrintable(name.left(35)), mib);
        // A machine without a graphics processor draws OpenGL in software:
        // its compiler and driver are files of this process.
        if (name.startsWith(QLatin1String("libLLVM")) || name.endsWith(QLatin1String("_dri.so")))
            softwareGl += mib;
        if (name.startsWith(QLatin1String("libvyl")))
            ours += mib;
    }
    std::printf("      of the files: software OpenGL (libLLVM, the driver) %.1f MiB, the application's own "
                "libraries %.1f MiB\n",
                softwareGl, ours);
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
    QString clipFile() const { return m_file; }
    QString channelUrl(int i) { return m_server->baseUrl() + QStringLiteral("/live/kunde/pass/%1.ts").arg(i); }

private:
    test::TestMedia m_media;
    ServerThread m_server;
    QString m_file;
};

} // namespace vyl::bench
