#include "core/diagnostics/crash_log.h"
#include "core/live/live_preview_session.h"
#include "core/playback/pseudo_address.h"
#include "support/await.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"

#include <QScopeGuard>
#include <QTest>
#include <qcoro/qcorosignal.h>

using namespace vyl;

namespace {

// What the preview's engines were asked, shared by every engine made.
struct EngineLog {
    int made = 0;
    int inits = 0;
    int stops = 0;
    int disposes = 0;
    QStringList opened;
    int opens = 0; // also the refused ones
    bool failOpen = false;
};

// An engine whose init waits for the test when told to.
class PreviewEngine final : public QObject, public LivePreviewEngine {
    Q_OBJECT
public:
    PreviewEngine(std::shared_ptr<EngineLog> log, bool holdInit) : m_log(std::move(log)), m_holdInit(holdInit)
    {
        ++m_log->made;
    }
    QCoro::Task<void> init() override
    {
        ++m_log->inits;
        if (m_holdInit)
            co_await qCoro(this, &PreviewEngine::released);
    }
    QCoro::Task<void> setBufferSecs(int) override { co_return; }
    QCoro::Task<void> open(QString url) override
    {
        ++m_log->opens;
        if (m_log->failOpen)
            throw std::runtime_error("stream refused");
        m_log->opened << url;
        co_return;
    }
    QCoro::Task<void> stop() override
    {
        ++m_log->stops;
        co_return;
    }
    QCoro::Task<void> dispose() override
    {
        ++m_log->disposes;
        co_return;
    }
    void release() { Q_EMIT released(); }
Q_SIGNALS:
    void released();

private:
    std::shared_ptr<EngineLog> m_log;
    bool m_holdInit;
};

// The portal answers a known channel with its stream, anything else with
// nothing.
class Portal final : public PseudoAddressResolver {
public:
    QCoro::Task<QString> resolve(QString url) override
    {
        co_return url == QLatin1String("stalker://ch/7") ? QStringLiteral("http://portal/live/7.ts") : url;
    }
};

LiveChannelPtr channel(int id, QString url = {})
{
    if (url.isEmpty())
        url = QStringLiteral("http://x/live/%1.ts").arg(id);
    return LiveChannel::make({id, QStringLiteral("Channel %1").arg(id), url, {}, {}, false});
}

struct Fixture {
    test::ManualClock clock;
    // The session's notes go to a log of this test's own, written on this
    // test's clock: none stays queued (with its flush timer) for the next.
    test::TempAppFolder folder;
    bool logOpened = (test::await(CrashLog::init()), true);
    std::shared_ptr<EngineLog> log = std::make_shared<EngineLog>();
    bool holdInit = false;
    QPointer<PreviewEngine> last;
    LivePreviewSession session{[this] {
        auto engine = std::make_shared<PreviewEngine>(log, holdInit);
        last = engine.get();
        return std::shared_ptr<LivePreviewEngine>(engine);
    }};

    void choose(LiveChannelPtr c, LiveChannelPtr lowest = {}) { session.setParams(std::move(c), std::move(lowest), true); }
    void waitOutTheDelay() { clock.advance(LivePreviewSession::StartDelayMs); }
    const LivePreviewEngine *engine() const { return session.engine().get(); }
    // The chosen channel plays its picture for a minute.
    void playFor(LiveChannelPtr c)
    {
        choose(std::move(c));
        waitOutTheDelay();
        QTRY_VERIFY(session.showsChannel());
        session.onPlaying(engine(), true);
        clock.advance(60000);
    }
};

} // namespace

class TestLivePreviewSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Quick moves open only where the viewer stays; the lowest variant
    // plays; one engine serves every channel; the channel that plays
    // already is not restarted.
    void startsWaitAndReuseTheEngine()
    {
        Fixture fx;
        fx.choose(channel(1));
        fx.clock.advance(500);
        fx.choose(channel(2), channel(3));
        fx.clock.advance(500);
        QVERIFY(fx.log->opened.isEmpty());
        fx.clock.advance(250);
        QTRY_COMPARE(fx.session.playingId(), std::optional<int>(2));
        QCOMPARE(fx.log->opened, QStringList{QStringLiteral("http://x/live/3.ts")});

        fx.choose(channel(4));
        fx.waitOutTheDelay();
        QTRY_COMPARE(fx.session.playingId(), std::optional<int>(4));
        fx.session.setParams(channel(4), {}, true); // the same again
        QVERIFY(!fx.session.startPending());
        QCOMPARE(fx.log->made, 1);
        QCOMPARE(fx.log->inits, 1);
        QCOMPARE(fx.log->opened.size(), 2);

        fx.session.setParams(channel(4), {}, false); // inactive: released
        QVERIFY(!fx.session.engine());
        QCOMPARE(fx.log->disposes, 1);
    }

    // A portal channel is resolved before the engine opens it; one without
    // an address is a failed start that opens nothing, until the next
    // channel clears the message.
    void portalAddressesResolveBeforeTheEngineOpens()
    {
        PseudoAddresses::setStalkerResolver(std::make_shared<Portal>());
        const auto restore = qScopeGuard([] { PseudoAddresses::setStalkerResolver(nullptr); });
        Fixture fx;
        fx.choose(channel(7, QStringLiteral("stalker://ch/7")));
        fx.waitOutTheDelay();
        QTRY_COMPARE(fx.session.playingId(), std::optional<int>(7));
        QCOMPARE(fx.log->opened, QStringList{QStringLiteral("http://portal/live/7.ts")});

        fx.choose(channel(8, QStringLiteral("stalker://ch/8")));
        fx.waitOutTheDelay();
        QTRY_VERIFY(!fx.session.busy() && !fx.session.error().isEmpty());
        QVERIFY(fx.session.error().contains(QStringLiteral("keine Adresse geliefert")));
        QCOMPARE(fx.log->opened.size(), 1);
        QVERIFY(fx.session.engine()); // kept for the next start

        fx.choose(channel(9));
        QVERIFY(fx.session.error().isEmpty());
    }

    // A stop while the engine starts: the engine is released once its init
    // returns and never becomes the session's.
    void stopDuringInitReleasesTheNewEngine()
    {
        Fixture fx;
        fx.holdInit = true;
        fx.choose(channel(1));
        fx.waitOutTheDelay();
        QTRY_COMPARE(fx.log->inits, 1);
        fx.session.setParams({}, {}, true);
        fx.last->release();
        QTRY_COMPARE(fx.log->disposes, 1);
        QVERIFY(!fx.session.engine());
        QVERIFY(fx.log->opened.isEmpty());
        QVERIFY(!fx.session.busy());
    }

    // A failed open, and a stream that fails after it opened, show the
    // error instead of a picture; the engine stays.
    void failuresReachTheErrorLine()
    {
        Fixture fx;
        fx.log->failOpen = true;
        fx.choose(channel(1));
        fx.waitOutTheDelay();
        QTRY_COMPARE(fx.session.error(), QStringLiteral("stream refused"));
        QVERIFY(!fx.session.playingId());

        fx.log->failOpen = false;
        fx.choose(channel(2));
        fx.waitOutTheDelay();
        QTRY_COMPARE(fx.session.playingId(), std::optional<int>(2));
        fx.session.onLoadFailed(nullptr, QStringLiteral("not this engine"));
        QVERIFY(fx.session.showsChannel());
        fx.session.onLoadFailed(fx.session.engine().get(), QStringLiteral("no answer"));
        QVERIFY(!fx.session.showsChannel());
        QCOMPARE(fx.session.error(), QStringLiteral("no answer"));
        QCOMPARE(fx.log->made, 1);
    }

    // The provider stops (before the preview starts, while it plays, or by
    // ending the stream): the preview says that the channel does not
    // answer, opens it again spaced as the full-screen player does, and
    // shows the picture when it comes.
    void aChannelThatDoesNotAnswerIsTriedAgainUntilItsPictureComes_data()
    {
        QTest::addColumn<QString>("trouble");
        QTest::newRow("the start is refused") << QStringLiteral("refused");
        QTest::newRow("the stream fails while it plays") << QStringLiteral("failed");
        QTest::newRow("the stream ends") << QStringLiteral("ended");
    }
    void aChannelThatDoesNotAnswerIsTriedAgainUntilItsPictureComes()
    {
        QFETCH(QString, trouble);
        Fixture fx;
        if (trouble == QLatin1String("refused")) {
            fx.log->failOpen = true;
            fx.choose(channel(1));
            fx.waitOutTheDelay();
        } else {
            fx.playFor(channel(1));
            fx.log->failOpen = true;
            if (trouble == QLatin1String("failed")) {
                fx.session.onLoadFailed(fx.engine(), QStringLiteral("tcp: Connection refused"));
            } else {
                fx.session.onEnded(fx.engine());
                // No word yet: the stream is opened again at once.
                QCOMPARE(fx.session.failure(), LiveFailure::streamEnded);
                QVERIFY(!fx.session.showsChannel());
            }
            fx.clock.advance(0); // the last open is long ago: tried again at once
            QCOMPARE(fx.log->opens, 2);
        }
        QCOMPARE(fx.session.failure(), LiveFailure::notAnswering);
        QVERIFY(!fx.session.showsChannel());
        const int before = fx.log->opens;
        for (int i = 1; i <= 4; ++i) {
            fx.clock.advance(LiveStreamRetry::GapMs - 1);
            QVERIFY2(fx.log->opens == before + i - 1, "tried again sooner than the gap");
            fx.clock.advance(1);
            QVERIFY2(fx.log->opens == before + i, "the channel was not tried again");
            QCOMPARE(fx.session.failure(), LiveFailure::notAnswering);
        }

        // The provider is back: the next attempt opens the stream, and its
        // picture ends the words and the attempts.
        fx.log->failOpen = false;
        fx.clock.advance(LiveStreamRetry::GapMs);
        QCOMPARE(fx.log->opens, before + 5);
        QCOMPARE(fx.log->opened.last(), QStringLiteral("http://x/live/1.ts"));
        QVERIFY(!fx.session.showsChannel()); // until its picture is there
        fx.session.onPlaying(fx.engine(), true);
        QCOMPARE(fx.session.failure(), LiveFailure::none);
        QVERIFY(fx.session.showsChannel());
        fx.clock.advance(60000);
        QCOMPARE(fx.log->opens, before + 5);
        QCOMPARE(fx.log->made, 1);
    }

    // The provider takes the request and sends nothing: the stream opens
    // and neither plays nor fails. Once the time a picture is given has
    // passed, the pane says that the channel does not answer, as after a
    // refused open, and opens it again every such time until the picture
    // comes.
    void aStreamThatOpensWithoutPictureIsSaidAndTriedAgain()
    {
        Fixture fx;
        fx.choose(channel(1));
        fx.waitOutTheDelay();
        QTRY_COMPARE(fx.session.playingId(), std::optional<int>(1));
        fx.clock.advance(LiveStreamRetry::PictureWaitMs - 1);
        QCOMPARE(fx.session.failure(), LiveFailure::none);
        QCOMPARE(fx.log->opens, 1);
        fx.clock.advance(1);
        QVERIFY2(fx.session.failure() == LiveFailure::notAnswering, "no word when no picture came");
        QVERIFY(!fx.session.showsChannel());
        QVERIFY2(fx.log->opens == 2, "the channel was not tried again");
        for (int opens = 3; opens <= 5; ++opens) {
            fx.clock.advance(LiveStreamRetry::PictureWaitMs - 1);
            QCOMPARE(fx.log->opens, opens - 1);
            fx.clock.advance(1);
            QCOMPARE(fx.log->opens, opens);
            QCOMPARE(fx.session.failure(), LiveFailure::notAnswering);
        }
        QCOMPARE(fx.log->opened, QStringList(5, QStringLiteral("http://x/live/1.ts")));

        // The picture comes: the words and the attempts end, and a picture
        // that came in time is never questioned.
        fx.session.onPlaying(fx.engine(), true);
        QCOMPARE(fx.session.failure(), LiveFailure::none);
        QVERIFY(fx.session.showsChannel());
        fx.clock.advance(60000);
        QCOMPARE(fx.log->opens, 5);
        QCOMPARE(fx.clock.pendingTimers(), 0);
    }

    // A picture that stops coming after it came (the stream's position no
    // longer moves on) is said like one that never came, and the channel is
    // opened again until its picture moves again.
    void aPictureThatStopsComingIsSaidAndTriedAgain()
    {
        Fixture fx;
        fx.choose(channel(1));
        fx.waitOutTheDelay();
        QTRY_VERIFY(fx.session.showsChannel());
        fx.session.onPlaying(fx.engine(), true);
        for (int i = 0; i < 30; ++i) {
            fx.session.onPicture(fx.engine());
            fx.clock.advance(1000);
        }
        QCOMPARE(fx.log->opens, 1);
        fx.clock.advance(LivePictureWatch::StallMs - 1000 - 1);
        QCOMPARE(fx.session.failure(), LiveFailure::none);
        fx.clock.advance(1);
        QVERIFY2(fx.session.failure() == LiveFailure::notAnswering, "no word when the picture stopped coming");
        QTRY_VERIFY2(fx.log->opens == 2, "the channel was not opened again");
        // The new stream's picture comes: the words stay until it keeps
        // coming, then end.
        fx.session.onPlaying(fx.engine(), true);
        fx.session.onPicture(fx.engine());
        QCOMPARE(fx.session.failure(), LiveFailure::notAnswering);
        fx.clock.advance(LivePictureWatch::StallMs - 1);
        fx.session.onPicture(fx.engine());
        QCOMPARE(fx.session.failure(), LiveFailure::notAnswering);
        fx.clock.advance(1);
        fx.session.onPicture(fx.engine());
        QCOMPARE(fx.session.failure(), LiveFailure::none);
        QVERIFY(fx.session.showsChannel());
        fx.clock.advance(LivePictureWatch::StallMs - 1);
        QCOMPARE(fx.log->opens, 2);
        // Leaving the preview ends the watch with the stream.
        fx.session.setParams(channel(1), {}, false);
        fx.clock.advance(60000);
        QCOMPARE(fx.log->opens, 2);
        QCOMPARE(fx.clock.pendingTimers(), 0);

        // A bundle whose lowest variant stalls is tried on its other one.
        Fixture bundle;
        bundle.choose(channel(1), channel(3));
        bundle.waitOutTheDelay();
        QTRY_VERIFY(bundle.session.showsChannel());
        bundle.session.onPlaying(bundle.engine(), true);
        bundle.session.onPicture(bundle.engine());
        bundle.clock.advance(LivePictureWatch::StallMs);
        QCOMPARE(bundle.session.failure(), LiveFailure::notAnswering);
        QTRY_VERIFY2(bundle.log->opened == (QStringList{QStringLiteral("http://x/live/3.ts"),
                                                        QStringLiteral("http://x/live/1.ts")}),
                     qPrintable(QStringLiteral("opened: ") + bundle.log->opened.join(QStringLiteral(", "))));
    }

    // An attempt that reports nothing keeps the time a picture is given;
    // choosing another channel or leaving the preview ends the attempts.
    void attemptsEndWithAnotherChannelOrThePreview()
    {
        Fixture fx;
        fx.playFor(channel(1));
        fx.session.onLoadFailed(fx.engine(), QStringLiteral("gone"));
        fx.clock.advance(0);
        QCOMPARE(fx.log->opens, 2);
        fx.clock.advance(LiveStreamRetry::PictureWaitMs - 1);
        QCOMPARE(fx.log->opens, 2);
        fx.clock.advance(1);
        QCOMPARE(fx.log->opens, 3);

        fx.choose(channel(2));
        QCOMPARE(fx.session.failure(), LiveFailure::none);
        fx.waitOutTheDelay();
        QCOMPARE(fx.log->opened.last(), QStringLiteral("http://x/live/2.ts"));
        fx.session.onPlaying(fx.engine(), true);
        fx.clock.advance(60000);
        QCOMPARE(fx.log->opens, 4);

        fx.session.onLoadFailed(fx.engine(), QStringLiteral("gone"));
        fx.clock.advance(0);
        QCOMPARE(fx.log->opens, 5);
        fx.session.setParams(channel(2), {}, false); // the list is left
        QCOMPARE(fx.session.failure(), LiveFailure::none);
        fx.clock.advance(60000);
        QCOMPARE(fx.log->opens, 5);
        QCOMPARE(fx.clock.pendingTimers(), 0);
    }
};

QTEST_GUILESS_MAIN(TestLivePreviewSession)
#include "tst_live_preview_session.moc"
