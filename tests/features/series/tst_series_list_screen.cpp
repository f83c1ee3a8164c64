/*
 * Drives the series list page end to end against a fake catalogue and provider: opening, resuming,
 * filtering for a child profile and recovering from a failed load. A test builds a ListEnv, puts
 * choices, progress, ratings or faults into the shared singletons, and only then opens the page,
 * because the page picks them up while it opens. After that it works the page through its public
 * methods and reads the outcome from the page, its tile models and the ProfileManager. Network
 * answers arrive through the event loop, so later states are polled with QTRY macros, while the
 * throttling of rating updates runs on a manual clock.
 */
#include "core/catalogue/vorlade_menge.h"
#include "l10n/app_localizations.h"
#include "core/metadata/metadata_caches.h"
#include "core/metadata/series_fsk_worker.h"
#include "core/shell/active_section.h"
#include "features/series/series_detail_episodes.h"
#include "features/series/series_list_screen.h"
#include "features/shared/load_error.h"
#include "features/shared/page_load.h"
#include "features/vod/list_fixture.h"
#include "support/manual_clock.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontInfo>
#include <QScopeGuard>
#include <QLabel>

using namespace vyl;
using namespace vyl::test;

namespace {

// Keeps the order of the list, so comparing the result checks the sequence of the series as well
// as which ones are shown.
QList<int> idsOf(const SeriesItemList &list)
{
    QList<int> out;
    for (const SeriesItemPtr &s : list)
        out.append(s->seriesId);
    return out;
}

} // namespace

class TestSeriesListScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opensFirstCategoryWithCoversAndStoredChoices();
    void resumeRowLabelsTheEpisode();
    void kidsListRefiltersAtMostEveryThreeSeconds();
    void failedLoadOffersRetry();
    void episodeLinesReadableOnTv();
};

// The season's episode rows: on a TV the line under a title is no smaller
// than the body text; on the desktop it may be a little smaller.
void TestSeriesListScreen::episodeLinesReadableOnTv()
{
    // A failing QVERIFY2 returns from the function at once, so the flag is put back by a guard. It
    // lives in a process-wide singleton and would otherwise stay on for the tests that follow.
    const auto restore = qScopeGuard([] { AppSettings::instance().tvMode = false; });
    const QFont body = QApplication::font();
    // QFontInfo gives the size the font really resolves to. QFont::pixelSize() is -1 for a font
    // set in points and could not be compared.
    const int bodyPx = QFontInfo(body).pixelSize();
    AppSettings::instance().tvMode = true;
    QVERIFY2(QFontInfo(SeriesEpisodeDelegate::subtitleFont(body)).pixelSize() >= bodyPx,
             qPrintable(QStringLiteral("%1 px under a body of %2 px")
                            .arg(QFontInfo(SeriesEpisodeDelegate::subtitleFont(body)).pixelSize())
                            .arg(bodyPx)));
    AppSettings::instance().tvMode = false;
    QVERIFY(QFontInfo(SeriesEpisodeDelegate::subtitleFont(body)).pixelSize() < bodyPx);
}

void TestSeriesListScreen::opensFirstCategoryWithCoversAndStoredChoices()
{
    // The 12 series are spread over two categories, so the chosen category holds 6. That is the
    // number both the item list and the count label must show below.
    ListEnv env(CatalogueSizes{.seriesCategories = 2, .series = 12});
    ProfileManager &pm = ProfileManager::instance();
    pm.saveLastCategory(QStringLiteral("series"), FakeCatalogue::seriesCategoryId(1));
    // The false asks for the list rather than the grid and the 1 is the sort index. Both must come
    // back from the page as isGrid() and filter().sortIndex.
    pm.saveUiPrefs(false, 1, std::nullopt, std::nullopt);
    auto page = openPage<SeriesListScreen>();
    QCOMPARE(page->loader()->view()->state(), LoadView::State::Content);
    QCOMPARE(page->filter().category, FakeCatalogue::seriesCategoryId(1));
    QCOMPARE(page->filter().sortIndex, 1);
    QVERIFY(!page->isGrid());
    QCOMPARE(page->items().size(), 6);
    QCOMPARE(page->countLabel()->text(), L::of()->vsSeriesCount(6, 6));
    // Year sort: newest first.
    const SeriesItemList &shown = page->visibleItems();
    // Equal years may stand next to each other in either order. A series without a year counts as
    // 0 and so belongs at the end.
    for (int i = 1; i < shown.size(); ++i)
        QVERIFY(shown[i - 1]->year.value_or(0) >= shown[i]->year.value_or(0));
    CatalogueGridModel *model = page->gridView()->gridModel();
    QCOMPARE(model->tile(0).subtitle, seriesMetaLine(*shown.first()));
    // The cover is fetched and decoded after the page already shows its content, so the poster is
    // null at first and has to be waited for.
    QTRY_VERIFY_WITH_TIMEOUT(!model->poster(0).isNull(), 20000);
    QVERIFY(env.provider->requestCount(QStringLiteral("cover")) >= 1);

    // Both calls have to write through to the profile at once, without a save step. The stored
    // values were false and 1 before, so true and 2 can only come from here.
    page->toggleGrid();
    page->chooseSort(2);
    QCOMPARE(pm.seriesGridView, true);
    QCOMPARE(pm.seriesSortIndex, 2);
    QCOMPARE(model->decodeWidth(), 320);
}

void TestSeriesListScreen::resumeRowLabelsTheEpisode()
{
    ListEnv env(CatalogueSizes{.seriesCategories = 1, .series = 4});
    ProfileManager &pm = ProfileManager::instance();
    Episode e;
    e.id = FakeCatalogue::episodeId(1, 1, 5);
    e.season = 1;
    e.episodeNum = 5;
    using ms = std::chrono::milliseconds;
    // Two minutes watched out of forty, or 5 %: begun but far from finished, so the series belongs
    // in the resume row.
    pm.saveEpisodeProgress(FakeCatalogue::seriesId(1), e, ms(120'000), ms(2'400'000),
                           QStringLiteral("Serie"), std::nullopt);
    auto page = openPage<SeriesListScreen>();
    CatalogueGridView *row = page->resumeView();
    QVERIFY(!row->isHidden());
    QCOMPARE(row->model()->rowCount(), 1);
    QCOMPARE(row->gridModel()->tile(0).subtitle, QStringLiteral("S01E05"));
    QCOMPARE(row->gridModel()->decodeWidth(), 320);
    QCOMPARE(row->tileSize().height(), 184);

    // One tile shows as chosen at a time: the row the focus is in.
    page->activateWindow();
    // A widget has keyboard focus only while its window is active, so the hasFocus() checks below
    // would fail without this wait.
    QVERIFY(QTest::qWaitForWindowActive(page.get()));
    CatalogueGridView *grid = page->gridView();
    row->setFocus(Qt::TabFocusReason);
    row->setCurrentIndex(row->model()->index(0, 0));
    QVERIFY(row->selectionModel()->hasSelection());
    grid->setFocus(Qt::TabFocusReason);
    grid->setCurrentIndex(grid->model()->index(1, 0));
    QTRY_VERIFY(grid->hasFocus());
    QVERIFY(grid->selectionModel()->hasSelection());
    // Only the selection is dropped when the focus leaves the row. The current index is a separate
    // thing in Qt and stays.
    QVERIFY(!row->selectionModel()->hasSelection());
    QCOMPARE(row->currentIndex().row(), 0); // kept for coming back by keys
    row->setFocus(Qt::BacktabFocusReason);
    QTRY_VERIFY(row->hasFocus());
    QVERIFY(!grid->selectionModel()->hasSelection());

    // Narrows the page to the series with saved progress, so of the four in the catalogue only the
    // first may remain.
    page->openResume();
    QTRY_VERIFY(!page->isLoadingCategory());
    QCOMPARE(idsOf(page->visibleItems()), (QList<int>{FakeCatalogue::seriesId(1)}));
    // Opening the list twice quickly applies only the second answer.
    env.provider->holdAnswers(QStringLiteral("get_series"));
    page->openResume();
    // Taken after the first call, while its answer is still held back. The second call must raise
    // the number by exactly one, which marks the first answer as outdated when the gate lets it
    // through.
    const int first = page->generation();
    page->openResume();
    QVERIFY(page->generation() == first + 1);
    env.provider->openGate(QStringLiteral("get_series"));
    QTRY_VERIFY_WITH_TIMEOUT(!page->isLoadingCategory(), 10000);
    QCOMPARE(idsOf(page->visibleItems()), (QList<int>{FakeCatalogue::seriesId(1)}));
}

void TestSeriesListScreen::kidsListRefiltersAtMostEveryThreeSeconds()
{
    ListEnv env(CatalogueSizes{.seriesCategories = 1, .series = 6});
    ProfileManager &pm = ProfileManager::instance();
    const Profile kid = await(pm.createProfile(QStringLiteral("Kind"), true));
    // The profile returned above is a copy, so the permission has to be written into the entry of
    // the manager's own list. It is set before the switch so that the profile becomes active with
    // it.
    for (Profile &p : pm.profiles)
        if (p.id == kid.id)
            p.allowed.insert(QStringLiteral("series"), {FakeCatalogue::seriesCategoryId(0)}); // the one category
    await(pm.switchTo(kid.id));
    await(FskCache::instance().init());
    // Only this one of the six series has a known rating when the page opens. The list then shows
    // just this one: for a child, a series without a rating stays hidden.
    FskCache::instance().putSeries(FakeCatalogue::seriesId(0), 6);
    ActiveSection::set(3);
    auto page = openPage<SeriesListScreen>();
    QCOMPARE(idsOf(page->visibleItems()), (QList<int>{FakeCatalogue::seriesId(0)}));

    ManualClock clock;
    SeriesFskWorker &worker = SeriesFskWorker::instance();
    // Opening the page already ran the filter, so the passes are counted from here.
    const int passes = page->filterPasses();
    // The worker learns a rating and reports every second.
    FskCache::instance().putSeries(FakeCatalogue::seriesId(1), 0);
    // The signal is sent by hand in place of the worker. The first report finds no earlier one to
    // wait for and is applied at once, which makes the newly rated series the second one visible.
    Q_EMIT worker.updatesChanged(1);
    QCOMPARE(page->workerRevision(), 1);
    QCOMPARE(page->filterPasses(), passes + 1);
    QCOMPARE(page->visibleItems().size(), 2);
    // These reports come 1 s and 2 s after the applied one and fall inside the three seconds.
    for (int s = 1; s <= 2; ++s) {
        clock.advance(1000);
        Q_EMIT worker.updatesChanged(1 + s);
    }
    QCOMPARE(page->workerRevision(), 1); // dropped, not deferred
    // Now exactly 3000 ms have passed since the applied report, and that is already enough. The
    // revision goes to 2 rather than 4, since the two dropped reports are not made up for.
    clock.advance(1000);
    Q_EMIT worker.updatesChanged(4);
    QCOMPARE(page->workerRevision(), 2);

    // While the section is hidden the revision rises but nothing is rebuilt
    // until the section shows again.
    ActiveSection::set(1);
    const int hiddenPasses = page->filterPasses();
    // Waiting the full three seconds keeps the throttle out of it, so the missing filter pass can
    // only come from the hidden section.
    clock.advance(3000);
    Q_EMIT worker.updatesChanged(5);
    QCOMPARE(page->workerRevision(), 3);
    QCOMPARE(page->filterPasses(), hiddenPasses);
    // Showing the section again catches up with a single pass and needs no further report from the
    // worker.
    ActiveSection::set(3);
    QCOMPARE(page->filterPasses(), hiddenPasses + 1);
}

void TestSeriesListScreen::failedLoadOffersRetry()
{
    ListEnv env(CatalogueSizes{.seriesCategories = 1, .series = 4});
    // Set before the page opens so that its very first request, the one for the categories, fails
    // and no content is there to fall back on.
    env.provider->setFault(QStringLiteral("get_series_categories"), FakeProvider::Fault::Status);
    auto page = openPage<SeriesListScreen>();
    QCOMPARE(page->loader()->view()->state(), LoadView::State::Failed);
    // The remote control, coming from the rail, enters the page at the
    // panel's button rather than at the toolbar above it.
    QApplication::setActiveWindow(page.get());
    QVERIFY(QTest::qWaitForWindowActive(page.get(), 30000));
    QVERIFY2(page->enterContent(), "the failed page could not be entered");
    QCOMPARE(QApplication::focusWidget(), page->loader()->view()->errorPanel()->focusButton());
    // The provider must be healthy again before the click, or the retry would run into the same
    // fault.
    env.provider->clearFaults();
    auto *retry = qobject_cast<QAbstractButton *>(page->loader()->view()->errorPanel()->retryButton());
    QVERIFY(retry);
    retry->click();
    QTRY_COMPARE_WITH_TIMEOUT(page->loader()->view()->state(), LoadView::State::Content, 20000);
    // The retry has to load the series as well, not just the categories whose request failed: all
    // four are there.
    QCOMPARE(page->items().size(), 4);
}

QTEST_MAIN(TestSeriesListScreen)
#include "tst_series_list_screen.moc"
