/*
 * Runs the tiled start page against a fake provider and a manual clock and checks the arrow moves
 * between tiles, the content and edges of the rows, the clock label and a failing series list.
 * Each case builds its StartEnv first, because that sets up the profile, the source and the time
 * the page works with, and the page is destroyed before it. The rows are filled asynchronously, so
 * cases wait for loaded() before they look rows up by object name.
 */
#include "start_fixture.h"

#include "features/start/schaufenster_reihe.h"
#include "features/start/start_screen.h"

#include <QListView>
#include <QPushButton>

using namespace vyl;
using namespace vyl::test;

namespace {

// Records what the page's two callbacks report. The page keeps references to it, so it must be
// declared before the page and outlive it.
struct Calls {
    QList<std::pair<int, bool>> selected;
    int settings = 0;
};

std::unique_ptr<KachelStartScreen> makePage(Calls &calls)
{
    return std::make_unique<KachelStartScreen>(
        [&calls](int s, bool r) {
            calls.selected << std::pair{s, r};
        },
        [&calls] { ++calls.settings; });
}

bool loaded(KachelStartScreen *page)
{
    // Keeps the event loop running while it waits, which the replies of the provider need, and
    // gives up with false after 20 seconds.
    return QTest::qWaitFor([page] { return page->loaded(); }, 20000);
}

SchaufensterReihe *rowNamed(KachelStartScreen *page, const char *name)
{
    for (SchaufensterReihe *r : page->reihen())
        if (r->objectName() == QLatin1String(name))
            return r;
    // Null is an expected answer: the cases use it to check that the page shows no such row.
    return nullptr;
}

} // namespace

class TestKachelStartScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tilesFollowTheirArrowMap()
    {
        StartEnv env;
        Calls calls;
        auto page = makePage(calls);
        QVERIFY(showActive(page.get()));
        // Polls, as the first focus may arrive only after the window has become active.
        QTRY_COMPARE(focusName(), QStringLiteral("kachel-live"));
        const auto go = [&](int k, const char *expected) {
            key(page.get(), k);
            frames(2);
            return focusName() == QLatin1String(expected);
        };
        // The walk shows the layout: live, filme and serien side by side, with einstellungen below
        // filme and profile below serien.
        QVERIFY(go(Qt::Key_Right, "kachel-filme"));
        QVERIFY(go(Qt::Key_Down, "kachel-einstellungen"));
        QVERIFY(go(Qt::Key_Right, "kachel-profile"));
        QVERIFY(go(Qt::Key_Up, "kachel-serien"));
        QVERIFY(go(Qt::Key_Left, "kachel-filme"));
        QVERIFY(go(Qt::Key_Left, "kachel-live"));
        // Return, Select and Space are tried on one tile each, and all three have to activate it.
        // The list checked below therefore holds 1, 2 and 3 in the order of the walk.
        key(page.get(), Qt::Key_Return);
        QVERIFY(go(Qt::Key_Right, "kachel-filme"));
        key(page.get(), Qt::Key_Select);
        QVERIFY(go(Qt::Key_Right, "kachel-serien"));
        key(page.get(), Qt::Key_Space);
        QCOMPARE(calls.selected, (QList<std::pair<int, bool>>{{1, true}, {2, true}, {3, true}}));
        QVERIFY(go(Qt::Key_Down, "kachel-profile"));
        key(page.get(), Qt::Key_Return);
        QCOMPARE(calls.settings, 1);
    }

    void rowsHoldTheNewestAndKeepTheFocusAtTheirEnds()
    {
        CatalogueSizes sizes;
        // The clock then stands 35 * 37 + 3600 = 4895 s after the first date, so all 35 movies are
        // less than a day old and the row's limit of 20 shows.
        sizes.movies = 35;
        StartEnv env(false, sizes);
        env.syncTracker();
        // 30 of 120 minutes watched gives the progress of 0.25 expected from the row of started
        // movies.
        ProfileManager::instance().saveMovieProgress(100003, std::chrono::minutes(30), std::chrono::minutes(120),
                                                     QStringLiteral("x"), std::nullopt);
        Calls calls;
        auto page = makePage(calls);
        QVERIFY(showActive(page.get()));
        QVERIFY(loaded(page.get()));
        frames(5);
        SchaufensterReihe *fresh = rowNamed(page.get(), "reihe-neu");
        QVERIFY(fresh);
        QCOMPARE(fresh->titel(), QStringLiteral("Neu hinzugefügt"));
        QCOMPARE(fresh->model()->rowCount(), 20);
        SchaufensterReihe *started = rowNamed(page.get(), "reihe-begonnen");
        QVERIFY(started);
        QCOMPARE(started->model()->rowCount(), 1);
        QCOMPARE(started->model()->index(0).data(ShowcaseModel::ProgressRole).toDouble(), 0.25);
        QVERIFY(!rowNamed(page.get(), "reihe-serien")); // the series are the baseline only
        QVERIFY(page->hero());

        // Down from the settings tile reaches the featured movie's button or
        // the first row.
        QTRY_COMPARE(focusName(), QStringLiteral("kachel-live"));
        key(page.get(), Qt::Key_Right);
        key(page.get(), Qt::Key_Down);
        QCOMPARE(focusName(), QStringLiteral("kachel-einstellungen"));
        key(page.get(), Qt::Key_Down);
        frames(3);
        QVERIFY2(focusName() == QLatin1String("kachel-hero-play") || focusName() == QLatin1String("reihe-liste"),
                 qPrintable(focusName()));
        QVERIFY(page->hero()->isAncestorOf(QApplication::focusWidget()) ||
                page->reihen().first()->isAncestorOf(QApplication::focusWidget()));

        QListView *list = fresh->liste();
        list->setFocus();
        // The current item is set directly so that the key press starts at the first item; row 19
        // below is the last of the 20. At both ends the list has to keep focus and item instead of
        // letting the arrow move on to a neighbour.
        list->setCurrentIndex(fresh->model()->index(0));
        key(page.get(), Qt::Key_Left);
        QCOMPARE(QApplication::focusWidget(), list);
        QCOMPARE(list->currentIndex().row(), 0);
        key(page.get(), Qt::Key_Right);
        QCOMPARE(list->currentIndex().row(), 1);
        list->setCurrentIndex(fresh->model()->index(19));
        key(page.get(), Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), list);
        QCOMPARE(list->currentIndex().row(), 19);
        // Up leaves the row by the normal focus movement.
        key(page.get(), Qt::Key_Up);
        frames(3);
        QVERIFY(QApplication::focusWidget() != list);
    }

    void clockFollowsTheMinute()
    {
        StartEnv env;
        const QDateTime start(QDate(2026, 3, 7), QTime(9, 59, 5));
        // Has to come before the page is built, since the label is checked straight after
        // construction.
        env.clock.setNow(start.toMSecsSinceEpoch());
        Calls calls;
        auto page = makePage(calls);
        QCOMPARE(page->clockLabelText(), QStringLiteral("09:59"));
        env.clock.advance(40000); // 09:59:45
        QCOMPARE(page->clockLabelText(), QStringLiteral("09:59"));
        env.clock.advance(20000); // 10:00:05, at most 20 s late
        QCOMPARE(page->clockLabelText(), QStringLiteral("10:00"));
        env.clock.advance(10 * 60000);
        QCOMPARE(page->clockLabelText(), QStringLiteral("10:10"));
    }

    // What an earlier run's syncs found new is shown at once, before any
    // list page of this run has synced the tracker.
    void rowsShowWhatEarlierRunsFoundNew()
    {
        StartEnv env;
        const qint64 now = env.clock.nowMs();
        const QString seen = QString::number(now - 3600 * 1000);
        // The file has to be in place before the page is built. Series 1 was seen an hour before
        // the clock's time and counts as new, while series 2 has 0 there and does not, hence the
        // single row expected below. The first arg fills both places marked %1.
        env.shell.folder.put(
            QStringLiteral("new_items.json"),
            QStringLiteral(R"({"account":"acct","vodBase":true,"seriesBase":true,"liveBase":false,)"
                           R"("vod":{"100002":%1},"live":{},)"
                           R"("series":{"%2":{"seen":%1,"mod":"x"},"%3":{"seen":0,"mod":"y"}}})")
                .arg(seen)
                .arg(FakeCatalogue::seriesId(1))
                .arg(FakeCatalogue::seriesId(2))
                .toUtf8());
        Calls calls;
        auto page = makePage(calls);
        QVERIFY(loaded(page.get()));
        SchaufensterReihe *series = rowNamed(page.get(), "reihe-serien");
        QVERIFY2(series, "no row of new series although the tracker's file holds one");
        QCOMPARE(series->model()->rowCount(), 1);
        QVERIFY(rowNamed(page.get(), "reihe-neu"));
    }

    void failingSeriesListLeavesTheMoviesAlone()
    {
        StartEnv env;
        env.syncTracker();
        // Set after syncTracker and before the page, so the tracker knows the movies and just the
        // series request fails. The page must still report itself loaded.
        env.provider.setFault(QStringLiteral("get_series"), FakeProvider::Fault::Status);
        Calls calls;
        auto page = makePage(calls);
        QVERIFY(loaded(page.get()));
        QVERIFY(rowNamed(page.get(), "reihe-neu"));
        QVERIFY(!rowNamed(page.get(), "reihe-serien"));
    }
};

QTEST_MAIN(TestKachelStartScreen)
#include "tst_kachel_start_screen.moc"
