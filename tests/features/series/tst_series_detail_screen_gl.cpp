/*
 * Drives the series detail page as a user would, against a local fake provider and real profile,
 * settings and recording services. A typical test sets the provider's answer and any stored
 * progress first, because the page fetches its details by itself, then builds and shows the page
 * and waits for detailsDone before looking at it. Results are read from the page's widgets and
 * episode model, and from the shared services the page writes to. Those services are singletons
 * that outlive a test, so init points them at a fresh folder and provider and cleanup resets them.
 */
#include "app/navigation_stack.h"
#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/metadata/metadata_caches.h"
#include "core/metadata/workload_gate.h"
#include "core/profiles/profile_manager.h"
#include "core/recording/recording_service.h"
#include "features/series/series_detail_episodes.h"
#include "features/series/series_detail_screen.h"
#include "features/shared/badges.h"
#include "features/shared/cast_strip.h"
#include "features/shared/page_load.h"
#include "features/shared/routes.h"
#include "features/shared/snack_bar.h"
#include "features/vod/person_movies_screen.h"
#include "player/mpv_player_controller.h"
#include "support/await.h"
#include "support/fake_provider.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QTest>

using namespace vyl;
using namespace std::chrono_literals;

namespace {

// Season 3 before season 1 (the client sorts episodes inside a season); one
// episode in season 3. The addresses carry .mkv and .avi.
const QByteArray OrderedAnswer = R"({"info":{"plot":"From the details","rating":"7.4","releaseDate":"2016-07-15",
 "episode_run_time":"50"},
 "episodes":{"3":[{"id":"31","episode_num":1,"title":"Finale","container_extension":"avi","season":3,
   "info":{"duration_secs":3000}}],
  "1":[{"id":"12","episode_num":2,"title":"Second","container_extension":"mkv","season":1,
   "info":{"duration_secs":2970}},
   {"id":"11","episode_num":1,"title":"First","container_extension":"mkv","season":1,
   "info":{"duration_secs":3030,"releasedate":"2016-07-15"}}]}})";

// Each call builds a new item with the same series id, so series()->seriesId in a test matches the
// id of the page built from another call. The default plot differs from the one in OrderedAnswer,
// which lets a test tell which of the two the page shows.
SeriesItemPtr series(QString plot = QStringLiteral("Own plot"))
{
    SeriesItem s;
    s.seriesId = test::FakeCatalogue::seriesId(0);
    s.name = QStringLiteral("Strange");
    s.year = 2016;
    s.plot = std::move(plot);
    return SeriesItem::make(s);
}

QStringList comboTexts(QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out.append(box->itemText(i));
    return out;
}

// Ids come in model order, so comparing the list checks the sorting as well as the content.
QList<int> rowIds(SeriesDetailScreen &page)
{
    QList<int> ids;
    for (const auto &row : page.episodeModel()->rows())
        ids.append(row.episode->id);
    return ids;
}

} // namespace

class TestSeriesDetailScreenGl : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;
    std::unique_ptr<test::FakeProvider> m_provider;

private Q_SLOTS:
    // Runs once, before any page builds a player: mpv then needs no sound device and decodes in
    // software, so the tests do not depend on the machine's audio or graphics hardware.
    void initTestCase() { MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"hwdec", "no"}}); }

    // Runs before every test function and every data row. The folder comes first, since the
    // profile start that is awaited below works on files, and the settings come last because they
    // need the provider's address.
    void init()
    {
        m_folder = std::make_unique<test::TempAppFolder>();
        test::resetUiServices();
        test::await(ProfileManager::instance().init());
        m_provider = std::make_unique<test::FakeProvider>();
        // Listening comes before baseUrl() is read for the settings below.
        QVERIFY(m_provider->listen());
        auto &settings = AppSettings::instance();
        settings.xtreamHost = m_provider->baseUrl();
        settings.xtreamUsername = m_provider->username();
        settings.xtreamPassword = m_provider->password();
        settings.recordingsPath = QDir(m_folder->root()).filePath(QStringLiteral("rec"));
    }

    // Runs after a failed test too. Recordings are dropped while the provider and the folder they
    // use still exist, and the folder goes last, after the profile manager has been reset.
    void cleanup()
    {
        RecordingService::instance().resetForTest();
        test::closeOpenDialogs();
        m_provider.reset();
        ProfileManager::instance().resetForTest();
        m_folder.reset();
    }

    // Seasons ascend whatever order the provider used, the lowest is shown
    // first; rows carry progress, watched marks and the resume button.
    void seasonsRowsAndResume()
    {
        // Set before the page exists, because building and showing the page is what requests the
        // details.
        m_provider->setBody(QStringLiteral("get_series_info"), OrderedAnswer);
        auto &pm = ProfileManager::instance();
        Episode first;
        first.id = 11;
        first.season = 1;
        first.episodeNum = 1;
        first.title = QStringLiteral("First");
        Episode second = first;
        second.id = 12;
        second.episodeNum = 2;
        second.title = QStringLiteral("Second");
        // The first episode is stored as finished with the second as its successor; the next call
        // then gives the second a position of 754 s, which is 12 * 60 + 34 and so appears as 12:34
        // in the row and on the resume button.
        pm.completeEpisode(series()->seriesId, first, 3030s, &second, "Strange", 2016);
        pm.saveEpisodeProgress(series()->seriesId, second, 754s, 2970s, "Strange", 2016);

        SeriesDetailScreen page(series(), false, *routes::players());
        page.resize(1280, 720);
        page.show();
        QTRY_VERIFY(page.detailsDone());
        QCOMPARE(page.detailsLoader()->view()->state(), LoadView::State::Content);
        QCOMPARE(page.descriptionLabel()->text(), QStringLiteral("From the details"));
        QCOMPARE(comboTexts(page.seasonBox()), (QStringList{"Season 1 (2)", "Season 3 (1)"}));
        QCOMPARE(page.shownSeason(), std::optional<int>(1));
        // The answer lists id 12 before id 11, so this order shows that the rows follow the
        // episode number.
        QCOMPARE(rowIds(page), (QList<int>{11, 12}));
        const auto &rows = page.episodeModel()->rows();
        QCOMPARE(rows[0].mark, SeriesEpisodeRow::Mark::Watched);
        // Minutes are rounded, not cut off: 3030 s is 50.5 and shows as 51, and 2970 s is 49.5 and
        // shows as 50. The second row starts with its length because its episode has no release
        // date in the answer.
        QCOMPARE(rows[0].subtitle, QStringLiteral("15.07.2016 • 51 min"));
        QCOMPARE(rows[1].mark, SeriesEpisodeRow::Mark::Play);
        QCOMPARE(rows[1].subtitle, QStringLiteral("50 min • watched until 12:34"));

        QAbstractButton *resume = page.resumeButton();
        QVERIFY(resume);
        QCOMPARE(resume->text(), QStringLiteral("Resume: S01E02 Second from 12:34"));
        // The resume button is already there with its text at this point, but its enabled state is
        // checked only once the player is ready.
        QTRY_VERIFY(page.playerReady());
        QVERIFY(resume->isEnabled());

        page.seasonBox()->setCurrentIndex(1);
        // Qt emits activated only when a user picks an entry, not for setCurrentIndex, so the
        // signal is sent by hand to stand for that pick.
        Q_EMIT page.seasonBox()->activated(1);
        QCOMPARE(page.shownSeason(), std::optional<int>(3));
        QCOMPARE(rowIds(page), (QList<int>{31}));

        // A rebuilt info row (a new age rating, shown at the next rebuild)
        // shows its new labels only: the replaced ones are not drawn over
        // them until they go.
        auto *info = page.findChild<QWidget *>(QStringLiteral("seriesDetailInfo"));
        QVERIFY(info);
        // Counts direct children that are not hidden but no longer in the layout, which is what a
        // replaced label is between its removal and its deletion. Children nested deeper belong to
        // other layouts and would be miscounted, hence the direct search.
        const auto strayLabels = [info] {
            int n = 0;
            for (QWidget *w : info->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
                n += !w->isHidden() && info->layout()->indexOf(w) < 0;
            return n;
        };
        const int before = info->findChildren<FskBadge *>().size();
        FskCache::instance().putSeries(series()->seriesId, 12);
        // The new size triggers the rebuild. No event loop runs between here and the checks, so
        // labels due for deferred deletion would still exist and have to be hidden already.
        page.resize(1200, 700);
        QCOMPARE(strayLabels(), 0);
        // A difference, so that badges present before the new rating do not matter.
        QCOMPARE(info->findChildren<FskBadge *>().size() - before, 1);
    }

    // By remote keys alone: Down from the app bar enters the page at its
    // first control, OK opens the season chooser, and the episode row the
    // focus moves to is scrolled into view on a small window.
    void remoteKeysReachSeasonsAndEpisodes()
    {
        m_provider->setBody(QStringLiteral("get_series_info"), OrderedAnswer);
        // In a window of its own, as in the app's page stack.
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *shown = new SeriesDetailScreen(series(), false, *routes::players());
        // The layout hands the page to the window as its child, so the window deletes it at the
        // end of the test.
        layout->addWidget(shown);
        SeriesDetailScreen &page = *shown;
        // Deliberately low, so that reaching the episode rows takes scrolling.
        window.resize(960, 400);
        window.show();
        window.activateWindow();
        // Keyboard focus needs an active window, and a window system may take a while to grant
        // that, so the wait is generous.
        QVERIFY(QTest::qWaitForWindowActive(&window, 30000));
        QTRY_VERIFY(page.detailsDone());
        QTRY_VERIFY(page.playerReady());
        page.setFocus();
        QTRY_VERIFY(QApplication::focusWidget() != nullptr);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), page.seasonBox());
        QTest::keyClick(page.seasonBox(), Qt::Key_Return);
        QTRY_VERIFY(page.seasonBox()->view()->isVisible());
        // An open popup would take the following Down keys for itself, so it is closed, and seen
        // to be closed, before going on.
        page.seasonBox()->hidePopup();
        QTRY_VERIFY(!page.seasonBox()->view()->isVisible());

        auto *list = page.findChild<QListView *>(QStringLiteral("seriesDetailEpisodes"));
        auto *scroll = page.findChild<QScrollArea *>(QStringLiteral("seriesDetailScroll"));
        QVERIFY(list && scroll);
        // The first Down leaves the season box and lands on row 0; the second stays in the list
        // and moves to row 1.
        for (int row = 0; row < 2; ++row) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
            QCOMPARE(QApplication::focusWidget(), list);
            QCOMPARE(list->currentIndex().row(), row);
            // In view once the page's pending layout has run.
            QPoint top, bottom;
            // Maps the current row into the scroll area's viewport. QRect's bottom is the last
            // pixel row inside the rectangle, so it must be strictly below the height: in a
            // viewport 300 high, 299 is in view and 300 is not. The positions live outside the
            // lambda so the failure message can print them.
            auto inView = [&] {
                const QRect rect = list->visualRect(list->currentIndex());
                top = list->viewport()->mapTo(scroll->viewport(), rect.topLeft());
                bottom = list->viewport()->mapTo(scroll->viewport(), rect.bottomLeft());
                return top.y() >= 0 && bottom.y() < scroll->viewport()->height();
            };
            QTRY_VERIFY2(inView(), qPrintable(QString("row %1 at %2..%3").arg(row).arg(top.y()).arg(bottom.y())));
        }
    }

    // With automatic resume the remembered episode plays, in its season,
    // once details and player are ready; the star and the bookmark toggle
    // the series' marks.
    void autoResumeAndMarks()
    {
        m_provider->setBody(QStringLiteral("get_series_info"), OrderedAnswer);
        Episode finale;
        finale.id = 31;
        finale.season = 3;
        finale.episodeNum = 1;
        finale.title = QStringLiteral("Finale");
        // Season 3 is not the one a page opens with by default, so showing it later proves that
        // the resumed episode chose the season.
        ProfileManager::instance().saveEpisodeProgress(series()->seriesId, finale, 95s, 3000s, "Strange", 2016);
        // The second argument turns automatic resume on; the other tests pass false.
        SeriesDetailScreen page(series(), true, *routes::players());
        page.resize(1280, 720);
        page.show();
        // Playback starts only after both the details and the player are ready, so the wait is
        // longer than the default.
        QTRY_VERIFY_WITH_TIMEOUT(page.currentEpisode(), 10000);
        QCOMPARE(page.currentEpisode()->id, 31);
        QCOMPARE(page.shownSeason(), std::optional<int>(3));
        QVERIFY(!page.resumeButton()); // its episode is in the player

        auto *star = page.findChild<QAbstractButton *>(QStringLiteral("seriesDetailFavourite"));
        auto *bookmark = page.findChild<QAbstractButton *>(QStringLiteral("seriesDetailWatchList"));
        QCOMPARE(bookmark->toolTip(), QStringLiteral("Save for later"));
        star->click();
        bookmark->click();
        // Both marks are looked up in the profile manager by kind and series id, so the clicks
        // have to reach the stored state and not just the icons.
        QVERIFY(ProfileManager::instance().isFavorite(QStringLiteral("series"), series()->seriesId));
        QVERIFY(ProfileManager::instance().isGemerkt(QStringLiteral("series"), series()->seriesId));
        QCOMPARE(bookmark->toolTip(), QStringLiteral("Remove from watchlist"));
        // Unlike the bookmark's, the star's tooltip reads Favourite even after the series has been
        // marked.
        QCOMPARE(star->toolTip(), QStringLiteral("Favourite"));
    }

    // Both rows must end in the same page: a valid answer without seasons, and a request that
    // fails with an error status.
    void noSeasonsAndFailedDetails_data()
    {
        QTest::addColumn<bool>("fail");
        QTest::newRow("no seasons") << false;
        QTest::newRow("request fails") << true;
    }
    void noSeasonsAndFailedDetails()
    {
        QFETCH(bool, fail);
        if (fail)
            m_provider->setFault(QStringLiteral("get_series_info"), test::FakeProvider::Fault::Status);
        else
            m_provider->setBody(QStringLiteral("get_series_info"), R"({"info":{},"episodes":{}})");
        SeriesDetailScreen page(series(), false, *routes::players());
        page.resize(1280, 720);
        page.show();
        // Becomes true after a failed request as well, so it means the attempt is over, not that
        // it succeeded.
        QTRY_VERIFY(page.detailsDone());
        // No error panel and no retry: the page goes on with what it has.
        QCOMPARE(page.detailsLoader()->view()->state(), LoadView::State::Content);
        // Neither case delivers a plot, so the one from the series item stays.
        QCOMPARE(page.descriptionLabel()->text(), QStringLiteral("Own plot"));
        // isVisible() is true only if the parents are shown too, which is why the page is shown
        // first.
        QVERIFY(page.findChild<QLabel *>(QStringLiteral("seriesDetailNoEpisodes"))->isVisible());
        QVERIFY(!page.seasonBox()->isVisible());
        QVERIFY(!page.downloadMenuButton()->isVisible());
        QVERIFY(!page.resumeButton());
    }

    // A season downloads as one series download: one task per episode in
    // the season's order, titled with the episode code; the notice counts.
    void downloadsASeason()
    {
        m_provider->setBody(QStringLiteral("get_series_info"), OrderedAnswer);
        SeriesDetailScreen page(series(), false, *routes::players());
        page.resize(1280, 720);
        page.show();
        QTRY_VERIFY(page.detailsDone());
        // Takes the season currently shown, here season 1 as the lowest.
        page.downloadSeason();
        QTRY_COMPARE(SnackBar::current(&page), QStringLiteral("Downloading Season 1 (2 episodes) → Recordings"));
        QTRY_COMPARE(RecordingService::instance().tasks().size(), 2);
        QStringList titles;
        for (const auto &task : RecordingService::instance().tasks())
            titles.prepend(task->title()); // newest first
        QCOMPARE(titles, (QStringList{"Strange S01E01 First", "Strange S01E02 Second"}));
        // The list is newest first, so last() is the first episode queued, S01E01, and its file
        // takes the extension the provider gave for it.
        QVERIFY(RecordingService::instance().tasks().last()->file().endsWith(".mkv"));

        // Tasks and notice are cleared so that season 3 starts from nothing; its single episode
        // also checks the singular wording.
        RecordingService::instance().resetForTest();
        SnackBar::clear(&page);
        page.chooseSeason(3);
        page.downloadSeason();
        QTRY_COMPARE(SnackBar::current(&page), QStringLiteral("Downloading Season 3 (1 episode) → Recordings"));
    }

    // A download that cannot even create its folder says so, instead of
    // announcing a download that never starts.
    void downloadWithoutFolderSaysWhy()
    {
        m_provider->setBody(QStringLiteral("get_series_info"), OrderedAnswer);
        // A plain file stands where a parent folder would be needed. Creating a folder beneath a
        // file fails whatever rights the user has, so the error is certain.
        const QString blocker = QDir(m_folder->root()).filePath(QStringLiteral("blocker"));
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        // Replaces the path from init, which sets a usable one again for the next test.
        AppSettings::instance().recordingsPath = blocker + QStringLiteral("/rec");
        SeriesDetailScreen page(series(), false, *routes::players());
        page.resize(1280, 720);
        page.show();
        QTRY_VERIFY(page.detailsDone());
        page.downloadSeries();
        // Only the start is compared, because the reason after it is not fixed here.
        QTRY_VERIFY(SnackBar::current(&page).startsWith(QStringLiteral("Recording could not start: ")));
        QVERIFY(RecordingService::instance().tasks().isEmpty());
    }

    // An open page counts as one playback at the workload gate, until it goes.
    void openPageCountsOnceAtTheGate()
    {
        QCOMPARE(WorkloadGate::playing(), 0);
        {
            SeriesDetailScreen page(series(), false, *routes::players());
            // The page counts from construction; it is never shown in this test.
            QCOMPARE(WorkloadGate::playing(), 1);
            QCOMPARE(WorkloadGate::activityLabel(), QStringLiteral("Wiedergabe(1)"));
        }
        // Waits instead of comparing at once, so the count may drop a little after the page is
        // gone.
        QTRY_COMPARE(WorkloadGate::playing(), 0);
    }

    // Choosing a cast member opens that person's filmography, as on the movie page.
    void castMemberOpensFilmography()
    {
        NavigationStack stack;
        stack.resize(1280, 720);
        auto *page = new SeriesDetailScreen(series(), false, *routes::players());
        stack.push(page);
        QVERIFY(page->castStrip());
        Person p;
        p.id = 7;
        p.name = QStringLiteral("Erika Muster");
        // Sending the strip's signal directly makes the test independent of any cast in the
        // provider's answer.
        Q_EMIT page->castStrip()->personChosen(Person::make(p));
        // The cast yields null for any other screen, so this passes only once the person's page is
        // on top of the stack.
        QTRY_VERIFY(qobject_cast<PersonMoviesScreen *>(stack.top()));
    }
};

// Supplies main() with the application object. The moc include below is needed because the
// Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TestSeriesDetailScreenGl)
#include "tst_series_detail_screen_gl.moc"
