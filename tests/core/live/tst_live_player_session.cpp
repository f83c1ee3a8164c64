#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/live/live_player_rules.h"
#include "core/live/live_player_session.h"
#include "core/metadata/metadata_caches.h"
#include "core/playback/pseudo_address.h"
#include "core/player/buffer_tuner.h"
#include "core/search/quality_variants.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"
#include "support/await.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"

#include <QScopeGuard>
#include <QTest>
#include <qcoro/qcorosignal.h>

using namespace vyl;

namespace {

// A player stand-in that records what the session asks of it.
class FakeEngine final : public LivePlayerEngine {
public:
    QStringList opened;
    QList<int> bufferSet;
    QList<bool> deinterlaceSet;
    std::optional<bool> interlaced;
    std::optional<PlayerVideoInfo> info;
    bool bottleneck = false;
    int buffer = 30;
    bool failOpen = false;

    QCoro::Task<void> init() override { co_return; }
    QCoro::Task<void> open(QString url) override
    {
        opened << url;
        if (failOpen)
            throw std::runtime_error("connection refused");
        co_return;
    }
    QCoro::Task<void> setVolume(double) override { co_return; }
    QCoro::Task<void> setBufferSecs(int seconds) override
    {
        bufferSet << seconds;
        co_return;
    }
    QCoro::Task<void> setDeinterlace(bool on) override
    {
        deinterlaceSet << on;
        co_return;
    }
    QCoro::Task<std::optional<bool>> isInterlaced() override { co_return interlaced; }
    QCoro::Task<std::optional<PlayerVideoInfo>> videoInfo() override { co_return info; }
    bool videoBottleneck() const override { return bottleneck; }
    int bufferSecs() override { return buffer; }
};

// A portal that answers only when the test lets it: every pending address
// comes back at release(), resolved when an answer is given, else unchanged
// (which counts as no address).
class HeldPortal final : public QObject, public PseudoAddressResolver {
    Q_OBJECT
public:
    QStringList asked;
    QMap<QString, QString> answers;
    QCoro::Task<QString> resolve(QString url) override
    {
        asked << url;
        co_await qCoro(this, &HeldPortal::released);
        co_return answers.value(url, url);
    }
    void release() { Q_EMIT released(); }
Q_SIGNALS:
    void released();
};

LiveChannelPtr channel(int id, const QString &name)
{
    return LiveChannel::make({id, name, QStringLiteral("http://x/live/%1.ts").arg(id), {}, {}, false});
}

QString url(int id)
{
    return QStringLiteral("http://x/live/%1.ts").arg(id);
}

// A station in four qualities and a raw feed, plus two plain channels.
const LiveChannelList &allChannels()
{
    static const LiveChannelList all{channel(1, QStringLiteral("Sport FHD")), channel(2, QStringLiteral("Sport HD")),
                                     channel(3, QStringLiteral("Sport SD")),  channel(4, QStringLiteral("Sport RAW")),
                                     channel(10, QStringLiteral("News")),     channel(11, QStringLiteral("Kids"))};
    return all;
}

struct Fixture {
    test::TempAppFolder folder;
    test::ManualClock clock;
    FakeEngine engine;
    QList<int> epgAsked;
    std::unique_ptr<LivePlayerSession> session;

    Fixture()
    {
        AppSettings::resetForTest();
        VariantMemory::instance().resetForTest();
        StreamQualityCache::instance().resetForTest();
        test::await(CrashLog::init());
    }
    ~Fixture()
    {
        session.reset();
        VariantMemory::instance().resetForTest();
        StreamQualityCache::instance().resetForTest();
    }
    LivePlayerSession &open(LiveChannelList channels, int index, LivePlayerSession::EpgLoader loader = {})
    {
        if (!loader) {
            loader = [this](int id, int) -> QCoro::Task<EpgEntryList> {
                epgAsked << id;
                co_return EpgEntryList{};
            };
        }
        session = std::make_unique<LivePlayerSession>(std::move(channels), index, allChannels(), &engine, loader);
        test::await(session->_start());
        return *session;
    }
    // Sport in FHD, HD, SD and RAW: without a remembered variant the third
    // of the four, SD, plays.
    LivePlayerSession &openSport() { return open({allChannels().at(0), allChannels().at(4)}, 0); }
};

} // namespace

class TestLivePlayerSession : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rulesPickTheNextQualityDown_data()
    {
        QTest::addColumn<QList<int>>("tried");
        QTest::addColumn<int>("expected"); // position, -1: none
        // Variants 1080, 720, 480, raw; playing 720 (position 1).
        QTest::newRow("next lower") << QList<int>{} << 2;
        QTest::newRow("lower tried: nearest higher") << QList<int>{3} << 0;
        QTest::newRow("both tried: raw") << QList<int>{3, 1} << 3;
        QTest::newRow("all tried: none") << QList<int>{3, 1, 4} << -1;
    }
    void rulesPickTheNextQualityDown()
    {
        QFETCH(QList<int>, tried);
        QFETCH(int, expected);
        const QList<liveplayer::RankedVariant> variants{{1, 1080}, {2, 720}, {3, 480}, {4, -1}};
        const auto choice = liveplayer::downSwitchChoice(variants, 2, 720, QSet<int>(tried.begin(), tried.end()));
        QCOMPARE(choice.value_or(-1), expected);
        // The upgrade goes one step up, not to the top.
        QCOMPARE(liveplayer::upgradeChoice(variants, 480).value_or(-1), 1);
        QVERIFY(!liveplayer::upgradeChoice(variants, 1080));
    }

    void rulesWrapAndGuideLines()
    {
        QCOMPARE(liveplayer::wrapIndex(0, -1, 5), 4);
        QCOMPARE(liveplayer::wrapIndex(4, 1, 5), 0);
        QCOMPARE(liveplayer::wrapIndex(2, 1, 5), 3);
        const QDateTime at = QDateTime(QDate(2026, 3, 1), QTime(20, 30));
        auto entry = [&](int fromH, int toH, const char *title) {
            return EpgEntry::make(
                {QString::fromLatin1(title), at.addSecs(fromH * 3600 - 1800), at.addSecs(toH * 3600 - 1800), {}});
        };
        // The first entry is already over: the running one is "now".
        const EpgEntryList list{entry(-1, 0, "Before"), entry(0, 1, "Running"), entry(1, 2, "Later")};
        const auto lines = liveplayer::nowAndNext(list, at);
        QCOMPARE(lines.now->title, QStringLiteral("Running"));
        QCOMPARE(lines.next->title, QStringLiteral("Later"));
        QCOMPARE(liveplayer::timeRange(*lines.now), QStringLiteral("20:00\u201321:00"));
        QVERIFY(!liveplayer::nowAndNext({}, at).now);
    }

    void zapWrapsAndDebounces()
    {
        Fixture fx;
        const LiveChannelList list{allChannels().at(4),
                                   allChannels().at(5),
                                   channel(20, QStringLiteral("Docs")),
                                   channel(21, QStringLiteral("Music")),
                                   channel(22, QStringLiteral("Weather")),
                                   channel(23, QStringLiteral("Travel")),
                                   channel(24, QStringLiteral("Cooking"))};
        auto &s = fx.open(list, 0);
        QCOMPARE(fx.engine.opened, QStringList{url(10)});
        s._zap(-1);
        QCOMPARE(s.index(), 6); // from the first to the last at once
        QCOMPARE(fx.engine.opened.size(), 1);
        fx.clock.advance(180);
        QCOMPARE(fx.engine.opened.last(), url(24));
        s._zap(+1);
        QCOMPARE(s.index(), 0); // from the last to the first
        fx.clock.advance(200);
        // Five quick steps tune only the channel five places on.
        const int before = fx.engine.opened.size();
        for (int i = 0; i < 5; ++i) {
            s._zap(+1);
            fx.clock.advance(150);
        }
        QCOMPARE(fx.engine.opened.size(), before);
        fx.clock.advance(30);
        QCOMPARE(fx.engine.opened.size(), before + 1);
        QCOMPARE(fx.engine.opened.last(), url(23));
        QCOMPARE(fx.epgAsked.last(), 23);

        // A list of one channel does not zap.
        Fixture one;
        auto &single = one.open({allChannels().at(4)}, 0);
        single._zap(+1);
        single._zap(-1);
        one.clock.advance(1000);
        QCOMPARE(single.index(), 0);
        QCOMPARE(one.engine.opened.size(), 1);
    }

    void tuningPicksRememberedOrMiddleVariant_data()
    {
        QTest::addColumn<int>("remembered");
        QTest::addColumn<int>("expected");
        QTest::newRow("nothing remembered: middle of four") << 0 << 3;
        QTest::newRow("remembered variant") << 2 << 2;
        QTest::newRow("remembered id of another station") << 11 << 3;
    }
    void tuningPicksRememberedOrMiddleVariant()
    {
        QFETCH(int, remembered);
        QFETCH(int, expected);
        Fixture fx;
        test::await(VariantMemory::instance().init());
        if (remembered)
            test::await(
                VariantMemory::instance().remember(QualityVariants::baseKey(QStringLiteral("Sport")), remembered));
        auto &s = fx.openSport();
        QCOMPARE(s._variants().size(), 4);
        QCOMPARE(fx.engine.opened, QStringList{url(expected)});
        // After a zap away and back the middle variant plays again.
        s._zap(+1);
        fx.clock.advance(200);
        s._zap(-1);
        fx.clock.advance(200);
        QCOMPARE(fx.engine.opened.last(), url(3));
    }

    void watchdogFailsOverThroughAllVariants()
    {
        Fixture fx;
        QStringList notices;
        auto &s = fx.openSport();
        connect(&s, &LivePlayerSession::notice, [&](const QString &t) { notices << t; });
        QCOMPARE(fx.engine.opened, QStringList{url(3)});
        fx.clock.advance(4999);
        QCOMPARE(fx.engine.opened.size(), 1);
        fx.clock.advance(1);
        QCOMPARE(fx.engine.opened.last(), url(1)); // the best untried one
        QVERIFY(s.autoSwitched());
        QCOMPARE(notices.size(), 1);
        QVERIFY(notices.first().contains(QStringLiteral("FHD")));
        fx.clock.advance(5000);
        QCOMPARE(fx.engine.opened.last(), url(2));
        fx.clock.advance(5000);
        QCOMPARE(fx.engine.opened.last(), url(4));
        QCOMPARE(fx.engine.opened.size(), 4);
        s.onError(QStringLiteral("gone"));
        QCOMPARE(fx.engine.opened.size(), 4); // at most one failover per 3 s

        // A picture stops the watchdog; the next failure starts over with
        // the best variant.
        s.onPlaying(true);
        fx.clock.advance(20000);
        QCOMPARE(fx.engine.opened.size(), 4);
        QVERIFY(!s.errorText());
        s.onError(QStringLiteral("gone"));
        QCOMPARE(fx.engine.opened.last(), url(1));
        QCOMPARE(notices.size(), 4);
    }

    // The provider stops for a channel in four qualities: after one round
    // through them the page says that none answers and keeps trying the
    // bundle, the chosen quality first, one variant per attempt, spaced as
    // a single channel's retries, until a picture comes.
    void bundleThatAnswersInNoQualityKeepsBeingTried()
    {
        Fixture fx;
        QStringList notices;
        fx.engine.failOpen = true;
        auto &s = fx.openSport(); // SD is chosen
        connect(&s, &LivePlayerSession::notice, [&](const QString &t) { notices << t; });
        fx.clock.advance(4 * LivePlayerSession::WatchdogMs);
        // SD, then the others best first; then the retries begin with SD.
        QCOMPARE(fx.engine.opened, (QStringList{url(3), url(1), url(2), url(4), url(3)}));
        QCOMPARE(s.failure(), LiveFailure::noVariantAnswering);
        QCOMPARE(s.errorText(), std::optional<QString>(L::of()->liveChannelNotAnswering()));
        QCOMPARE(notices.size(), 3);

        for (const int id : {1, 2, 4, 3, 1, 2}) {
            const qsizetype before = fx.engine.opened.size();
            fx.clock.advance(LivePlayerSession::ReconnectGapMs - 1);
            QVERIFY2(fx.engine.opened.size() == before, "tried again sooner than the reconnect gap");
            fx.clock.advance(1);
            QVERIFY2(fx.engine.opened.size() == before + 1, "the bundle was not tried again");
            QCOMPARE(fx.engine.opened.last(), url(id));
            QCOMPARE(s.failure(), LiveFailure::noVariantAnswering);
            s.onError(QStringLiteral("tcp: Connection refused")); // starts no failover round
            QCOMPARE(fx.engine.opened.size(), before + 1);
        }
        QCOMPARE(notices.size(), 3);

        // Nothing is opened while the application is in the background;
        // back in front, the variant shown is opened and the bundle tried on.
        s.didChangeAppLifecycleState(AppLifecycleState::paused);
        const qsizetype hidden = fx.engine.opened.size();
        fx.clock.advance(60000);
        QCOMPARE(fx.engine.opened.size(), hidden);
        s.didChangeAppLifecycleState(AppLifecycleState::resumed);
        QCOMPARE(fx.engine.opened, QStringList(fx.engine.opened.mid(0, hidden)) << url(2));
        fx.clock.advance(LivePlayerSession::ReconnectGapMs);
        QCOMPARE(fx.engine.opened.last(), url(4));

        // The provider is back: an attempt that reports nothing has the
        // watchdog's time, the next one brings the picture; the bundle
        // returns to its chosen quality at once, and that one plays on.
        fx.engine.failOpen = false;
        fx.clock.advance(LivePlayerSession::ReconnectGapMs);
        QCOMPARE(fx.engine.opened.last(), url(3));
        fx.clock.advance(LivePlayerSession::WatchdogMs - 1);
        QCOMPARE(fx.engine.opened.last(), url(3));
        fx.clock.advance(1);
        QCOMPARE(fx.engine.opened.last(), url(1));
        s.onPlaying(true);
        QVERIFY(!s.errorText());
        QVERIFY2(fx.engine.opened.last() == url(3), "the bundle came back on another quality than the chosen one");
        QCOMPARE(s._channel()->id, 3);
        s.onPlaying(false);
        s.onPlaying(true);
        QVERIFY(!s.errorText());
        QCOMPARE(s._channel()->id, 3);
        QCOMPARE(notices.size(), 3);
        const qsizetype opens = fx.engine.opened.size();
        fx.clock.advance(60000);
        QCOMPARE(fx.engine.opened.size(), opens);
    }

    void bundleRetriesBeginWithTheChosenVariant_data()
    {
        QTest::addColumn<int>("chosen");
        QTest::addColumn<int>("last"); // 0: no attempt yet
        QTest::addColumn<int>("next"); // position
        // Variants 1080, 720, 480, raw (ids 1, 2, 3, 4).
        QTest::newRow("first attempt: the chosen one") << 3 << 0 << 2;
        QTest::newRow("after the chosen one: the best") << 3 << 3 << 0;
        QTest::newRow("the chosen one is skipped in order") << 3 << 2 << 3;
        QTest::newRow("after the last: the chosen one again") << 3 << 4 << 2;
        QTest::newRow("chosen best: plain order") << 1 << 1 << 1;
        QTest::newRow("chosen one gone: the best first") << 9 << 0 << 0;
        QTest::newRow("last one gone: the chosen one") << 2 << 9 << 1;
    }
    void bundleRetriesBeginWithTheChosenVariant()
    {
        QFETCH(int, chosen);
        QFETCH(int, last);
        QFETCH(int, next);
        const auto choice =
            liveplayer::bundleRetryChoice({1, 2, 3, 4}, chosen, last ? std::optional<int>(last) : std::nullopt);
        QCOMPARE(choice.value_or(-1), next);
        QVERIFY(!liveplayer::bundleRetryChoice({}, 1, std::nullopt));
    }

    // The kind of failure decides, not its text: a language change while
    // the channel does not answer changes the words and keeps the retries.
    void retriesGoOnAcrossALanguageChange()
    {
        const auto restore = qScopeGuard([] { LocaleController::resetForTest(); });
        Fixture fx;
        LocaleController::instance().setValue(QStringLiteral("en"));
        fx.engine.failOpen = true;
        auto &s = fx.open({allChannels().at(4)}, 0);
        const std::optional<QString> english = s.errorText();
        QCOMPARE(english, std::optional<QString>(L::of()->liveChannelNotAnswering()));
        fx.clock.advance(3 * LivePlayerSession::ReconnectGapMs); // past the watchdog
        QCOMPARE(fx.engine.opened.size(), 4);

        LocaleController::instance().setValue(QStringLiteral("fr"));
        QVERIFY(s.errorText() != english);
        QCOMPARE(s.errorText(), std::optional<QString>(L::of()->liveChannelNotAnswering()));
        for (int opens = 5; opens <= 7; ++opens) {
            fx.clock.advance(LivePlayerSession::ReconnectGapMs);
            QVERIFY2(fx.engine.opened.size() == opens, "the retries ended with the language change");
        }
    }

    // Nothing to fall back to: the page says so and the stream is opened
    // again every watchdog period until a picture comes.
    void singleChannelTellsWhenNothingArrives()
    {
        Fixture fx;
        auto &s = fx.open({allChannels().at(4)}, 0);
        fx.clock.advance(5000);
        QCOMPARE(s.errorText(), std::optional<QString>(L::of()->liveChannelNotAnswering()));
        QTRY_COMPARE(fx.engine.opened.size(), 2);
        QCOMPARE(fx.engine.opened.last(), fx.engine.opened.first());
        fx.clock.advance(5000);
        QTRY_COMPARE(fx.engine.opened.size(), 3);
        s.onPlaying(true);
        QVERIFY(!s.errorText());
        fx.clock.advance(20000);
        QTest::qWait(20);
        QCOMPARE(fx.engine.opened.size(), 3);
        // A failed open or an engine error says in words that the channel
        // does not answer; the engine's own text (with the address) goes to
        // the log only.
        Fixture broken;
        broken.engine.failOpen = true;
        auto &b = broken.open({allChannels().at(4)}, 0);
        QCOMPARE(b.errorText(), std::optional<QString>(L::of()->liveChannelNotAnswering()));
        QTRY_VERIFY(test::crashLogText().contains(QStringLiteral("connection refused")));
        b.onError(QStringLiteral("Failed to open http://127.0.0.1:9/live/x.ts"));
        QCOMPARE(b.errorText(), std::optional<QString>(L::of()->liveChannelNotAnswering()));
    }

    // A portal channel's address is resolved before the engine is asked to
    // open; what the portal refuses opens nothing and reads as a channel that
    // does not answer; a zap while the portal answers leaves the older
    // channel unopened.
    void portalAddressesResolveBeforeTheEngineOpens()
    {
        Fixture fx;
        auto portal = std::make_shared<HeldPortal>();
        PseudoAddresses::setStalkerResolver(portal);
        const auto restore = qScopeGuard([] { PseudoAddresses::setStalkerResolver(nullptr); });
        const QString a = QStringLiteral("stalker://ch/a"), b = QStringLiteral("stalker://ch/b");
        portal->answers[a] = QStringLiteral("http://portal/live/a.ts");
        portal->answers[b] = QStringLiteral("http://portal/live/b.ts");
        const LiveChannelList list{LiveChannel::make({40, QStringLiteral("A"), a, {}, {}, false}),
                                   LiveChannel::make({41, QStringLiteral("B"), b, {}, {}, false})};
        auto &s = fx.open(list, 0);
        QCOMPARE(portal->asked, QStringList{a});
        QVERIFY2(fx.engine.opened.isEmpty(), "the engine was asked before the portal answered");
        portal->release();
        QTRY_COMPARE(fx.engine.opened, QStringList{QStringLiteral("http://portal/live/a.ts")});

        s._zap(+1);
        fx.clock.advance(LivePlayerSession::ZapDebounceMs);
        s._zap(-1);
        fx.clock.advance(LivePlayerSession::ZapDebounceMs);
        QCOMPARE(portal->asked, (QStringList{a, b, a}));
        portal->answers.remove(a); // the later answer for a: no address
        portal->release();
        test::settle(5);
        QCOMPARE(fx.engine.opened.size(), 1); // b was overtaken, a refused
        QCOMPARE(s.errorText(), std::optional<QString>(L::of()->liveChannelNotAnswering()));
        QTRY_VERIFY(test::crashLogText().contains(QStringLiteral("keine Adresse geliefert")));
    }

    void endOfStreamReconnectsAtMostEveryThreeSeconds()
    {
        Fixture fx;
        auto &s = fx.open({allChannels().at(4)}, 0);
        s.onPlaying(true);
        fx.clock.advance(10000);
        s.onCompleted(true);
        test::settle(5);
        QCOMPARE(fx.engine.opened.size(), 2);
        QVERIFY(s.buffering());
        fx.clock.advance(1000);
        s.onCompleted(true);
        fx.clock.advance(2999);
        QCOMPARE(fx.engine.opened.size(), 2);
        fx.clock.advance(1);
        QCOMPARE(fx.engine.opened.size(), 3);
        QCOMPARE(fx.engine.opened.last(), url(10));
    }

    // The stream ends and its reconnect neither plays nor fails (the
    // provider takes the request and sends nothing): once the time a
    // picture is given has passed, the page says that the channel does not
    // answer and opens it again until the picture comes; a channel with
    // quality variants falls back to another one, as after a tuning.
    void aReconnectThatBringsNoPictureIsSaidAndTriedAgain()
    {
        const std::optional<QString> notAnswering = L::of()->liveChannelNotAnswering();
        Fixture fx;
        auto &s = fx.open({allChannels().at(4)}, 0);
        s.onPlaying(true);
        fx.clock.advance(60000);
        s.onPlaying(false);
        s.onCompleted(true);
        test::settle(5);
        QCOMPARE(fx.engine.opened.size(), 2);
        fx.clock.advance(LivePlayerSession::WatchdogMs - 1);
        QVERIFY(!s.errorText());
        QCOMPARE(fx.engine.opened.size(), 2);
        fx.clock.advance(1);
        QVERIFY2(s.errorText() == notAnswering, "no word when the reconnect brought no picture");
        QTRY_VERIFY2(fx.engine.opened.size() == 3, "the channel was not tried again");
        fx.clock.advance(LivePlayerSession::WatchdogMs);
        QTRY_COMPARE(fx.engine.opened.size(), 4);
        QCOMPARE(s.errorText(), notAnswering);
        s.onPlaying(true);
        QVERIFY(!s.errorText());
        fx.clock.advance(60000);
        QCOMPARE(fx.engine.opened, QStringList(4, url(10)));

        Fixture bundle;
        QStringList notices;
        auto &b = bundle.openSport(); // SD is chosen
        connect(&b, &LivePlayerSession::notice, [&](const QString &t) { notices << t; });
        b.onPlaying(true);
        bundle.clock.advance(60000);
        b.onPlaying(false);
        b.onCompleted(true);
        test::settle(5);
        QCOMPARE(bundle.engine.opened, (QStringList{url(3), url(3)}));
        bundle.clock.advance(LivePlayerSession::WatchdogMs);
        QTRY_COMPARE(bundle.engine.opened, (QStringList{url(3), url(3), url(1)}));
        QCOMPARE(notices.size(), 1);
    }

    // The picture stops coming after it played (a playlist that no longer
    // moves on, a connection that stays open and sends nothing, while the
    // player keeps "playing" its last frame): once no new picture came for
    // the time a picture is given, a single channel is said not to answer
    // and opened again, and a bundle falls back to another variant. A
    // paused picture is no failure, however long it stands.
    void aPictureThatStopsComingIsSaidAndTriedAgain()
    {
        const std::optional<QString> notAnswering = L::of()->liveChannelNotAnswering();
        Fixture fx;
        auto &s = fx.open({allChannels().at(4)}, 0);
        s.onPlaying(true);
        for (int i = 0; i < 30; ++i) {
            s.onPicture();
            fx.clock.advance(1000);
        }
        QCOMPARE(fx.engine.opened.size(), 1);
        fx.clock.advance(LivePictureWatch::StallMs - 1000 - 1);
        QVERIFY(!s.errorText());
        fx.clock.advance(1);
        QVERIFY2(s.errorText() == notAnswering, "no word when the picture stopped coming");
        QTRY_VERIFY2(fx.engine.opened.size() == 2, "the channel was not opened again");
        QCOMPARE(fx.engine.opened.last(), url(10));
        // The reopened stream brings its picture: the words stay until it
        // keeps coming (a stuck source replays what it still has, then
        // stops again), and then end.
        s.onPlaying(false);
        s.onPlaying(true);
        s.onPicture();
        QCOMPARE(s.errorText(), notAnswering);
        for (int i = 0; i < 4; ++i) {
            fx.clock.advance(1000);
            s.onPicture();
        }
        QVERIFY2(s.errorText() == notAnswering, "the words went before the picture kept coming");
        fx.clock.advance(1000);
        s.onPicture();
        QVERIFY2(!s.errorText(), "the words stayed over a picture that keeps coming");
        QCOMPARE(fx.engine.opened.size(), 2);

        // Paused, the picture stands still without a word; playing on, it is
        // watched again.
        s.setPaused(true);
        fx.clock.advance(60000);
        QCOMPARE(fx.engine.opened.size(), 2);
        QVERIFY(!s.errorText());
        s.setPaused(false);
        s.onPicture();
        fx.clock.advance(LivePictureWatch::StallMs);
        QCOMPARE(s.errorText(), notAnswering);
        QTRY_COMPARE(fx.engine.opened.size(), 3);

        Fixture bundle;
        QStringList notices;
        auto &b = bundle.openSport(); // SD is chosen
        connect(&b, &LivePlayerSession::notice, [&](const QString &t) { notices << t; });
        b.onPlaying(true);
        b.onPicture();
        bundle.clock.advance(LivePictureWatch::StallMs - 1);
        QCOMPARE(bundle.engine.opened, QStringList{url(3)});
        bundle.clock.advance(1);
        QTRY_VERIFY2(bundle.engine.opened == (QStringList{url(3), url(1)}),
                     "the stalled variant did not fall back to another one");
        QCOMPARE(notices.size(), 1);
        QVERIFY(test::crashLogText().contains(QStringLiteral("kein neues Bild seit 5 s")));
    }

    // The provider goes away while a channel plays: the page says that the
    // channel does not answer and the channel is opened again, spaced as the
    // reconnect at the end of a stream, until its picture is back.
    void notAnsweringChannelIsRetriedUntilThePictureReturns_data()
    {
        QTest::addColumn<bool>("refused");
        QTest::newRow("the player reports the failure") << false;
        QTest::newRow("the open is refused") << true;
    }
    void notAnsweringChannelIsRetriedUntilThePictureReturns()
    {
        QFETCH(bool, refused);
        const std::optional<QString> notAnswering = L::of()->liveChannelNotAnswering();
        Fixture fx;
        auto &s = fx.open({allChannels().at(4)}, 0);
        s.onPlaying(true);
        fx.clock.advance(60000);

        fx.engine.failOpen = refused;
        const auto failNow = [&] {
            if (!refused)
                s.onError(QStringLiteral("tcp: Connection refused"));
        };
        s.onPlaying(false);
        s.onCompleted(true); // its reconnect finds nobody
        failNow();
        QCOMPARE(fx.engine.opened.size(), 2);
        QCOMPARE(s.errorText(), notAnswering);
        for (int opens = 3; opens <= 6; ++opens) {
            fx.clock.advance(LivePlayerSession::ReconnectGapMs - 1);
            QVERIFY2(fx.engine.opened.size() == opens - 1, "opened again sooner than the reconnect gap");
            fx.clock.advance(1);
            QVERIFY2(fx.engine.opened.size() == opens, "no retry while the error line shows");
            failNow();
            QCOMPARE(s.errorText(), notAnswering);
        }
        QCOMPARE(fx.engine.opened, QStringList(6, url(10)));

        // The provider is back: the next retry brings the picture, and the
        // error line and the retries end with it.
        fx.engine.failOpen = false;
        fx.clock.advance(LivePlayerSession::ReconnectGapMs);
        QCOMPARE(fx.engine.opened.size(), 7);
        s.onPlaying(true);
        QVERIFY(!s.errorText());
        fx.clock.advance(60000);
        QCOMPARE(fx.engine.opened.size(), 7);
    }

    // An attempt that reports nothing keeps the watchdog's 5 s to bring its
    // picture; a portal that has not answered yet is waited for, not asked
    // again; leaving the page ends the retries.
    void retriesWaitForTheRunningAttemptAndEndWithThePage()
    {
        Fixture fx;
        auto &s = fx.open({allChannels().at(4)}, 0);
        s.onPlaying(true);
        s.onError(QStringLiteral("gone"));
        fx.clock.advance(LivePlayerSession::ReconnectGapMs);
        QCOMPARE(fx.engine.opened.size(), 2);
        fx.clock.advance(LivePlayerSession::WatchdogMs - 1);
        QCOMPARE(fx.engine.opened.size(), 2);
        fx.clock.advance(1);
        QCOMPARE(fx.engine.opened.size(), 3);
        s.setLeaving();
        fx.clock.advance(60000);
        QCOMPARE(fx.engine.opened.size(), 3);
        fx.session.reset(); // the page closed: no timer left behind
        QCOMPARE(fx.clock.pendingTimers(), 0);

        Fixture portalFx;
        auto portal = std::make_shared<HeldPortal>();
        PseudoAddresses::setStalkerResolver(portal);
        const auto restore = qScopeGuard([] { PseudoAddresses::setStalkerResolver(nullptr); });
        const QString address = QStringLiteral("stalker://ch/a");
        portal->answers[address] = QStringLiteral("http://portal/live/a.ts");
        auto &p = portalFx.open({LiveChannel::make({40, QStringLiteral("A"), address, {}, {}, false})}, 0);
        portal->release();
        QTRY_COMPARE(portalFx.engine.opened.size(), 1);
        p.onPlaying(true);
        p.onError(QStringLiteral("gone"));
        portalFx.clock.advance(LivePlayerSession::ReconnectGapMs);
        QCOMPARE(portal->asked.size(), 2);
        portalFx.clock.advance(60000);
        QVERIFY2(portal->asked.size() == 2, "the portal was asked again before it answered");
        portal->release();
        QTRY_COMPARE(portalFx.engine.opened.size(), 2);
        p.onError(QStringLiteral("gone"));
        portalFx.clock.advance(LivePlayerSession::ReconnectGapMs);
        QCOMPARE(portal->asked.size(), 3);
        portal->release();
    }

    void shiftedStreamIsLeftAloneOrReturnsToLive()
    {
        Fixture fx;
        int wentLive = 0;
        auto &s = fx.openSport();
        s.setGoLiveHandler([&] { ++wentLive; });
        s.onPlaying(true);
        fx.clock.advance(20000);
        s.setTimeshiftFrom(fx.clock.nowMs() - 600000);
        for (int i = 0; i < 5; ++i) {
            s.onBuffering(true);
            s.onBuffering(false);
            s.onPlaying(true);
            fx.clock.advance(5000);
        }
        QCOMPARE(fx.engine.opened.size(), 1); // stalls of the shifted stream switch nothing
        s.onCompleted(true);
        QCOMPARE(wentLive, 1); // its end returns to live instead of reopening the live address
        s.onError(QStringLiteral("gone"));
        QCOMPARE(wentLive, 2);
        QCOMPARE(fx.engine.opened.size(), 1);
    }

    void stallsSwitchDownAfterTheBufferHadItsChance_data()
    {
        QTest::addColumn<bool>("bufferAuto");
        QTest::newRow("automatic buffer") << true;
        QTest::newRow("fixed buffer") << false;
    }
    void stallsSwitchDownAfterTheBufferHadItsChance()
    {
        QFETCH(bool, bufferAuto);
        Fixture fx;
        AppSettings::instance().bufferAuto = bufferAuto;
        AppSettings::instance().bufferLearnedLive = 4; // the tuner keeps room to grow
        auto &s = fx.openSport();                      // SD plays
        s.onPlaying(true);
        auto stall = [&] {
            s.onBuffering(true);
            s.onBuffering(false);
            s.onPlaying(true);
            fx.clock.advance(10000);
        };
        fx.clock.advance(5000);
        stall(); // within 12 s of tuning: not counted
        stall();
        stall();
        const int opened = fx.engine.opened.size();
        stall();
        if (bufferAuto) {
            // Third stall, but the series is young and the tuner has room.
            QCOMPARE(fx.engine.opened.size(), opened);
            QVERIFY(s.tuner().stallCount() > 0);
            stall();
            stall();
            stall();
            fx.clock.advance(30000);
            stall();
            stall();
            QCOMPARE(fx.engine.opened.size(), opened);
            stall();
        }
        // SD is the lowest: the nearest higher quality, HD.
        QCOMPARE(fx.engine.opened.size(), opened + 1);
        QCOMPARE(fx.engine.opened.last(), url(2));
    }

    void singleVariantRaisesItsBufferOnce()
    {
        Fixture fx;
        fx.engine.buffer = 5;
        auto &s = fx.open({allChannels().at(4)}, 0);
        s.onBuffering(true);
        s.onBuffering(true);
        QCOMPARE(fx.engine.bufferSet, QList<int>{8});
        QCOMPARE(s.tuner().stallCount(), 0);
        // A bottleneck in the picture leaves the buffer alone.
        Fixture slow;
        slow.engine.bottleneck = true;
        auto &t = slow.open({allChannels().at(4)}, 0);
        t.onBuffering(true);
        QVERIFY(slow.engine.bufferSet.isEmpty());
    }

    void upgradeAfterFourCalmMinutesThenBlockAfterAStall()
    {
        Fixture fx;
        // Three variants: 1080, 720, 480, where 480 was good last time.
        const LiveChannelList trio{allChannels().at(0), allChannels().at(1), allChannels().at(2), allChannels().at(4)};
        test::await(VariantMemory::instance().init());
        test::await(VariantMemory::instance().remember(QualityVariants::baseKey(QStringLiteral("Sport")), 3));
        LiveChannelList all = trio;
        fx.session = std::make_unique<LivePlayerSession>(LiveChannelList{trio.at(0)}, 0, all, &fx.engine,
                                                         LivePlayerSession::EpgLoader{});
        auto &s = *fx.session;
        test::await(s._start());
        QCOMPARE(fx.engine.opened, QStringList{url(3)});
        s.onPlaying(true);
        fx.clock.advance(239000);
        QCOMPARE(fx.engine.opened.size(), 1);
        fx.clock.advance(1000);
        QCOMPARE(fx.engine.opened.last(), url(2)); // one step up, not to the top
        s.onPlaying(true);
        fx.clock.advance(60000);
        s.onBuffering(true); // a stall soon after the upgrade: down again at once
        QCOMPARE(fx.engine.opened.last(), url(3));
        s.onBuffering(false);
        s.onPlaying(true);
        fx.clock.advance(540000); // calm, but within the block
        QCOMPARE(fx.engine.opened.last(), url(3));
        fx.clock.advance(60000);
        QCOMPARE(fx.engine.opened.last(), url(2));
        s.onPlaying(true);

        // A manual choice stops upgrades until the next tuning.
        s.chooseVariant(trio.at(2));
        QCOMPARE(fx.engine.opened.last(), url(3));
        s.onPlaying(true);
        fx.clock.advance(600000);
        QCOMPARE(fx.engine.opened.last(), url(3));
    }

    void calmVariantIsRememberedAndInterlaceHandled()
    {
        Fixture fx;
        fx.engine.interlaced = true;
        fx.engine.info = PlayerVideoInfo{576, 4000, 720};
        auto &s = fx.openSport();
        s.onPlaying(true);
        fx.clock.advance(400);
        QCOMPARE(fx.engine.deinterlaceSet, QList<bool>{true});
        fx.clock.advance(8000);
        test::settle(20);
        const auto measured = StreamQualityCache::instance().forStream(3);
        QVERIFY(measured);
        QCOMPARE(measured->height, 576);
        QCOMPARE(measured->interlaced, std::optional<bool>(true));
        const QString key = QualityVariants::baseKey(QStringLiteral("Sport"));
        s.onBuffering(true); // cancels the calm timer of the first picture
        s.onBuffering(false);
        s.onPlaying(true);
        fx.clock.advance(179000);
        QCOMPARE(VariantMemory::instance().goodFor(key), 0);
        fx.clock.advance(1000);
        test::settle(20);
        QCOMPARE(VariantMemory::instance().goodFor(key), 3);
    }

    void lateGuideAnswerIsDropped()
    {
        Fixture fx;
        // Each answer waits on the clock: the first one arrives after the zap.
        auto loader = [](int id, int) -> QCoro::Task<EpgEntryList> {
            co_await Clock::instance().sleep(id == 10 ? 1000 : 10);
            co_return EpgEntryList{EpgEntry::make({QString::number(id), {}, {}, {}})};
        };
        auto &s = fx.open({allChannels().at(4), allChannels().at(5)}, 0, loader);
        s._zap(+1);
        fx.clock.advance(200);
        fx.clock.advance(1000);
        test::settle(5);
        QCOMPARE(s.programmes().size(), 1);
        QCOMPARE(s.programmes().first()->title, QStringLiteral("11"));
    }
};

QTEST_GUILESS_MAIN(TestLivePlayerSession)
#include "tst_live_player_session.moc"
