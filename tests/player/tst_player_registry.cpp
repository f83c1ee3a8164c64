/*
 * Checks how the player registry pauses, stops and forgets its players, and how an address is
 * handed to an external player. The registry tests run real mpv engines on a generated or supplied
 * media file and follow a state change from the app lifecycle through the registry to the engine's
 * own properties. The hand-off tests replace the opener, or let the platform fail, and then look
 * at what was opened and logged. Registry, settings, lifecycle and opener are shared by the whole
 * process, so each test has to leave them as the next one needs them.
 */
#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "media_fixture.h"
#include "player/externer_player.h"
#include "player/mpv_player_controller.h"
#include "player/player_registry.h"
#include "support/engine_property.h"
#include "support/await.h"
#include "support/temp_app_folder.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QTest>

using namespace vyl;
using namespace std::chrono_literals;

namespace {

// A player whose stop and pause fail, to show that one failure does not
// keep the others playing.
class BrokenPlayer final : public PlayerController {
public:
    // Counts pause and stop together, before they throw, so a test can see that the call arrived.
    int calls = 0;
    QCoro::Task<void> init() override { co_return; }
    QCoro::Task<void> open(QString, std::optional<Headers>, std::optional<std::chrono::microseconds>) override { co_return; }
    QCoro::Task<void> play() override { co_return; }
    // The co_return after the throw is never reached, but it makes the function a coroutine.
    // Without it this would be a plain function that throws at the call itself instead of through
    // the returned task.
    QCoro::Task<void> pause() override { ++calls; throw PlayerStateError(); co_return; }
    QCoro::Task<void> playOrPause() override { co_return; }
    QCoro::Task<void> stop() override { ++calls; throw PlayerStateError(); co_return; }
    QCoro::Task<void> seek(std::chrono::microseconds) override { co_return; }
    QCoro::Task<void> setVolume(double) override { co_return; }
    QCoro::Task<void> setAudioTrack(QString) override { co_return; }
    QCoro::Task<void> setSubtitleTrack(std::optional<QString>) override { co_return; }
    QCoro::Task<void> setBufferSecs(int) override { co_return; }
    QCoro::Task<void> setDeinterlace(bool) override { co_return; }
    QCoro::Task<std::optional<bool>> isInterlaced() override { co_return std::nullopt; }
    QCoro::Task<std::optional<VideoInfo>> videoInfo() override { co_return std::nullopt; }
    QWidget *buildVideo(bool) override { return nullptr; }
    QCoro::Task<void> dispose() override { co_return; }
    bool isLive() const override { return false; }
    PlayerTracks tracks() const override { return {}; }
};

} // namespace

class TestPlayerRegistry : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;
    test::TestMedia m_media;

private Q_SLOTS:
    void initTestCase()
    {
        AppSettings::resetForTest();
        // Set before any controller exists: no sound device and no hardware decoding are needed,
        // while a video track is still selected.
        MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"hwdec", "no"}, {"vid", "auto"}});
        PlayerRegistry::resetForTest();
    }

    // A folder and log of its own for each test: the lines a test looks
    // for (or for the absence of) are its own, whichever ran before.
    void init()
    {
        m_folder = std::make_unique<test::TempAppFolder>();
        test::await(CrashLog::init());
    }

    // Runs after a failed test too. Releasing the folder here means the old one is gone before
    // init() creates the next; the assignment there alone would build the new one first.
    void cleanup() { m_folder.reset(); }

    void lifecyclePausesFilmsAndStopsLive()
    {
        QCOMPARE(PlayerRegistry::uebersicht(), QStringLiteral("0"));
        test::await(PlayerRegistry::alleAnhalten("paused")); // nothing open: no line
        QVERIFY(!test::crashLogText().contains("PLAYER ANHALTEN"));

        MpvPlayerController live({.live = true});
        MpvPlayerController film;
        test::await(live.init());
        test::await(film.init());
        QCOMPARE(PlayerRegistry::uebersicht(), QStringLiteral("2(MpvPlayerControllerx2)"));
        test::await(live.open(m_media.ts()));
        test::await(film.open(m_media.ts()));
        // Both engines have to load the file before they play, hence the longer limit.
        QTRY_VERIFY_WITH_TIMEOUT(live.isPlaying() && film.isPlaying(), 15000);

        // Resumed and inactive leave everything playing.
        PlayerRegistry::instance().didChangeAppLifecycleState(AppLifecycleState::inactive);
        PlayerRegistry::instance().didChangeAppLifecycleState(AppLifecycleState::resumed);
        // Gives a wrongly sent pause time to take effect; a retrying check would succeed at once
        // and prove nothing.
        QTest::qWait(200);
        QVERIFY(live.isPlaying() && film.isPlaying());

        // The platform's way into the background: hidden, then paused.
        PlayerRegistry::start();
        PlayerRegistry::start(); // once only
        AppLifecycle::instance().reportBackground();
        QTRY_VERIFY(!live.isPlaying() && !film.isPlaying());
        // mpv reports idle-active as yes when no file is loaded, which tells a stopped player from
        // a paused one.
        QCOMPARE(test::engineProperty(live, "idle-active"), QStringLiteral("yes")); // stopped
        QCOMPARE(test::engineProperty(film, "idle-active"), QStringLiteral("no"));  // paused, file kept
        QCOMPARE(test::engineProperty(film, "pause"), QStringLiteral("yes"));
        QVERIFY(test::crashLogText().contains("PLAYER ANHALTEN (hidden): 2 offen"));
        // A second start() that registered again would write this line twice. The count stays at 2
        // because a stopped player remains registered.
        QCOMPARE(test::crashLogText().count("PLAYER ANHALTEN (paused): 2 offen"), 1);
        AppLifecycle::instance().report(AppLifecycleState::resumed);

        // Stopping everything must be seen to act on a film that plays, not on one still paused
        // from the background.
        test::await(film.play());
        QTRY_VERIFY(film.isPlaying());
        test::await(PlayerRegistry::alleStoppen());
        QTRY_VERIFY(!film.isPlaying());
        // Unlike the way into the background, this unloads the film as well.
        QCOMPARE(test::engineProperty(film, "idle-active"), QStringLiteral("yes"));
        QVERIFY(test::crashLogText().contains("PLAYER STOPP (App beenden): 2 offen"));

        // Disposing, not stopping, takes a player off the registry, so the count falls only now.
        test::await(live.dispose());
        QCOMPARE(PlayerRegistry::uebersicht(), QStringLiteral("1(MpvPlayerControllerx1)"));
        test::await(film.dispose());
        QCOMPARE(PlayerRegistry::uebersicht(), QStringLiteral("0"));
    }

    void oneFailingPlayerDoesNotStopTheWalk()
    {
        BrokenPlayer broken;
        // This player's init() does nothing, so it is signed on by hand, and ahead of the film.
        PlayerRegistry::anmelden(&broken);
        MpvPlayerController film;
        test::await(film.init());
        test::await(film.open(m_media.ts()));
        QTRY_VERIFY_WITH_TIMEOUT(film.isPlaying(), 15000);
        test::await(PlayerRegistry::alleAnhalten("hidden"));
        // Exactly one call: it is not live, so it was asked to pause, and the failure led to no
        // second attempt.
        QCOMPARE(broken.calls, 1);
        QTRY_VERIFY(!film.isPlaying());
        QVERIFY(test::crashLogText().contains("PLAYER ANHALTEN (hidden): 2 offen"));
        // The failing player stays registered. Only the number is compared, not how the class
        // names are written.
        QVERIFY(PlayerRegistry::uebersicht().startsWith("2("));
        test::await(film.dispose());
        // Its dispose() is empty, so the entry has to be removed by hand before the count can be
        // 0.
        PlayerRegistry::abmelden(&broken);
        QCOMPARE(PlayerRegistry::count(), 0);
    }

    void aDestroyedPlayerLeavesTheRegistry()
    {
        {
            // Leaves the block without dispose(), so the destructor alone has to sign it off.
            MpvPlayerController p;
            test::await(p.init());
            QCOMPARE(PlayerRegistry::count(), 1);
        }
        QCOMPARE(PlayerRegistry::count(), 0);
        // Walking the registry now must complete without touching the destroyed player.
        test::await(PlayerRegistry::alleStoppen());
    }

    void externalHandOff_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("handed");
        // The only row whose path holds the words that the log check below searches for.
        QTest::newRow("http") << "http://tv.example/live/kunde/geheim/1.ts" << true;
        QTest::newRow("https") << "https://tv.example/movie/a/b/2.mkv" << true;
        QTest::newRow("rtsp") << "rtsp://cam.example/stream" << true;
        QTest::newRow("rtmps") << "rtmps://tv.example/app/key" << true;
        QTest::newRow("ftp") << "ftp://files.example/film.mkv" << true;
        QTest::newRow("file") << "file:///etc/passwd" << false;
        QTest::newRow("javascript") << "javascript:alert(1)" << false;
        QTest::newRow("custom handler") << "smb://nas/share/film.mkv" << false;
        QTest::newRow("garbage") << "::::" << false;
        QTest::newRow("empty") << "" << false;
    }
    void externalHandOff()
    {
        QFETCH(QString, url);
        QFETCH(bool, handed);
        QStringList opened;
        // Accepts everything, so a false result can only come from the check made before the
        // opener is called.
        ExternerPlayer::setOpenerForTest([&opened](const QString &u) {
            opened << u;
            return true;
        });
        const bool ok = test::await(ExternerPlayer::oeffnen(url, 90900ms, "Film"));
        // Taken back before the first comparison: a failing one returns at once and would leave an
        // opener that refers to the destroyed list.
        ExternerPlayer::setOpenerForTest(nullptr);
        QCOMPARE(ok, handed);
        QCOMPARE(opened.size(), handed ? 1 : 0);
        const QString log = test::crashLogText();
        // Written for refused addresses too, with the failure line in addition. The position is
        // cut to whole seconds: 90900 ms gives 90, not 91.
        QVERIFY(log.contains("EXTERN uebergeben an fremden Player (90s, Film)"));
        if (!handed)
            QVERIFY(log.contains("EXTERN fehlgeschlagen: "));
        QVERIFY2(!log.contains("geheim") && !log.contains("kunde/"), qPrintable(log.right(300)));
        // One in every row: a refused address counts as well, and rows do not add up, as init()
        // runs before each.
        QCOMPARE(test::await(ExternerPlayer::anzahl()), 1);
    }

    // Without a handler for addresses the platform complains on the
    // console and quotes the address: it arrives there without the login.
    void externalHandOffWithoutHandlerQuotesNoLogin()
    {
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QSKIP("only the offscreen platform is sure to have no handler");
        // The test also fails if this warning does not come. The address is escaped because its
        // asterisks and dots have a meaning in a pattern.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(
                                               "http://tv.example/movie/***/***/100141.mp4")));
        // Turns any warning that contains the password into a failure, even if the expected one
        // came too.
        QTest::failOnWarning(QRegularExpression("geheim"));
        const bool ok = test::await(
            ExternerPlayer::oeffnen("http://tv.example/movie/anna/geheim/100141.mp4", 0ms, "Film"));
        QVERIFY(!ok);
        QVERIFY(!test::crashLogText().contains("geheim"));
    }
};

QTEST_MAIN(TestPlayerRegistry)
#include "tst_player_registry.moc"
