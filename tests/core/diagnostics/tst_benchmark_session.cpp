#include "core/benchmark/benchmark_session.h"
#include "core/config/app_settings.h"
#include "support/fake_provider.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <stdexcept>

using namespace vyl;
using namespace vyl::test;

namespace {

// Notes every call with the session's step at that moment; the probes
// answer at once. The player's measurement shows from a given poll on.
class FakeBenchmarkEngine final : public BenchmarkEngine {
public:
    const BenchmarkSession *session = nullptr;
    QStringList calls;
    bool player = false;
    int polls = 0;        // measurements asked for while the player runs
    int measuredFrom = 0; // the first poll with a measurement; -1: never
    PlayerMessung measurement{1280, 720, 50, 0.5, QStringLiteral("vaapi")};
    bool surfaceFails = false;
    bool openFails = false;

    void note(const QString &call) { calls << QStringLiteral("%1@%2").arg(call).arg(session ? session->step() : -1); }

    QCoro::Task<QVariantMap> memory() override
    {
        note(QStringLiteral("memory"));
        co_return QVariantMap{{QStringLiteral("totalMb"), 1400.7}, {QStringLiteral("availMb"), 600}};
    }
    QCoro::Task<QStringList> codecLines() override { co_return QStringList(); }
    double rechenLeistung() override
    {
        note(QStringLiteral("rechenLeistung"));
        return 420.0;
    }
    QCoro::Task<BoxBenchmark::Oberflaeche> oberflaeche() override
    {
        note(QStringLiteral("oberflaeche"));
        if (surfaceFails)
            throw std::runtime_error("no window to draw in");
        co_return BoxBenchmark::Oberflaeche{58.0, 4.0};
    }
    QCoro::Task<std::optional<QString>> cpu() override
    {
        note(QStringLiteral("cpu"));
        co_return QStringLiteral("Testchip");
    }
    QCoro::Task<std::optional<bool>> kannHardware(QString mime, bool zehnBit) override
    {
        note(QStringLiteral("hw ") + mime + (zehnBit ? QStringLiteral(" 10") : QString()));
        co_return mime != QLatin1String("video/av01");
    }
    QCoro::Task<void> startPlayer(bool reliableDecode) override
    {
        note(QStringLiteral("start reliable=%1").arg(reliableDecode));
        player = true;
        polls = 0;
        co_return;
    }
    QCoro::Task<void> open(QString url) override
    {
        note(QStringLiteral("open"));
        opened = url;
        if (openFails)
            throw std::runtime_error("engine refused the address");
        co_return;
    }
    std::optional<PlayerMessung> messung() const override
    {
        if (!player)
            return std::nullopt;
        const int poll = ++const_cast<FakeBenchmarkEngine *>(this)->polls;
        if (measuredFrom < 0 || poll < measuredFrom)
            return std::nullopt;
        return measurement;
    }
    QCoro::Task<void> stopPlayer() override
    {
        note(QStringLiteral("stop"));
        player = false;
        co_return;
    }
    bool hasPlayer() const override { return player; }

    QString opened;
};

} // namespace

// The run of the performance test against a stand-in engine and the fake
// provider's live list; the session's Clock is a manual one.
class TestBenchmarkSession : public QObject {
    Q_OBJECT
    std::unique_ptr<TempAppFolder> m_folder;
    std::unique_ptr<FakeProvider> m_provider;
    std::unique_ptr<ManualClock> m_clock;
    std::unique_ptr<FakeBenchmarkEngine> m_engine;

    std::unique_ptr<BenchmarkSession> makeSession()
    {
        auto session = std::make_unique<BenchmarkSession>(m_engine.get());
        m_engine->session = session.get();
        return session;
    }

    void pointAtProvider()
    {
        auto &s = AppSettings::instance();
        s.xtreamHost = m_provider->baseUrl();
        s.xtreamUsername = m_provider->username();
        s.xtreamPassword = m_provider->password();
    }

    // Moves the manual clock while the session waits for it (the pause
    // before the arithmetic, the polls); a provider request runs in real time.
    void runToEnd(BenchmarkSession &session)
    {
        QElapsedTimer t;
        t.start();
        while (session.running() && t.elapsed() < 20000) {
            if (session.step() == 2 || m_engine->player)
                m_clock->advance(session.step() == 2 ? BenchmarkSession::StepPaintMs : BenchmarkSession::PollMs);
            else
                QTest::qWait(5);
        }
    }

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<TempAppFolder>();
        AppSettings::resetForTest();
        m_provider = std::make_unique<FakeProvider>();
        QVERIFY(m_provider->listen() != 0);
        m_clock = std::make_unique<ManualClock>();
        m_engine = std::make_unique<FakeBenchmarkEngine>();
    }
    void cleanup()
    {
        m_clock.reset();
        m_provider.reset();
        AppSettings::resetForTest();
        QVERIFY(m_folder->waitForWrites());
        m_folder.reset();
    }

    // The four steps in order, the live channel measured by the engine's
    // player and stopped, then the decoder questions; the grade from it all.
    void runsTheStepsInOrder()
    {
        pointAtProvider();
        AppSettings::instance().safeLiveDecoder = false;
        auto owned = makeSession();
        BenchmarkSession &session = *owned;
        QSignalSpy graded(&session, &BenchmarkSession::graded);
        session.starten();
        QVERIFY(session.running());
        session.starten(); // a second start while running does nothing
        runToEnd(session);
        QVERIFY2(!session.running(), qPrintable(QStringLiteral("still at step %1").arg(session.step())));
        const QStringList expected{
            "memory@1", "rechenLeistung@2", "oberflaeche@3",   "start reliable=0@4", "open@4",          "stop@4",
            "cpu@4",    "hw video/avc@4",   "hw video/hevc@4", "hw video/hevc 10@4", "hw video/av01@4",
        };
        QCOMPARE(m_engine->calls, expected);
        QVERIFY2(m_engine->opened.startsWith(m_provider->baseUrl() + "/live/"), qPrintable(m_engine->opened));
        QCOMPARE(m_engine->polls, BenchmarkSession::MinPolls + 1); // nine polls, then the measurement taken
        QCOMPARE(graded.size(), 1);
        QVERIFY(!session.error());
        QVERIFY(session.result());
        const BenchmarkErgebnis &r = *session.result();
        QCOMPARE(r.breite, 1280);
        QCOMPARE(r.fps, 50.0);
        QCOMPARE(r.verworfenJeSekunde, 0.5);
        QCOMPARE(r.decoder, QStringLiteral("vaapi"));
        QCOMPARE(r.rechenLeistung, 420.0);
        QCOMPARE(r.oberflaecheFps, 58.0);
        QCOMPARE(r.totalMb, 1400); // truncated
        QCOMPARE(r.cpu, QStringLiteral("Testchip"));
        QCOMPARE(r.h264, true);
        QCOMPARE(r.av1, false);
        QVERIFY(session.reportText().startsWith("LEISTUNGSTEST (vom Nutzer gestartet)\n"));

        // A new run clears the result.
        session.starten();
        QVERIFY(session.running());
        QVERIFY(!session.result());
        runToEnd(session);
        QVERIFY(session.result());
    }

    // Polling ends at the first usable measurement from the ninth poll on,
    // else after seventy polls; the player is stopped either way.
    void pollsUntilAMeasurement_data()
    {
        QTest::addColumn<int>("measuredFrom");
        QTest::addColumn<double>("dropped");
        QTest::addColumn<int>("polls");
        QTest::addColumn<bool>("picture");
        QTest::newRow("measured at once") << 1 << 0.0 << 9 << true;
        QTest::newRow("measured from poll 30") << 30 << 2.0 << 30 << true;
        QTest::newRow("never measured") << -1 << 0.0 << 70 << false;
        QTest::newRow("no drop rate yet") << 1 << -1.0 << 70 << true;
    }
    void pollsUntilAMeasurement()
    {
        QFETCH(int, measuredFrom);
        QFETCH(double, dropped);
        QFETCH(int, polls);
        QFETCH(bool, picture);
        pointAtProvider();
        m_engine->measuredFrom = measuredFrom;
        m_engine->measurement.droppedPerSecond = dropped;
        auto owned = makeSession();
        BenchmarkSession &session = *owned;
        session.starten();
        runToEnd(session);
        QVERIFY(session.result());
        QCOMPARE(m_engine->polls, polls + 1);
        QVERIFY(m_engine->calls.contains("stop@4"));
        QCOMPARE(session.result()->breite.has_value(), picture);
    }

    // No source, a provider that fails or has no channels: the run grades
    // without a picture and never starts a player.
    void withoutChannelsNoPlayerStarts_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::newRow("no source") << "none";
        QTest::newRow("provider answers no JSON") << "notJson";
        QTest::newRow("provider answers 500") << "status";
        QTest::newRow("no channels") << "empty";
    }
    void withoutChannelsNoPlayerStarts()
    {
        QFETCH(QString, setup);
        if (setup != "none")
            pointAtProvider();
        if (setup == "notJson")
            m_provider->setFault("get_live_streams", FakeProvider::Fault::NotJson);
        if (setup == "status")
            m_provider->setFault("get_live_streams", FakeProvider::Fault::Status);
        if (setup == "empty")
            m_provider->setFault("get_live_streams", FakeProvider::Fault::EmptyList);
        auto owned = makeSession();
        BenchmarkSession &session = *owned;
        session.starten();
        runToEnd(session);
        QVERIFY2(!session.running(), "the run did not end");
        QVERIFY2(!session.error(), qPrintable(session.error().value_or(QString())));
        QVERIFY(session.result());
        QVERIFY(!session.result()->breite);
        QVERIFY(!session.result()->fps);
        for (const QString &call : m_engine->calls)
            QVERIFY2(!call.startsWith("start") && !call.startsWith("open"), qPrintable(call));
        QVERIFY(m_engine->calls.contains("hw video/av01@4")); // the run went on
    }

    // A failing step ends the run with its text and no grade; a channel the
    // engine cannot open still has its player stopped and the run graded.
    void failures()
    {
        pointAtProvider();
        m_engine->surfaceFails = true;
        auto owned = makeSession();
        BenchmarkSession &session = *owned;
        QSignalSpy graded(&session, &BenchmarkSession::graded);
        session.starten();
        runToEnd(session);
        QVERIFY(!session.running());
        QCOMPARE(session.error(), QStringLiteral("no window to draw in"));
        QVERIFY(!session.result());
        QCOMPARE(graded.size(), 0);

        m_engine = std::make_unique<FakeBenchmarkEngine>();
        m_engine->openFails = true;
        m_engine->measuredFrom = -1;
        auto again = makeSession();
        again->starten();
        runToEnd(*again);
        QVERIFY(!again->error());
        QVERIFY(again->result());
        QVERIFY(!again->result()->breite);
        QVERIFY(m_engine->calls.contains("stop@4"));
        QCOMPARE(m_engine->polls, 1); // read once, no polling
    }

    // A session that goes away while it polls asks the engine nothing more
    // (its page disposes of the player).
    void closingStopsTheRun()
    {
        pointAtProvider();
        m_engine->measuredFrom = -1;
        auto session = makeSession();
        session->starten();
        QElapsedTimer t;
        t.start();
        while (!m_engine->player && t.elapsed() < 20000) {
            if (session->step() == 2)
                m_clock->advance(BenchmarkSession::StepPaintMs);
            QTest::qWait(5);
        }
        QVERIFY2(m_engine->player, "the player never started");
        m_clock->advance(3 * BenchmarkSession::PollMs);
        const QStringList before = m_engine->calls;
        const int polls = m_engine->polls;
        session.reset();
        m_clock->advance(100 * BenchmarkSession::PollMs);
        QCOMPARE(m_engine->calls, before);
        QCOMPARE(m_engine->polls, polls);
    }
};

QTEST_MAIN(TestBenchmarkSession)
#include "tst_benchmark_session.moc"
