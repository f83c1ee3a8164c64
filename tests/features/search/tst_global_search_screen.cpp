/*
 * Tests the global search screen end to end: real screen, model and search service, but with
 * catalogue loaders and page factories replaced by lambdas that read and write the fixture's
 * members. A query runs through the loaders, which count their calls, into the model's rows;
 * opening a row calls a factory, which records what it was given and returns a plain widget. The
 * tests then compare rows, load counts, recorded pages and focus. The service and the factory
 * table outlive a test, so init() installs the lambdas and cleanup() takes them out again.
 */
#include "../home/shell_fixture.h"

#include "app/iptv_app.h"
#include "app/navigation_stack.h"
#include "core/images/image_loader.h"
#include "core/search/search_screen_model.h"
#include "features/search/global_search_screen.h"
#include "features/search/search_results_view.h"
#include "features/shared/rail_hooks.h"
#include "features/shared/snack_bar.h"
#include "features/shared/tv_text_field.h"
#include "l10n/locale_controller.h"
#include "support/manual_clock.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QToolButton>
#include <stdexcept>

using namespace vyl;
using namespace vyl::test;

namespace {

// A page the search opened, standing in for the real one.
struct Opened {
    QString kind;
    QString what;
    QList<int> zap;
    // The -1 defaults stay for pages other than the live one, as only that factory fills in the
    // index and the full channel count.
    int index = -1;
    int allCount = -1;
};

QWidget *standIn(QList<Opened> &log, Opened o)
{
    log.append(o);
    auto *page = new QWidget;
    // The name lets a test tell by focus which page came up, for instance "opened-movie"; the
    // strong focus policy below is what allows a plain QWidget to hold the focus.
    page->setObjectName(QStringLiteral("opened-") + o.kind);
    page->setFocusPolicy(Qt::StrongFocus);
    return page;
}

// QVERIFY returns only from this helper, so a failed open marks the test as failed but the caller
// still runs on.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

bool keyUntil(QWidget *window, int k, const QString &name, int n = 12)
{
    for (int i = 0; i < n; ++i) {
        // Looks before pressing, so a target that already has the focus gets no key. With the
        // default n at most 12 presses are sent, and the check after the loop covers the last one.
        if (focusName() == name)
            return true;
        key(window, k);
        frames(3);
    }
    return focusName() == name;
}

void typeText(QWidget *window, const QString &text)
{
    for (QChar c : text) {
        // The focus widget is asked for anew at each character, because a key press may move the
        // focus; the window gets the key when nothing has it. toLatin1 limits the text to Latin-1
        // characters.
        QWidget *f = QApplication::focusWidget();
        QTest::keyClick(f ? f : window, c.toLatin1());
    }
}

} // namespace

class TestGlobalSearchScreen : public QObject {
    Q_OBJECT

    std::unique_ptr<ShellEnv> m_env;
    QList<Opened> m_opened;
    int m_movieLoads = 0;
    int m_liveLoads = 0;
    // Makes each live load fail, while m_allLiveFails lets the first one succeed and fails those
    // after it. A test can thus have live hits on the page and still lose the channel list when
    // one is opened.
    bool m_liveFails = false;
    bool m_allLiveFails = false;
    VodItemList m_movies;
    LiveChannelList m_channels;
    SeriesItemList m_series;
    QString m_rec;

    void installCatalogue()
    {
        GlobalSearch::Sources s = GlobalSearch::defaultSources();
        s.movies = [this]() -> QCoro::Task<VodItemList> {
            ++m_movieLoads;
            co_return VodItemList(m_movies);
        };
        s.liveStreams = [this]() -> QCoro::Task<LiveChannelList> {
            // Counted before the failure check, so failed loads count too and the first load is
            // number 1, which "m_liveLoads > 1" lets through.
            ++m_liveLoads;
            if (m_liveFails || (m_allLiveFails && m_liveLoads > 1))
                throw std::runtime_error("provider down");
            co_return LiveChannelList(m_channels);
        };
        s.series = [this]() -> QCoro::Task<SeriesItemList> { co_return SeriesItemList(m_series); };
        s.categories = [](QString) -> QCoro::Task<VodCategoryList> {
            // The id matches the categoryId of the movies, which is how a movie's second line
            // comes to show "Spielfilm".
            co_return VodCategoryList{VodCategory::make({.id = u"1"_qs, .name = u"Spielfilm"_qs})};
        };
        s.recordingsDirectory = [this]() -> QCoro::Task<QString> { co_return QString(m_rec); };
        GlobalSearch::instance().setSourcesForTest(std::move(s));
    }

    void installPages()
    {
        auto &pages = GlobalSearchScreen::pages();
        pages.movie = [this](QWidget *, VodItemPtr m) { return standIn(m_opened, {u"movie"_qs, m->name}); };
        pages.series = [this](QWidget *, SeriesItemPtr s) { return standIn(m_opened, {u"series"_qs, s->name}); };
        pages.live = [this](QWidget *, LiveChannelList channels, int index, LiveChannelList all) {
            // value() gives a null channel for an index outside the list, so a wrong index is
            // recorded with an empty name instead of crashing the test.
            Opened o{u"live"_qs, channels.value(index) ? channels.value(index)->name : QString()};
            for (const LiveChannelPtr &c : channels)
                o.zap << c->id;
            o.index = index;
            o.allCount = int(all.size());
            return standIn(m_opened, o);
        };
        pages.recording = [this](QWidget *, QString file) { return standIn(m_opened, {u"recording"_qs, file}); };
    }

    // The search page as the only page of a navigation stack in a window.
    struct Page {
        NavigationStack stack;
        GlobalSearchScreen *screen = new GlobalSearchScreen;
        Page()
        {
            stack.push(screen);
            showActive(&stack);
            frames();
        }
    };

    void search(GlobalSearchScreen *screen, const QString &query)
    {
        screen->field()->setText(query);
        // Submits the query directly instead of by key presses, then waits until no area is still
        // searching, so callers can read the rows at once.
        screen->model()->submitQuery(query);
        QTRY_VERIFY(screen->model()->state().searching.isEmpty());
    }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<ShellEnv>(false);
        LocaleController::instance().setValue(u"de"_qs); // the texts are checked in German
        GlobalSearch::instance().resetForTest();
        ImageLoader::resetForTest();
        m_opened.clear();
        m_movieLoads = m_liveLoads = 0;
        m_liveFails = m_allLiveFails = false;
        // Lies inside the environment's folder, so m_env has to exist first.
        m_rec = QDir(m_env->folder.root()).filePath(u"rec"_qs);
        touch(m_rec + u"/Kanal Eins_2026-01-05_20-15.ts"_qs);
        // The metadata file must not become a hit of its own: the row count of 58 in the first
        // test leaves room for one recording only.
        touch(m_rec + u"/Kanal Eins_2026-01-05_20-15.ts.meta.json"_qs);
        // One fixture object serves all tests, so without the clear the list would grow by 120
        // movies with each run of init().
        m_movies.clear();
        for (int i = 1; i <= 120; ++i)
            m_movies << VodItem::make(
                {.streamId = i, .name = u"Kanalfilm %1"_qs.arg(i, 3, 10, QChar(u'0')), .categoryId = u"1"_qs});
        // Two of the three names contain "kanal", so the live hits (11, 13) differ from the full
        // list, and "Kanal Zwei" is at index 1 among the hits but 2 in the full list.
        m_channels = {LiveChannel::make({.id = 11, .name = u"Kanal Eins"_qs, .categoryId = u"1"_qs}),
                      LiveChannel::make({.id = 12, .name = u"Sport"_qs}),
                      LiveChannel::make({.id = 13, .name = u"Kanal Zwei"_qs})};
        m_series = {SeriesItem::make({.seriesId = 5, .name = u"Kanalarbeiter"_qs})};
        installCatalogue();
        installPages();
    }
    void cleanup()
    {
        // The installed factories and sources capture this fixture, so both are replaced before it
        // goes away.
        GlobalSearchScreen::pages() = GlobalSearchScreen::defaultPages();
        GlobalSearch::instance().resetForTest();
        m_env.reset();
    }

    // Typing fast searches once, after the pause; one character shows the
    // hint and disables the refresh button; the results group by area with
    // 50 rows and the count line, and a failing area shows its error while
    // the others show their hits.
    void typingSearchesAllAreasOnce()
    {
        m_liveFails = true;
        ManualClock clock;
        Page page;
        GlobalSearchScreen *screen = page.screen;
        QVERIFY(screen->showsHint());
        QVERIFY(!screen->refreshButton()->isEnabled());

        screen->field()->setFocus();
        QTest::keyClick(screen->field(), 'k'); // typing starts editing
        QCOMPARE(screen->field()->text(), u"k"_qs);
        QVERIFY(screen->clearButton()->isVisible());
        QVERIFY(screen->hintLabel()->text().startsWith(u"Mindestens 2 Buchstaben"_qs));
        typeText(&page.stack, u"anal"_qs);
        // Checks the pause at its edge: nothing is loaded at 499, and the one further step to 500
        // starts the single search for all five letters.
        clock.advance(499);
        QCOMPARE(m_movieLoads, 0);
        clock.advance(1);
        QTRY_VERIFY(screen->model()->state().searching.isEmpty());
        QCOMPARE(m_movieLoads, 1);
        QCOMPARE(screen->model()->query(), u"kanal"_qs);
        QVERIFY(!screen->showsHint());
        QVERIFY(screen->refreshButton()->isEnabled());

        const SearchScreenModel *model = screen->model();
        // Row 0 is the movie heading, 1 to 50 are hits and 51 counts the other 120 - 50 = 70.
        // Series take 52 and 53, the live heading and its error 54 and 55, the recordings heading
        // and hit 56 and 57, which makes 58 rows.
        QCOMPARE(model->index(0).data(SearchScreenModel::TitleRole).toString(), u"Filme (120)"_qs);
        QCOMPARE(model->index(51).data(SearchScreenModel::TitleRole).toString(),
                 u"\u2026 und 70 weitere in Filme \u2014 Suchbegriff genauer eingeben."_qs);
        QCOMPARE(model->index(52).data(SearchScreenModel::TitleRole).toString(), u"Serien (1)"_qs);
        QCOMPARE(model->index(54).data(SearchScreenModel::TitleRole).toString(), u"Live-TV"_qs);
        QCOMPARE(model->index(55).data(SearchScreenModel::TitleRole).toString(), u"Konnte nicht durchsucht werden."_qs);
        QCOMPARE(model->index(57).data(SearchScreenModel::TitleRole).toString(), u"Kanal Eins_2026-01-05_20-15"_qs);
        QCOMPARE(model->rowCount(), 58);
        QCOMPARE(model->index(1).data(SearchScreenModel::LineRole).toString(), u"Filme  \u00B7  Spielfilm"_qs);

        // The clear button empties the field and shows the hint again.
        screen->clearButton()->click();
        QVERIFY(screen->field()->text().isEmpty());
        QVERIFY(screen->showsHint());
        QVERIFY(!screen->clearButton()->isVisible());
    }

    void opensEachKindOfHit_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("what");
        QTest::newRow("movie") << u"Kanalfilm 001"_qs << u"movie"_qs << u"Kanalfilm 001"_qs;
        QTest::newRow("series") << u"Kanalarbeiter"_qs << u"series"_qs << u"Kanalarbeiter"_qs;
        QTest::newRow("channel") << u"Kanal Zwei"_qs << u"live"_qs << u"Kanal Zwei"_qs;
        QTest::newRow("recording") << u"Kanal Eins_2026-01-05_20-15"_qs << u"recording"_qs
                                   << u"/rec/Kanal Eins_2026-01-05_20-15.ts"_qs;
    }
    // A hit opens its page; a channel opens the player over the query's
    // live hits, at the chosen one, with every channel behind it.
    void opensEachKindOfHit()
    {
        QFETCH(QString, title);
        Page page;
        search(page.screen, u"kanal"_qs);
        const SearchScreenModel *model = page.screen->model();
        int row = -1;
        // Takes the first row with exactly this title. Headings and count lines have no hit, hence
        // the null check.
        for (int i = 0; i < model->rowCount() && row < 0; ++i)
            if (model->hitAt(i) && model->hitAt(i)->title() == title)
                row = i;
        QVERIFY(row >= 0);
        page.screen->_open(row);
        QTRY_COMPARE(m_opened.size(), 1);
        QFETCH(QString, what);
        QTEST(m_opened[0].kind, "kind");
        // Only the end is compared, since a recording is handed over with its full path, which
        // starts with the test's own folder.
        QVERIFY2(m_opened[0].what.endsWith(what), qPrintable(m_opened[0].what));
        if (m_opened[0].kind == u"live") {
            QCOMPARE(m_opened[0].zap, (QList<int>{11, 13}));
            QCOMPARE(m_opened[0].index, 1);
            QCOMPARE(m_opened[0].allCount, 3);
        }
        QCOMPARE(page.stack.depth(), 2);
    }

    // When the channel list cannot be had, the player zaps through the hits
    // as its whole list; with the placeholder page nothing is pushed and
    // the viewer is told.
    void channelWithoutChannelList()
    {
        // The search itself is load 1 and succeeds; opening the hit after forget() needs load 2,
        // which throws.
        m_allLiveFails = true;
        Page page;
        search(page.screen, u"kanal zwei"_qs);
        GlobalSearch::instance().forget(); // the next load fails
        page.screen->_open(page.screen->model()->rowOfHit(SearchArea::Live, 0));
        QTRY_COMPARE(m_opened.size(), 1);
        QCOMPARE(m_opened[0].zap, QList<int>{13});
        QCOMPARE(m_opened[0].allCount, 1);
    }

    // In TV mode, Back from an opened page puts the focus back on the hit;
    // results that no longer hold it leave the focus to the content.
    void focusReturnsToTheHitAfterBack()
    {
        AppSettings::instance().tvMode = true;
        Page page;
        search(page.screen, u"kanal"_qs);
        page.screen->field()->setFocus();
        QVERIFY(keyUntil(&page.stack, Qt::Key_Down, u"search-results"_qs));
        key(&page.stack, Qt::Key_Down);
        key(&page.stack, Qt::Key_Down);
        frames();
        const auto chosen = page.screen->resultsView()->currentHit();
        // A hit other than the first of its area is needed, or a screen that merely selected the
        // first hit again would pass too.
        QVERIFY(chosen && chosen->second > 0);
        key(&page.stack, Qt::Key_Return);
        QTRY_COMPARE(page.stack.depth(), 2);
        QCOMPARE(focusName(), u"opened-movie"_qs);
        // Clears the selection while the page is covered, so the hit found after Back must have
        // been restored and not just left in place.
        page.screen->resultsView()->setCurrentIndex({});
        key(&page.stack, Qt::Key_Escape);
        QTRY_COMPARE(focusName(), u"search-results"_qs);
        QTRY_VERIFY(page.screen->resultsView()->currentHit() == chosen);

        // The hit is gone (a shorter query): the content takes the focus.
        page.screen->_open(page.screen->model()->rowOfHit(SearchArea::Series, 0));
        QTRY_COMPARE(page.stack.depth(), 2);
        // One letter is below the two-letter minimum, so the results go while the opened page
        // still covers them, and the way back finds no hit to focus.
        page.screen->model()->_onChanged(u"k"_qs);
        page.stack.pop();
        QTRY_COMPARE(focusName(), u"search-field"_qs);
    }

    // Leaving the section lets the catalogue search drop its kept channel
    // list (the next search loads it again); the page keeps its results.
    void leavingTheSectionForgets()
    {
        Page page;
        search(page.screen, u"kanal"_qs);
        search(page.screen, u"kanal"_qs);
        // Two searches but one load: the channel list is kept between them.
        QCOMPARE(m_liveLoads, 1);
        // Setting the search section itself does not count as leaving, so the next search still
        // uses the kept list.
        ActiveSection::set(sectionIndex(Section::Search));
        search(page.screen, u"kanal"_qs);
        QCOMPARE(m_liveLoads, 1);
        ActiveSection::set(sectionIndex(Section::Live));
        QVERIFY(!page.screen->model()->hitsOf(SearchArea::Live).isEmpty());
        search(page.screen, u"kanal"_qs);
        QCOMPARE(m_liveLoads, 2);
    }
};

// Runs the private slots as tests, with init() and cleanup() around each test and each data row.
// As the Q_OBJECT class is defined in this source file, its moc output has to be included after
// it.
QTEST_MAIN(TestGlobalSearchScreen)
#include "tst_global_search_screen.moc"
