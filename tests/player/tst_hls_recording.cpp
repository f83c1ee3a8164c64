#include "core/config/app_settings.h"
#include "core/profiles/profile_manager.h"
#include "core/recording/recording_service.h"
#include "player/hls_media_recorder.h"
#include "media_fixture.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/fake_provider.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QSet>
#include <QTest>
#include <algorithm>

using namespace vyl;
using test::FakeHttpServer;

namespace {

qint64 sizeOf(const QString &path)
{
    return QFileInfo(path).size();
}

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The kinds of streams ffprobe finds in a file ("audio", "video").
QStringList streamKinds(const QString &file)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-show_entries", "stream=codec_type", "-of", "csv=p=0", file});
    if (!p.waitForFinished(30000))
        return {};
    QStringList kinds = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    for (QString &k : kinds)
        k = k.trimmed();
    kinds.sort();
    kinds.removeDuplicates();
    return kinds;
}

// Every byte of data lies in a 188-byte MPEG-TS packet.
bool isTransportStream(const QByteArray &data)
{
    if (data.isEmpty() || data.size() % 188 != 0)
        return false;
    for (int at = 0; at < data.size(); at += 188)
        if (data.at(at) != '\x47')
            return false;
    return true;
}

// A live HLS channel as providers serve it: a master playlist with two
// variants, each a live playlist of three 1 s segments that moves on by one
// segment per reload, with a discontinuity whenever the four made segments
// start again. Every address carries the login.
class FakeHlsChannel {
public:
    static constexpr const char *Base = "/live/anna/geheim/";

    bool make(QString *error)
    {
        if (!m_dir.isValid() || !m_server.listen())
            return false;
        if (!test::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-f", "lavfi", "-i",
                              "sine=f=440:sample_rate=48000", "-t", "4", "-c:v", "libx264", "-preset", "ultrafast", "-g",
                              "25", "-c:a", "aac", "-f", "hls", "-hls_time", "1", "-hls_list_size", "0",
                              "-hls_segment_filename", QDir(m_dir.path()).filePath("s%d.ts"),
                              QDir(m_dir.path()).filePath("list.m3u8")},
                             error))
            return false;
        for (int i = 0; i < 4; ++i) {
            QFile f(QDir(m_dir.path()).filePath(QStringLiteral("s%1.ts").arg(i)));
            if (!f.open(QIODevice::ReadOnly))
                return false;
            m_segments.append(f.readAll());
        }
        m_server.route(QString(Base), [this](const FakeHttpServer::Request &req) { return answer(req.path); });
        return true;
    }

    QString url() const { return m_server.baseUrl() + Base + "102.m3u8"; }
    FakeHttpServer &server() { return m_server; }
    QByteArray segment(int i) const { return m_segments.at(i); }
    // Segment requests of a variant ("hi", "lo") so far.
    int segmentRequests(const QString &variant) const
    {
        int n = 0;
        for (const auto &r : m_server.requests())
            n += r.path.contains("102_" + variant + "_") ? 1 : 0;
        return n;
    }

    bool segmentsMissing = false;
    bool playlistMissing = false;
    bool playlistFrozen = false; // the live window stops moving on; its segments are still served
    int manyVariants = 0;        // the master names this many variants (which answer 404)
    int masterPadding = 0;       // the master grows by this many bytes of comment lines
    // The segment paths requested more than once.
    QStringList segmentsRequestedTwice() const
    {
        QSet<QString> seen;
        QStringList twice;
        for (const auto &r : m_server.requests())
            if (r.path.endsWith(".ts") && !seen.contains(r.path))
                seen.insert(r.path);
            else if (r.path.endsWith(".ts"))
                twice.append(r.path);
        return twice;
    }

private:
    FakeHttpServer::Reply answer(const QString &path)
    {
        const QByteArray type = "application/vnd.apple.mpegurl";
        if (playlistMissing)
            return FakeHttpServer::Reply::text("not found", 404, "text/plain");
        if (path.endsWith("/102.m3u8") && (manyVariants > 0 || masterPadding > 0)) {
            QByteArray text = "#EXTM3U\n";
            for (int v = 0; v < manyVariants; ++v)
                text += "#EXT-X-STREAM-INF:BANDWIDTH=" + QByteArray::number(100000 + v) + "\n102_v" +
                        QByteArray::number(v) + ".m3u8\n";
            const QByteArray comment = "#" + QByteArray(1023, 'x') + "\n";
            while (text.size() < masterPadding)
                text += comment;
            text += "#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=320x240\n102_hi.m3u8\n";
            return FakeHttpServer::Reply::text(text, 200, type);
        }
        if (path.endsWith("/102.m3u8"))
            return FakeHttpServer::Reply::text("#EXTM3U\n"
                                               "#EXT-X-STREAM-INF:BANDWIDTH=200000,RESOLUTION=160x120\n102_lo.m3u8\n"
                                               "#EXT-X-STREAM-INF:BANDWIDTH=900000,RESOLUTION=320x240\n102_hi.m3u8\n",
                                               200, type);
        static const QRegularExpression media("/102_(hi|lo)\\.m3u8$");
        static const QRegularExpression segment("/102_(hi|lo)_(\\d+)\\.ts$");
        if (const auto m = media.match(path); m.hasMatch()) {
            const QString variant = m.captured(1);
            const int first = playlistFrozen ? std::max(0, m_reloads[variant] - 1) : m_reloads[variant]++;
            QByteArray text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" +
                              QByteArray::number(first) + "\n";
            for (int n = first; n < first + 3; ++n) {
                if (n > 0 && n % m_segments.size() == 0)
                    text += "#EXT-X-DISCONTINUITY\n";
                text += "#EXTINF:1.000,\n102_" + variant.toLatin1() + "_" + QByteArray::number(n) + ".ts\n";
            }
            return FakeHttpServer::Reply::text(text, 200, type);
        }
        if (const auto m = segment.match(path); m.hasMatch() && !segmentsMissing)
            return FakeHttpServer::Reply::text(m_segments.at(m.captured(2).toInt() % m_segments.size()), 200,
                                               "video/mp2t");
        return FakeHttpServer::Reply::text("not found", 404, "text/plain");
    }

    QTemporaryDir m_dir;
    FakeHttpServer m_server;
    QList<QByteArray> m_segments;
    QHash<QString, int> m_reloads;
};


// A live channel whose playlist names each segment differently in every
// answer, as providers do: a token that changes per answer, names that wrap
// around (seg_0 ... seg_3), or a host that changes per answer. The window
// of three 1 s segments moves on by one per answer until `freezeAfter`
// segments were served; then it stays (its segments are still served) until
// the test moves it on again. Segment n is the n-th second of one clip, so
// the recording's time stamps show every repeat and every gap.
class FakeRenamingChannel {
public:
    enum class Naming { tokens, wrapped, hosts, sentOn };
    static constexpr int Pieces = 20;
    static constexpr int FramesPerPiece = 10;

    explicit FakeRenamingChannel(Naming naming) : m_naming(naming) {}

    bool make(QString *error)
    {
        if (!m_dir.isValid() || !m_server.listen() || !m_other.listen())
            return false;
        if (!test::runFfmpeg({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=10", "-t", QString::number(Pieces), "-c:v",
                              "libx264", "-preset", "ultrafast", "-g", "10", "-keyint_min", "10", "-sc_threshold", "0",
                              "-f", "hls", "-hls_time", "1", "-hls_list_size", "0", "-hls_segment_filename",
                              QDir(m_dir.path()).filePath("p%d.ts"), QDir(m_dir.path()).filePath("list.m3u8")},
                             error))
            return false;
        for (int i = 0; i < Pieces; ++i) {
            QFile f(QDir(m_dir.path()).filePath(QStringLiteral("p%1.ts").arg(i)));
            if (!f.open(QIODevice::ReadOnly))
                return false;
            m_pieces.append(f.readAll());
        }
        for (FakeHttpServer *server : {&m_server, &m_other})
            server->route("/live/", [this](const FakeHttpServer::Request &req) { return answer(req); });
        return true;
    }

    // Sent on: the address asked for answers 302 to the playlist, whose reloads then go there directly.
    QString url() const
    {
        return m_server.baseUrl() + (m_naming == Naming::sentOn ? "/live/kanal.ts" : "/live/kanal.m3u8");
    }
    QList<int> served; // the segment numbers served, in order
    int freezeAfter = 1 << 30;

    void moveOn(int segments) { freezeAfter = int(served.size()) + segments; }

private:
    QByteArray name(int n) const
    {
        switch (m_naming) {
        case Naming::tokens:
            return "seg_" + QByteArray::number(n) + ".ts?token=" + QByteArray::number(m_answers * 7919 + 13);
        case Naming::wrapped:
            return "seg_" + QByteArray::number(n % 4) + ".ts";
        case Naming::hosts:
            return ((m_answers % 2 ? m_other : m_server).baseUrl() + "/live/seg_").toLatin1() + QByteArray::number(n) +
                   ".ts";
        case Naming::sentOn:
            return "seg_" + QByteArray::number(n) + ".ts";
        }
        return {};
    }

    FakeHttpServer::Reply answer(const FakeHttpServer::Request &req)
    {
        if (req.path.endsWith("/kanal.ts")) {
            FakeHttpServer::Reply r = FakeHttpServer::Reply::text("", 302);
            r.headers.append(qMakePair(QByteArray("Location"), QByteArray("kanal.m3u8")));
            return r;
        }
        if (req.path.endsWith(".m3u8")) {
            if (served.size() < freezeAfter && m_answers > 0)
                ++m_first;
            ++m_answers;
            QByteArray text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:" +
                              QByteArray::number(m_first) + "\n";
            for (int n = m_first; n < m_first + 3; ++n)
                text += "#EXTINF:1.000,\n" + name(n) + "\n";
            return FakeHttpServer::Reply::text(text, 200, "application/vnd.apple.mpegurl");
        }
        static const QRegularExpression segment("/seg_(\\d+)\\.ts$");
        const auto m = segment.match(req.path);
        int n = m.hasMatch() ? m.captured(1).toInt() : -1;
        if (m_naming == Naming::wrapped && n >= 0) // the one of that name in the window last answered
            for (int k = m_first; k < m_first + 3; ++k)
                if (k % 4 == n)
                    n = k;
        if (n < 0 || n >= Pieces)
            return FakeHttpServer::Reply::text("not found", 404, "text/plain");
        served.append(n);
        return FakeHttpServer::Reply::text(m_pieces.at(n), 200, "video/mp2t");
    }

    Naming m_naming;
    QTemporaryDir m_dir;
    FakeHttpServer m_server;
    FakeHttpServer m_other; // a second host
    QList<QByteArray> m_pieces;
    int m_first = 0;   // the number of the window's first segment
    int m_answers = 0; // playlist answers so far
};

// The video packets' time stamps of a recording, in file order (90 kHz).
QList<qint64> videoTimeStamps(const QString &file)
{
    QProcess p;
    p.start("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries", "packet=pts", "-of", "csv=p=0", file});
    if (!p.waitForFinished(30000))
        return {};
    QList<qint64> out;
    for (QString line : QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        line = line.trimmed().remove(QLatin1Char(','));
        if (!line.isEmpty())
            out.append(line.toLongLong());
    }
    return out;
}

// Runs one recorder run; done turns true when it ended.
QCoro::Task<void> runOnce(HlsMediaRecorder &recorder, QString url, QString file, QObject *cancel,
                          std::shared_ptr<MediaRecordMemory> memory, MediaRecordEnd *end, bool *done)
{
    *end = co_await recorder.record(url, file, cancel, {}, memory);
    *done = true;
}

} // namespace

class TestHlsRecording : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;
    std::unique_ptr<FakeHlsChannel> m_channel;
    QTemporaryDir m_dir;
    RecordingService &rec = RecordingService::instance();

private Q_SLOTS:
    void init()
    {
        m_folder.reset();
        m_folder = std::make_unique<test::TempAppFolder>();
        AppSettings::resetForTest();
        ProfileManager::instance().activeId = "p1";
        rec.resetForTest();
        m_channel = std::make_unique<FakeHlsChannel>();
        QString error;
        QVERIFY2(m_channel->make(&error), qPrintable(error));
    }

    void cleanup()
    {
        for (const auto &t : rec.tasks())
            t->stop();
        QTRY_VERIFY2_WITH_TIMEOUT(rec.runningCount() == 0, "a recording did not end after its stop", 30000);
        rec.resetForTest();
        rec.setMediaRecorder(nullptr);
        m_channel.reset();
    }

    // Recording an HLS channel writes its programme: MPEG-TS of the best
    // variant that grows while the channel sends, over its discontinuities,
    // never the playlist text; a stop ends it and keeps the file.
    void hlsChannelIsRecordedAsMedia()
    {
        rec.setMediaRecorder(std::make_shared<HlsMediaRecorder>());
        auto task = test::await(
            rec.startLiveRecording(m_channel->url(), "Kanal 102", QDateTime::currentDateTime().addSecs(3600)));
        QList<RecordingProgress> seen;
        connect(task.get(), &RecordingTask::progressChanged, this, [&](const RecordingProgress &p) { seen.append(p); });

        QTRY_VERIFY2_WITH_TIMEOUT(sizeOf(task->file()) > 0, "no media reached the recording", 60000);
        // Grows over more than one round of the four segments.
        const int hiBefore = m_channel->segmentRequests("hi");
        QTRY_VERIFY2_WITH_TIMEOUT(m_channel->segmentRequests("hi") >= hiBefore + 6,
                                  "the recording did not follow the live playlist", 60000);
        const qint64 grown = sizeOf(task->file());
        const int loAfter = m_channel->segmentRequests("lo");
        QTRY_VERIFY2_WITH_TIMEOUT(sizeOf(task->file()) > grown, "the recording stopped growing", 60000);
        QCOMPARE(m_channel->segmentRequests("lo"), loAfter); // the lower variant is not followed
        QVERIFY(task->isRunning());

        task->stop();
        QTRY_VERIFY2_WITH_TIMEOUT(!task->isRunning(), "the stop did not end the recording", 30000);
        QCOMPARE(task->progress().state, RecordingState::done);
        const QByteArray data = contentOf(task->file());
        QCOMPARE(task->progress().bytes, data.size());
        QVERIFY(!data.contains("#EXTM3U"));
        QVERIFY(isTransportStream(data));
        QCOMPARE(streamKinds(task->file()), QStringList({"audio", "video"}));
        // No section broke off while the channel sent.
        for (const auto &p : seen)
            QVERIFY2(!p.message, qPrintable(p.message.value_or("")));
        test::settle(300);
        QCOMPARE(sizeOf(task->file()), data.size());
    }

    // A provider's ".ts" address that leads on to a playlist is known by
    // its answer and recorded as media too.
    void addressThatLeadsToAPlaylist()
    {
        QString error;
        QVERIFY2(test::FakeProvider::prepareMedia(&error) && test::FakeProvider::prepareHlsMedia(&error),
                 qPrintable(error));
        test::CatalogueSizes sizes;
        sizes.hlsChannels = 4;
        test::FakeProvider provider(sizes);
        QVERIFY(provider.listen());
        rec.setMediaRecorder(std::make_shared<HlsMediaRecorder>());
        const int id = test::FakeCatalogue::hlsChannelId(0);
        auto task = test::await(rec.startLiveRecording(QString("%1/live/anna/geheim/%2.ts").arg(provider.baseUrl()).arg(id),
                                                       "Hafen", QDateTime::currentDateTime().addSecs(3600)));
        QTRY_VERIFY2_WITH_TIMEOUT(sizeOf(task->file()) > 0, "no media reached the recording", 60000);
        const qint64 first = sizeOf(task->file());
        QTRY_VERIFY2_WITH_TIMEOUT(sizeOf(task->file()) > first, "the recording did not grow", 60000);
        task->stop();
        QTRY_VERIFY2_WITH_TIMEOUT(!task->isRunning(), "the stop did not end the recording", 30000);
        QCOMPARE(task->progress().state, RecordingState::done);
        const QByteArray data = contentOf(task->file());
        QVERIFY(!data.contains("#EXTM3U"));
        QVERIFY(isTransportStream(data));
        QCOMPARE(streamKinds(task->file()), QStringList({"audio", "video"}));
    }

    // A playlist whose media never comes is a failure said as one: five
    // sections without media end the recording as error with the reason.
    void noMediaIsAnError_data()
    {
        QTest::addColumn<bool>("playlistMissing");
        QTest::addColumn<QString>("reason");
        QTest::newRow("segments missing") << false << "Keine Daten seit 1.5 s";
        QTest::newRow("playlist missing") << true << "Wiedergabeliste nicht lesbar: Server returned 404 Not Found";
    }

    void noMediaIsAnError()
    {
        QFETCH(bool, playlistMissing);
        QFETCH(QString, reason);
        test::ManualClock clock;
        m_channel->segmentsMissing = true;
        m_channel->playlistMissing = playlistMissing;
        rec.setMediaRecorder(std::make_shared<HlsMediaRecorder>(1500));
        auto task = test::await(rec.startLiveRecording(m_channel->url(), "Kanal 102", clock.now().addDays(1)));
        for (int pause = 0; pause < 6 && task->isRunning(); ++pause) {
            QTRY_VERIFY2_WITH_TIMEOUT(clock.pendingTimers() > 0 || !task->isRunning(),
                                      "a section without media did not end", 30000);
            if (task->isRunning())
                clock.advance(RecordingService::LivePauseMs);
        }
        QCOMPARE(task->progress().state, RecordingState::error);
        QCOMPARE(task->progress().message.value_or(""),
                 "Verbindung zum Sender riss 5 Mal ab, ohne dass Daten kamen. (" + reason + ")");
        QCOMPARE(task->progress().bytes, 0);
        QCOMPARE(task->progress().fault, RecordingFault::noMedia);
        QVERIFY2(!QFile::exists(task->file()), "an empty recording was left behind");
    }

    // A master playlist that names thousands of variants, or says it is
    // larger than the bound of a playlist, is not followed whole: the
    // recorder opens a bounded number of addresses, never reads the large
    // one, and says why it gave up.
    void hostileMasterIsRefused_data()
    {
        QTest::addColumn<int>("variants");
        QTest::addColumn<int>("padding");
        QTest::addColumn<QString>("reason");
        QTest::newRow("thousands of variants")
            << 3000 << 0 << "Wiedergabeliste nicht lesbar: mehr als 256 Adressen vor den ersten Daten";
        QTest::newRow("larger than a playlist")
            << 0 << 6 * 1024 * 1024 << "Wiedergabeliste nicht lesbar: Wiedergabeliste größer als 1 MiB";
    }

    void hostileMasterIsRefused()
    {
        QFETCH(int, variants);
        QFETCH(int, padding);
        QFETCH(QString, reason);
        test::ManualClock clock;
        m_channel->manyVariants = variants;
        m_channel->masterPadding = padding;
        // The bound ends it, not a stall.
        rec.setMediaRecorder(std::make_shared<HlsMediaRecorder>(60000, 1024 * 1024));
        auto task = test::await(rec.startLiveRecording(m_channel->url(), "Kanal 102", clock.now().addDays(1)));
        for (int pause = 0; pause < 6 && task->isRunning(); ++pause) {
            QTRY_VERIFY2_WITH_TIMEOUT(clock.pendingTimers() > 0 || !task->isRunning(),
                                      "a section with the hostile playlist did not end", 60000);
            if (task->isRunning())
                clock.advance(RecordingService::LivePauseMs);
        }
        QCOMPARE(task->progress().state, RecordingState::error);
        QCOMPARE(task->progress().message.value_or(""),
                 "Verbindung zum Sender riss 5 Mal ab, ohne dass Daten kamen. (" + reason + ")");
        int variantRequests = 0;
        for (const auto &r : m_channel->server().requests())
            variantRequests += r.path.contains("102_v") ? 1 : 0;
        QVERIFY2(variantRequests <= 5 * 256, qPrintable(QString::number(variantRequests)));
        QCOMPARE(m_channel->segmentRequests("hi"), 0);
    }

    // A live playlist that stops moving on while its segments are still
    // served is a stall: each section after it brings nothing new (never the
    // segments already written again), and the fifth one ends the recording
    // as incomplete, with the reason, keeping what came.
    void stalledPlaylistEndsWithoutRepeats()
    {
        test::ManualClock clock;
        rec.setMediaRecorder(std::make_shared<HlsMediaRecorder>(1500));
        auto task = test::await(rec.startLiveRecording(m_channel->url(), "Kanal 102", clock.now().addDays(1)));
        QTRY_VERIFY2_WITH_TIMEOUT(m_channel->segmentRequests("hi") >= 4 && sizeOf(task->file()) > 0,
                                  "the recording did not follow the live playlist", 60000);
        m_channel->playlistFrozen = true;
        for (int pause = 0; pause < 8 && task->isRunning(); ++pause) {
            QTRY_VERIFY2_WITH_TIMEOUT(clock.pendingTimers() > 0 || !task->isRunning(),
                                      "a section after the stall did not end", 30000);
            if (task->isRunning())
                clock.advance(RecordingService::LivePauseMs);
        }
        QCOMPARE(task->progress().state, RecordingState::incomplete);
        QVERIFY(task->progress().shortfall);
        QCOMPARE(task->progress().message.value_or(""),
                 "Verbindung zum Sender riss 5 Mal ab, ohne dass Daten kamen. (Keine Daten seit 1.5 s)");
        QCOMPARE(m_channel->segmentsRequestedTwice(), QStringList());
        const QByteArray data = contentOf(task->file());
        QVERIFY(data.size() > 0);
        QCOMPARE(task->progress().bytes, data.size());
        QVERIFY(isTransportStream(data));
    }

    // A segment is its number in the playlist, not its address: across a
    // break (the playlist stops moving on, the run ends; a new run follows
    // the same recording), addresses whose token or host changes with every
    // answer, and names that wrap around, give exactly the segments that are
    // new: none served twice, none left out, time stamps rising without a
    // gap. Each run says how much media time it appended.
    void segmentsAcrossABreak_data()
    {
        QTest::addColumn<int>("naming");
        QTest::newRow("token per answer") << int(FakeRenamingChannel::Naming::tokens);
        QTest::newRow("names that wrap") << int(FakeRenamingChannel::Naming::wrapped);
        QTest::newRow("host per answer") << int(FakeRenamingChannel::Naming::hosts);
        QTest::newRow("address sent on to the playlist") << int(FakeRenamingChannel::Naming::sentOn);
    }

    void segmentsAcrossABreak()
    {
        QFETCH(int, naming);
        FakeRenamingChannel channel{FakeRenamingChannel::Naming(naming)};
        QString error;
        QVERIFY2(channel.make(&error), qPrintable(error));
        const QString file = QDir(m_dir.path()).filePath(QString("kanal-%1.ts").arg(naming));
        HlsMediaRecorder recorder(3000);
        auto memory = std::make_shared<MediaRecordMemory>();
        MediaRecordEnd first;
        MediaRecordEnd second;
        bool done = false;

        channel.freezeAfter = 5;
        QObject cancel;
        auto run = runOnce(recorder, channel.url(), file, &cancel, memory, &first, &done);
        QTRY_VERIFY2_WITH_TIMEOUT(done, "the run did not end when the playlist stopped moving on", 60000);
        QCOMPARE(channel.served, QList<int>({0, 1, 2, 3, 4}));

        channel.moveOn(3);
        done = false;
        auto again = runOnce(recorder, channel.url(), file, &cancel, memory, &second, &done);
        QTRY_VERIFY2_WITH_TIMEOUT(done, "the run after the break did not end", 60000);
        QVERIFY2(channel.served.size() > 5, "the run after the break fetched no new segment");
        QCOMPARE(channel.served, QList<int>({0, 1, 2, 3, 4, 5, 6, 7}));

        const QList<qint64> stamps = videoTimeStamps(file);
        QCOMPARE(stamps.size(), 8 * FakeRenamingChannel::FramesPerPiece);
        for (int i = 1; i < stamps.size(); ++i)
            QVERIFY2(stamps[i] - stamps[i - 1] == 9000,
                     qPrintable(QString("frame %1 at %2 after %3").arg(i).arg(stamps[i]).arg(stamps[i - 1])));
        QVERIFY2(qAbs(first.mediaMs - 5000) <= 100, qPrintable(QString::number(first.mediaMs)));
        QVERIFY2(qAbs(second.mediaMs - 3000) <= 100, qPrintable(QString::number(second.mediaMs)));
    }

    // A run that wrote nothing says so: 0 ms of media.
    void nothingWrittenIsNoMediaTime()
    {
        m_channel->segmentsMissing = true;
        HlsMediaRecorder recorder(1500);
        QObject cancel;
        MediaRecordEnd end;
        bool done = false;
        auto run = runOnce(recorder, m_channel->url(), QDir(m_dir.path()).filePath("leer.ts"), &cancel,
                           std::make_shared<MediaRecordMemory>(), &end, &done);
        QTRY_VERIFY2_WITH_TIMEOUT(done, "the run without media did not end", 60000);
        QCOMPARE(end.mediaMs, 0);
        QVERIFY(!end.failure.isEmpty());
    }

    // A playlist is bounded by the bytes read while reading it: a master
    // sent without a length ends the run at the bound, says so and is not
    // read further; a stop while one trickles in ends the run at once.
    void endlessPlaylistIsCut()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        auto fast = std::make_shared<FakeHttpServer::Reply::Stream>();
        auto slow = std::make_shared<FakeHttpServer::Reply::Stream>();
        server.route("/fast.m3u8", [fast](const FakeHttpServer::Request &) {
            return FakeHttpServer::Reply::streamed(fast, -1, -1, 0, 64 * 1024, "#EXTM3U\n#");
        });
        server.route("/slow.m3u8", [slow](const FakeHttpServer::Request &) {
            return FakeHttpServer::Reply::streamed(slow, -1, -1, 20, 16 * 1024, "#EXTM3U\n#");
        });
        constexpr qint64 Bound = 4 * 1024 * 1024;
        HlsMediaRecorder recorder(60000, Bound);
        QObject cancel;
        MediaRecordEnd end;
        bool done = false;
        auto run = runOnce(recorder, server.baseUrl() + "/fast.m3u8", QDir(m_dir.path()).filePath("a.ts"), &cancel,
                           std::make_shared<MediaRecordMemory>(), &end, &done);
        QTRY_VERIFY2_WITH_TIMEOUT(done, "the endless playlist was read on and on", 60000);
        QCOMPARE(end.failure, "Wiedergabeliste nicht lesbar: Wiedergabeliste größer als 4 MiB");
        QTRY_VERIFY(fast->closed);
        QVERIFY2(fast->written < Bound + 16 * 1024 * 1024, qPrintable(QString::number(fast->written)));

        auto stop = std::make_unique<QObject>();
        done = false;
        auto trickle = runOnce(recorder, server.baseUrl() + "/slow.m3u8", QDir(m_dir.path()).filePath("b.ts"),
                               stop.get(), std::make_shared<MediaRecordMemory>(), &end, &done);
        QTRY_VERIFY2_WITH_TIMEOUT(slow->written > 256 * 1024, "the trickling playlist was not read", 30000);
        QElapsedTimer since;
        since.start();
        stop.reset();
        QTRY_VERIFY2_WITH_TIMEOUT(done, "a stop did not end the run", 30000);
        QVERIFY2(since.elapsed() < 1000, qPrintable(QString("the stop took %1 ms").arg(since.elapsed())));
    }

    // A media playlist of a long programme, 10,800 segments with long
    // tokens (more than 4 MiB of text), is followed.
    void longMediaPlaylistIsFollowed()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        const QByteArray token(400, 'k');
        QByteArray text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-PLAYLIST-TYPE:VOD\n";
        for (int n = 0; n < 10800; ++n)
            text += "#EXTINF:1.000,\nseg_" + QByteArray::number(n) + ".ts?token=" + token + "\n";
        text += "#EXT-X-ENDLIST\n";
        QVERIFY(text.size() > 4 * 1024 * 1024);
        const QByteArray piece = m_channel->segment(0);
        int segments = 0;
        server.route("/lang/", [&](const FakeHttpServer::Request &req) {
            if (req.path.endsWith(".m3u8"))
                return FakeHttpServer::Reply::text(text, 200, "application/vnd.apple.mpegurl");
            ++segments;
            return FakeHttpServer::Reply::text(piece, 200, "video/mp2t");
        });
        HlsMediaRecorder recorder(15000);
        auto stop = std::make_unique<QObject>();
        MediaRecordEnd end;
        bool done = false;
        const QString file = QDir(m_dir.path()).filePath("lang.ts");
        auto run = runOnce(recorder, server.baseUrl() + "/lang/index.m3u8", file, stop.get(),
                           std::make_shared<MediaRecordMemory>(), &end, &done);
        QTRY_VERIFY2_WITH_TIMEOUT(segments >= 3 || done, "the long playlist was not followed", 60000);
        QVERIFY2(!done, qPrintable(end.failure));
        stop.reset();
        QTRY_VERIFY2_WITH_TIMEOUT(done, "a stop did not end the run", 30000);
        QVERIFY(sizeOf(file) > 0);
    }
};

QTEST_GUILESS_MAIN(TestHlsRecording)
#include "tst_hls_recording.moc"
