#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/epg/epg_repository.h"
#include "core/profiles/profile_manager.h"
#include "core/shell/section.h"
#include "features/home/home_shell.h"
#include "features/live/live_channel_model.h"
#include "features/live/live_preview_pane.h"
#include "features/live/live_screen.h"
#include "features/shared/page_load.h"
#include "player/mpv_player_controller.h"
#include "player/mpv_video_surface.h"
#include "player/player_registry.h"
#include "support/pixels.h"
#include "support/await.h"
#include "support/fake_provider.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QtTest>

using namespace vyl;

namespace {

void frames(int n = 5)
{
    for (int i = 0; i < n; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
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
        LiveScreen page;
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
        QTRY_VERIFY_WITH_TIMEOUT(page.previewPane()->fullscreenPillShown(), 15000);
        auto *surface = qobject_cast<MpvVideoSurface *>(page.previewPane()->videoSurface());
        QVERIFY(surface);
        QVERIFY(surface->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(test::litShare(surface->grabFramebuffer()) > 0.5, 10000);
        QVERIFY(m_provider->requestCount(QStringLiteral("live")) > 0);
    }
};

QTEST_MAIN(TestLivePreviewGl)
#include "tst_live_preview_gl.moc"
