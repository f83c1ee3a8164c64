#include "core/catalogue/kategorie_bestand.h"
#include "core/catalogue/vorlade_menge.h"
#include "core/config/app_accent.h"
#include "core/config/app_theme.h"
#include "core/config/category_order_store.h"
#include "core/images/image_cache.h"
#include "core/metadata/metadata_caches.h"
#include "features/shared/busy_spinner.h"
#include "features/series/series_list_screen.h"
#include "features/shared/category_sidebar.h"
#include "features/shared/load_error.h"
#include "features/shared/poster_size.h"
#include "features/shared/snack_bar.h"
#include "features/shared/tv_text_field.h"
#include "features/shared/catalogue_grid_view.h"
#include "features/vod/list_fixture.h"
#include "features/vod/vod_list_screen.h"
#include "l10n/app_localizations.h"
#include "support/fake_posters.h"
#include "support/manual_clock.h"
#include "support/pixels.h"
#include "support/recording_navigator.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>

using namespace vyl;
using namespace vyl::test;

namespace {

QList<int> idsOf(const VodItemList &list)
{
    QList<int> out;
    for (const VodItemPtr &m : list)
        out.append(m->streamId);
    return out;
}

bool settledOn(const VodListScreen &s, const QString &category)
{
    return !s.isLoadingCategory() && s.filter().category == category && !s.items().isEmpty() &&
           s.items().first()->categoryId == category;
}

} // namespace

class TestVodListScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void opensFirstCategoryWithGeneratedPosters();
    void restoresCategorySortAndPresentation();
    void pagesFromPreloadInStepsOfSixty();
    void firstPageFillsALargeViewUntouched();
    void resumeAndWatchListModes();
    void resumeRowScrollsAwayWithTheList();
    void kidsProfileSeesOnlyKnownRatingsWithinLimit();
    void kidsProfileWithoutAllowedCategoriesIsToldWhy();
    void quickCategorySwitchShowsOnlyTheLastAnswer();
    void failedLoadsOfferRetry();
    void longListsAreNotedWithMemory();
    void tapOpensDetailPage();
    void tvTilesFollowThePosterShape();
    void tilesMirrorRightToLeft_data();
    void tilesMirrorRightToLeft();
    void posterCoversItsTileAtEverySize();
    void keptPostersLetTheLeastRecentlyPaintedGoFirst();
    void categoryColumnAndDrawerListTheLoadedCategories_data();
    void categoryColumnAndDrawerListTheLoadedCategories();
};

void TestVodListScreen::opensFirstCategoryWithGeneratedPosters()
{
    ListEnv env(CatalogueSizes{.vodCategories = 3, .movies = 60});
    auto page = openPage<VodListScreen>();
    QCOMPARE(page->loader()->view()->state(), LoadView::State::Content);
    QCOMPARE(page->filter().category, FakeCatalogue::vodCategoryId(0));
    QCOMPARE(page->items().size(), 20);
    QCOMPARE(page->total(), 20);
    // The preload amount is less than a screen here, so the view asks for more.
    QCOMPARE(page->gridView()->model()->rowCount(), 20);
    QCOMPARE(page->categoryNames().size(), 3);
    QVERIFY(page->countLabel()->text().startsWith(L::of()->vsMovieCount(20, 20)));

    // Posters come from the fake provider, decoded on workers at the grid size.
    CatalogueGridModel *model = page->gridView()->gridModel();
    QTRY_VERIFY_WITH_TIMEOUT(!model->poster(0).isNull() && !model->poster(1).isNull(), 20000);
    QVERIFY(env.provider->requestCount(QStringLiteral("poster")) >= 2);
    const QImage a = model->poster(0);
    const QImage b = model->poster(1);
    QCOMPARE(a.width(), 300); // never enlarged beyond the original
    const QColor ca = a.pixelColor(4, 4);
    const QColor cb = b.pixelColor(4, 4);
    QVERIFY2(qAbs(ca.hue() - cb.hue()) > 3 || qAbs(ca.value() - cb.value()) > 10, "posters look alike");

    // The list form decodes at 96 px.
    page->toggleGrid();
    QCOMPARE(model->decodeWidth(), 96);
    QTRY_VERIFY_WITH_TIMEOUT(!model->poster(0).isNull(), 20000);
    QCOMPARE(model->poster(0).width(), 96);
}

void TestVodListScreen::restoresCategorySortAndPresentation()
{
    ListEnv env(CatalogueSizes{.vodCategories = 4, .movies = 40});
    ProfileManager &pm = ProfileManager::instance();
    pm.saveLastCategory(QStringLiteral("vod"), FakeCatalogue::vodCategoryId(2));
    pm.saveUiPrefs(std::nullopt, std::nullopt, false, 7); // out of range: clamped
    {
        auto page = openPage<VodListScreen>();
        QCOMPARE(page->filter().category, FakeCatalogue::vodCategoryId(2));
        QCOMPARE(page->filter().sortIndex, 2);
        QVERIFY(!page->isGrid());
        QCOMPARE(page->gridView()->form(), CatalogueGridView::Form::List);

        page->toggleGrid();
        page->chooseSort(1);
        page->chooseCategory(FakeCatalogue::vodCategoryId(1));
        QCOMPARE(pm.vodGridView, true);
        QCOMPARE(pm.vodSortIndex, 1);
        QCOMPARE(pm.lastCategoryFor(QStringLiteral("vod")), FakeCatalogue::vodCategoryId(1));
        QTRY_VERIFY(settledOn(*page, FakeCatalogue::vodCategoryId(1)));
        // Added order: newest first (the fake adds later movies later).
        const VodItemList &shown = page->visibleItems();
        for (int i = 1; i < shown.size(); ++i)
            QVERIFY(shown[i - 1]->added >= shown[i]->added);
    }
    // A stored id that is gone falls back to the first category.
    pm.saveLastCategory(QStringLiteral("vod"), QStringLiteral("999"));
    auto again = openPage<VodListScreen>();
    QCOMPARE(again->filter().category, FakeCatalogue::vodCategoryId(0));
    QCOMPARE(again->filter().sortIndex, 1);
    QVERIFY(again->isGrid());
}

void TestVodListScreen::pagesFromPreloadInStepsOfSixty()
{
    ListEnv env(CatalogueSizes{.vodCategories = 1, .movies = 400});
    auto page = openPage<VodListScreen>(QSize(1280, 720));
    CatalogueGridModel *model = page->gridView()->gridModel();
    const int preload = VorladeMenge::instance().wert();
    QCOMPARE(page->total(), 400);
    // The first rows fill less than the view plus 800 px, so the view asks
    // for more in steps of 60 until the end is far enough away.
    QTRY_VERIFY(model->shown() > preload);
    QCOMPARE((model->shown() - preload) % 60, 0);
    const int before = model->shown();
    QVERIFY(before < 400);
    QScrollBar *bar = page->gridView()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QTRY_COMPARE(model->shown(), before + 60);
    // Entering the content builds the rest.
    page->restNachladen();
    QCOMPARE(model->shown(), 400);
    QCOMPARE(model->rowCount(), 400);
    // A new filter pass starts again at the preload amount.
    page->setSearchText(QStringLiteral("a"));
    QCOMPARE(model->shown(), preload);
}

// On a large window in TV mode the first rows leave the view partly empty
// (no scroll bar moves): the view still asks for more until it is full,
// without the focus ever entering it.
void TestVodListScreen::firstPageFillsALargeViewUntouched()
{
    ListEnv env(CatalogueSizes{.vodCategories = 1, .movies = 334}, true);
    auto page = openPage<VodListScreen>(QSize(1920, 1080));
    CatalogueGridView *view = page->gridView();
    QCOMPARE(page->total(), 334);
    QTRY_VERIFY2(view->distanceToEnd() > 800 || view->gridModel()->shown() >= 334,
                 qPrintable(QString("%1 rows shown").arg(view->gridModel()->shown())));
    QVERIFY(view->gridModel()->shown() > VorladeMenge::instance().wert());
    QVERIFY(!view->hasFocus());
}

void TestVodListScreen::resumeAndWatchListModes()
{
    ListEnv env(CatalogueSizes{.vodCategories = 2, .movies = 20});
    ProfileManager &pm = ProfileManager::instance();
    using ms = std::chrono::milliseconds;
    const int older = FakeCatalogue::movieId(3); // in the second category
    const int newer = FakeCatalogue::movieId(4); // in the first, the one shown
    pm.saveMovieProgress(older, ms(600'000), ms(6'000'000), QStringLiteral("x"), std::nullopt);
    QTest::qWait(5);
    pm.saveMovieProgress(newer, ms(900'000), ms(6'000'000), QStringLiteral("y"), std::nullopt);
    pm.toggleGemerkt(QStringLiteral("vod"), FakeCatalogue::movieId(7));
    pm.toggleGemerkt(QStringLiteral("vod"), FakeCatalogue::movieId(2));

    auto page = openPage<VodListScreen>();
    // The continue-watching row shows only movies of the current list.
    QVERIFY(!page->resumeView()->isHidden());
    QCOMPARE(page->resumeView()->model()->rowCount(), 1);
    QCOMPARE(page->resumeView()->gridModel()->tile(0).id, newer);
    QCOMPARE(page->resumeView()->gridModel()->tile(0).progress, 0.15);

    page->openResume();
    QTRY_VERIFY(!page->isLoadingCategory());
    QCOMPARE(page->filter().mode, ListMode::Resume);
    QCOMPARE(idsOf(page->visibleItems()), (QList<int>{newer, older}));
    QCOMPARE(page->resumeView()->model()->rowCount(), 2);

    page->openGemerkt();
    QTRY_VERIFY(!page->isLoadingCategory());
    QCOMPARE(page->filter().mode, ListMode::Gemerkt);
    QCOMPARE(idsOf(page->visibleItems()), (QList<int>{FakeCatalogue::movieId(2), FakeCatalogue::movieId(7)}));

    // Removing from the watch list in watch-list mode removes it at once.
    page->showMerkenMenu(page->visibleItems().first());
    AppDialog *menu = openDialog(QStringLiteral("vod-merken-menu"));
    QVERIFY(menu);
    auto buttons = menu->findChildren<QPushButton *>();
    auto remove = std::find_if(buttons.begin(), buttons.end(),
                               [](QPushButton *b) { return b->text() == L::of()->gemNichtMehrMerken(); });
    QVERIFY(remove != buttons.end());
    (*remove)->click();
    QCOMPARE(idsOf(page->visibleItems()), (QList<int>{FakeCatalogue::movieId(7)}));
    QVERIFY(!pm.isGemerkt(QStringLiteral("vod"), FakeCatalogue::movieId(2)));

    // A category choice returns to the normal list.
    page->chooseCategory(FakeCatalogue::vodCategoryId(1));
    QCOMPARE(page->filter().mode, ListMode::Normal);
    QTRY_VERIFY(settledOn(*page, FakeCatalogue::vodCategoryId(1)));
}

// The continue-watching row stands at the top of the list: a scrolled list
// takes it along instead of sliding its lines under it.
void TestVodListScreen::resumeRowScrollsAwayWithTheList()
{
    ListEnv env(CatalogueSizes{.vodCategories = 1, .movies = 60});
    using ms = std::chrono::milliseconds;
    ProfileManager::instance().saveMovieProgress(FakeCatalogue::movieId(4), ms(900'000), ms(6'000'000),
                                                 QStringLiteral("y"), std::nullopt);
    auto page = openPage<VodListScreen>();
    CatalogueGridView *grid = page->gridView();
    QWidget *row = page->resumeView();
    QTRY_VERIFY(row->isVisible());
    const auto top = [&] { return grid->mapTo(page.get(), QPoint()).y(); };
    const auto rowBottom = [&] { return row->mapTo(page.get(), QPoint(0, row->height())).y(); };
    QVERIFY(rowBottom() <= top());

    row->setFocus();
    grid->scrollTo(grid->model()->index(30, 0));
    QTRY_VERIFY2(!row->isVisible(), "the row stayed over a scrolled list");
    QVERIFY(grid->verticalScrollBar()->value() > 0);
    QVERIFY2(grid->hasFocus(), "the focus went with the row");

    grid->scrollTo(grid->model()->index(0, 0));
    QTRY_VERIFY2(row->isVisible(), "the row did not come back at the list's top");
    QCOMPARE(grid->verticalScrollBar()->value(), 0);
    QTRY_VERIFY(rowBottom() <= top());
}

void TestVodListScreen::kidsProfileSeesOnlyKnownRatingsWithinLimit()
{
    ListEnv env(CatalogueSizes{.vodCategories = 1, .movies = 10});
    ProfileManager &pm = ProfileManager::instance();
    const Profile kid = await(pm.createProfile(QStringLiteral("Kind"), true));
    for (Profile &p : pm.profiles)
        if (p.id == kid.id)
            p.allowed.insert(QStringLiteral("vod"), {FakeCatalogue::vodCategoryId(0)}); // the one category
    await(pm.switchTo(kid.id));
    QVERIFY(pm.active().isKids);
    const int limit = pm.active().maxFsk;
    await(FskCache::instance().init());
    FskCache::instance().putMovie(FakeCatalogue::movieId(0), 0);
    FskCache::instance().putMovie(FakeCatalogue::movieId(1), limit);
    FskCache::instance().putMovie(FakeCatalogue::movieId(2), 18);
    FskCache::instance().putMovie(FakeCatalogue::movieId(3), std::nullopt); // looked up, none found
    auto page = openPage<VodListScreen>();
    QVERIFY(page->filter().kids.isKids());
    QList<int> shown = idsOf(page->visibleItems());
    std::sort(shown.begin(), shown.end());
    QCOMPARE(shown, (QList<int>{FakeCatalogue::movieId(0), FakeCatalogue::movieId(1)}));

    page->setSearchText(QStringLiteral("zzzz-nothing"));
    QCOMPARE(page->emptyLabel()->text(), L::of()->vsNoFskMovies());
    QVERIFY(page->emptyLabel()->isVisible());
}

// With no category ticked for the section the list is empty for that
// reason, not for the age ratings.
void TestVodListScreen::kidsProfileWithoutAllowedCategoriesIsToldWhy()
{
    ListEnv env(CatalogueSizes{.vodCategories = 1, .movies = 10});
    ProfileManager &pm = ProfileManager::instance();
    const Profile kid = await(pm.createProfile(QStringLiteral("Kind"), true));
    await(pm.switchTo(kid.id));
    await(FskCache::instance().init());
    FskCache::instance().putMovie(FakeCatalogue::movieId(0), 0);
    auto page = openPage<VodListScreen>();
    QVERIFY(page->filter().kids.isKids());
    QVERIFY(page->visibleItems().isEmpty());
    QTRY_VERIFY(page->emptyLabel()->isVisible());
    QCOMPARE(page->emptyLabel()->text(), L::of()->vsNoKidsCategories());
}

void TestVodListScreen::quickCategorySwitchShowsOnlyTheLastAnswer()
{
    ListEnv env(CatalogueSizes{.vodCategories = 3, .movies = 30});
    auto page = openPage<VodListScreen>();
    // The answers of the two categories' lists wait (not other loads of the page).
    FakeHttpServer &http = env.provider->http();
    const QString lists = QStringLiteral("category lists");
    http.closeGate(lists, [](const FakeHttpServer::Request &r) {
        const QString category = r.query.queryItemValue(QStringLiteral("category_id"));
        return r.query.queryItemValue(QStringLiteral("action")) == QLatin1String("get_vod_streams")
            && (category == FakeCatalogue::vodCategoryId(1) || category == FakeCatalogue::vodCategoryId(2));
    });
    page->chooseCategory(FakeCatalogue::vodCategoryId(1));
    // Another caller of the same load, to know when its answer was handed out.
    auto older = KategorieBestand::instance().filme(FakeCatalogue::vodCategoryId(1));
    QTRY_COMPARE(http.held(lists), 1);
    page->chooseCategory(FakeCatalogue::vodCategoryId(2));
    QTRY_COMPARE(http.held(lists), 2);
    QVERIFY(page->isLoadingCategory());
    http.releaseAt(lists, 1); // the newer answer first
    QTRY_VERIFY_WITH_TIMEOUT(!page->isLoadingCategory(), 10000);
    QVERIFY(settledOn(*page, FakeCatalogue::vodCategoryId(2)));
    http.openGate(lists);
    QCOMPARE(await(std::move(older)).first()->categoryId, FakeCatalogue::vodCategoryId(1));
    settle(5);
    QVERIFY(settledOn(*page, FakeCatalogue::vodCategoryId(2)));
    for (const VodItemPtr &m : page->visibleItems())
        QCOMPARE(m->categoryId, FakeCatalogue::vodCategoryId(2));
}

void TestVodListScreen::failedLoadsOfferRetry()
{
    ListEnv env(CatalogueSizes{.vodCategories = 2, .movies = 20});
    env.provider->setFault(QStringLiteral("get_vod_categories"), FakeProvider::Fault::Status);
    auto page = openPage<VodListScreen>();
    QCOMPARE(page->loader()->view()->state(), LoadView::State::Failed);
    env.provider->clearFaults();
    LoadError *panel = page->loader()->view()->errorPanel();
    QVERIFY(panel);
    auto *retry = qobject_cast<QAbstractButton *>(panel->retryButton());
    QVERIFY(retry);
    retry->click();
    QTRY_COMPARE_WITH_TIMEOUT(page->loader()->view()->state(), LoadView::State::Content, 20000);
    QCOMPARE(page->items().size(), 10);

    // A category load failing keeps the list and shows the status row.
    env.provider->setFault(QStringLiteral("get_vod_streams"), FakeProvider::Fault::Status);
    page->chooseCategory(FakeCatalogue::vodCategoryId(1));
    QTRY_VERIFY_WITH_TIMEOUT(page->categoryError().has_value(), 20000);
    env.provider->clearFaults();
    QVERIFY(page->statusLabel()->text().startsWith(L::of()->shLoadFailedTitle() + QStringLiteral(": ")));
    QCOMPARE(page->items().first()->categoryId, FakeCatalogue::vodCategoryId(0));
    auto *again = page->findChild<QToolButton *>(QStringLiteral("vod-retry"));
    QVERIFY(again && again->isVisible());
    QVERIFY(!page->statusSpinner()->isVisible()); // the error mark stands in its place
    again->click();
    // While the category loads, the app's turning sign shows, not a still glyph.
    QVERIFY(page->isLoadingCategory());
    QVERIFY2(page->statusSpinner()->isVisible() && page->statusSpinner()->isTurning(),
             "no turning sign while the category loads");
    QTRY_VERIFY_WITH_TIMEOUT(settledOn(*page, FakeCatalogue::vodCategoryId(1)), 20000);
    QVERIFY(!page->categoryError());
}

void TestVodListScreen::longListsAreNotedWithMemory()
{
    ListEnv env(CatalogueSizes{.vodCategories = 1, .movies = 2001});
    auto page = openPage<VodListScreen>();
    QCOMPARE(page->total(), 2001);
    QVERIFY(page->longListWatchRunning());
    QTRY_VERIFY_WITH_TIMEOUT(env.crashLog().contains(QStringLiteral("vod: Liste offen")), 10000);
    QVERIFY(env.crashLog().contains(QStringLiteral("vod: gefiltert 2001 Eintraege (sortiert nach ")));
    // A short list stops the notes.
    ProfileManager::instance().toggleFavorite(QStringLiteral("vod"), FakeCatalogue::movieId(0));
    page->toggleFavorites();
    QCOMPARE(page->total(), 1);
    QVERIFY(!page->longListWatchRunning());
}

void TestVodListScreen::tapOpensDetailPage()
{
    ListEnv env(CatalogueSizes{.vodCategories = 1, .movies = 5});
    auto page = openPage<VodListScreen>();
    test::RecordingNavigator navigator;
    navigator.hold(page.get());
    QVERIFY(QTest::qWaitForWindowExposed(&navigator, 30000));
    page->gridView()->setFocus();
    page->gridView()->setCurrentIndex(page->gridView()->model()->index(0, 0));
    QTest::keyClick(page->gridView(), Qt::Key_Return);
    QCOMPARE(navigator.pushed, QStringList{QStringLiteral("vyl::VodDetailScreen")});
}

// In TV mode the largest tile width is the screen height times 0.42 times
// the poster shape, so a low screen gets narrower tiles than a tall one.
void TestVodListScreen::tvTilesFollowThePosterShape()
{
    ListEnv env(CatalogueSizes{.vodCategories = 1, .movies = 20}, true);
    auto page = openPage<VodListScreen>();
    if (!page->isGrid())
        page->toggleGrid();
    const double height = page->screen()->size().height();
    const double largest = std::clamp(height * 0.42 * posterAspect(), 110.0, 200.0);
    QVERIFY2(height * 0.42 > largest + 10, "the screen is too tall to tell the shape factor apart");
    const QSize tile = page->gridView()->tileSize();
    QVERIFY2(tile.width() <= largest, qPrintable(QString::number(tile.width())));
    QVERIFY(tile.width() > largest / 2);
    QCOMPARE(tile.height(), qRound(tile.width() / posterAspect()));
}

// Right to left the tiles mirror: the age badge stands at the trailing end
// of a list row and at the trailing top corner of a grid poster, the list
// row's poster at its leading end.
void TestVodListScreen::tilesMirrorRightToLeft_data()
{
    QTest::addColumn<bool>("grid");
    QTest::addColumn<bool>("rtl");
    QTest::newRow("list, left to right") << false << false;
    QTest::newRow("list, right to left") << false << true;
    QTest::newRow("grid, left to right") << true << false;
    QTest::newRow("grid, right to left") << true << true;
}

void TestVodListScreen::tilesMirrorRightToLeft()
{
    QFETCH(bool, grid);
    QFETCH(bool, rtl);
    CatalogueGridView view(grid ? CatalogueGridView::Form::Grid : CatalogueGridView::Form::List,
                           QStringLiteral("movie"));
    view.setLayoutDirection(rtl ? Qt::RightToLeft : Qt::LeftToRight);
    view.resize(grid ? 240 : 600, grid ? 400 : 90);
    view.gridModel()->reset(1, 1, [](int) {
        CatalogueTile t;
        t.title = QStringLiteral("Film");
        t.fsk = 18;
        return t;
    });
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    const QImage img = view.viewport()->grab().toImage();
    const QRect tile = view.visualRect(view.gridModel()->index(0));
    const auto count = [&](int from, int to, const QColor &want) {
        int n = 0;
        for (int y = tile.top(); y < tile.top() + (grid ? 60 : tile.height()); ++y)
            for (int x = from; x < to; ++x)
                n += nearColour(img.pixelColor(x, y), want, 12);
        return n;
    };
    const QColor red(0xE5, 0x39, 0x35);
    const int mid = tile.center().x();
    const int redLeading = rtl ? count(mid, tile.right(), red) : count(tile.left(), mid, red);
    const int redTrailing = rtl ? count(tile.left(), mid, red) : count(mid, tile.right(), red);
    QVERIFY2(redTrailing > 50 && redLeading == 0, qPrintable(QStringLiteral("%1 %2").arg(redLeading).arg(redTrailing)));
    if (!grid) {
        const QColor placeholder(0x22, 0x24, 0x2a);
        const int quarter = tile.width() / 4;
        const int leading = rtl ? count(tile.right() - quarter, tile.right(), placeholder)
                                : count(tile.left(), tile.left() + quarter, placeholder);
        const int trailing = rtl ? count(tile.left(), tile.left() + quarter, placeholder)
                                 : count(tile.right() - quarter, tile.right(), placeholder);
        QVERIFY2(leading > 500 && trailing < 50, qPrintable(QStringLiteral("%1 %2").arg(leading).arg(trailing)));
    }
}

// A poster fills its tile as a cover: scaled until both sides are filled,
// centred, what sticks out cut off, the corners rounded; after a resize the
// new tile is filled the same way (nothing of the old size is reused).
void TestVodListScreen::posterCoversItsTileAtEverySize()
{
    TempAppFolder folder;
    // Wider than any tile: the left half red, the right half blue.
    QImage poster(600, 300, QImage::Format_RGB32);
    const QColor red(0xd0, 0x20, 0x20), blue(0x20, 0x40, 0xd0);
    poster.fill(red);
    for (int y = 0; y < poster.height(); ++y)
        for (int x = poster.width() / 2; x < poster.width(); ++x)
            poster.setPixelColor(x, y, blue);
    const QString file = folder.root() + QStringLiteral("/wide.png");
    QVERIFY(poster.save(file));
    CatalogueGridView view(CatalogueGridView::Form::Grid, QStringLiteral("movie"));
    view.gridModel()->reset(1, 1, [file](int) {
        CatalogueTile t;
        t.title = QStringLiteral("Film");
        t.poster = QUrl::fromLocalFile(file).toString();
        return t;
    });
    view.resize(240, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_VERIFY_WITH_TIMEOUT(!view.gridModel()->poster(0).isNull(), 20000);
    for (const QSize size : {QSize(240, 400), QSize(200, 330)}) {
        view.resize(size);
        const QImage img = view.viewport()->grab().toImage();
        // The poster's part of the tile: the tile less its gap, above the text.
        const QRect tile = view.visualRect(view.gridModel()->index(0)).adjusted(6, 6, -6, -6);
        const int top = tile.top(), mid = tile.center().x(), y = tile.top() + tile.width() / 2;
        const QString at = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        QVERIFY2(nearColour(img.pixelColor(tile.left() + 1, y), red, 24), qPrintable(at));
        QVERIFY2(nearColour(img.pixelColor(mid - 3, y), red, 24), qPrintable(at));
        QVERIFY2(nearColour(img.pixelColor(mid + 3, y), blue, 24), qPrintable(at));
        QVERIFY2(nearColour(img.pixelColor(tile.right() - 1, y), blue, 24), qPrintable(at));
        QVERIFY2(nearColour(img.pixelColor(tile.left() + 4, top + 1), red, 24), qPrintable(at));
        QVERIFY2(!nearColour(img.pixelColor(tile.left(), top), red, 60), qPrintable(at + QStringLiteral(" corner")));
    }
}

// The posters the grid keeps for its tiles (whatever the shared cache drops)
// are bounded by bytes: past the bound the least recently painted goes
// first and comes back through the loader when its tile is painted again,
// while the others stay without a new load.
void TestVodListScreen::keptPostersLetTheLeastRecentlyPaintedGoFirst()
{
    TempAppFolder folder;
    ImageCache::resetForTest();
    QStringList posters;
    for (int i = 0; i < 3; ++i) {
        QImage image(100, 150, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 100, 200, 200));
        const QString file = folder.root() + QStringLiteral("/p%1.png").arg(i);
        QVERIFY(image.save(file));
        posters << QUrl::fromLocalFile(file).toString();
    }
    const qint64 one = QImage(100, 150, QImage::Format_RGB32).sizeInBytes();
    CatalogueGridModel model;
    model.setPosterBudgetForTest(2 * one, 100);
    model.reset(3, 3, [posters](int row) {
        CatalogueTile t;
        t.title = QStringLiteral("Film %1").arg(row);
        t.poster = posters[row];
        return t;
    });
    QTRY_VERIFY_WITH_TIMEOUT(!model.poster(0).isNull(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!model.poster(1).isNull(), 20000);
    QVERIFY(!model.poster(0).isNull()); // painted again: row 1 is now the least recent
    QTRY_VERIFY_WITH_TIMEOUT(!model.poster(2).isNull(), 20000);
    QCOMPARE(model.keptPosters().count(), 2);
    QCOMPARE(model.keptPosters().currentBytes(), 2 * one);

    ImageCache::instance().clear(); // as the memory janitor empties it
    const int loads = model.posterLoadsStarted();
    QVERIFY(!model.poster(0).isNull());
    QVERIFY(!model.poster(2).isNull());
    QCOMPARE(model.posterLoadsStarted(), loads);
    QVERIFY(model.poster(1).isNull());
    QCOMPARE(model.posterLoadsStarted(), loads + 1);
    QTRY_VERIFY_WITH_TIMEOUT(!model.poster(1).isNull(), 20000);
    QCOMPARE(model.poster(1).pixel(5, 5), QColor::fromHsv(100, 200, 200).rgb());
}

// The column (TV) and the drawer list the provider's categories; an open
// with categories never notes the column as empty in the crash log.
void TestVodListScreen::categoryColumnAndDrawerListTheLoadedCategories_data()
{
    QTest::addColumn<bool>("tv");
    QTest::newRow("column") << true;
    QTest::newRow("drawer") << false;
}

void TestVodListScreen::categoryColumnAndDrawerListTheLoadedCategories()
{
    QFETCH(bool, tv);
    ListEnv env(CatalogueSizes{.vodCategories = 3, .movies = 30}, tv);
    auto page = openPage<VodListScreen>();
    if (!tv)
        page->findChild<QToolButton *>(QStringLiteral("vod-menu"))->click();
    const auto *list = page->findChild<CategorySidebar *>(tv ? QStringLiteral("vod-categories") : QStringLiteral("vod-drawer"));
    QVERIFY(list);
    QTRY_VERIFY_WITH_TIMEOUT(list->isVisible(), 20000);
    for (int i = 0; i < 3; ++i)
        QTRY_VERIFY_WITH_TIMEOUT(list->entryKeys().join(QLatin1Char(' ')).contains(FakeCatalogue::vodCategoryId(i)),
                                 20000);
    QVERIFY2(!env.crashLog().contains(QStringLiteral("Kategorienleiste vod: LEER")), qPrintable(env.crashLog()));
}

QTEST_MAIN(TestVodListScreen)
#include "tst_vod_list_screen.moc"
