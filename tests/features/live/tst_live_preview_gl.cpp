#include "app/iptv_app.h"
#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/epg/epg_repository.h"
#include "core/profiles/profile_manager.h"
#include "core/shell/section.h"
#include "features/home/home_shell.h"
#include "features/live/live_channel_model.h"
#include "features/live/live_player_screen.h"
#include "core/live/live_player_session.h"
#include "features/live/live_preview_pane.h"
#include "features/live/live_screen.h"
#include "features/shared/page_load.h"
#include "features/shared/routes.h"
#include "l10n/app_localizations.h"
#include "player/mpv_player_controller.h"
#include "player/mpv_video_surface.h"
#include "player/player_registry.h"
#include "support/pixels.h"
#include "support/await.h"
#include "support/fake_provider.h"
#include "support/recording_navigator.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QScreen>
#include <QTest>

using namespace vyl;

namespace {

void frames(int n = 5)
{
    for (int i = 0; i < n; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// What the viewer sees of a widget: the screen's own pixels where it
// stands (not a frame drawn on request, which hides a surface that never
// repaints).
QImage onScreen(QWidget *w)
{
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    return w->screen()->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage();
}

// Waits until the pane's picture shows the channel's colour on the screen;
// empty then, else what the screen showed when the deadline passed.
QString missingOnScreen(LivePreviewPane *pane, int channelId, int timeoutMs = 40000)
{
    const QColor want = test::FakeProvider::channelColour(channelId);
    QElapsedTimer t;
    t.start();
    QString seen = QStringLiteral("no video surface");
    while (t.elapsed() < timeoutMs) {
        if (QWidget *surface = pane->videoSurface(); surface && surface->isVisible()) {
            const QImage shown = onScreen(surface);
            if (test::showsColour(shown, want))
                return {};
            seen = QStringLiteral("%1 frames drawn, lit %2, middle %3")
                       .arg(qobject_cast<MpvVideoSurface *>(surface)->framesDrawn())
                       .arg(test::litShare(shown))
                       .arg(test::middleColour(shown).name());
        }
        QTest::qWait(100);
    }
    return QStringLiteral("channel %1 (%2) not on screen within %3 ms: %4")
        .arg(channelId)
        .arg(want.name())
        .arg(t.elapsed())
        .arg(seen);
}

// The stream the pane plays: the bundle's lowest variant, else the channel.
int playedId(LivePreviewPane *pane)
{
    return (pane->lowest() ? pane->lowest() : pane->channel())->id;
}

} // namespace

// The preview pane plays a real picture from the fake provider's stream.
class TestLivePreviewGl : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;
    std::unique_ptr<test::FakeProvider> m_provider;

    void useProvider()
    {
        auto &s = AppSettings::instance();
        s.xtreamHost = m_provider->baseUrl();
        s.xtreamUsername = m_provider->username();
        s.xtreamPassword = m_provider->password();
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_folder = std::make_unique<test::TempAppFolder>();
        test::await(CrashLog::init());
        MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"hwdec", "no"}});
        QString error;
        QVERIFY2(test::FakeProvider::prepareMedia(&error), qPrintable(error));
        m_provider = std::make_unique<test::FakeProvider>();
        QVERIFY(m_provider->listen() != 0);
    }
    void init()
    {
        test::resetUiServices();
        test::await(ProfileManager::instance().init());
        useProvider();
    }
    void cleanup()
    {
        frames();
        PlayerRegistry::resetForTest();
        EpgRepository::resetForTest();
    }

    // Enter on a row of a wide page previews it: the pane's surface shows frames.
    void previewShowsAFrame()
    {
        LiveScreen page(routes::players());
        page.resize(1280, 720);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, 30000));
        QTRY_VERIFY_WITH_TIMEOUT(!page.loader()->running(), 10000);
        QCOMPARE(page.loader()->view()->state(), LoadView::State::Content);
        QVERIFY(page.enterContent());
        // Without a window manager the window may not become active: the
        // keys go to the list itself.
        QTest::keyClick(page.listView(), Qt::Key_Down);
        QTest::keyClick(page.listView(), Qt::Key_Return);
        QVERIFY(page.previewOn());
        LivePreviewPane *pane = page.previewPane();
        // Deadlines for a debug build under the sanitizers on two busy cores.
        QTRY_VERIFY2_WITH_TIMEOUT(pane->fullscreenPillShown(),
                                  qPrintable(QStringLiteral("the preview did not start (error \"%1\")").arg(pane->error())),
                                  60000);
        auto *surface = qobject_cast<MpvVideoSurface *>(pane->videoSurface());
        QVERIFY(surface);
        QVERIFY(surface->isVisible());
        QTRY_VERIFY2_WITH_TIMEOUT(
            test::litShare(surface->grabFramebuffer()) > 0.5,
            qPrintable(QStringLiteral("no picture in the preview: %1 frames drawn, lit share %2, surface %3, error \"%4\"")
                           .arg(surface->framesDrawn())
                           .arg(test::litShare(surface->grabFramebuffer()))
                           .arg(surface->isVisible() ? "shown" : "hidden")
                           .arg(pane->error())),
            60000);
        QVERIFY(m_provider->requestCount(QStringLiteral("live")) > 0);
    }

    // A stream the engine cannot load (the provider answers 404 once the
    // engine asks) is no black picture under "OK = Vollbild": the pane says
    // that the channel does not answer and tries again, and shows the
    // picture once the provider broadcasts again.
    void aStreamThatDoesNotLoadSaysSo()
    {
        LiveScreen page(routes::players());
        page.resize(1280, 720);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, 30000));
        QTRY_VERIFY_WITH_TIMEOUT(!page.loader()->running(), 10000);
        for (int row = 0; row < page.model()->rowCount(); ++row)
            m_provider->setStreamTrouble(page.model()->channelAt(row)->id, test::FakeProvider::StreamTrouble::Dead);
        QVERIFY(page.enterContent());
        QTest::keyClick(page.listView(), Qt::Key_Down);
        QTest::keyClick(page.listView(), Qt::Key_Return);
        LivePreviewPane *pane = page.previewPane();
        QTRY_VERIFY_WITH_TIMEOUT(pane->player() && !pane->busy(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(!pane->error().isEmpty(), 15000);
        QVERIFY(!pane->fullscreenPillShown());
        QCOMPARE(pane->pictureMessage(), L::of()->liveChannelNotAnswering());
        const int asked = m_provider->requestCount(QStringLiteral("live"));
        QVERIFY(asked > 0);
        QTRY_VERIFY2_WITH_TIMEOUT(m_provider->requestCount(QStringLiteral("live")) > asked,
                                  "the preview did not try the channel again", 15000);
        for (int row = 0; row < page.model()->rowCount(); ++row)
            m_provider->setStreamTrouble(page.model()->channelAt(row)->id, test::FakeProvider::StreamTrouble::None);
        QTRY_VERIFY2_WITH_TIMEOUT(pane->fullscreenPillShown(), "the picture did not come back", 30000);
        QVERIFY(pane->pictureMessage().isEmpty());
    }

    // OK on a channel of a narrow list (no preview to stop first) pushes the
    // player page with its picture output already on its way and its
    // channel started, so making the output, showing the page and the
    // engine's open of the channel overlap instead of following one another.
    void theNarrowListHandsOverAPlayerWithItsPictureOnTheWay()
    {
        test::RecordingNavigator navigator;
        MpvVideoSurface::prepareWindow(&navigator); // as the application's root window is
        auto page = std::make_unique<LiveScreen>(routes::players());
        page->resize(800, 600);
        navigator.hold(page.get());
        QVERIFY(QTest::qWaitForWindowExposed(&navigator, 30000));
        QTRY_VERIFY_WITH_TIMEOUT(!page->loader()->running(), 10000);
        QVERIFY(!page->isWide());
        bool pushedHidden = false;
        bool outputOnItsWay = false;
        bool started = false;
        navigator.onPush = [&](QWidget *pushed) {
            auto *player = qobject_cast<LivePlayerScreen *>(pushed);
            auto *surface = player ? qobject_cast<MpvVideoSurface *>(player->videoSurface()) : nullptr;
            pushedHidden = player && !player->isVisible();
            outputOnItsWay = surface && (surface->hasRenderContext() || surface->pictureAttached());
            started = player && !player->startsOnShow() && PlayerRegistry::count() == 1;
        };
        QVERIFY(page->enterContent());
        QTest::keyClick(page->listView(), Qt::Key_Down);
        QTest::keyClick(page->listView(), Qt::Key_Return);
        QTRY_COMPARE(navigator.pushed, QStringList{QStringLiteral("vyl::LivePlayerScreen")});
        QVERIFY(pushedHidden);
        QVERIFY2(outputOnItsWay, "the player page came without its picture output: it is made only at its first show");
        QVERIFY2(started, "the channel was not started before the page was pushed");
        frames(); // the page goes, with its engine
        QTRY_COMPARE(PlayerRegistry::count(), 0);
    }

    // The picture reaches the screen on the first preview and after each of
    // several returns from the full-screen player; zapping there brings the
    // list (and the preview) back to the channel last watched.
    void previewOnScreenAfterFullScreen_data()
    {
        QTest::addColumn<bool>("defaultSound");
        QTest::newRow("test engine settings") << false;
        // The application's own sound output: on a machine without a sound
        // device only the first engine looks for one.
        QTest::newRow("default sound output") << true;
    }
    void previewOnScreenAfterFullScreen()
    {
        QFETCH(bool, defaultSound);
        if (defaultSound)
            MpvPlayerController::setEngineOverrides({{"hwdec", "no"}});
        auto restore = qScopeGuard([] { MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"hwdec", "no"}}); });
        m_provider->setColouredChannels(true);
        HomeShell::quitHandler() = [] {};
        auto *shell = new HomeShell;
        IptvApp app(shell);
        app.resize(1280, 720);
        MpvVideoSurface::prepareWindow(&app); // as the application's root window is
        app.show();
        QVERIFY(QTest::qWaitForWindowExposed(&app, 30000));
        // The first video surfaces leave the window as it is (a window made
        // anew goes black for a moment and loses the keyboard focus).
        const WId window = app.winId();
        shell->select(Section::Live);
        auto *page = qobject_cast<LiveScreen *>(shell->pageAt(Section::Live));
        QVERIFY(page);
        QTRY_VERIFY_WITH_TIMEOUT(!page->loader()->running(), 10000);
        QVERIFY(page->model()->rowCount() >= 4);
        QVERIFY(page->enterContent());
        QTest::keyClick(page->listView(), Qt::Key_Down);
        QTest::keyClick(page->listView(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(page->previewPane()->fullscreenPillShown(), 15000);
        QString missing = missingOnScreen(page->previewPane(), playedId(page->previewPane()));
        QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("first preview: ") + missing));

        for (int round = 1; round <= 3; ++round) {
            // OK on the previewed row: full screen.
            QTest::keyClick(page->listView(), Qt::Key_Return);
            LivePlayerScreen *player = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT(
                (player = qobject_cast<LivePlayerScreen *>(app.navigation()->top())) != nullptr, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(player->session()->_channel(), 10000);
            const int before = player->session()->_channel()->id;
            QTest::keyClick(player->videoNode(), Qt::Key_Up); // zap
            QTRY_VERIFY_WITH_TIMEOUT(player->session()->_channel()->id != before, 10000);
            const int watched = player->session()->_channel()->id;
            QTest::qWait(300);
            QTest::keyClick(player->videoNode(), Qt::Key_Escape);
            QTRY_VERIFY_WITH_TIMEOUT(!app.findChild<LivePlayerScreen *>(), 10000);

            const int row = live::rowShowing(page->model()->rows(), watched);
            QVERIFY(row >= 0);
            QCOMPARE(page->listView()->currentIndex().row(), row);
            QVERIFY(page->previewOn());
            QCOMPARE(page->previewChannel()->id, page->model()->channelAt(row)->id);
            QTRY_VERIFY_WITH_TIMEOUT(page->previewPane()->fullscreenPillShown(), 15000);
            missing = missingOnScreen(page->previewPane(), playedId(page->previewPane()));
            QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("return %1: ").arg(round) + missing));
        }
        QCOMPARE(app.winId(), window);
        m_provider->setColouredChannels(false);
    }
};

QTEST_MAIN(TestLivePreviewGl)
#include "tst_live_preview_gl.moc"
