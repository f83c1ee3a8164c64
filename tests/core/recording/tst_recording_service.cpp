#include "core/config/app_settings.h"
#include "core/profiles/profile_manager.h"
#include "core/recording/recording_hold.h"
#include "core/recording/recording_service.h"
#include "core/storage/safe_file.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/fake_provider.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"

#include <QDir>
#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QPointer>
#include <QScopeGuard>
#include <QTest>
#include <qcoro/qcorotimer.h>

using namespace vyl;
using test::FakeHttpServer;

namespace {

// A raw answer: status, content type and extra head lines, then `bytes`
// of filler, then the connection closes.
FakeHttpServer::Reply rawReply(int status, QByteArray type, qint64 bytes, QByteArray extraHead = {})
{
    FakeHttpServer::Reply r;
    r.raw = [=](QTcpSocket *s) {
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " X\r\nConnection: close\r\n";
        if (!type.isEmpty())
            head += "Content-Type: " + type + "\r\n";
        head += extraHead;
        s->write(head + "Content-Length: " + QByteArray::number(bytes) + "\r\n\r\n");
        if (bytes > 0)
            s->write(QByteArray(int(bytes), 'v'));
        s->disconnectFromHost();
    };
    return r;
}

// A live answer of `bytes` filler that ends by closing (no length).
FakeHttpServer::Reply liveBurst(qint64 bytes)
{
    FakeHttpServer::Reply r;
    r.raw = [bytes](QTcpSocket *s) {
        s->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nConnection: close\r\n\r\n");
        s->write(QByteArray(int(bytes), 't'));
        s->disconnectFromHost();
    };
    return r;
}

qint64 sizeOf(const QString &path)
{
    return QFileInfo(path).size();
}

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A playlist of segments as a provider sends it (with a byte order mark).
const QByteArray SegmentPlaylist = "\xEF\xBB\xBF#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\n102_00054.ts\n";

// Stands in for the media libraries: each run appends the bytes its line
// of the script names and ends with its failure text; a run that waits
// ends only when its recording is stopped.
class ScriptedMediaRecorder final : public LiveMediaRecorder {
public:
    struct Run {
        qint64 bytes = 0;
        QString failure;
        bool waitForStop = false;
    };
    QList<Run> script; // runs beyond it bring nothing and fail with "HTTP 404"
    QStringList urls;

    QCoro::Task<MediaRecordEnd> record(QString url, QString file, QObject *cancel, std::function<void(qint64)> written,
                                       std::shared_ptr<MediaRecordMemory>) override
    {
        const Run run = urls.size() < script.size() ? script.at(urls.size()) : Run{0, "HTTP 404"};
        urls.append(url);
        QFile f(file);
        if (run.bytes > 0 && f.open(QIODevice::WriteOnly | QIODevice::Append)) {
            f.write(QByteArray(int(run.bytes), '\x47'));
            f.close();
            written(run.bytes);
        }
        for (QPointer<QObject> c = cancel; run.waitForStop && c;)
            co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        co_return MediaRecordEnd{run.failure};
    }
};

} // namespace

class TestRecordingService : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;
    std::unique_ptr<test::FakeProvider> m_provider;
    RecordingService &rec = RecordingService::instance();

    QString folder() const { return QDir(m_folder->root()).filePath("downloads/IPTV-Aufnahmen"); }
    QString movieUrl(int id = 7, const QString &ext = "mkv") const
    {
        return QStringLiteral("%1/movie/anna/geheim/%2.%3").arg(m_provider->baseUrl()).arg(id).arg(ext);
    }
    QString liveUrl() const { return m_provider->baseUrl() + "/live/anna/geheim/3.ts"; }

    // Drives a live recording through its 3 s pauses until it ends.
    void runPauses(test::ManualClock &clock, const RecordingTaskPtr &task, int maxPauses)
    {
        for (int i = 0; i < maxPauses && task->isRunning(); ++i) {
            QTRY_VERIFY(clock.pendingTimers() > 0 || !task->isRunning());
            if (task->isRunning())
                clock.advance(RecordingService::LivePauseMs);
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        QVERIFY2(test::FakeProvider::prepareMedia(&error), qPrintable(error));
    }

    void init()
    {
        m_folder.reset(); // the old folder restores the platform folders when it goes
        m_folder = std::make_unique<test::TempAppFolder>();
        AppSettings::resetForTest();
        ProfileManager::instance().activeId = "p1";
        rec.resetForTest();
        m_provider = std::make_unique<test::FakeProvider>();
        QVERIFY(m_provider->listen());
    }

    void cleanup()
    {
        rec.resetForTest();
        rec.setMediaRecorder(nullptr);
        test::settle(50);
        m_provider.reset();
    }

    void folderFollowsTheSetting()
    {
        QCOMPARE(test::await(rec.recordingsDirectory()), folder());
        QVERIFY(QFileInfo(folder()).isDir());
        const QString own = QDir(m_folder->root()).filePath("mine/rec");
        AppSettings::instance().recordingsPath = own;
        QCOMPARE(test::await(rec.recordingsDirectory()), own);
        QVERIFY(QFileInfo(own).isDir());
    }

    // The whole movie arrives through "Range: bytes=0-", its size comes
    // from Content-Range, and the index gets owner, title, cover, running
    // time and rating.
    void movieDownload()
    {
        auto task = test::await(rec.startVodDownload("http://img/c.jpg", 5400, 12, movieUrl(), "Der Film: Teil 1"));
        QCOMPARE(task->file(), QDir(folder()).filePath("Der Film_ Teil 1.mkv"));
        QCOMPARE(task->title(), "Der Film: Teil 1");
        QCOMPARE(task->owner(), "p1");
        QCOMPARE(rec.tasks().first(), task);
        QTRY_VERIFY_WITH_TIMEOUT(!task->isRunning(), 20000);
        QCOMPARE(task->progress().state, RecordingState::done);
        QCOMPARE(m_provider->lastHeader("/movie/", "Range"), QByteArray("bytes=0-"));
        QCOMPARE(m_provider->lastHeader("/movie/", "User-Agent"), QByteArray("Vyl/1.19.213"));
        QFile clip(test::FakeProvider::clipPath());
        QVERIFY(clip.open(QIODevice::ReadOnly));
        QFile got(task->file());
        QVERIFY(got.open(QIODevice::ReadOnly));
        QCOMPARE(got.readAll(), clip.readAll());
        QCOMPARE(task->progress().bytes, clip.size());
        QCOMPARE(task->progress().total.value_or(-1), clip.size());
        QVERIFY(!QFile::exists(task->file() + ".part"));

        const QJsonObject meta = QJsonDocument::fromJson(m_folder->read("recordings_meta.json")).object();
        QCOMPARE(meta.value("IPTV-Aufnahmen/Der Film_ Teil 1.mkv").toObject(),
                 QJsonObject({{"owner", "p1"},
                              {"title", "Der Film: Teil 1"},
                              {"cover", "http://img/c.jpg"},
                              {"dur", 5400},
                              {"fsk", 12}}));
        QVERIFY(m_folder->read("recordings_meta.json")
                    .startsWith(
                        R"({"IPTV-Aufnahmen/Der Film_ Teil 1.mkv":{"owner":"p1","title":"Der Film: Teil 1","cover")"));
        QCOMPARE(test::await(rec.ownerOf(task->file())).value_or("-"), "p1");
        QVERIFY(!test::await(rec.ownerOf(folder())));
    }

    // Progress comes once per MiB with the size; the last value is done.
    void downloadProgressPerMiB()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        constexpr qint64 size = 4 * 1024 * 1024 + 5000;
        server.route("/f.mp4", [](const FakeHttpServer::Request &) { return rawReply(200, "video/mp4", size); });
        auto task = test::await(rec.startVodDownload({}, {}, {}, server.baseUrl() + "/f.mp4", "Gross"));
        QList<RecordingProgress> seen;
        connect(task.get(), &RecordingTask::progressChanged, this, [&](const RecordingProgress &p) { seen.append(p); });
        QTRY_VERIFY_WITH_TIMEOUT(!task->isRunning(), 20000);
        // Chunks arrive in varying sizes: a report comes once at least a
        // MiB more arrived since the last one.
        QVERIFY(seen.size() >= 3);
        qint64 last = 0;
        for (int i = 0; i + 1 < seen.size(); ++i) {
            QCOMPARE(seen[i].state, RecordingState::running);
            QVERIFY(seen[i].bytes - last >= RecordingService::DownloadReportBytes);
            QCOMPARE(seen[i].total.value_or(-1), size);
            last = seen[i].bytes;
        }
        QCOMPARE(seen.last(), (RecordingProgress{RecordingState::done, size, size, std::nullopt}));
        QCOMPARE(sizeOf(task->file()), size);
    }

    // No error page ever lands in a video file, and the error never shows
    // the address' credentials.
    void refusedAnswers_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("message");
        QTest::newRow("html with charset") << 200 << QByteArray("text/html; charset=utf-8") << qint64(500)
                                           << "Server lieferte keine Videodatei (HTTP 200, text/html; charset=utf-8)";
        QTest::newRow("json") << 206 << QByteArray("application/json") << qint64(20)
                              << "Server lieferte keine Videodatei (HTTP 206, application/json)";
        QTest::newRow("server error") << 500 << QByteArray("video/mp4") << qint64(800) << "HTTP 500";
        QTest::newRow("not found") << 404 << QByteArray("text/plain") << qint64(9) << "HTTP 404";
        QTest::newRow("empty") << 200 << QByteArray("video/mp4") << qint64(0) << "0 Bytes empfangen (HTTP 200)";
    }
    void refusedAnswers()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, type);
        QFETCH(qint64, bytes);
        QFETCH(QString, message);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.route("/movie/", [=](const FakeHttpServer::Request &) { return rawReply(status, type, bytes); });
        auto task =
            test::await(rec.startVodDownload({}, {}, {}, server.baseUrl() + "/movie/anna/geheim/1.mp4", "Film"));
        QTRY_VERIFY_WITH_TIMEOUT(!task->isRunning(), 10000);
        QCOMPARE(task->progress().state, RecordingState::error);
        QVERIFY2(task->progress().message->startsWith(message), qPrintable(*task->progress().message));
        QVERIFY(!task->progress().message->contains("geheim"));
        QCOMPARE(task->progress().bytes, 0);
        QCOMPARE(QDir(folder()).entryList(QDir::Files), QStringList());
    }

    // Stopping deletes only the ".part": an earlier download of the title
    // stays whole.
    void cancelKeepsTheEarlierFile()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        auto stream = std::make_shared<FakeHttpServer::Reply::Stream>();
        server.route("/slow.mp4", [stream](const FakeHttpServer::Request &) {
            return FakeHttpServer::Reply::streamed(stream, -1, -1, 20, 32 * 1024);
        });
        QDir().mkpath(folder());
        QFile earlier(QDir(folder()).filePath("Film.mp4"));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("complete earlier download");
        earlier.close();

        auto task = test::await(rec.startVodDownload({}, {}, {}, server.baseUrl() + "/slow.mp4", "Film"));
        QTRY_VERIFY(sizeOf(task->file() + ".part") > 0);
        task->stop();
        QTRY_VERIFY(!task->isRunning());
        QCOMPARE(task->progress().state, RecordingState::cancelled);
        QVERIFY(!QFile::exists(task->file() + ".part"));
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray("complete earlier download"));
        QTRY_VERIFY(stream->closed);
        task->stop(); // final: nothing happens
        QCOMPARE(task->progress().state, RecordingState::cancelled);
    }

    // A download is done only when it holds the size its server named:
    // an answer that ends short (a range total, a partial range, a length
    // the body never reaches) fails and says how much came, keeps what came
    // as ".part" and never replaces an earlier whole copy.
    void shortDownloadIsNotDone_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QString>("message");
        QTest::newRow("range total, no length")
            << QByteArray("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-999999/1000000\r\n")
            << "Download unvollständig: 300000 von 1000000 Bytes (HTTP 206)";
        QTest::newRow("partial range")
            << QByteArray("HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 0-299999/1000000\r\n"
                          "Content-Length: 300000\r\n")
            << "Download unvollständig: 300000 von 1000000 Bytes (HTTP 206)";
        QTest::newRow("length never reached")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n") << QString();
    }
    void shortDownloadIsNotDone()
    {
        QFETCH(QByteArray, head);
        QFETCH(QString, message);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.route("/film.mp4", [head](const FakeHttpServer::Request &) {
            FakeHttpServer::Reply r;
            r.raw = [head](QTcpSocket *s) {
                s->write(head + "Content-Type: video/mp4\r\nConnection: close\r\n\r\n");
                s->write(QByteArray(300000, 'v'));
                s->disconnectFromHost();
            };
            return r;
        });
        QDir().mkpath(folder());
        QFile earlier(QDir(folder()).filePath("Film.mp4"));
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write(QByteArray(1000000, 'w'));
        earlier.close();

        auto task = test::await(rec.startVodDownload({}, {}, {}, server.baseUrl() + "/film.mp4", "Film"));
        QCOMPARE(task->file(), earlier.fileName());
        QTRY_VERIFY_WITH_TIMEOUT(!task->isRunning(), 20000);
        QCOMPARE(task->progress().state, RecordingState::error);
        if (!message.isEmpty())
            QCOMPARE(task->progress().message.value_or(""), message);
        QCOMPARE(sizeOf(earlier.fileName()), 1000000);
        QVERIFY(earlier.open(QIODevice::ReadOnly));
        QCOMPARE(earlier.readAll(), QByteArray(1000000, 'w'));
    }

    // Two running downloads of one title never share a file.
    void runningDownloadsNeverShareATarget()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        auto stream = std::make_shared<FakeHttpServer::Reply::Stream>();
        server.route("/slow.mp4", [stream](const FakeHttpServer::Request &) {
            return FakeHttpServer::Reply::streamed(stream, -1, -1, 50, 1024);
        });
        auto a = test::await(rec.startVodDownload({}, {}, {}, server.baseUrl() + "/slow.mp4", "Film"));
        auto b = test::await(rec.startVodDownload({}, {}, {}, server.baseUrl() + "/slow.mp4", "Film"));
        QCOMPARE(QFileInfo(a->file()).fileName(), "Film.mp4");
        QCOMPARE(QFileInfo(b->file()).fileName(), "Film (2).mp4");
        a->stop();
        b->stop();
        QTRY_VERIFY(!a->isRunning() && !b->isRunning());
    }

    // An index that cannot be written fails the start and the listed task
    // ends as error instead of running for ever.
    void failedIndexWriteEndsTheTask()
    {
        QVERIFY(QDir().mkpath(m_folder->file("recordings_meta.json.tmp"))); // the write's temporary file
        bool threw = false;
        try {
            test::await(rec.startVodDownload({}, {}, {}, movieUrl(), "Film"));
        } catch (const std::exception &) {
            threw = true;
        }
        QVERIFY(threw);
        QCOMPARE(rec.tasks().size(), 1);
        QCOMPARE(rec.tasks().first()->progress().state, RecordingState::error);
        QCOMPARE(m_provider->requestCount("movie"), 0);
    }

    // A live stream that delivers, drops, stays empty four times (two of
    // them error pages), delivers again and then stays empty five times:
    // the count of empty sections starts anew after data, and the fifth
    // empty one in a row ends it.
    void liveSectionsReconnectAndGiveUp()
    {
        test::ManualClock clock;
        FakeHttpServer server;
        QVERIFY(server.listen());
        int n = 0;
        server.route("/live/", [&n](const FakeHttpServer::Request &) {
            ++n;
            if (n == 1)
                return liveBurst(300 * 1024);
            if (n == 6)
                return liveBurst(600 * 1024);
            if (n == 3) // pages in place of the stream are never written
                return rawReply(200, "text/html", 2000);
            if (n == 4)
                return rawReply(404, "video/mp2t", 3000);
            return liveBurst(0); // a connection that ends without data
        });
        auto task = test::await(
            rec.startLiveRecording(server.baseUrl() + "/live/anna/geheim/1.ts", "Sender", clock.now().addDays(1)));
        QList<RecordingProgress> seen;
        connect(task.get(), &RecordingTask::progressChanged, this, [&](const RecordingProgress &p) { seen.append(p); });
        runPauses(clock, task, 20);
        QCOMPARE(n, 11);
        QCOMPARE(task->progress().state, RecordingState::incomplete);
        QCOMPARE(task->progress().bytes, 900 * 1024);
        QCOMPARE(task->progress().message.value_or(""), "Verbindung zum Sender riss 5 Mal ab, ohne dass Daten kamen.");
        QVERIFY(task->progress().shortfall);
        QCOMPARE(sizeOf(task->file()), 900 * 1024); // appended, not truncated
        QVERIFY(seen.contains(RecordingProgress{RecordingState::running, 300 * 1024, std::nullopt,
                                                QString("Verbindung abgerissen — wird neu aufgebaut.")}));
        QVERIFY(std::any_of(seen.begin(), seen.end(), [](const RecordingProgress &p) {
            return p.state == RecordingState::running && !p.message && p.bytes >= 812 * 1024;
        }));
    }

    // A live channel of the fake provider: stop keeps the file (done),
    // stopAndDelete removes it.
    void liveStopKeepsOrDeletes()
    {
        auto keep =
            test::await(rec.startLiveRecording(liveUrl(), "Das Erste", QDateTime::currentDateTime().addSecs(3600)));
        auto drop =
            test::await(rec.startLiveRecording(liveUrl(), "Das Erste", QDateTime::currentDateTime().addSecs(3600)));
        QVERIFY(keep->file() != drop->file()); // same title, same minute
        QVERIFY(drop->file().endsWith(" (2).ts"));
        QTRY_VERIFY_WITH_TIMEOUT(sizeOf(keep->file()) > 0 && sizeOf(drop->file()) > 0, 10000);
        keep->stop();
        drop->stopAndDelete();
        QTRY_VERIFY(!keep->isRunning() && !drop->isRunning());
        QCOMPARE(keep->progress().state, RecordingState::done);
        QCOMPARE(drop->progress().state, RecordingState::done);
        QVERIFY(sizeOf(keep->file()) > 0);
        QCOMPARE(keep->progress().bytes, sizeOf(keep->file()));
        QVERIFY(!QFile::exists(drop->file()));
        QCOMPARE(rec.runningCount(), 0);

    }

    // A live recording that gets no media is a failure, whatever ends it:
    // its end time, a stop (also one during the pause) or the fifth empty
    // section. It leaves no file, and the index keeps only the failure.
    void liveWithoutMediaFails_data()
    {
        QTest::addColumn<QString>("ending");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("sections");
        QTest::newRow("end time") << "end" << "0 Bytes empfangen" << 3; // at 0 s, 3 s and 6 s
        QTest::newRow("stop in the pause") << "stop" << "0 Bytes empfangen" << 1;
        QTest::newRow("five empty sections") << "give up" << "Verbindung zum Sender riss 5 Mal ab, ohne dass Daten kamen."
                                             << 5;
    }

    void liveWithoutMediaFails()
    {
        QFETCH(QString, ending);
        QFETCH(QString, message);
        QFETCH(int, sections);
        test::ManualClock clock;
        m_provider->setFault("live", test::FakeProvider::Fault::EmptyBody);
        auto task =
            test::await(rec.startLiveRecording(liveUrl(), "Leer", clock.now().addSecs(ending == "end" ? 5 : 3600)));
        QVERIFY(test::await(rec.metaOf(task->file())).has_value()); // listed while it runs
        if (ending == "stop") {
            QTRY_VERIFY(clock.pendingTimers() > 0);
            task->stop();
            clock.advance(RecordingService::LivePauseMs);
            QTRY_VERIFY(!task->isRunning());
        } else {
            runPauses(clock, task, 6);
        }
        QCOMPARE(task->progress(),
                 (RecordingProgress{RecordingState::error, 0, std::nullopt, message, RecordingFault::noMedia}));
        QCOMPARE(m_provider->requestCount("live"), sections);
        QVERIFY2(!QFile::exists(task->file()), "an empty recording was left behind");
        QVERIFY(!test::await(rec.metaOf(task->file())).has_value());
        const QJsonObject meta = QJsonDocument::fromJson(m_folder->read("recordings_meta.json")).object();
        // What the index keeps is the failure, listed until the viewer removes it.
        QVERIFY2(meta.value("IPTV-Aufnahmen/" + QFileInfo(task->file()).fileName()).toObject().value("failed").toBool(),
                 "the index names the empty recording as a saved one");
    }

    // A recording is marked incomplete while it runs (an end of the
    // application leaves it so). Ended with its media by a stop it loses
    // the mark; cut short by the channel it ends incomplete, keeps what
    // came and keeps the mark with how much it holds.
    void incompleteUntilEndedWithMedia()
    {
        auto marked = [this](const RecordingTaskPtr &task) {
            return test::await(rec.metaOf(task->file())).value_or(QJsonObject()).contains("incomplete");
        };
        auto whole =
            test::await(rec.startLiveRecording(liveUrl(), "Ganz", QDateTime::currentDateTime().addSecs(3600)));
        QVERIFY(marked(whole));
        QTRY_VERIFY_WITH_TIMEOUT(sizeOf(whole->file()) > 0, 10000);
        whole->stop();
        QTRY_VERIFY(!whole->isRunning());
        QCOMPARE(whole->progress().state, RecordingState::done);
        QVERIFY(!marked(whole));
        QCOMPARE(test::await(rec.metaOf(whole->file())).value_or(QJsonObject()),
                 QJsonObject({{"owner", "p1"}, {"title", "Ganz"}}));

        test::ManualClock clock;
        FakeHttpServer server;
        QVERIFY(server.listen());
        int n = 0;
        server.route("/live/", [&n](const FakeHttpServer::Request &) { return liveBurst(++n == 1 ? 300 * 1024 : 0); });
        auto cut = test::await(
            rec.startLiveRecording(server.baseUrl() + "/live/anna/geheim/1.ts", "Abbruch", clock.now().addDays(1)));
        runPauses(clock, cut, 10);
        QCOMPARE(cut->progress().state, RecordingState::incomplete);
        QVERIFY(!cut->progress().fault);
        QCOMPARE(sizeOf(cut->file()), 300 * 1024);
        QVERIFY(marked(cut));
    }

    // The start of the application clears what recordings ended by a kill
    // left: files without data and their entries, entries of unfinished
    // recordings without a file. A recording with data stays, marked; an
    // entry whose finished recording was deleted stays as it is.
    void startUpClearsWhatKillsLeft()
    {
        QVERIFY(QDir().mkpath(folder()));
        auto put = [this](const QString &name, qint64 bytes) {
            QFile f(QDir(folder()).filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(int(bytes), '\x47'));
        };
        put("Leer_2026-01-05_20-15.ts", 0);
        put("Halb_2026-01-05_20-15.ts", 4000);
        put("Alt_2026-01-05_20-15.ts", 0);
        put("Fremd.ts", 0); // no entry: not ours
        m_folder->put("recordings_meta.json",
                      QByteArray(R"({"IPTV-Aufnahmen/Leer_2026-01-05_20-15.ts":{"owner":"p1","title":"Leer","incomplete":true},)"
                      R"("IPTV-Aufnahmen/Halb_2026-01-05_20-15.ts":{"owner":"p1","title":"Halb","incomplete":true},)"
                      R"("IPTV-Aufnahmen/Alt_2026-01-05_20-15.ts":{"owner":"p1","title":"Alt"},)"
                      R"("IPTV-Aufnahmen/Weg_2026-01-05_20-15.ts":{"owner":"p1","title":"Weg","incomplete":true,"path":"PATH"},)"
                      R"("IPTV-Aufnahmen/Geloescht.mkv":{"owner":"p1","title":"Geloescht"}})")
                          .replace("PATH", QDir(folder()).filePath("Weg_2026-01-05_20-15.ts").toUtf8()));
        test::await(rec.cleanUpUnfinished());
        QVERIFY(!QFile::exists(QDir(folder()).filePath("Leer_2026-01-05_20-15.ts")));
        QVERIFY(!QFile::exists(QDir(folder()).filePath("Alt_2026-01-05_20-15.ts")));
        QCOMPARE(sizeOf(QDir(folder()).filePath("Halb_2026-01-05_20-15.ts")), 4000);
        QVERIFY(QFile::exists(QDir(folder()).filePath("Fremd.ts")));
        const QJsonObject meta = QJsonDocument::fromJson(m_folder->read("recordings_meta.json")).object();
        QCOMPARE(QStringList(meta.keys()),
                 QStringList({"IPTV-Aufnahmen/Geloescht.mkv", "IPTV-Aufnahmen/Halb_2026-01-05_20-15.ts"}));
        QVERIFY(meta.value("IPTV-Aufnahmen/Halb_2026-01-05_20-15.ts").toObject().value("incomplete").toBool());
    }

    // The clean-up touches only what is its own: a recording another
    // instance on the same data folder is writing (its hold is taken) stays
    // as it is, also at 0 bytes; entries of a folder elsewhere with the same
    // last name keep owner, title and mark. Once the hold is gone, the empty
    // recording goes, its entry before its file.
    void cleanUpLeavesWhatIsNotItsOwn()
    {
        const QString a = QDir(m_folder->root()).filePath("A/Rec");
        const QString b = QDir(m_folder->root()).filePath("B/Rec");
        QVERIFY(QDir().mkpath(a) && QDir().mkpath(b));
        AppSettings::instance().recordingsPath = b;
        auto put = [](const QString &path, qint64 bytes) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(int(bytes), '\x47'));
        };
        const QString kid = QDir(a).filePath("Kind_2026-01-05_20-15.ts");
        const QString older = QDir(a).filePath("Alt_2026-01-05_20-15.ts");
        const QString running = QDir(b).filePath("Laeuft_2026-01-05_20-15.ts");
        put(kid, 4000);
        put(older, 4000);
        put(running, 0);
        const QByteArray index =
            QJsonDocument(QJsonObject{
                              {"Rec/Kind_2026-01-05_20-15.ts",
                               QJsonObject{{"owner", "kid"}, {"title", "Kind"}, {"incomplete", true}, {"path", kid}}},
                              {"Rec/Alt_2026-01-05_20-15.ts",
                               QJsonObject{{"owner", "kid"}, {"title", "Alt"}, {"incomplete", true}}},
                              {"Rec/Laeuft_2026-01-05_20-15.ts",
                               QJsonObject{{"owner", "p1"}, {"title", "Laeuft"}, {"incomplete", true}, {"path", running}}},
                          })
                .toJson(QJsonDocument::Compact);
        m_folder->put("recordings_meta.json", index);
        auto hold = std::make_unique<RecordingHold>(running); // the other instance's running recording
        test::await(rec.cleanUpUnfinished());
        QVERIFY2(QFile::exists(running), "the clean-up deleted a recording another instance is writing");
        QCOMPARE(m_folder->read("recordings_meta.json"), index);
        QCOMPARE(test::await(rec.ownerOf(kid)).value_or("-"), "kid");
        QVERIFY(test::await(rec.metaOf(older)).value_or(QJsonObject()).contains("incomplete"));

        hold.reset(); // that recording was killed
        rec.resetForTest();
        bool fileWhenIndexWritten = false;
        const QString meta = m_folder->file("recordings_meta.json");
        safefile::setDiskStepsObserverForTest([&](safefile::DiskStep step, const QString &file) {
            if (step == safefile::DiskStep::Renamed && file == meta)
                fileWhenIndexWritten = QFile::exists(running);
        });
        auto observer = qScopeGuard([] { safefile::setDiskStepsObserverForTest({}); });
        test::await(rec.cleanUpUnfinished());
        QVERIFY2(fileWhenIndexWritten, "the file was deleted before the index stopped naming it");
        QVERIFY(!QFile::exists(running));
        const QJsonObject left = QJsonDocument::fromJson(m_folder->read("recordings_meta.json")).object();
        QCOMPARE(QStringList(left.keys()),
                 QStringList({"Rec/Alt_2026-01-05_20-15.ts", "Rec/Kind_2026-01-05_20-15.ts"}));
        QCOMPARE(sizeOf(kid), 4000);
        QCOMPARE(sizeOf(older), 4000);
    }

    // A playlist of segments in place of the stream, known by its address,
    // its type or its first bytes, is never written as if it were the
    // media: without a media recorder the recording fails at once and
    // says why.
    void playlistIsNeverWrittenAsTheStream_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<int>("plainRequests");
        QTest::newRow("playlist type") << "/live/anna/geheim/102.ts" << QByteArray("application/vnd.apple.mpegurl") << 1;
        QTest::newRow("m3u type, charset") << "/live/anna/geheim/102" << QByteArray("audio/mpegurl; charset=UTF-8") << 1;
        QTest::newRow("playlist text") << "/live/anna/geheim/102.ts" << QByteArray("video/mp2t") << 1;
        QTest::newRow("m3u8 address") << "/live/anna/geheim/102.m3u8" << QByteArray("video/mp2t") << 0;
    }

    void playlistIsNeverWrittenAsTheStream()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, type);
        QFETCH(int, plainRequests);
        test::ManualClock clock;
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.route("/live/", [type](const FakeHttpServer::Request &) {
            return FakeHttpServer::Reply::text(SegmentPlaylist, 200, type);
        });
        auto task = test::await(rec.startLiveRecording(server.baseUrl() + path, "Sender", clock.now().addDays(1)));
        runPauses(clock, task, 6);
        QCOMPARE(task->progress().state, RecordingState::error);
        QVERIFY2(task->progress().message.value_or("").contains("Wiedergabeliste"),
                 qPrintable(task->progress().message.value_or("(none)")));
        QCOMPARE(task->progress().bytes, 0);
        QCOMPARE(task->progress().fault, RecordingFault::noMedia);
        QVERIFY(!QFile::exists(task->file()));
        QCOMPARE(server.requests().size(), plainRequests);
    }

    // A playlist is followed by the media recorder, section after section
    // as a plain stream: media resets the count of sections without data,
    // five sections without media end in error with the last reason, and
    // the playlist text never reaches the file.
    void playlistIsFollowedByTheMediaRecorder()
    {
        test::ManualClock clock;
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.route("/live/", [](const FakeHttpServer::Request &) {
            return FakeHttpServer::Reply::text(SegmentPlaylist, 200, "application/x-mpegURL");
        });
        auto media = std::make_shared<ScriptedMediaRecorder>();
        media->script = {{0, "Keine Daten seit 15 s"}, {600 * 1024, {}}, {0, "Keine Daten seit 15 s"}};
        rec.setMediaRecorder(media);
        const QString url = server.baseUrl() + "/live/anna/geheim/102";
        auto task = test::await(rec.startLiveRecording(url, "Sender", clock.now().addDays(1)));
        QList<RecordingProgress> seen;
        connect(task.get(), &RecordingTask::progressChanged, this, [&](const RecordingProgress &p) { seen.append(p); });
        runPauses(clock, task, 20);
        QCOMPARE(media->urls, QStringList(7, url)); // 1 + 1 with media + 5 without
        QCOMPARE(server.requests().size(), 1); // the answer was looked at once
        QCOMPARE(task->progress().state, RecordingState::incomplete);
        QCOMPARE(task->progress().bytes, 600 * 1024);
        QCOMPARE(task->progress().message.value_or(""),
                 "Verbindung zum Sender riss 5 Mal ab, ohne dass Daten kamen. (HTTP 404)");
        QCOMPARE(sizeOf(task->file()), 600 * 1024);
        QVERIFY(!contentOf(task->file()).contains("#EXTM3U"));
        QVERIFY(seen.contains(RecordingProgress{RecordingState::running, 600 * 1024, std::nullopt, std::nullopt}));
    }

    // Stopping ends the media recorder's run; the file stays and the
    // recording is done with its length; stopAndDelete removes it.
    void stopEndsTheMediaRun()
    {
        auto media = std::make_shared<ScriptedMediaRecorder>();
        media->script = {{1000, {}, true}, {2000, {}, true}};
        rec.setMediaRecorder(media);
        const QString url = m_provider->baseUrl() + "/live/anna/geheim/102.m3u8";
        auto keep = test::await(rec.startLiveRecording(url, "HLS", QDateTime::currentDateTime().addSecs(3600)));
        auto drop = test::await(rec.startLiveRecording(url, "HLS", QDateTime::currentDateTime().addSecs(3600)));
        QTRY_COMPARE(media->urls.size(), 2);
        keep->stop();
        drop->stopAndDelete();
        QTRY_VERIFY(!keep->isRunning() && !drop->isRunning());
        QCOMPARE(keep->progress(), (RecordingProgress{RecordingState::done, 1000, std::nullopt, std::nullopt}));
        QCOMPARE(sizeOf(keep->file()), 1000);
        QCOMPARE(drop->progress().state, RecordingState::done);
        QVERIFY(!QFile::exists(drop->file()));
        QCOMPARE(media->urls.size(), 2);
        QCOMPARE(m_provider->requestCount("live"), 0);
    }

    // Titles from outside never lead out of the recordings folder.
    void hostileTitlesStayInside_data()
    {
        QTest::addColumn<QString>("title");
        QTest::newRow("dots") << "..";
        QTest::newRow("empty") << "";
        QTest::newRow("control") << QString::fromUtf8("\x01\x02/\x1b");
        QTest::newRow("long") << QString(500, QChar(0x00e4));
        QTest::newRow("climb") << "../../../../tmp/evil";
        QTest::newRow("absolute") << "/etc/passwd";
    }
    void hostileTitlesStayInside()
    {
        QFETCH(QString, title);
        test::ManualClock clock;
        m_provider->setFault("live", test::FakeProvider::Fault::EmptyBody);
        m_provider->setFault("movie", test::FakeProvider::Fault::Drop);
        auto live = test::await(rec.startLiveRecording(liveUrl(), title, clock.now().addSecs(60)));
        auto vod = test::await(rec.startVodDownload({}, {}, {}, movieUrl(), title));
        test::await(rec.startSeriesDownload({}, {{std::nullopt, "../x", title, movieUrl()}}, std::nullopt, title));
        QTRY_VERIFY(!vod->isRunning());
        live->stop();
        clock.advance(RecordingService::LivePauseMs);
        QTRY_VERIFY(!live->isRunning());
        for (const auto &t : rec.tasks()) {
            QVERIFY2(t->file().startsWith(folder() + "/"), qPrintable(t->file()));
            QVERIFY(QFileInfo(t->file()).fileName().toUtf8().size() <= 150 + 20);
            QCOMPARE(t->title(), title);
        }
        // Nothing was written outside the app's folders.
        QDirIterator it(m_folder->root(), QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            QVERIFY2(f.startsWith(folder() + "/") || f.startsWith(m_folder->support() + "/") ||
                         f.startsWith(QDir(m_folder->root()).filePath("temp") + "/"),
                     qPrintable(f));
        }
    }

    // Episodes download one after another; stopping one lets the next start.
    void seriesDownload()
    {
        FakeHttpServer server;
        QVERIFY(server.listen());
        auto stream = std::make_shared<FakeHttpServer::Reply::Stream>();
        server.route("/slow.mkv", [stream](const FakeHttpServer::Request &) {
            return FakeHttpServer::Reply::streamed(stream, -1, -1, 20, 4096);
        });
        server.route("/ok.mkv",
                     [](const FakeHttpServer::Request &) { return rawReply(200, "video/x-matroska", 1000); });
        bool finished = false;
        auto run = [&]() -> QCoro::Task<void> {
            co_await rec.startSeriesDownload("http://img/s.jpg",
                                             {{1200, "mkv", "Folge 1", server.baseUrl() + "/slow.mkv"},
                                              {std::nullopt, "", "Folge 2", server.baseUrl() + "/ok.mkv"}},
                                             16, "Die Serie");
            finished = true;
        };
        auto r = run();
        QTRY_COMPARE(rec.tasks().size(), 1); // the second exists only from its turn on
        auto first = rec.tasks().first();
        QCOMPARE(first->title(), "Folge 1");
        QTRY_VERIFY(sizeOf(first->file() + ".part") > 0);
        first->stop();
        QTRY_VERIFY(finished);
        QCOMPARE(rec.tasks().size(), 2);
        auto second = rec.tasks().first();
        QCOMPARE(first->progress().state, RecordingState::cancelled);
        QCOMPARE(second->progress().state, RecordingState::done);
        QCOMPARE(second->file(), QDir(folder()).filePath("Die Serie/Folge 2.mp4"));
        const auto meta = test::await(rec.metaOf(second->file()));
        QVERIFY(meta);
        QCOMPARE(*meta,
                 QJsonObject({{"owner", "p1"}, {"title", "Folge 2"}, {"cover", "http://img/s.jpg"}, {"fsk", 16}}));
        QVERIFY(!test::await(rec.ownerOf(QDir(folder()).filePath("Die Serie"))));
    }

    // The older index is read when the new one is missing and is carried
    // into the new file by the next entry.
    void olderIndexIsTakenOver()
    {
        m_folder->put("recordings_index.json", R"({"IPTV-Aufnahmen/Alt.ts":"kid","IPTV-Aufnahmen/X.ts":5})");
        QCOMPARE(test::await(rec.ownerOf(QDir(folder()).filePath("Alt.ts"))).value_or("-"), "kid");
        QVERIFY(!test::await(rec.ownerOf(QDir(folder()).filePath("X.ts"))));
    }

    // Two starts before the index is loaded: both entries and the older
    // ones end up in the new file.
    void startsWhileTheIndexLoads()
    {
        m_folder->put("recordings_index.json", R"({"IPTV-Aufnahmen/Alt.ts":"kid"})");
        m_provider->setFault("movie", test::FakeProvider::Fault::Drop);
        auto one = rec.startVodDownload({}, {}, {}, movieUrl(), "Neu");
        auto two = rec.startVodDownload({}, {}, {}, movieUrl(), "Auch neu");
        auto a = test::await(std::move(one));
        auto b = test::await(std::move(two));
        const QJsonObject meta = QJsonDocument::fromJson(m_folder->read("recordings_meta.json")).object();
        QCOMPARE(meta.value("IPTV-Aufnahmen/Alt.ts").toObject(), QJsonObject({{"owner", "kid"}}));
        QVERIFY(meta.contains("IPTV-Aufnahmen/Neu.mkv"));
        QVERIFY(meta.contains("IPTV-Aufnahmen/Auch neu.mkv"));
        QTRY_VERIFY(!a->isRunning() && !b->isRunning());
    }

    // A damaged index is read from its backup and kept aside; an entry
    // without an owner hides only itself, a wrongly typed detail only itself.
    void damagedIndex()
    {
        m_folder->put("recordings_meta.json", "{\"IPTV-Aufnahmen/A.ts\":{\"owner\":\"a\"");
        m_folder->put("recordings_meta.json.bak",
                      R"({"IPTV-Aufnahmen/A.ts":{"owner":"a"},"IPTV-Aufnahmen/B.ts":{"owner":7},)"
                      R"("IPTV-Aufnahmen/C.ts":{"owner":"c","dur":"lang"},"IPTV-Aufnahmen/D.ts":"d"})");
        QCOMPARE(test::await(rec.ownerOf(QDir(folder()).filePath("A.ts"))).value_or("-"), "a");
        QVERIFY(!test::await(rec.ownerOf(QDir(folder()).filePath("B.ts"))));
        QCOMPARE(test::await(rec.ownerOf(QDir(folder()).filePath("C.ts"))).value_or("-"), "c");
        QCOMPARE(test::await(rec.metaOf(QDir(folder()).filePath("C.ts"))).value_or(QJsonObject()),
                 QJsonObject({{"owner", "c"}}));
        QVERIFY(!test::await(rec.ownerOf(QDir(folder()).filePath("D.ts"))));
        QCOMPARE(m_folder->read("recordings_meta.json.damaged"),
                 QByteArray("{\"IPTV-Aufnahmen/A.ts\":{\"owner\":\"a\""));
    }
};

QTEST_GUILESS_MAIN(TestRecordingService)
#include "tst_recording_service.moc"
