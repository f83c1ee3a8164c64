#pragma once

// Test media made by ffmpeg at test time, and a loopback server that streams
// it with byte ranges like a provider's media server.

#include "core/diagnostics/crash_log.h"
#include "support/fake_http_server.h"
#include "support/temp_app_folder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace vyl::test {

inline bool runFfmpeg(const QStringList &args, QString *error = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(p.readAll());
        return false;
    }
    return true;
}

// The clips every player test uses, made once per test executable.
class TestMedia {
public:
    QString dir() const { return m_dir.path(); }
    QString path(const QString &name) const { return QDir(m_dir.path()).filePath(name); }

    // 5 s MPEG-TS, 320x240 test pattern at 25 fps with a 440 Hz tone.
    QString ts()
    {
        return make(QStringLiteral("clip.ts"), {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                                                "sine=f=440:sample_rate=48000", "-t", "5", "-c:v", "libx264", "-g", "25",
                                                "-preset", "ultrafast", "-c:a", "aac", "-f", "mpegts"});
    }

    // 5 s Matroska with a German AC-3 5.1 track, an English AAC stereo track
    // titled "Kommentar" and one English subtitle track.
    QString mkv()
    {
        const QString srt = path(QStringLiteral("subs.srt"));
        QFile f(srt);
        if (f.open(QIODevice::WriteOnly))
            f.write("1\n00:00:00,000 --> 00:00:04,000\nHallo Welt\n\n");
        f.close();
        return make(QStringLiteral("clip.mkv"),
                    {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i", "sine=f=440:sample_rate=48000",
                     "-f", "lavfi", "-i", "sine=f=660:sample_rate=48000", "-i", srt, "-t", "5", "-map", "0:v", "-map", "1:a",
                     "-map", "2:a", "-map", "3:s", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25", "-c:a:0", "ac3",
                     "-ac:a:0", "6", "-c:a:1", "aac", "-ac:a:1", "2", "-c:s", "srt", "-metadata:s:a:0", "language=ger",
                     "-metadata:s:a:1", "language=eng", "-metadata:s:a:1", "title=Kommentar", "-metadata:s:s:0",
                     "language=eng"});
    }

    // 4 s interlaced MPEG-2 (top field first) in MPEG-TS.
    QString interlaced()
    {
        return make(QStringLiteral("interlaced.ts"),
                    {"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25", "-t", "4", "-vf", "setfield=tff", "-c:v",
                     "mpeg2video", "-flags", "+ilme+ildct", "-top", "1", "-b:v", "3M", "-f", "mpegts"});
    }

    // 6 s colour bars (no black anywhere in the picture's middle).
    QString bars()
    {
        return make(QStringLiteral("bars.ts"), {"-f", "lavfi", "-i", "smptebars=size=320x240:rate=25", "-t", "6", "-c:v",
                                                "libx264", "-preset", "ultrafast", "-g", "25", "-f", "mpegts"});
    }

    // 3 s at 10 frames per second with a tone: frame n is grey all over,
    // its brightness counting the frames (counterOf reads it back).
    QString counter()
    {
        return make(QStringLiteral("counter.mkv"),
                    {"-f", "lavfi", "-i", "color=c=black:s=320x240:r=10,format=yuv420p,geq=lum='40+6*N':cb=128:cr=128",
                     "-f", "lavfi", "-i", "sine=f=440:sample_rate=48000", "-t", "3", "-c:v", "libx264", "-preset",
                     "ultrafast", "-qp", "0", "-g", "10", "-c:a", "aac"});
    }
    // The frame number a pixel of counter() shows (the grey of frame n is
    // 40 + 6 n in video range).
    static int counterOf(int grey) { return qRound(((grey * 219.0 / 255.0) + 16.0 - 40.0) / 6.0); }

    // An HLS rendition of the test pattern: hls/index.m3u8 with 1 s segments.
    QString hls()
    {
        const QString out = QDir(m_dir.path()).filePath(QStringLiteral("hls"));
        const QString index = QDir(out).filePath(QStringLiteral("index.m3u8"));
        if (QFileInfo::exists(index))
            return index;
        QDir().mkpath(out);
        QString err;
        if (!runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                        "sine=f=440:sample_rate=48000", "-t", "6", "-c:v", "libx264", "-preset", "ultrafast", "-g", "25",
                        "-c:a", "aac", "-f", "hls", "-hls_time", "1", "-hls_list_size", "0", "-hls_segment_filename",
                        QDir(out).filePath(QStringLiteral("seg%03d.ts")), index},
                       &err))
            qWarning() << "ffmpeg hls:" << err;
        return index;
    }

    // 20 s of ADTS AAC audio, for the radio's stream title.
    QString aac()
    {
        return make(QStringLiteral("radio.aac"),
                    {"-f", "lavfi", "-i", "sine=f=440:sample_rate=44100", "-t", "20", "-c:a", "aac", "-b:a", "64k", "-f", "adts"});
    }

private:
    QString make(const QString &name, const QStringList &args)
    {
        const QString out = path(name);
        if (QFileInfo::exists(out))
            return out;
        QString err;
        if (!runFfmpeg(args + QStringList{out}, &err))
            qWarning() << "ffmpeg" << name << err;
        return out;
    }

    QTemporaryDir m_dir;
};

inline QByteArray contentTypeFor(const QString &file)
{
    if (file.endsWith(QLatin1String(".m3u8")))
        return "application/vnd.apple.mpegurl";
    if (file.endsWith(QLatin1String(".ts")))
        return "video/mp2t";
    if (file.endsWith(QLatin1String(".mkv")))
        return "video/x-matroska";
    if (file.endsWith(QLatin1String(".aac")))
        return "audio/aac";
    return "application/octet-stream";
}

// Folder traversal is not something the tests need to serve.
inline bool rel_is_bad(const QString &file) { return file.contains(QLatin1String("..")); }

// Serves every file below root under prefix (e.g. "/media/"), honouring byte
// ranges, one request per connection.
inline void serveFolder(FakeHttpServer &server, const QString &prefix, const QString &root)
{
    server.route(prefix, [prefix, root](const FakeHttpServer::Request &req) {
        FakeHttpServer::Reply reply;
        const QString rel = req.path.mid(prefix.size());
        const QString file = QDir(root).filePath(rel);
        const QByteArray range = req.header("Range");
        reply.raw = [file, range](QTcpSocket *socket) {
            QFile f(file);
            if (rel_is_bad(file) || !f.open(QIODevice::ReadOnly)) {
                socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
                return;
            }
            const qint64 size = f.size();
            qint64 from = 0;
            qint64 to = size - 1;
            bool partial = false;
            static const QRegularExpression re(QStringLiteral("bytes=(\\d*)-(\\d*)"));
            const auto m = re.match(QString::fromLatin1(range));
            if (m.hasMatch() && !m.captured(1).isEmpty()) {
                from = m.captured(1).toLongLong();
                if (!m.captured(2).isEmpty())
                    to = qMin(size - 1, m.captured(2).toLongLong());
                partial = true;
            }
            if (from >= size) {
                socket->write(QByteArray("HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */") +
                              QByteArray::number(size) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
                return;
            }
            f.seek(from);
            const QByteArray body = f.read(to - from + 1);
            QByteArray head = partial ? QByteArray("HTTP/1.1 206 Partial Content\r\n") : QByteArray("HTTP/1.1 200 OK\r\n");
            head += "Content-Type: " + contentTypeFor(file) + "\r\n";
            head += "Accept-Ranges: bytes\r\n";
            if (partial)
                head += "Content-Range: bytes " + QByteArray::number(from) + "-" + QByteArray::number(to) + "/" +
                        QByteArray::number(size) + "\r\n";
            head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
            socket->write(head + body);
            socket->disconnectFromHost();
        };
        return reply;
    });
}

} // namespace vyl::test
