// Problem reports and the automatic report against the fake backend: what a
// report carries (and what its log end must not), the answers the sender
// gets, and one automatic report per new event of the previous run.
#include "core/config/app_settings.h"
#include "core/config/service_config.h"
#include "core/diagnostics/crash_log.h"
#include "core/diagnostics/device_probe.h"
#include "core/support/auto_report.h"
#include "core/net/backend_client.h"
#include "core/recording/recording_service.h"
#include "core/recording/scheduled_recording_service.h"
#include "core/support/report_service.h"
#include "core/utils/app_paths.h"
#include "support/await.h"
#include "support/fake_backend.h"
#include "support/manual_clock.h"
#include "support/sync_installations.h"
#include "support/temp_app_folder.h"

#include <QDirIterator>
#include <QFile>
#include <QSysInfo>
#include <QTcpServer>
#include <QElapsedTimer>
#include <QTest>

using namespace vyl;
using test::await;

namespace {

ReportService &reports() { return ReportService::instance(); }

// A line that reached the log without passing the log's own filter.
void appendRaw(const QByteArray &line)
{
    CrashLog::flush();
    QFile f(*CrashLog::path());
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Append));
    f.write(line + '\n');
}

void note(const QString &text)
{
    CrashLog::note(text);
    CrashLog::flush();
}

} // namespace

class TstReportService : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempAppFolder> m_folder;
    std::unique_ptr<QTemporaryDir> m_backendDir;
    std::unique_ptr<test::FakeBackend> m_backend;

    void useBackend(const QString &url) { ServiceConfig::setForTest(test::SyncInstallations::testConfig(url)); }

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<test::TempAppFolder>();
        m_backendDir = std::make_unique<QTemporaryDir>();
        m_backend = std::make_unique<test::FakeBackend>(m_backendDir->path(), QStringLiteral("ab").repeated(24));
        QVERIFY(m_backend->listen());
        useBackend(m_backend->baseUrl());
        AppSettings::resetForTest();
        DeviceProbe::resetForTest();
        await(CrashLog::init());
    }

    void cleanup()
    {
        QVERIFY(m_folder->waitForWrites());
        m_backend.reset();
        AppSettings::resetForTest();
        DeviceProbe::resetForTest();
        ServiceConfig::resetForTest();
        CrashLog::resetForTest();
        m_folder.reset();
    }

    // A report names the account by its key, carries version, platform and
    // device, and the end of the log without any credential in it.
    void reportArrivesWithoutCredentials()
    {
        await(AppSettings::instance().saveAccess(QStringLiteral("http://tv.example:8080"),
                                                 QStringLiteral("Pw-geheim-77"), QStringLiteral("anna")));
        note(QStringLiteral("SITZUNG START"));
        appendRaw("Login fehlgeschlagen mit Pw-geheim-77 an http://anna:Pw-geheim-77@tv.example:8080/get.php");
        appendRaw("Stream http://tv.example:8080/live/anna/Pw-geheim-77/5.ts");

        QCOMPARE(await(reports().send(QStringLiteral("playback"), QStringLiteral("Schwarzes Bild"), true)),
                 std::nullopt);
        const QList<QJsonObject> got = m_backend->reports();
        QCOMPARE(got.size(), 1);
        const QJsonObject r = got.first();
        QCOMPARE(r.value("key").toString(),
                 QString::fromLatin1(QCryptographicHash::hash("http://tv.example:8080|anna|Pw-geheim-77",
                                                              QCryptographicHash::Sha256).toHex()));
        QCOMPARE(r.value("area").toString(), QStringLiteral("playback"));
        QCOMPARE(r.value("body").toString(), QStringLiteral("Schwarzes Bild"));
        QCOMPARE(r.value("appVersion").toString(), QStringLiteral("1.19.213 (285)"));
        QCOMPARE(r.value("platform").toString(), QStringLiteral("linux"));
        QCOMPARE(r.value("device").toString(), QSysInfo::machineHostName());
        const QString log = r.value("log").toString();
        QVERIFY(log.contains(QStringLiteral("SITZUNG START")));
        QVERIFY(log.contains(QStringLiteral("Login fehlgeschlagen")));
        QVERIFY2(!log.contains(QStringLiteral("Pw-geheim-77")), qPrintable(log));
        const QByteArray wire = m_backend->http().requests().constLast().body;
        QVERIFY(!wire.contains("Pw-geheim-77"));
    }

    // Without the log, or without a log file, no "log" key goes along; no
    // source gives an empty account key.
    void logOnlyWhenAskedAndPresent()
    {
        note(QStringLiteral("SITZUNG START"));
        QCOMPARE(await(reports().send(QStringLiteral("other"), QStringLiteral("a"), false)), std::nullopt);
        QFile::remove(*CrashLog::path());
        CrashLog::resetForTest();
        QCOMPARE(await(reports().send(QStringLiteral("other"), QStringLiteral("b"), true)), std::nullopt);
        const QList<QJsonObject> got = m_backend->reports();
        QCOMPARE(got.size(), 2);
        for (const QJsonObject &r : got) {
            QVERIFY(!r.contains("log"));
            QCOMPARE(r.value("key").toString(), QString());
        }
    }

    // What the sender is told when the report did not arrive.
    void failuresAreToldInOneSentence_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("told");
        const QString noConnection = QString::fromUtf8(ReportService::NoConnection);
        QTest::newRow("error status with text") << 429 << QByteArray("{\"ok\":false,\"error\":\"Zu viele Meldungen\"}")
                                                << "Zu viele Meldungen";
        QTest::newRow("error status without text") << 500 << QByteArray("{\"ok\":false}") << noConnection;
        QTest::newRow("error status, no JSON") << 502 << QByteArray("Bad gateway") << noConnection;
        QTest::newRow("ok is not true") << 200 << QByteArray("{\"ok\":\"yes\"}")
                                        << QString::fromUtf8(ReportService::NotSent);
        QTest::newRow("no connection") << 0 << QByteArray() << noConnection;
    }

    void failuresAreToldInOneSentence()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, told);
        test::FakeHttpServer server;
        server.route(QStringLiteral("/report.php"), [&](const test::FakeHttpServer::Request &) {
            return test::FakeHttpServer::Reply::json(answer, status);
        });
        const quint16 port = server.listen();
        QVERIFY(port);
        if (status == 0) {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            useBackend(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort()));
            closed.close();
        } else {
            useBackend(server.baseUrl());
        }
        QCOMPARE(await(reports().send(QStringLiteral("ui"), QStringLiteral("x"), false)), std::optional<QString>(told));
    }

    // What the user typed goes through the same cleaning as the log: an
    // address with access data in it leaves without them.
    void typedTextLeavesWithoutCredentials()
    {
        await(AppSettings::instance().saveAccess(QStringLiteral("http://tv.example:8080"),
                                                 QStringLiteral("Pw-geheim-77"), QStringLiteral("anna")));
        const QString typed = QStringLiteral("Geht nicht: http://anna:Pw-geheim-77@tv.example:8080/get.php"
                                             "?username=anna&password=Pw-geheim-77 seit heute");
        QCOMPARE(await(reports().send(QStringLiteral("lists"), typed, false)), std::nullopt);
        const QString body = m_backend->reports().constLast().value("body").toString();
        QVERIFY2(!body.contains(QStringLiteral("Pw-geheim-77")), qPrintable(body));
        QVERIFY2(body.startsWith(QStringLiteral("Geht nicht: http://***@***:8080/get.php")), qPrintable(body));
        QVERIFY(body.endsWith(QStringLiteral("seit heute")));
    }

    // An M3U playlist whose streams carry the login as plain path segments
    // ("<server>/<user>/<password>/101.ts", or deeper in the path): a
    // planned recording, its failed open and a problem report about it
    // leave the password in no file and send neither it, the user name nor
    // the server.
    void m3uLoginInStreamPathsStaysOnTheDevice_data()
    {
        QTest::addColumn<QString>("playlist");
        QTest::addColumn<QString>("stream");
        const QString stream = QStringLiteral("http://127.0.0.1:1/anna/Pw-geheim-77/101.ts");
        QTest::newRow("login in the path") << "http://127.0.0.1:1/playlist/anna/Pw-geheim-77/m3u_plus" << stream;
        QTest::newRow("login as parameters") << "http://127.0.0.1:1/get.php?username=anna&password=Pw-geheim-77"
                                             << stream;
        QTest::newRow("login as the playlist's own path") << "http://127.0.0.1:1/anna/Pw-geheim-77/playlist.m3u"
                                                          << stream;
        QTest::newRow("the playlist's path login deeper in the stream's")
            << "http://127.0.0.1:1/anna/Pw-geheim-77/playlist.m3u"
            << "http://127.0.0.1:1/hls/anna/Pw-geheim-77/101.ts";
    }
    void m3uLoginInStreamPathsStaysOnTheDevice()
    {
        QFETCH(QString, playlist);
        QFETCH(QString, stream);
        m_folder->put("settings.json", QStringLiteral(R"({"sourceKind":"m3u","m3uUrl":"%1","playlists":[)"
                                                      R"({"id":"a","name":"A","host":"","user":"","pass":"",)"
                                                      R"("kind":"m3u","url":"%1"}],"activePlaylistId":"a"})")
                                           .arg(playlist)
                                           .toUtf8());
        await(AppSettings::instance().load());
        test::ManualClock clock(QDateTime(QDate(2024, 5, 1), QTime(20, 5)).toMSecsSinceEpoch());
        ScheduledRecordingService &plan = ScheduledRecordingService::instance();
        plan.resetForTest();
        RecordingService::instance().resetForTest();
        await(plan.init());
        QVERIFY(!await(plan.schedule({"Das Erste", clock.now().addSecs(3600), clock.now().addSecs(600), stream, "Tatort"})));
        QVERIFY(m_folder->read(ScheduledRecordingService::FileName).contains(ScheduledRecording::AccountScheme));
        clock.advance(600000);
        QTRY_VERIFY(plan.planned().isEmpty()); // nothing answers there: the open fails
        note(QStringLiteral("WIEDERGABE: Oeffnen fehlgeschlagen: ") + stream);
        await(reports().send(QStringLiteral("playback"), QStringLiteral("Aufnahme von anna auf 127.0.0.1 fehlt"), true));
        CrashLog::flush();
        QVERIFY(m_folder->waitForWrites());

        QDirIterator files(m_folder->root(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        int checked = 0;
        while (files.hasNext()) {
            QFile f(files.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains("Pw-geheim-77"), qPrintable(f.fileName()));
            ++checked;
        }
        QVERIFY(checked >= 3); // settings, plan, log
        const QByteArray wire = m_backend->http().requests().constLast().body;
        for (const char *secret : {"Pw-geheim-77", "anna", "127.0.0.1"})
            QVERIFY2(!wire.contains(secret), secret);
        QVERIFY(m_backend->reports().constLast().value("log").toString().contains("Oeffnen fehlgeschlagen"));
        // The recording waits on the manual clock between its attempts: stop
        // it and let that wait pass, so its run ends before the clock goes.
        const QList<RecordingTaskPtr> started = RecordingService::instance().tasks();
        plan.resetForTest();
        RecordingService::instance().resetForTest();
        for (const RecordingTaskPtr &task : started)
            QTRY_VERIFY2_WITH_TIMEOUT((clock.advance(RecordingService::LivePauseMs), !task->isRunning()),
                                      "the stopped recording did not end its run", 10000);
    }

    // A backend that trickles its answer ends within the report's deadline
    // and is told as no connection.
    void tricklingBackendIsToldAsNoConnection()
    {
        m_backend->setTrickle(150);
        BackendClient::setDeadlineForTest(1200);
        QElapsedTimer took;
        took.start();
        const std::optional<QString> told = await(reports().send(QStringLiteral("ui"), QStringLiteral("x"), false));
        BackendClient::setDeadlineForTest(0);
        QCOMPARE(told, std::optional<QString>(QString::fromUtf8(ReportService::NoConnection)));
        QVERIFY2(took.elapsed() >= 1100 && took.elapsed() < 10000, qPrintable(QString::number(took.elapsed())));
    }

    // Start lines always; reports only while beta updates are on.
    void withoutBetaOnlyTheStartLines()
    {
        AppSettings::instance().tvMode = true;
        note(QStringLiteral("NAVIGATION: Fokus zurueck in die Leiste"));
        await(AutoReport::pruefeUndMelde());
        CrashLog::flush();
        const QString log = test::crashLogText();
        QVERIFY(log.contains(QStringLiteral("SPEICHER")) || log.contains(QStringLiteral("SITZUNG START")));
        QVERIFY2(log.contains(QStringLiteral("SITZUNG START 1.19.213 (285) linux TV=true")), qPrintable(log));
        QVERIFY(m_backend->reports().isEmpty());
        QVERIFY(!QFile::exists(AppPaths::supportFile(AutoReport::MarkerFile)));
    }

    // One automatic report per new event: the same log end is not reported
    // twice; a later watchdog hit is reported at once; a later anomaly only
    // an hour after the last report; a crash exit whenever it is new; a
    // report that fails leaves the marker for the next start.
    void oneAutomaticReportPerNewEvent()
    {
        test::ManualClock clock;
        AppSettings::instance().betaUpdates = true;
        note(QStringLiteral("NAVIGATION: Fokus zurueck in die Leiste"));
        await(AutoReport::pruefeUndMelde());
        QCOMPARE(m_backend->reports().size(), 1);
        QCOMPARE(m_backend->reports().constLast().value("area").toString(), QStringLiteral("crash"));
        QVERIFY(m_backend->reports().constLast().value("body").toString().contains(
            QStringLiteral("Anlass: Auffaelligkeiten im Protokoll (kein Absturz)")));
        QVERIFY(m_backend->reports().constLast().contains("log"));

        clock.advance(60'000);
        await(AutoReport::pruefeUndMelde());
        QCOMPARE(m_backend->reports().size(), 1);

        clock.advance(60'000);
        note(QStringLiteral("WACHHUND STILL Hauptthread antwortet seit 9s nicht"));
        await(AutoReport::pruefeUndMelde());
        QCOMPARE(m_backend->reports().size(), 2);
        QVERIFY(m_backend->reports().constLast().value("body").toString().contains(
            QStringLiteral("Wachhund: Stillstand ohne Prozess-Ende")));

        // A new anomaly, but with the watchdog line still in the log end it
        // is the newest event: a watchdog-class report goes at once.
        clock.advance(60'000);
        await(AutoReport::pruefeUndMelde());
        QCOMPARE(m_backend->reports().size(), 2);

        const QString marker = AppPaths::supportFile(AutoReport::MarkerFile);
        QFile f(marker);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.at(0).startsWith(QStringLiteral("0|")));
        QCOMPARE(lines.at(1).toLongLong(), clock.nowMs() - 60'000);
        f.close();

        // A crash exit of the previous run; the backend is down: noted, and
        // the marker stays as it was; the next start reports it.
        DeviceProbe::setExitReasonsForTest(
            {QVariantMap{{"timestamp", 1700000000123LL}, {"reason", 5}, {"reasonText", "CRASH_NATIVE"}}});
        const QByteArray before = m_folder->read(AutoReport::MarkerFile);
        m_backend->setFailStatus(503);
        await(AutoReport::pruefeUndMelde());
        QCOMPARE(m_backend->reports().size(), 2);
        QCOMPARE(m_folder->read(AutoReport::MarkerFile), before);
        CrashLog::flush();
        QVERIFY(test::crashLogText().contains(QStringLiteral("AUTO-BERICHT fehlgeschlagen: fault")));
        m_backend->setFailStatus(0);
        await(AutoReport::pruefeUndMelde());
        QCOMPARE(m_backend->reports().size(), 3);
        QVERIFY(m_backend->reports().constLast().value("body").toString().contains(QStringLiteral("Anlass: CRASH_NATIVE")));
    }

    // Anomalies alone are reported at most once an hour.
    void anomaliesAtMostHourly()
    {
        test::ManualClock clock;
        AppSettings::instance().betaUpdates = true;
        note(QStringLiteral("PUFFER nicht erhoeht \u2014 Engpass ist das Bild, nicht die Leitung (Vorrat 8s)"));
        await(AutoReport::pruefeUndMelde());
        QCOMPARE(m_backend->reports().size(), 1);
        clock.advance(30 * 60'000);
        note(QStringLiteral("NAVIGATION: Fokus zurueck in die Leiste"));
        await(AutoReport::pruefeUndMelde());
        QCOMPARE(m_backend->reports().size(), 1);
        clock.advance(31 * 60'000);
        await(AutoReport::pruefeUndMelde());
        QCOMPARE(m_backend->reports().size(), 2);
    }
};

QTEST_GUILESS_MAIN(TstReportService)
#include "tst_report_service.moc"
