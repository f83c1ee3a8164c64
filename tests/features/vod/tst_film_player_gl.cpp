#include "app/navigation_stack.h"
#include "core/catalogue/vod_library.h"
#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/profiles/profile_manager.h"
#include "features/shared/film_player_view.h"
#include "features/shared/routes.h"
#include "features/vod/vod_detail_screen.h"
#include "player/mpv_player_controller.h"
#include "player/mpv_video_surface.h"
#include "support/pixels.h"
#include "support/await.h"
#include "support/fake_provider.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace vyl;

namespace {

void key(QWidget *window, Qt::Key k)
{
    QWidget *target = QApplication::focusWidget() ? QApplication::focusWidget() : window;
    QTest::keyClick(target, k);
    QTest::qWait(250);
}

} // namespace

class TestFilmPlayerGl : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;

private Q_SLOTS:
    void initTestCase()
    {
        m_folder = std::make_unique<test::TempAppFolder>();
        test::await(CrashLog::init());
        MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"hwdec", "no"}});
        QString error;
        QVERIFY2(test::FakeProvider::prepareMedia(&error), qPrintable(error));
    }

    // A movie of the provider plays on its page to the first frame, seeks,
    // and is stored as watched when it ends.
    void playsSeeksAndStoresProgress()
    {
        test::resetUiServices();
        test::FakeProvider provider;
        QVERIFY(provider.listen());
        AppSettings &s = AppSettings::instance();
        s.xtreamHost = provider.baseUrl();
        s.xtreamUsername = provider.username();
        s.xtreamPassword = provider.password();
        const VodItemList library = test::await(VodLibrary::instance().get());
        QVERIFY(library.size() > 3);
        const VodItemPtr movie = library.at(3);

        VodDetailScreen page(movie, false, {}, *routes::players());
        page.resize(960, 540);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, 30000));
        QTRY_VERIFY_WITH_TIMEOUT(page.playButton()->isEnabled(), 15000);
        page.playButton()->click();
        FilmPlayerView *player = page.player();
        QVERIFY(player->isFullscreen());
        auto *surface = page.findChild<MpvVideoSurface *>();
        QVERIFY(surface);
        // The spinner turns over the black until the first picture.
        auto *spinner = player->findChild<QWidget *>("filmPlayerSpinner");
        QVERIFY(spinner && spinner->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);
        QTRY_VERIFY(!spinner->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(test::litShare(surface->grabFramebuffer()) > 0.5, 8000);
        QTRY_VERIFY_WITH_TIMEOUT(player->durationMs() > 0, 8000);

        player->playOrPause();
        QTRY_VERIFY(!player->isPlaying());
        player->seekTo(2000);
        QTRY_VERIFY_WITH_TIMEOUT(player->positionMs() >= 1900, 8000);
        QVERIFY(player->controlsVisible()); // paused: the controls stay
        player->playOrPause();

        // The end stores the movie as watched (and nothing resumes it).
        QTRY_VERIFY_WITH_TIMEOUT(ProfileManager::instance().movies.find(movie->streamId), 15000);
        const MediaProgress *stored = ProfileManager::instance().movies.find(movie->streamId);
        QVERIFY(stored->isFinished());
        QCOMPARE(stored->pos, stored->dur);
        QVERIFY(!ProfileManager::instance().movieProgressFor(movie->streamId, movie->name, movie->year));
        QVERIFY(!player->error());
    }

    // On the desktop a film that ended stands in full screen; the exit key
    // then shows the page with the focus on Play (not on a control of the
    // embedded player out of sight), and the end is no error.
    void leavingAfterTheEndFocusesPlay()
    {
        test::resetUiServices();
        test::FakeProvider provider;
        QVERIFY(provider.listen());
        AppSettings &s = AppSettings::instance();
        s.xtreamHost = provider.baseUrl();
        s.xtreamUsername = provider.username();
        s.xtreamPassword = provider.password();
        const VodItemList library = test::await(VodLibrary::instance().get());
        QVERIFY(library.size() > 4);

        VodDetailScreen page(library.at(4), false, {}, *routes::players());
        page.resize(960, 540);
        page.show();
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page, 30000));
        FilmPlayerView *player = page.player();
        player->setStopOnLeave(false);
        QTRY_VERIFY_WITH_TIMEOUT(page.playButton()->isEnabled(), 15000);
        page.playButton()->setFocus();
        key(&page, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(player->session()->atEnd(), 20000);
        QVERIFY(player->isFullscreen());
        key(&page, Qt::Key_Escape);
        QTRY_VERIFY(!player->isFullscreen());
        QTRY_COMPARE(QApplication::focusWidget(), page.playButton());
        QVERIFY(player->isStarted()); // the film stands at its end in the page
        QVERIFY(!page.errorLabel()->isVisible());
    }

    // Leaving playback by the exit key (TV mode stops the film) puts the
    // focus back on Play, not on the control that follows the player.
    void leavingPlaybackFocusesPlay()
    {
        test::resetUiServices();
        test::FakeProvider provider;
        QVERIFY(provider.listen());
        AppSettings &s = AppSettings::instance();
        s.xtreamHost = provider.baseUrl();
        s.xtreamUsername = provider.username();
        s.xtreamPassword = provider.password();
        const VodItemList library = test::await(VodLibrary::instance().get());
        QVERIFY(library.size() > 3);

        VodDetailScreen page(library.at(3), false, {}, *routes::players());
        page.resize(960, 540);
        page.show();
        page.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&page, 30000));
        FilmPlayerView *player = page.player();
        player->setStopOnLeave(true);
        QTRY_VERIFY_WITH_TIMEOUT(page.playButton()->isEnabled(), 15000);
        page.playButton()->setFocus();
        key(&page, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(player->isPlaying(), 15000);
        QTRY_VERIFY(QApplication::focusWidget() == player || player->isAncestorOf(QApplication::focusWidget()));
        key(&page, Qt::Key_Escape);
        QTRY_VERIFY(!player->isStarted());
        QTRY_COMPARE(QApplication::focusWidget(), page.playButton());
    }
};

QTEST_MAIN(TestFilmPlayerGl)
#include "tst_film_player_gl.moc"
