#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/playback/pseudo_address.h"
#include "core/player/buffer_tuner.h"
#include "core/vod/film_player_session.h"
#include "l10n/app_localizations.h"
#include "support/await.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"

#include <QScopeGuard>
#include <qcoro/qcorosignal.h>
#include <QSignalSpy>
#include <QTest>
#include <stdexcept>

using namespace vyl;

namespace {

// A scripted engine: records the calls, fails where told.
class FakeEngine final : public FilmPlayerEngine {
public:
    struct Open {
        QString url;
        std::optional<Headers> headers;
        std::optional<qint64> startAtMs;
    };
    QList<Open> opens;
    QList<qint64> seeks;
    QList<int> bufferSecs;
    std::optional<double> volume;
    int stops = 0;
    bool failInit = false;
    bool failOpen = false;

    QCoro::Task<void> init() override
    {
        if (failInit)
            throw std::runtime_error("kein Bild");
        co_return;
    }
    QCoro::Task<void> open(QString url, std::optional<Headers> headers, std::optional<qint64> at) override
    {
        opens.append({url, headers, at});
        if (failOpen)
            throw std::runtime_error("Stream nicht abspielbar");
        co_return;
    }
    QCoro::Task<void> stop() override
    {
        ++stops;
        co_return;
    }
    QCoro::Task<void> seek(qint64 ms) override
    {
        seeks.append(ms);
        co_return;
    }
    QCoro::Task<void> playOrPause() override { co_return; }
    QCoro::Task<void> setVolume(double v) override
    {
        volume = v;
        co_return;
    }
    QCoro::Task<void> setBufferSecs(int s) override
    {
        bufferSecs.append(s);
        co_return;
    }
};

// The broadcaster library's answers: a known item's stream, else nothing.
class LibraryAnswers final : public PseudoAddressResolver {
public:
    QCoro::Task<QString> resolve(QString url) override
    {
        co_return url == QLatin1String("ard://item/1") ? QStringLiteral("https://media.example/1.mp4") : url;
    }
};

// A portal that answers only when the test opens its gate, and then with
// no playable address.
class Gate : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void opened();
};

class GatedFailingPortal final : public PseudoAddressResolver {
public:
    explicit GatedFailingPortal(Gate *gate) : m_gate(gate) {}
    bool answered = false;
    QCoro::Task<QString> resolve(QString) override
    {
        co_await qCoro(m_gate, &Gate::opened);
        answered = true;
        throw PseudoAddressError(QStringLiteral("Portal lieferte keine Adresse"));
    }

private:
    Gate *m_gate;
};

using Save = QPair<qint64, qint64>;

} // namespace

class TestFilmPlayerSession : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<test::TempAppFolder>();
        AppSettings::resetForTest();
    }
    void cleanup() { m_folder.reset(); }

    void startsWithTheStoredVolumeAndTakesReportsOnlyWhenReady()
    {
        AppSettings::instance().playerVolume = 40;
        FakeEngine engine;
        FilmPlayerSession session(&engine);
        session.onPlaying(true); // before init: not taken
        QVERIFY(!session.isPlaying());
        session.start(QStringLiteral("http://127.0.0.1:1/a.mkv"), 60'000);
        QVERIFY(engine.opens.isEmpty()); // not ready: no start

        QSignalSpy ready(&session, &FilmPlayerSession::readyChanged);
        test::await(session.init());
        QCOMPARE(ready.count(), 1);
        QCOMPARE(engine.volume, std::optional<double>(40));
        const FilmPlayerSession::Headers headers{{QStringLiteral("Referer"), QStringLiteral("x")}};
        session.start(QStringLiteral("http://127.0.0.1:1/a.mkv"), 60'000, headers);
        QCOMPARE(engine.opens.size(), 1);
        QCOMPARE(engine.opens.first().startAtMs, std::optional<qint64>(60'000));
        QCOMPARE(engine.opens.first().headers, std::optional(headers));
        QVERIFY(session.isStarted());
        QVERIFY(session.tunerIfCreated());
    }

    void failuresReachTheErrorLine()
    {
        FakeEngine broken;
        broken.failInit = true;
        FilmPlayerSession notReady(&broken);
        test::await(notReady.init());
        QVERIFY(!notReady.isReady());
        QCOMPARE(notReady.error(), std::optional<QString>(QStringLiteral("kein Bild")));

        FakeEngine engine;
        engine.failOpen = true;
        FilmPlayerSession session(&engine);
        test::await(session.init());
        session.onBuffering(true);
        session.start(QStringLiteral("http://127.0.0.1:1/a.mkv"), std::nullopt);
        QTRY_COMPARE(session.error(), std::optional<QString>(QStringLiteral("Stream nicht abspielbar")));
        QVERIFY(!session.isBuffering()); // never a spinner for ever
        session.onPlaying(true);         // playback runs again: the error goes
        QCOMPARE(session.error(), std::nullopt);
    }

    // The player gets the stream's address, never the library's pseudo one;
    // an item without a stream reaches the error line and opens nothing.
    void libraryAddressesResolveBeforeTheEngineOpens()
    {
        PseudoAddresses::setArdResolver(std::make_shared<LibraryAnswers>());
        const auto restore = qScopeGuard([] { PseudoAddresses::setArdResolver(nullptr); });
        FakeEngine engine;
        FilmPlayerSession session(&engine);
        test::await(session.init());
        session.start(QStringLiteral("ard://item/1"), 5'000);
        QTRY_COMPARE(engine.opens.size(), 1);
        QCOMPARE(engine.opens.first().url, QStringLiteral("https://media.example/1.mp4"));
        QCOMPARE(engine.opens.first().startAtMs, std::optional<qint64>(5'000));

        session.start(QStringLiteral("ard://item/2"), std::nullopt);
        QTRY_VERIFY(session.error().has_value());
        QVERIFY(session.error()->contains(QStringLiteral("keine Adresse geliefert")));
        QCOMPARE(engine.opens.size(), 1);
    }

    // A page left while its portal address resolves: the late failure
    // reaches neither the gone session nor the engine.
    void aFailureAfterThePageWasLeftTouchesNothing()
    {
        Gate gate;
        auto portal = std::make_shared<GatedFailingPortal>(&gate);
        PseudoAddresses::setArdResolver(portal);
        const auto restore = qScopeGuard([] { PseudoAddresses::setArdResolver(nullptr); });
        FakeEngine engine;
        auto session = std::make_unique<FilmPlayerSession>(&engine);
        test::await(session->init());
        session->start(QStringLiteral("ard://item/9"), std::nullopt);
        session.reset();
        const int notes = CrashLog::pendingCount();
        Q_EMIT gate.opened();
        QTRY_VERIFY(portal->answered);
        QCoreApplication::processEvents();
        QVERIFY(engine.opens.isEmpty());
        QCOMPARE(CrashLog::pendingCount(), notes);
    }

    void resumeBeyondTheEndStartsFromTheBeginning_data()
    {
        QTest::addColumn<qint64>("startAt");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<bool>("rewinds");
        QTest::newRow("inside") << qint64(60'000) << qint64(600'000) << false;
        QTest::newRow("at the end") << qint64(600'000) << qint64(600'000) << true;
        QTest::newRow("beyond") << qint64(700'000) << qint64(600'000) << true;
    }

    void resumeBeyondTheEndStartsFromTheBeginning()
    {
        QFETCH(qint64, startAt);
        QFETCH(qint64, duration);
        QFETCH(bool, rewinds);
        FakeEngine engine;
        FilmPlayerSession session(&engine);
        test::await(session.init());
        session.start(QStringLiteral("http://127.0.0.1:1/a.mkv"), startAt);
        session.onDuration(0); // unknown yet: nothing decided
        session.onDuration(duration);
        session.onDuration(duration); // decided once
        QCOMPARE(engine.seeks, rewinds ? QList<qint64>{0} : QList<qint64>{});
    }

    // Progress is saved every 5 s of position, once as watched at the end
    // (then the end handler), and on leaving only above 30 s; after finish
    // nothing more.
    void savesProgressByTheRules()
    {
        FakeEngine engine;
        FilmPlayerSession session(&engine);
        QList<Save> saves;
        int ends = 0;
        session.setProgressSink([&](qint64 pos, qint64 dur) { saves.append({pos, dur}); });
        session.setEndHandler([&] { ++ends; });
        test::await(session.init());
        session.onPosition(10'000); // not started: no save
        QVERIFY(saves.isEmpty());
        session.start(QStringLiteral("http://127.0.0.1:1/a.mkv"), std::nullopt);
        session.onDuration(3'600'000);
        session.onPosition(20'000); // up to 30 s: nothing kept
        session.onPosition(36'000);
        session.onPosition(38'000); // less than 5 s later
        session.onPosition(42'000);
        QCOMPARE(saves, (QList<Save>{{36'000, 3'600'000}, {42'000, 3'600'000}}));

        saves.clear();
        session.onCompleted(true);
        QCOMPARE(saves, (QList<Save>{{3'600'000, 3'600'000}}));
        QCOMPARE(ends, 1);

        saves.clear();
        session.start(QStringLiteral("http://127.0.0.1:1/a.mkv"), std::nullopt);
        session.onPosition(20'000);
        saves.clear();
        session.finish(); // 20 s: not worth keeping
        QVERIFY(saves.isEmpty());
        session.onPosition(90'000);
        session.onCompleted(true);
        QVERIFY(saves.isEmpty());
        QCOMPARE(ends, 1);
    }

    void stopReportsWhetherItWasStarted()
    {
        FakeEngine engine;
        FilmPlayerSession session(&engine);
        test::await(session.init());
        QVERIFY(!test::await(session.stop()));
        session.start(QStringLiteral("http://127.0.0.1:1/a.mkv"), std::nullopt);
        QVERIFY(test::await(session.stop()));
        QCOMPARE(engine.stops, 2);
        QVERIFY(!session.isStarted());
    }

    void switchingSourceKeepsThePosition()
    {
        FakeEngine engine;
        FilmPlayerSession session(&engine);
        test::await(session.init());
        QVERIFY(session.switchSource(QStringLiteral("http://127.0.0.1:1/hd.mkv"))); // not started: remembered
        QVERIFY(engine.opens.isEmpty());
        session.start(QStringLiteral("http://127.0.0.1:1/sd.mkv"), std::nullopt);
        session.onPosition(125'000);
        QVERIFY(!session.switchSource(QStringLiteral("http://127.0.0.1:1/sd.mkv")));
        QVERIFY(session.switchSource(QStringLiteral("http://127.0.0.1:1/hd.mkv")));
        QCOMPARE(engine.opens.size(), 2);
        QCOMPARE(engine.opens.last().url, QStringLiteral("http://127.0.0.1:1/hd.mkv"));
        QCOMPARE(engine.opens.last().startAtMs, std::optional<qint64>(125'000));
    }

    // The film players count a stall when buffering starts, the file player
    // at every buffering report; the tuner raises the read-ahead on stalls.
    void stallsReachTheTuner_data()
    {
        QTest::addColumn<bool>("everyReport");
        QTest::addColumn<int>("stalls");
        QTest::newRow("film") << false << 1;
        QTest::newRow("file") << true << 2;
    }

    void stallsReachTheTuner()
    {
        QFETCH(bool, everyReport);
        QFETCH(int, stalls);
        test::ManualClock clock;
        AppSettings::instance().bufferAuto = true;
        FakeEngine engine;
        FilmPlayerSession session(&engine, FilmPlayerSession::Setup{QStringLiteral("Test"), everyReport});
        test::await(session.init());
        session.start(QStringLiteral("http://127.0.0.1:1/a.mkv"), std::nullopt);
        clock.advance(60'000);
        session.onBuffering(true);
        clock.advance(60'000);
        session.onBuffering(true);
        QCOMPARE(session.tunerIfCreated()->stallCount(), stalls);
        session.dispose();
        session.onBuffering(false); // after dispose: not taken
        QVERIFY(session.isBuffering());
    }

    // A picture that never comes, or a clock that stands while the film
    // plays, is said on the error line; a pause, the spinner of a wait for
    // data and the end are not.
    void aMissingPictureIsSaid()
    {
        test::ManualClock clock;
        FakeEngine engine;
        FilmPlayerSession session(&engine);
        test::await(session.init());
        const QString noPicture = L::of()->playerNoPicture();
        const qint64 wait = FilmPlayerSession::PictureWaitMs;
        session.start(QStringLiteral("http://127.0.0.1:1/a.ts"), std::nullopt);
        clock.advance(wait - 1);
        QVERIFY(!session.error());
        clock.advance(1);
        QCOMPARE(session.error(), std::optional(noPicture));
        session.onPlaying(true);
        QVERIFY2(!session.error(), "the message stayed over the first picture");

        // The clock stands while it plays, then moves on.
        session.onPosition(1000);
        clock.advance(wait);
        QCOMPARE(session.error(), std::optional(noPicture));
        session.onPosition(1500);
        QVERIFY(!session.error());

        // Paused, and waiting for data: no message.
        session.onPlaying(false);
        clock.advance(3 * wait);
        QVERIFY(!session.error());
        session.onPlaying(true);
        session.onBuffering(true);
        clock.advance(3 * wait);
        QVERIFY(!session.error());
        session.onBuffering(false);
        clock.advance(wait);
        QCOMPARE(session.error(), std::optional(noPicture));

        // A seek waits for the picture at the new place like the first one.
        session.onPosition(2000);
        QVERIFY(!session.error());
        session.seekTo(60'000);
        session.onPlaying(false);
        clock.advance(wait);
        QCOMPARE(session.error(), std::optional(noPicture));

        // At the end nothing more is awaited.
        session.onPlaying(true);
        session.onCompleted(true);
        clock.advance(3 * wait);
        QVERIFY(!session.error());
    }
};

QTEST_GUILESS_MAIN(TestFilmPlayerSession)
#include "tst_film_player_session.moc"
