#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/profiles/profile_manager.h"
#include "features/series/series_detail_screen.h"
#include "features/shared/film_player_view.h"
#include "player/mpv_player_controller.h"
#include "support/await.h"
#include "support/fake_provider.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QAbstractButton>
#include <QApplication>
#include <QListView>
#include <QScreen>
#include <QWindow>
#include <QtTest>

using namespace vyl;
using test::FakeCatalogue;

class TestSeriesDetailPlayGl : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;
    std::unique_ptr<test::FakeProvider> m_provider;

private Q_SLOTS:
    void initTestCase()
    {
        m_folder = std::make_unique<test::TempAppFolder>();
        test::await(CrashLog::init());
        test::resetUiServices();
        test::await(ProfileManager::instance().init());
        MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"hwdec", "no"}});
        QString error;
        QVERIFY2(test::FakeProvider::prepareMedia(&error), qPrintable(error));
        m_provider = std::make_unique<test::FakeProvider>();
        QVERIFY(m_provider->listen());
        auto &settings = AppSettings::instance();
        settings.xtreamHost = m_provider->baseUrl();
        settings.xtreamUsername = m_provider->username();
        settings.xtreamPassword = m_provider->password();
    }

    void cleanupTestCase()
    {
        m_provider.reset();
        ProfileManager::instance().resetForTest();
    }

    // The last episode of season 1 plays to its end: it counts as watched,
    // and the first episode of season 2 starts by itself.
    void playsToTheEndAndTheNextEpisodeStarts()
    {
        SeriesItem s;
        s.seriesId = FakeCatalogue::seriesId(0);
        s.name = m_provider->catalogue().seriesTitle(0);
        s.year = 2016;
        SeriesDetailScreen page(SeriesItem::make(s), false);
        page.resize(1280, 720);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, 30000));
        QTRY_VERIFY_WITH_TIMEOUT(page.detailsDone(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(page.playerReady(), 15000);

        // Down to the last row of season 1 by keys, then OK.
        QListView *rows = page.episodeList();
        rows->setCurrentIndex(rows->model()->index(0, 0));
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(rows, Qt::Key_Down);
        const int last = FakeCatalogue::episodeId(0, 1, 4);
        const int following = FakeCatalogue::episodeId(0, 2, 1);
        QTest::keyClick(rows, Qt::Key_Return);
        QVERIFY(page.currentEpisode());
        QCOMPARE(page.currentEpisode()->id, last);
        QTRY_VERIFY_WITH_TIMEOUT(page.playerView()->isPlaying(), 15000);
        // A 3 s clip is all "last 30 s": the next-episode offer shows.
        QTRY_VERIFY_WITH_TIMEOUT(page.nextShown(), 5000);
        QVERIFY(page.nextEpisodeButton()->isVisible());

        QTRY_VERIFY_WITH_TIMEOUT(page.currentEpisode() && page.currentEpisode()->id == following, 15000);
        QVERIFY(page.playerView()->url().endsWith(QString::number(following) + ".mkv"));
        QVERIFY(ProfileManager::instance().episodeFinished(last));
        const auto resume = ProfileManager::instance().seriesResumeFor(s.seriesId, s.name, s.year);
        QVERIFY(resume);
        QCOMPARE(resume->episodeId, qint64(following));
        QVERIFY(!ProfileManager::instance().episodeFinished(following)); // not before it played
        QTRY_VERIFY_WITH_TIMEOUT(page.playerView()->isPlaying(), 15000);
    }
};

QTEST_MAIN(TestSeriesDetailPlayGl)
#include "tst_series_detail_play_gl.moc"
