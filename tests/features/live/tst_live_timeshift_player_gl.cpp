// Pause, the archive, programme restart and back to live on the live player
// screen against the fake provider: the addresses the player asks for.
#include "app/navigation_stack.h"
#include "core/config/settings_fixture.h"
#include "core/diagnostics/crash_log.h"
#include "core/live/live_player_session.h"
#include "features/live/live_player_screen.h"
#include "features/shared/routes.h"
#include "player/mpv_player_controller.h"
#include "player/player_registry.h"
#include "support/await.h"
#include "support/fake_provider.h"
#include "support/ui_reset.h"

#include <QToolButton>
#include <QTest>

using namespace vyl;

// Drives one real player screen through its buttons and its session, and checks each step by the
// request paths the fake provider has logged. The steps build on each other: the channel must play
// before it is paused, and must be live again before the restart is asked for.
class TestLiveTimeshiftPlayerGl : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SettingsFixture> m_settings;
    std::unique_ptr<test::FakeProvider> m_provider;

    LiveChannelPtr channel(int id, bool archive)
    {
        // The three-string arg() fills %1 to %3 in one pass, which leaves %4 as the lowest marker
        // for the id.
        return LiveChannel::make({id,
                                  QStringLiteral("Channel %1").arg(id),
                                  QStringLiteral("%1/live/%2/%3/%4.ts")
                                      .arg(m_provider->baseUrl(), m_provider->username(), m_provider->password())
                                      .arg(id),
                                  {},
                                  {},
                                  archive});
    }

    // The paths of the stream requests so far that start with prefix.
    QStringList asked(const QString &prefix) const
    {
        // Read anew from the provider's log on each call. Repeated requests stay in the list, so
        // its size grows even when the same address is asked for again.
        QStringList out;
        for (const auto &r : m_provider->requests())
            if (r.path.startsWith(prefix))
                out.append(r.path);
        return out;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_settings = std::make_unique<test::SettingsFixture>();
        test::await(CrashLog::init());
        QString error;
        QVERIFY2(test::FakeProvider::prepareMedia(&error), qPrintable(error));
        // No sound device and no hardware decoder is needed to play. Set before the test builds
        // its player screen.
        MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"hwdec", "no"}});
        m_provider = std::make_unique<test::FakeProvider>();
        QVERIFY(m_provider->listen());
        test::await(m_settings->s.saveAccess(m_provider->baseUrl(), m_provider->password(), m_provider->username()));
    }
    void cleanupTestCase()
    {
        m_provider.reset();
        PlayerRegistry::resetForTest();
        test::resetUiServices();
        m_settings.reset();
    }

    void pauseRestartAndBackToLive()
    {
        // Channel 1004 has the archive flag and is the one that plays; the expected addresses
        // below end in /1004.ts.
        const LiveChannelList list{channel(1004, true), channel(1005, false)};
        NavigationStack stack;
        stack.push(new QWidget);
        auto *screen = new LivePlayerScreen(list, 0, list, *routes::players());
        stack.push(screen);
        stack.resize(640, 360);
        stack.show();
        stack.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&stack, 30000));
        LivePlayerSession *session = screen->session();
        QTRY_VERIFY_WITH_TIMEOUT(session->playing(), 15000);
        const QString shifted = QStringLiteral("/timeshift/%1/%2/").arg(m_provider->username(), m_provider->password());
        // Playing live has asked nothing of the archive, so a match further down can only come
        // from the steps that follow.
        QVERIFY(asked(shifted).isEmpty());

        // Pause, then continue at once: the archive from the paused minute
        // for 0 + 180 minutes.
        screen->pauseButton()->click();
        QVERIFY(session->paused());
        // Read between the two clicks, because the address must carry the minute of the pause. A
        // pause at 20:31:40 gives "20-31" in the path.
        const QDateTime pausedAt = Clock::instance().now();
        screen->pauseButton()->click();
        QVERIFY(!session->paused());
        QVERIFY(session->timeshiftFrom().has_value());
        const QString when = pausedAt.toString(QStringLiteral("yyyy-MM-dd:HH-mm"));
        QTRY_VERIFY_WITH_TIMEOUT(asked(shifted).contains(shifted + "180/" + when + "/1004.ts"), 10000);

        // Back to live by the failover path: the channel's own address again.
        const int liveAsks = asked(QStringLiteral("/live/")).size();
        session->_goLive();
        QVERIFY(!session->timeshiftFrom().has_value());
        QTRY_VERIFY_WITH_TIMEOUT(asked(QStringLiteral("/live/")).size() > liveAsks, 10000);

        // Restart of the running programme (the provider's half-hour slots):
        // from its start for 30 + 5 minutes.
        QTRY_VERIFY_WITH_TIMEOUT(!session->programmes().isEmpty(), 10000);
        // The list arrives later than the picture, and first() needs a list that is not empty,
        // hence the wait before it.
        const EpgEntryPtr now = session->programmes().first();
        QVERIFY(now->isNow());
        for (QToolButton *b : screen->findChildren<QToolButton *>())
            if (b->objectName() == QStringLiteral("liveRestart"))
                b->click();
        const QString from = now->start.toString(QStringLiteral("yyyy-MM-dd:HH-mm"));
        QTRY_VERIFY_WITH_TIMEOUT(asked(shifted).contains(shifted + "35/" + from + "/1004.ts"), 10000);
        // The shift is kept in milliseconds since the epoch; an empty value would fail here too.
        QCOMPARE(session->timeshiftFrom(), now->start.toMSecsSinceEpoch());
    }
};

QTEST_MAIN(TestLiveTimeshiftPlayerGl)
#include "tst_live_timeshift_player_gl.moc"
