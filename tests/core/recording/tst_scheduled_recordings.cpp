#include "core/config/app_settings.h"
#include "core/profiles/profile_manager.h"
#include "core/config/secret_box.h"
#include "core/recording/recording_listing.h"
#include "core/recording/scheduled_recording_service.h"
#include "core/utils/redact.h"
#include "support/await.h"
#include "support/fake_provider.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <ctime>

using namespace vyl;

namespace {
constexpr qint64 Minute = 60'000;
constexpr qint64 Hour = 60 * Minute;
constexpr qint64 Day = 24 * Hour;
} // namespace

class TestScheduledRecordings : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;
    std::unique_ptr<test::FakeProvider> m_provider;
    std::unique_ptr<test::ManualClock> m_clock;
    ScheduledRecordingService &plan = ScheduledRecordingService::instance();
    RecordingService &rec = RecordingService::instance();

    QString liveUrl() const { return m_provider->baseUrl() + "/live/anna/geheim/3.ts"; }
    QDateTime now() const { return m_clock->now(); }
    QJsonArray fileEntries() const
    {
        return QJsonDocument::fromJson(m_folder->read("scheduled_recordings.json")).array();
    }
    ScheduleRequest request(qint64 startIn, qint64 endIn) const
    {
        return {"Das Erste", now().addMSecs(endIn), now().addMSecs(startIn), liveUrl(), "Tatort"};
    }
    // A process start: the services forget everything but the files.
    void restart()
    {
        plan.resetForTest();
        rec.resetForTest();
        test::await(plan.init());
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
        m_clock = std::make_unique<test::ManualClock>(QDateTime(QDate(2024, 5, 1), QTime(20, 5)).toMSecsSinceEpoch());
        plan.resetForTest();
        rec.resetForTest();
        m_provider = std::make_unique<test::FakeProvider>();
        QVERIFY(m_provider->listen());
        test::await(plan.init());
    }

    void cleanup()
    {
        plan.resetForTest();
        rec.resetForTest();
        test::settle(50);
        m_provider.reset();
        m_clock.reset();
    }

    // Due now: the recording begins before schedule completes, the entry
    // leaves plan and file, and the stop timer ends it at its end.
    void dueNowBeginsAtOnce()
    {
        auto task = test::await(plan.schedule(request(0, Hour)));
        QVERIFY(task);
        QVERIFY(task->isRunning());
        QCOMPARE(task->title(), "Das Erste - Tatort");
        QVERIFY(task->file().endsWith("/Das Erste - Tatort_2024-05-01_20-05.ts"));
        QVERIFY(plan.planned().isEmpty());
        QCOMPARE(fileEntries().size(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(task->file()).size() > 0, 10000);
        m_clock->advance(Hour - Minute);
        QVERIFY(task->isRunning());
        m_clock->advance(Minute);
        // Ended by the stop timer with its file; the clock jumped over the
        // hour, so how much of it the file covers is the rule's to judge
        // (tst_recording_result), not this test's.
        QTRY_VERIFY(!task->isRunning());
        QCOMPARE(task->progress().state, RecordingState::incomplete);
        QVERIFY(QFileInfo(task->file()).size() > 0);
    }

    // Ten minutes ahead: listed and in the file, begins ten minutes later
    // and stops at its end; a restart in between re-arms it from the file.
    void laterStartSurvivesARestart()
    {
        QVERIFY(!test::await(plan.schedule(request(10 * Minute, 40 * Minute))));
        QCOMPARE(plan.planned().size(), 1);
        const ScheduledRecording entry = plan.planned().first();
        QCOMPARE(entry.title, "Tatort");
        const QJsonObject stored = fileEntries().at(0).toObject();
        QCOMPARE(stored.keys().size(), 7);
        QCOMPARE(stored.value("owner").toString(), "p1");
        QCOMPARE(entry.owner, "p1");
        QCOMPARE(stored.value("start").toInteger(), now().addMSecs(10 * Minute).toMSecsSinceEpoch());
        QVERIFY(m_folder->read("scheduled_recordings.json")
                    .startsWith(R"([{"id":")" + entry.id.toUtf8() + R"(","channelName")"));

        QVERIFY(!entry.streamUrl.contains("geheim"));
        m_clock->advance(5 * Minute);
        restart();
        QCOMPARE(plan.planned(), QList<ScheduledRecording>{entry});
        QVERIFY(plan.hasStartTimer(entry.id));
        m_clock->advance(5 * Minute - 1);
        QVERIFY(rec.tasks().isEmpty());
        m_clock->advance(1);
        QTRY_COMPARE(rec.tasks().size(), 1);
        auto task = rec.tasks().first();
        QTRY_VERIFY(plan.runningTask(entry.id) == task);
        QVERIFY(plan.planned().isEmpty());
        QTRY_COMPARE(fileEntries().size(), 0);
        m_clock->advance(30 * Minute);
        QTRY_VERIFY(!task->isRunning()); // kept; the jump over its 30 minutes leaves it incomplete
        QCOMPARE(task->progress().state, RecordingState::incomplete);
        QVERIFY(!plan.runningTask(entry.id));
    }

    // A plan that cannot be written is not scheduled: schedule() says why,
    // and nothing of it stays planned, armed or in the file. A recording
    // that begins at once does not need the plan and still begins.
    void planThatCannotBeStoredIsNotKept()
    {
        QVERIFY(!test::await(plan.schedule(request(Hour, 2 * Hour))));
        QVERIFY(QDir().mkpath(m_folder->file("scheduled_recordings.json.tmp"))); // the write's temporary file
        QString error;
        try {
            test::await(plan.schedule(request(10 * Minute, 40 * Minute)));
        } catch (const PlanNotStoredError &e) {
            error = QString::fromUtf8(e.what());
        }
        QVERIFY2(!error.isEmpty(), "a plan whose file could not be written was said scheduled");
        QVERIFY2(error.contains("scheduled_recordings.json"), qPrintable(error));
        QCOMPARE(plan.planned().size(), 1); // the earlier, stored one
        QCOMPARE(plan.planned().first().start, now().addMSecs(Hour));
        QCOMPARE(fileEntries().size(), 1);
        m_clock->advance(10 * Minute);
        test::settle(50);
        QVERIFY2(rec.tasks().isEmpty(), "a plan that was not kept began");

        auto task = test::await(plan.schedule(request(0, Hour)));
        QVERIFY(task && task->isRunning());
        task->stop();
        QTRY_VERIFY(!task->isRunning());
    }

    // A recording planned by one profile is that profile's, whoever is
    // active when it begins. The adult plans a channel the kids profile may
    // see and one it may not; the kid is active at the start: neither runs
    // in the kid's list, the index names the adult, and after the stop
    // neither is among the kid's saved recordings. The plan keeps each
    // channel's category across a restart (an older entry has none).
    void aPlannedRecordingIsItsPlanners()
    {
        auto &profiles = ProfileManager::instance();
        profiles.activeId = "mum";
        ScheduleRequest allowed = request(10 * Minute, Hour);
        allowed.categoryId = "1";
        const ScheduleRequest forbidden{"Nacht 73", now().addMSecs(Hour), now().addMSecs(10 * Minute), liveUrl(),
                                        "Spätfilm", "2"};
        QVERIFY(!test::await(plan.schedule(allowed)));
        QVERIFY(!test::await(plan.schedule(forbidden)));
        QCOMPARE(fileEntries().at(1).toObject().value("categoryId"), QJsonValue("2"));
        restart();
        QCOMPARE(plan.planned().size(), 2);
        QCOMPARE(plan.planned()[0].categoryId, std::optional<QString>("1"));
        QCOMPARE(plan.planned()[1].categoryId, std::optional<QString>("2"));
        QCOMPARE(plan.planned()[0].owner, "mum");

        profiles.activeId = "kid";
        m_clock->advance(10 * Minute);
        QTRY_COMPARE(rec.tasks().size(), 2);
        for (const RecordingTaskPtr &task : rec.tasks()) {
            QCOMPARE(task->owner(), "mum");
            QCOMPARE(test::await(rec.ownerOf(task->file())), std::optional<QString>("mum"));
        }
        const KidsFilter kid({{kids_section::live, {"1"}}}, 12, "kid");
        QVERIFY(runningTasksFor(rec.tasks(), kid).isEmpty());
        QCOMPARE(runningTasksFor(rec.tasks(), KidsFilter()), rec.tasks());

        for (const RecordingTaskPtr &task : rec.tasks()) {
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(task->file()).size() > 0, 10000);
            task->stop();
        }
        for (const RecordingTaskPtr &task : rec.tasks())
            QTRY_COMPARE(task->progress().state, RecordingState::done);
        const QString dir = test::await(rec.recordingsDirectory());
        QVERIFY(test::await(loadSavedEntries(dir, kid)).isEmpty());
        QCOMPARE(test::await(loadSavedEntries(dir, KidsFilter())).size(), 2);

        // Recorded from an older plan that names nobody: the profile active
        // at the start, as before.
        const qint64 t = now().toMSecsSinceEpoch();
        m_folder->put("scheduled_recordings.json", QStringLiteral(R"([{"id":"alt","channelName":"K","streamUrl":"%1",)"
                                                                  R"("title":"Alt","start":%2,"end":%3,"categoryId":7}])")
                                                       .arg(liveUrl())
                                                       .arg(t + Minute)
                                                       .arg(t + Hour)
                                                       .toUtf8());
        restart();
        QCOMPARE(plan.planned().size(), 1);
        QCOMPARE(plan.planned()[0].categoryId, std::optional<QString>()); // of the wrong type: unknown
        m_clock->advance(Minute);
        QTRY_COMPARE(rec.tasks().size(), 1);
        QCOMPARE(rec.tasks().first()->owner(), "kid");
    }

    // Thirty days ahead is farther than one timer interval reaches.
    void thirtyDaysAhead()
    {
        QVERIFY(!test::await(plan.schedule(request(30 * Day, 30 * Day + Hour))));
        m_clock->advance(30 * Day - Minute);
        QVERIFY(rec.tasks().isEmpty());
        m_clock->advance(Minute);
        QTRY_COMPARE(rec.tasks().size(), 1);
        QVERIFY(rec.tasks().first()->isRunning());
    }

    // Already over: listed, never records, gone after the next start.
    void pastEntryIsDroppedAtStart()
    {
        QVERIFY(!test::await(plan.schedule(request(-2 * Hour, -Hour))));
        QCOMPARE(plan.planned().size(), 1);
        QCOMPARE(fileEntries().size(), 1);
        m_clock->advance(Minute);
        QVERIFY(rec.tasks().isEmpty());
        restart();
        QVERIFY(plan.planned().isEmpty());
        QCOMPARE(fileEntries().size(), 0);
    }

    void cancel()
    {
        QVERIFY(!test::await(plan.schedule(request(10 * Minute, Hour))));
        test::await(plan.cancel(plan.planned().first().id));
        QVERIFY(plan.planned().isEmpty());
        QCOMPARE(fileEntries().size(), 0);
        m_clock->advance(20 * Minute);
        QVERIFY(rec.tasks().isEmpty());

        // By the id of an entry that is recording: it stops and keeps its file.
        QVERIFY(!test::await(plan.schedule(request(Minute, Hour))));
        const QString id = plan.planned().first().id;
        m_clock->advance(Minute);
        QTRY_VERIFY(plan.runningTask(id));
        auto task = plan.runningTask(id);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(task->file()).size() > 0, 10000);
        test::await(plan.cancel(id));
        QTRY_COMPARE(task->progress().state, RecordingState::done);
        QVERIFY(QFileInfo(task->file()).size() > 0);
        QVERIFY(!plan.hasStopTimer(id));
    }

    // Loading: wrong types hide only their element, defaults fill missing
    // names, past entries go; the file as it was is kept aside.
    void loadSkipsBrokenElements()
    {
        const qint64 t = now().toMSecsSinceEpoch();
        const QByteArray text = QStringLiteral(R"([
            {"id":"a","streamUrl":"%1","start":%2,"end":%3},
            {"id":"b","channelName":"K","streamUrl":"%1","title":"T","start":"%2","end":%3},
            {"id":"c","channelName":"K","streamUrl":"%1","title":"Alt","start":%4,"end":%5},
            7,
            {"id":"d","channelName":"K","streamUrl":"%1","title":"Spaeter","start":%2,"end":%3},
            {"id":"e","streamUrl":"%1","start":%2}
        ])")
                                    .arg(liveUrl())
                                    .arg(t + Hour)
                                    .arg(t + 2 * Hour)
                                    .arg(t - 2 * Hour)
                                    .arg(t - Hour)
                                    .toUtf8();
        m_folder->put("scheduled_recordings.json", text);
        restart();
        QCOMPARE(plan.planned().size(), 2);
        QCOMPARE(plan.planned()[0].id, "a");
        QCOMPARE(plan.planned()[0].title, "Aufnahme");
        QCOMPARE(plan.planned()[0].channelName, "");
        QCOMPARE(plan.planned()[1].id, "d");
        QCOMPARE(fileEntries().size(), 2);
        // Kept aside without the access data of the addresses.
        QCOMPARE(m_folder->read("scheduled_recordings.json.damaged"), Redact::text(QString::fromUtf8(text)).toUtf8());
        QVERIFY(!m_folder->read("scheduled_recordings.json.damaged").contains("geheim"));
    }

    // An unreadable file is read from its backup and kept aside; with no
    // readable copy nothing loads and the file stays until the next change.
    void unreadableFile()
    {
        const qint64 t = now().toMSecsSinceEpoch();
        const QByteArray good = QStringLiteral(R"([{"id":"a","channelName":"K","streamUrl":"%1","title":"T",)"
                                               R"("start":%2,"end":%3}])")
                                    .arg(liveUrl())
                                    .arg(t + Hour)
                                    .arg(t + 2 * Hour)
                                    .toUtf8();
        m_folder->put("scheduled_recordings.json", "[{\"id\":");
        m_folder->put("scheduled_recordings.json.bak", good);
        restart();
        QCOMPARE(plan.planned().size(), 1);
        QCOMPARE(m_folder->read("scheduled_recordings.json.damaged"), QByteArray("[{\"id\":"));
        QCOMPARE(fileEntries().size(), 1);

        m_folder->put("scheduled_recordings.json", "kaputt");
        m_folder->put("scheduled_recordings.json.bak", "auch kaputt");
        restart();
        QVERIFY(plan.planned().isEmpty());
        QCOMPARE(m_folder->read("scheduled_recordings.json"), QByteArray("kaputt"));
        QCOMPARE(m_folder->read("scheduled_recordings.json.damaged"), QByteArray("kaputt"));
    }

    // No file of the data folder holds the provider's login: a live
    // address of an account of the settings is stored as the account's key
    // and the stream, another address with access data in it is sealed;
    // files of older versions are rewritten at the first start. The
    // address is built again when the recording begins. An M3U playlist
    // whose own address carries the login as leading path segments has
    // streams that carry it the same way, deeper in their paths, again in
    // their queries or fragments (also beside other text, after a comma, as
    // a segment's parameter or in base64 with the user name), or on another
    // port or scheme of its server. Playlists given as a path are on the provider's own server;
    // "{port}" stands for its port.
    void accessDataNeverStored_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("streamPath");
        QTest::addColumn<QString>("storedPrefix");
        const QString account = QString::fromLatin1(ScheduledRecording::AccountScheme);
        const QString sealed = QString::fromLatin1(SecretBox::Marker);
        const QString playlist = "/anna/geheim/playlist.m3u";
        QTest::newRow("account of the settings") << "xtream" << "/live/anna/geheim/3.ts" << account;
        QTest::newRow("unknown account") << "" << "/live/anna/geheim/3.ts" << sealed;
        QTest::newRow("playlist with the login in its path") << playlist << "/anna/geheim/3.ts" << account;
        QTest::newRow("its login deeper in the stream's path") << playlist << "/hls/anna/geheim/3.ts" << account;
        QTest::newRow("its login after live") << playlist << "/live/anna/geheim/3.ts" << account;
        QTest::newRow("login again in the query") << playlist << "/anna/geheim/3.ts?u=anna/geheim" << sealed;
        QTest::newRow("second copy after the login") << playlist << "/anna/geheim/anna/geheim/3.ts" << sealed;
        QTest::newRow("password in the query of a deeper login") << playlist << "/hls/anna/geheim/3.ts?password=geheim"
                                                                 << sealed;
        QTest::newRow("password as a token") << playlist << "/anna/geheim/3.ts?token=geheim" << sealed;
        QTest::newRow("password as the fragment") << playlist << "/anna/geheim/3.ts#geheim" << sealed;
        QTest::newRow("user and password apart") << playlist << "/hls/anna/x/geheim/3.ts" << sealed;
        QTest::newRow("user and password after a comma") << playlist << "/hls/3.ts?x=anna,geheim" << sealed;
        QTest::newRow("password as a segment's parameter") << playlist << "/hls/3.ts;p=geheim" << sealed;
        QTest::newRow("password inside a segment") << playlist << "/hls/x_geheim.ts" << sealed;
        QTest::newRow("user and password in base64") << playlist << "/hls/3.ts?auth=YW5uYTpnZWhlaW0" << sealed;
        QTest::newRow("playlist on another port") << "http://127.0.0.1:1/anna/geheim/playlist.m3u"
                                                  << "/hls/anna/geheim/3.ts" << sealed;
        QTest::newRow("playlist on another scheme") << "https://127.0.0.1:{port}/anna/geheim/playlist.m3u"
                                                    << "/hls/anna/geheim/3.ts" << sealed;
    }
    void accessDataNeverStored()
    {
        QFETCH(QString, source);
        QFETCH(QString, streamPath);
        QFETCH(QString, storedPrefix);
        AppSettings &s = AppSettings::instance();
        const QString path = streamPath.section(QRegularExpression("[?#]"), 0, 0);
        if (source == "xtream") {
            test::await(s.saveAccess(m_provider->baseUrl(), "geheim", "anna"));
        } else if (!source.isEmpty()) {
            test::await(s.saveM3u(source.startsWith('/')
                                      ? m_provider->baseUrl() + source
                                      : QString(source).replace("{port}", QString::number(m_provider->http().port()))));
            m_provider->http().route(path.left(path.lastIndexOf('/') + 1), [](const test::FakeHttpServer::Request &) {
                return test::FakeHttpServer::Reply::streamed(std::make_shared<test::FakeHttpServer::Reply::Stream>(),
                                                             -1, -1);
            });
        }
        const QString stream = m_provider->baseUrl() + streamPath;
        const qint64 t = now().toMSecsSinceEpoch();
        const QByteArray older = QStringLiteral(R"([{"id":"alt","channelName":"K","streamUrl":"%1","title":"T",)"
                                                R"("start":%2,"end":%3}])")
                                     .arg(stream)
                                     .arg(t + 20 * Minute)
                                     .arg(t + Hour)
                                     .toUtf8();
        m_folder->put("scheduled_recordings.json", older);
        m_folder->put("scheduled_recordings.json.bak", older);
        restart();
        QVERIFY(!test::await(plan.schedule({"Das Erste", now().addMSecs(Hour), now().addMSecs(10 * Minute), stream, "Tatort"})));
        QCOMPARE(plan.planned().size(), 2);

        const QDir folder(m_folder->support());
        for (const QFileInfo &file : folder.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
            const QByteArray content = m_folder->read(file.fileName());
            QVERIFY2(!content.contains("geheim") && !content.contains("anna"), qPrintable(file.fileName()));
        }
        for (const QJsonValue &entry : fileEntries())
            QVERIFY2(entry.toObject().value("streamUrl").toString().startsWith(storedPrefix),
                     qPrintable(entry.toObject().value("streamUrl").toString()));

        restart();
        QCOMPARE(plan.planned().size(), 2);
        m_clock->advance(20 * Minute);
        QTRY_COMPARE(rec.tasks().size(), 2);
        for (const RecordingTaskPtr &task : rec.tasks())
            QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(task->file()).size() > 0, 10000);
        // Both recorded from the address as it was given.
        const QString query = streamPath.mid(path.size()).section('#', 0, 0);
        QVERIFY(m_provider->http().count(path) >= 2);
        for (const test::FakeHttpServer::Request &r : m_provider->http().requests())
            if (r.path == path)
                QCOMPARE(r.query.toString(QUrl::FullyEncoded), query.mid(1));
    }

    // A reference of an earlier version that kept the login beside the
    // account's key is sealed at the next start and still records.
    void earlierReferencesWithTheLoginAreSealed()
    {
        test::await(AppSettings::instance().saveM3u(m_provider->baseUrl() + "/anna/geheim/playlist.m3u"));
        m_provider->http().route("/anna/geheim/", [](const test::FakeHttpServer::Request &) {
            return test::FakeHttpServer::Reply::streamed(std::make_shared<test::FakeHttpServer::Reply::Stream>(), -1, -1);
        });
        const QString reference = ScheduledRecording::storedAddress(m_provider->baseUrl() + "/anna/geheim/3.ts", nullptr);
        QVERIFY(reference.startsWith(ScheduledRecording::AccountScheme));
        const qint64 t = now().toMSecsSinceEpoch();
        m_folder->put("scheduled_recordings.json",
                      QStringLiteral(R"([{"id":"alt","channelName":"K","streamUrl":"%1?u=anna/geheim","title":"T",)"
                                     R"("start":%2,"end":%3}])")
                          .arg(reference)
                          .arg(t + 20 * Minute)
                          .arg(t + Hour)
                          .toUtf8());
        restart();
        QCOMPARE(plan.planned().size(), 1);
        QVERIFY(!m_folder->read("scheduled_recordings.json").contains("geheim"));
        QVERIFY(fileEntries().at(0).toObject().value("streamUrl").toString().startsWith(SecretBox::Marker));
        restart();
        m_clock->advance(20 * Minute);
        QTRY_COMPARE(rec.tasks().size(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(rec.tasks().first()->file()).size() > 0, 10000);
        QCOMPARE(m_provider->http().requests().constLast().query.toString(QUrl::FullyEncoded), "u=anna/geheim");
    }

    // Storing takes one pass over an address: a hostile one of 2.4 MB
    // of login pairs costs no more than reading it (stored as the account's
    // reference with one mark per pair). The thread's own CPU time: a busy
    // machine that keeps the test waiting for a core does not count, a
    // quadratic pass does (it takes minutes on this address).
    void storingAnAddressTakesOnePass()
    {
        test::await(AppSettings::instance().saveM3u(m_provider->baseUrl() + "/anna/geheim/playlist.m3u"));
        const QString address = m_provider->baseUrl() + "/hls" + QString("/anna/geheim").repeated(200000) + "/3.ts";
        const auto cpuMs = [] {
            timespec ts{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
            return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
        };
        const qint64 start = cpuMs();
        const QString stored = ScheduledRecording::storedAddress(address, nullptr);
        const qint64 took = cpuMs() - start;
        QVERIFY2(took < 3000, qPrintable(QString("took %1 ms of CPU time").arg(took)));
        QVERIFY(stored.startsWith(ScheduledRecording::AccountScheme));
        QVERIFY(!stored.contains("geheim"));
        QCOMPARE(ScheduledRecording::playableAddress(stored, nullptr), address);
    }

    // An address longer than any server takes is refused before anything
    // changes; one of the longest length is planned.
    void overlongAddressIsRefused()
    {
        const QString head = m_provider->baseUrl() + "/live/";
        const QString longest = head + QString("a").repeated(ScheduledRecording::MaxAddressLength - head.size());
        try {
            test::await(plan.schedule({"K", now().addMSecs(Hour), now().addMSecs(Minute), longest + "b", "T"}));
            QFAIL("an address longer than the limit was planned");
        } catch (const AddressTooLongError &e) {
            QCOMPARE(e.length, ScheduledRecording::MaxAddressLength + 1);
        }
        QVERIFY(plan.planned().isEmpty());
        QCOMPARE(fileEntries().size(), 0);
        QVERIFY(!test::await(plan.schedule({"K", now().addMSecs(Hour), now().addMSecs(Minute), longest, "T"})));
        QCOMPARE(fileEntries().size(), 1);
    }

    // An account that is gone by the start leaves nothing to record from.
    void entryOfARemovedAccountDoesNotRecord()
    {
        AppSettings &s = AppSettings::instance();
        s.sourceKind = SourceKind::xtream;
        s.xtreamHost = m_provider->baseUrl();
        s.xtreamUsername = "anna";
        s.xtreamPassword = "geheim";
        QVERIFY(!test::await(plan.schedule(request(10 * Minute, Hour))));
        s.xtreamHost.clear();
        m_clock->advance(10 * Minute);
        QTRY_VERIFY(plan.planned().isEmpty());
        QVERIFY(rec.tasks().isEmpty());
    }

    // At start-up an entry whose start passed and whose end has not begins
    // at once.
    void dueEntryBeginsAtStartUp()
    {
        QVERIFY(!test::await(plan.schedule(request(10 * Minute, Hour))));
        m_clock->setNow(now().addMSecs(20 * Minute).toMSecsSinceEpoch());
        restart();
        QTRY_COMPARE(rec.tasks().size(), 1);
        QVERIFY(rec.tasks().first()->isRunning());
        QTRY_VERIFY(plan.planned().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestScheduledRecordings)
#include "tst_scheduled_recordings.moc"
