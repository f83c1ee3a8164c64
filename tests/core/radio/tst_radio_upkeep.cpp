/*
 * Exercises the upkeep of saved radio stations: when a check is due, which station ids it marks in
 * `tot`, and what it leaves in radio.json. Qt Test runs init() before each data row, so a case
 * starts with reset singletons, a new folder and a new manual clock. A test then puts its
 * radio.json if it needs one, loads it with upkeep.init(), and either lets vielleichtPruefen()
 * start a check by moving the clock or awaits pruefe() directly. Stations are local servers or a
 * replaced probe function; two tests look at StationProbe alone.
 */
#include "core/diagnostics/crash_log.h"
#include "core/metadata/workload_gate.h"
#include "core/profiles/profile_manager.h"
#include "core/radio/my_radio_stations.h"
#include "core/radio/radio_upkeep.h"
#include "core/radio/station_probe.h"
#include "core/utils/json_map.h"
#include "support/await.h"
#include "support/fake_radio.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"

#include <QJsonArray>
#include <cerrno>
#include <curl/curl.h>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTcpServer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorotask.h>
#include <QTest>

using namespace vyl;

namespace {

// Milliseconds in 64 bits: 30 * Day is 2,592,000,000, which no longer fits a 32-bit int.
constexpr qint64 Day = 24LL * 3600 * 1000;

// The id doubles as the name, so the strings expected in `tot` are the ids given here.
RadioStation station(const QString &id, const QString &url)
{
    RadioStation s;
    s.stationuuid = id;
    s.name = id;
    s.url = url;
    return s;
}

// A loopback port on which nothing listens.
QString refusedUrl()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Port 0 lets the system choose a free port. It has to be read before close(), because a
    // closed server reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return QStringLiteral("http://127.0.0.1:%1/stream").arg(port);
}

} // namespace

class TestRadioUpkeep : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;
    std::unique_ptr<test::ManualClock> m_clock;
    RadioUpkeep &upkeep = RadioUpkeep::instance();

    // Text that does not parse as JSON gives an empty object here, so a damaged file shows up as a
    // failed comparison in the caller.
    QJsonObject befundInFile() const
    {
        return QJsonDocument::fromJson(m_folder->read("radio.json")).object().value("befund").toObject();
    }
    // Runs a task while the clock moves on in steps of a second.
    void runAdvancing(QCoro::Task<void> task)
    {
        // The runner refers to `done` through its capture, and the capture lives in the lambda
        // object. Both therefore have to stay in scope until the task has finished; the task
        // itself is moved into the coroutine as a parameter.
        bool done = false;
        auto runner = [&done](QCoro::Task<void> t) -> QCoro::Task<void> {
            co_await std::move(t);
            done = true;
        };
        auto r = runner(std::move(task));
        // Each poll moves the clock by a second and then reads `done`, while the polling also
        // keeps the event loop turning for real sockets. The inner parentheses keep the macro from
        // taking the comma as an argument separator.
        QTRY_VERIFY((m_clock->advance(1000), done));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        QVERIFY2(test::FakeIcyStreams::prepareMedia(&error), qPrintable(error));
    }
    void init()
    {
        // Reset first, because plain assignment would build the new folder while the old one still
        // exists.
        m_folder.reset();
        m_folder = std::make_unique<test::TempAppFolder>();
        m_clock = std::make_unique<test::ManualClock>();
        test::await(CrashLog::init());
        upkeep.resetForTest();
        MyRadioStations::instance().resetForTest();
        WorkloadGate::resetForTest();
        // These two profiles count as existing. The profile "deleted" in probesMarkTheSilentOnes()
        // relies on not being among them.
        ProfileManager::instance().profiles = {Profile("p1", "Anna"), Profile("p2", "Ben")};
    }
    void cleanup()
    {
        // Waits while the folder is still there and the singletons still hold their state; the
        // clock goes last, after its users are reset.
        QVERIFY(m_folder->waitForWrites());
        upkeep.resetForTest();
        MyRadioStations::instance().resetForTest();
        ProfileManager::instance().profiles.clear();
        m_clock.reset();
    }

    // `agoMs` is how far the stored check lies before the clock's present. The limit is inclusive:
    // exactly 30 days is due. A negative value puts the check a day ahead of the clock, and that
    // is not due.
    void dueAfterThirtyDays_data()
    {
        QTest::addColumn<qint64>("agoMs");
        QTest::addColumn<bool>("due");
        QTest::newRow("29 days") << 29 * Day << false;
        QTest::newRow("30 days") << 30 * Day << true;
        QTest::newRow("in the future") << -Day << false;
    }
    // The stored mark "x" belongs to no station and works as a tracer: a check that runs replaces
    // `tot` with an empty list, and without a check "x" stays.
    void dueAfterThirtyDays()
    {
        QFETCH(qint64, agoMs);
        QFETCH(bool, due);
        m_folder->put("radio.json", QByteArray("{\"befund\":{\"geprueftAm\":")
                                        + QByteArray::number(m_clock->nowMs() - agoMs) + ",\"tot\":[\"x\"]}}");
        test::await(upkeep.init());
        QCOMPARE(upkeep.befund().tot, QStringList({"x"}));
        QCOMPARE(upkeep.faellig(), due);
        upkeep.vielleichtPruefen();
        m_clock->advance(RadioUpkeep::StartDelayMs + 1000);
        if (due) {
            QTRY_VERIFY(upkeep.befund().tot.isEmpty()); // a check ran and found nothing dead
        } else {
            // That nothing happens cannot be polled for, so the event loop gets 200 ms in which a
            // wrongly started check would clear the mark.
            test::settle(200);
            QCOMPARE(upkeep.befund().tot, QStringList({"x"}));
        }
    }

    // A fresh installation without stations checks 120 s after start-up,
    // once the gate is free.
    void freshInstallChecksAfterTheDelay()
    {
        // No radio.json was put, so there is no time of a last check, and that counts as due at
        // once.
        test::await(upkeep.init());
        QVERIFY(upkeep.faellig());
        WorkloadGate::playbackStarted();
        upkeep.vielleichtPruefen();
        m_clock->advance(RadioUpkeep::StartDelayMs - 1000);
        test::settle();
        QVERIFY(!upkeep.befund().geprueftAm);
        // The clock stood 1 s before the delay's end, so 10 s more is 9 s past it. From here on
        // the gate alone holds the check back.
        m_clock->advance(10000);
        test::settle();
        QVERIFY2(!upkeep.befund().geprueftAm, "the check waits while something plays");
        WorkloadGate::playbackStopped();
        // The wait for the gate goes by the manual clock, so the clock has to be moved a wait step
        // per poll or the check would not look at the gate again.
        QTRY_VERIFY((m_clock->advance(WorkloadGate::WaitStepMs), upkeep.befund().geprueftAm.has_value()));
        QVERIFY(m_folder->waitForWrites());
        const QJsonObject b = befundInFile();
        // JSON numbers are doubles, which hold whole numbers exactly up to 2^53, so a time in
        // milliseconds survives the round trip unchanged.
        QCOMPARE(qint64(b.value("geprueftAm").toDouble()), upkeep.befund().geprueftAm->toMSecsSinceEpoch());
        QCOMPARE(b.value("tot").toArray().size(), 0);
        QVERIFY(test::crashLogText().contains("RADIO-PFLEGE: 0 eigene Sender geprueft, 0 antworten nicht"));
    }

    // One station answers, one answers "ICY 200 OK" (as older stream servers
    // do), one stays silent after its head, one answers 404, one port
    // refuses; a station in two lists is probed once.
    void probesMarkTheSilentOnes()
    {
        test::FakeIcyStreams streams;
        QVERIFY(streams.listen());
        // A short wait for the first piece of body, so the silent one ends soon.
        RadioUpkeep::setProbeLimitsForTest({8000, 6000, 1500});
        auto &mine = MyRadioStations::instance();
        test::await(mine.init());
        test::await(mine.uebernehmen("p1", {station("ok", streams.stationUrl(1)), station("icy", streams.icyUrl(2)),
                                            station("silent", streams.silentUrl())}, {}));
        test::await(mine.uebernehmen("p2", {station("ok", streams.stationUrl(1)), station("gone", streams.missingUrl()),
                                            station("refused", refusedUrl())}, {}));
        // This list belongs to a profile that does not exist, so its station is not probed: the
        // log line expects 5 stations, not 6.
        test::await(mine.uebernehmen("deleted", {station("other", streams.missingUrl())}, {}));

        runAdvancing(upkeep.pruefe());
        // The limits are set by a static call and would outlast this test. They are put back
        // before the first comparison, since a failing QCOMPARE returns at once.
        RadioUpkeep::setProbeLimitsForTest({});
        // The order counts too: the stations of p1 come before those of p2, each in the order of
        // its list.
        QCOMPARE(upkeep.befund().tot, QStringList({"silent", "gone", "refused"}));
        QCOMPARE(streams.http().count("/station/1"), 1);
        QCOMPARE(streams.http().count("/icy/2"), 1);
        QCOMPARE(streams.http().requests().first().header("Icy-MetaData"), QByteArray("1"));
        QCOMPARE(streams.http().requests().first().header("User-Agent"), QByteArray("Vyl-Player/1.0"));
        QVERIFY(test::crashLogText().contains("RADIO-PFLEGE: 5 eigene Sender geprueft, 3 antworten nicht"));
    }

    // A check during which not one server was reached ran without a
    // network: it marks no station and records nothing, so it stays due;
    // once any server is reached, the silent stations are marked.
    void aCheckWithoutANetworkMarksNothing()
    {
        // 31 days old, so a check is due. The same bytes are compared with the file afterwards, to
        // show that it was not rewritten.
        const QByteArray before = QByteArray("{\"befund\":{\"geprueftAm\":")
                                  + QByteArray::number(m_clock->nowMs() - 31 * Day) + ",\"tot\":[\"x\"]}}";
        m_folder->put("radio.json", before);
        test::await(upkeep.init());
        auto &mine = MyRadioStations::instance();
        test::await(mine.init());
        (void)test::await(mine.uebernehmen("p1", {station("a", "http://radio-a.example/live"),
                                                  station("b", "http://radio-b.example/live")}, {}));
        bool online = false;
        QStringList asked;
        // The first value says whether the station answered, the second whether a server was
        // reached. No station ever answers here; `online` alone decides between the two halves of
        // the test.
        RadioUpkeep::setProbeForTest([&online, &asked](QString url) -> QCoro::Task<StationProbe::Outcome> {
            asked << url;
            co_return StationProbe::Outcome{false, online};
        });
        // Declared after `online` and `asked`, so it is destroyed before them and the probe is
        // gone before its references would dangle.
        auto restoreProbe = qScopeGuard([] { RadioUpkeep::setProbeForTest({}); });

        test::await(upkeep.pruefe());
        // Both stations were asked: the check does not give up on the network after the first
        // failure.
        QCOMPARE(asked.size(), 2);
        QVERIFY2(upkeep.befund().tot == QStringList({"x"}), "a check without a network marked stations");
        QVERIFY2(upkeep.faellig(), "a check without a network was recorded as done");
        QVERIFY(m_folder->waitForWrites());
        QCOMPARE(m_folder->read("radio.json"), before);
        QVERIFY(test::crashLogText().contains("kein Netz"));

        // The answers stay negative, but now a server counts as reached. The old mark "x" is
        // replaced by the two stations, and the check is recorded.
        online = true;
        test::await(upkeep.pruefe());
        QCOMPARE(upkeep.befund().tot, QStringList({"a", "b"}));
        QVERIFY(!upkeep.faellig());
    }

    // How a probe ended tells whether any server was reached.
    void networkReachedByHowTheProbeEnded_data()
    {
        QTest::addColumn<int>("curlCode");
        QTest::addColumn<long>("status");
        QTest::addColumn<long>("osErrno");
        QTest::addColumn<bool>("connected");
        QTest::addColumn<bool>("reached");
        // Test data is matched by exact type, hence the casts of the curl codes to int and of the
        // errno values to long.
        QTest::newRow("name not resolved") << int(CURLE_COULDNT_RESOLVE_HOST) << 0L << 0L << false << false;
        // The same curl code as for a refused connection, told apart by errno: a refusal came back
        // from a host, while an unreachable network means that nothing was reached.
        QTest::newRow("network unreachable") << int(CURLE_COULDNT_CONNECT) << 0L << long(ENETUNREACH) << false << false;
        QTest::newRow("connect timed out") << int(CURLE_OPERATION_TIMEDOUT) << 0L << 0L << false << false;
        QTest::newRow("host refused") << int(CURLE_COULDNT_CONNECT) << 0L << long(ECONNREFUSED) << false << true;
        QTest::newRow("error status") << int(CURLE_HTTP_RETURNED_ERROR) << 404L << 0L << true << true;
        // Giving up on a silent station ends the transfer through curl's callback. The connection
        // had been made, so the network counts as reached.
        QTest::newRow("connected, then silent") << int(CURLE_ABORTED_BY_CALLBACK) << 200L << 0L << true << true;
    }
    void networkReachedByHowTheProbeEnded()
    {
        QFETCH(int, curlCode);
        QFETCH(long, status);
        QFETCH(long, osErrno);
        QFETCH(bool, connected);
        QFETCH(bool, reached);
        QCOMPARE(StationProbe::reachedNetwork(curlCode, status, osErrno, connected), reached);
    }

    // A station that keeps its answer holds a thread of the probes' own,
    // never one of the application's shared pool.
    void heldProbeLeavesTheSharedPoolFree()
    {
        QTcpServer silent; // accepts and never answers, as a stuck stream server does
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        QThreadPool *shared = QThreadPool::globalInstance();
        const int sharedThreads = shared->maxThreadCount();
        shared->setMaxThreadCount(1); // a small device, with the held probe running
        // The pool is shared by the whole process, so its size is restored on every way out, a
        // failing check included.
        const auto restore = qScopeGuard([&] { shared->setMaxThreadCount(sharedThreads); });

        std::optional<bool> answered;
        auto probe = [&]() -> QCoro::Task<void> {
            answered = co_await StationProbe::antwortet(QString("http://127.0.0.1:%1/stream").arg(silent.serverPort()),
                                                        {8000, 60000, 1500});
        };
        auto task = probe();
        // Once the connection is pending, the probe is known to be held. Work started earlier
        // might have run before the probe took any thread.
        QTRY_VERIFY2_WITH_TIMEOUT(silent.hasPendingConnections(), "the probe never reached the station", 20000);
        QFuture<int> other = QtConcurrent::run([] { return 1; });
        QTRY_VERIFY2_WITH_TIMEOUT(other.isFinished(), "other work waited behind the held probe", 5000);
        // Still unanswered, so the other work ran beside the held probe and not after it.
        QVERIFY(!answered.has_value());

        delete silent.nextPendingConnection(); // the station hangs up
        QTRY_VERIFY2_WITH_TIMEOUT(answered.has_value(), "the probe did not end when the station hung up", 20000);
        QVERIFY(!*answered);
    }

    void carriesOldCountsUntilTheNextCheck()
    {
        // Loose values are converted while reading: the number 1 becomes "1", 2.7 is cut to 2, and
        // null counts as 0.
        m_folder->put("radio.json", "{\"befund\":{\"geprueftAm\":null,\"tot\":[1,\"a\"],\"dazu\":{\"x\":2.7},\"weg\":{\"y\":null}}}");
        test::await(upkeep.init());
        QCOMPARE(upkeep.befund().dazu.value("x"), 2);
        QCOMPARE(upkeep.befund().weg.value("y"), 0);
        QCOMPARE(upkeep.befund().tot, QStringList({"1", "a"}));
        test::await(upkeep.pruefe());
        QVERIFY(m_folder->waitForWrites());
        // Takes everything after the first "dazu" key up to the end of the file, so this also
        // fixes that "dazu" and "weg" are written last and empty after a check.
        QCOMPARE(QString::fromUtf8(m_folder->read("radio.json")).section("\"dazu\":", 1), QStringLiteral("{},\"weg\":{}}}"));

        // A value of the wrong kind keeps what was read before.
        const RadioBefund before = upkeep.befund();
        m_folder->put("radio.json", "{\"befund\":{\"geprueftAm\":\"gestern\"}}");
        // Without its backup the file offers no earlier, valid content, so what remains after
        // init() can only be what was in memory.
        QFile::remove(m_folder->file("radio.json.bak"));
        test::await(upkeep.init());
        QCOMPARE(upkeep.befund(), before);
    }
};

QTEST_GUILESS_MAIN(TestRadioUpkeep)
#include "tst_radio_upkeep.moc"
