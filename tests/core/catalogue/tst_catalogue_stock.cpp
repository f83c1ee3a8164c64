/*
 * Checks how movie and series lists are loaded from a provider, shared between callers and dropped
 * again, using a local fake provider that counts, holds back or fails requests. The tests compare
 * request counts and list storage, so they can tell a shared list from a second load with equal
 * content. A new settings revision makes loaded data outdated, and so bumpRevision() stands in for
 * a change of settings. Two further tests cover the remembered category names and the preload
 * amount, which make no requests. init() and cleanup() reset the shared instances, since these
 * outlive a single test.
 */
#include "core/catalogue/kategorie_bestand.h"
#include "core/catalogue/movie_category_names.h"
#include "core/catalogue/vod_library.h"
#include "core/catalogue/vorlade_menge.h"
#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "support/await.h"
#include "support/fake_provider.h"
#include "support/temp_app_folder.h"

#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace vyl;
using test::FakeCatalogue;
using test::FakeProvider;

namespace {

// The request names under which the fake provider counts, holds and fails calls; movies and series
// are therefore counted separately.
const QString Movies = QStringLiteral("get_vod_streams");
const QString Series = QStringLiteral("get_series");

} // namespace

class TestCatalogueStock : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // A new provider for each test starts its request counts at zero, which the exact numbers
        // below rely on.
        provider = std::make_unique<FakeProvider>();
        QVERIFY(provider->listen() != 0);
        AppSettings::resetForTest();
        auto &s = AppSettings::instance();
        s.xtreamHost = provider->baseUrl();
        s.xtreamUsername = provider->username();
        s.xtreamPassword = provider->password();
        // Lists held from an earlier test would be answered without a request and make the counts
        // too low.
        KategorieBestand::resetForTest();
        VodLibrary::resetForTest();
        VorladeMenge::resetForTest();
    }
    void cleanup()
    {
        KategorieBestand::resetForTest();
        VodLibrary::resetForTest();
        AppSettings::resetForTest();
        provider.reset();
    }

    void callersOfOneCategoryShareOneLoad()
    {
        auto &stock = KategorieBestand::instance();
        const QString cat = FakeCatalogue::vodCategoryId(1);
        // With the answer held back, the first load cannot finish before the second caller asks,
        // so the second has to join it.
        provider->holdAnswers(Movies);
        auto first = stock.filme(cat);
        auto second = stock.filme(cat);
        // Runs the event loop until the request has arrived. One held request for two callers
        // shows that they share it.
        QTRY_COMPARE(provider->held(Movies), 1);
        QVERIFY(!second.isReady());
        provider->openGate(Movies);
        const VodItemList a = test::await(std::move(first));
        const VodItemList b = test::await(std::move(second));
        QCOMPARE(provider->requestCount(Movies), 1);
        QVERIFY(!a.isEmpty());
        // Tests for the same storage and not just equal content, so a copy loaded separately would
        // fail.
        QVERIFY(a.isSharedWith(b));
        for (const auto &item : a)
            QCOMPARE(item->categoryId, cat);
        QCOMPARE(provider->requests().last().query.queryItemValue(QStringLiteral("category_id")), cat);

        auto third = stock.filme(cat);
        QVERIFY(third.isReady()); // held: no new load
        QVERIFY(test::await(std::move(third)).isSharedWith(a));
        QCOMPARE(provider->requestCount(Movies), 1);
    }

    void allMoviesIsItsOwnCategory()
    {
        auto &stock = KategorieBestand::instance();
        const VodItemList all = test::await(stock.filme());
        QCOMPARE(all.size(), provider->catalogue().sizes().movies);
        // For the full list the parameter must be missing altogether, not sent with an empty
        // value.
        QVERIFY(!provider->requests().last().query.hasQueryItem(QStringLiteral("category_id")));
        QVERIFY(test::await(stock.filme(QString())).isSharedWith(all));
        test::await(stock.filme(FakeCatalogue::vodCategoryId(0)));
        // One request for all movies and one for category 0; the call with a null QString in
        // between was served from the held list.
        QCOMPARE(provider->requestCount(Movies), 2);
    }

    // All movies are one list in memory, whichever of the stock and the
    // library asks first.
    void allMoviesAreTheLibrarysList()
    {
        auto &stock = KategorieBestand::instance();
        auto &lib = VodLibrary::instance();
        const VodItemList library = test::await(lib.get());
        QVERIFY(test::await(stock.filme()).isSharedWith(library));
        QCOMPARE(provider->requestCount(Movies), 1);

        // After the change the stock asks first and the library second, the reverse of the order
        // above, so sharing is proved in both directions with one more request.
        AppSettings::instance().bumpRevision();
        const VodItemList all = test::await(stock.filme());
        QVERIFY(!all.isSharedWith(library));
        QVERIFY(test::await(lib.get()).isSharedWith(all));
        QCOMPARE(provider->requestCount(Movies), 2);
    }

    // The first load still reaches its caller, but only the latest
    // category is held.
    void anotherCategoryWhileLoading()
    {
        auto &stock = KategorieBestand::instance();
        const QString one = FakeCatalogue::vodCategoryId(1);
        const QString two = FakeCatalogue::vodCategoryId(2);
        provider->holdAnswers(Movies);
        auto first = stock.filme(one);
        auto second = stock.filme(two);
        // Different categories cannot share a load, so here two requests have to be open at the
        // same time.
        QTRY_COMPARE(provider->held(Movies), 2);
        provider->openGate(Movies);
        const VodItemList a = test::await(std::move(first));
        const VodItemList b = test::await(std::move(second));
        QCOMPARE(provider->requestCount(Movies), 2);
        QCOMPARE(a.first()->categoryId, one);
        QCOMPARE(b.first()->categoryId, two);

        // The category asked for last is still held and needs no request.
        QVERIFY(test::await(stock.filme(two)).isSharedWith(b));
        QCOMPARE(provider->requestCount(Movies), 2);
        // The first category was delivered to its caller but not kept, so asking again costs a
        // third request.
        test::await(stock.filme(one));
        QCOMPARE(provider->requestCount(Movies), 3);
    }

    void settingsRevisionLoadsAgain()
    {
        auto &stock = KategorieBestand::instance();
        const QString cat = FakeCatalogue::seriesCategoryId(0);
        test::await(stock.serien(cat));
        test::await(stock.serien(cat));
        QCOMPARE(provider->requestCount(Series), 1);
        AppSettings::instance().bumpRevision();
        test::await(stock.serien(cat));
        QCOMPARE(provider->requestCount(Series), 2);

        // A load started before the change is not held after it.
        provider->holdAnswers(Series);
        // This load belongs to the old revision. The same category is asked for again after the
        // change and must not join it, hence two held requests.
        auto before = stock.serien(FakeCatalogue::seriesCategoryId(1));
        AppSettings::instance().bumpRevision();
        auto after = stock.serien(FakeCatalogue::seriesCategoryId(1));
        QTRY_COMPARE(provider->held(Series), 2);
        provider->openGate(Series);
        test::await(std::move(before));
        test::await(std::move(after));
        QCOMPARE(provider->requestCount(Series), 4);
        // Two requests from above and two here make 4. The count stays at 4, so the list of the
        // new revision is held although the older load ended too.
        test::await(stock.serien(FakeCatalogue::seriesCategoryId(1)));
        QCOMPARE(provider->requestCount(Series), 4);
    }

    void failedLoadReachesEveryCallerAndIsForgotten()
    {
        auto &stock = KategorieBestand::instance();
        const QString cat = FakeCatalogue::vodCategoryId(3);
        // The fault applies to one answer only, so the third call below can succeed.
        provider->setFault(Movies, FakeProvider::Fault::Status, 1);
        auto first = stock.filme(cat);
        auto second = stock.filme(cat);
        QVERIFY(!test::errorOf(std::move(first)).isEmpty());
        QVERIFY(!test::errorOf(std::move(second)).isEmpty());
        // Both callers got an error from a single request. The failure is not held either: the
        // next call makes request number 2 and gets a list.
        QCOMPARE(provider->requestCount(Movies), 1);
        QVERIFY(!test::await(stock.filme(cat)).isEmpty());
        QCOMPARE(provider->requestCount(Movies), 2);
    }

    void libraryIsSharedPerRevision()
    {
        auto &lib = VodLibrary::instance();
        provider->holdAnswers(Movies);
        auto first = lib.get();
        auto second = lib.get();
        QTRY_COMPARE(provider->held(Movies), 1);
        provider->openGate(Movies);
        const VodItemList a = test::await(std::move(first));
        QVERIFY(test::await(std::move(second)).isSharedWith(a));
        QVERIFY(test::await(lib.get()).isSharedWith(a));
        QCOMPARE(a.size(), provider->catalogue().sizes().movies);
        QCOMPARE(provider->requestCount(Movies), 1);

        // refresh() drops the list without any change of settings. The count goes from 1 to 2 here
        // and to 3 with the new revision.
        lib.refresh();
        QVERIFY(!test::await(lib.get()).isSharedWith(a));
        QCOMPARE(provider->requestCount(Movies), 2);
        AppSettings::instance().bumpRevision();
        test::await(lib.get());
        QCOMPARE(provider->requestCount(Movies), 3);
    }

    void failedLibraryLoadsAgain()
    {
        auto &lib = VodLibrary::instance();
        provider->setFault(Movies, FakeProvider::Fault::Status, 1);
        // Keeps the failing load open until both callers wait for it, so that each must receive
        // the same failure.
        provider->holdAnswers(Movies);
        auto first = lib.get();
        auto second = lib.get();
        QTRY_COMPARE(provider->held(Movies), 1);
        provider->openGate(Movies);
        QVERIFY(!test::errorOf(std::move(first)).isEmpty());
        QVERIFY(!test::errorOf(std::move(second)).isEmpty());
        QCOMPARE(provider->requestCount(Movies), 1);
        QVERIFY(!test::await(lib.get()).isEmpty());
        QCOMPARE(provider->requestCount(Movies), 2);
    }

    // The one source of the names the movie page ranks variants by: what
    // a load found last, for the current settings only.
    void movieCategoryNamesFollowTheRevision()
    {
        // Neither init() nor cleanup() resets the names, so this test does it at its start and at
        // its end.
        MovieCategoryNames::resetForTest();
        MovieCategoryNames &names = MovieCategoryNames::instance();
        QVERIFY(names.current().isEmpty());
        const QHash<QString, QString> loaded{{QStringLiteral("7"), QStringLiteral("4K Filme")}};
        names.remember(loaded);
        QCOMPARE(names.current(), loaded);
        // A load that found nothing keeps the names a good one found.
        names.remember({});
        QCOMPARE(names.current(), loaded);
        // Another source (any settings change): the names are gone.
        AppSettings::instance().bumpRevision();
        QVERIFY(names.current().isEmpty());
        names.remember(loaded);
        QCOMPARE(names.current(), loaded);
        MovieCategoryNames::resetForTest();
    }

    void preloadAmountFollowsBuildSpeed_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("n");
        QTest::addColumn<qint64>("us");
        QTest::addColumn<int>("wert");
        QTest::addColumn<QString>("noted");

        // 30 items in 1 s give a rate of 15, and (14 + 15) / 2 = 14.5 is cut to 14. From 28 the
        // same rate gives 21.5, cut to 21.
        QTest::newRow("30 in 1 s from 14: unchanged") << 14 << 30 << qint64(1000000) << 14 << QString();
        QTest::newRow("30 in 1 s from 28: noted") << 28 << 30 << qint64(1000000) << 21
                                                 << QStringLiteral("VORLADEN 28 \u2192 21 (30 in 1000ms)");
        // Rate 26, so (20 + 26) / 2 = 23. In these rows changes of 3 and 4 leave no log line,
        // while a change of 7 does.
        QTest::newRow("20 to 23: not noted") << 20 << 52 << qint64(1000000) << 23 << QString();
        // With 13 the result is (21 + 13) / 2 = 17; a rate cut to 12 would give 16, so this row
        // tells the two kinds of rounding apart.
        QTest::newRow("rate rounds halves up") << 21 << 1 << qint64(40000) << 17 << QString(); // 12.5 -> 13
        QTest::newRow("milliseconds truncated") << 28 << 30 << qint64(1999999) << 18
                                               << QStringLiteral("VORLADEN 28 \u2192 18 (30 in 1999ms)");
        // The limit applies to the result and not to the rate: a rate capped at 28 would give only
        // (14 + 28) / 2 = 21.
        QTest::newRow("very fast: at most 28") << 14 << 1000 << qint64(1) << 28
                                              << QStringLiteral("VORLADEN 14 \u2192 28 (1000 in 0ms)");
        QTest::newRow("very slow: at least 14") << 28 << 1 << qint64(60000000) << 14
                                               << QStringLiteral("VORLADEN 28 \u2192 14 (1 in 60000ms)");
        // Without items or without a positive time there is no usable rate, and the amount stays
        // as it is.
        QTest::newRow("no items") << 20 << 0 << qint64(1000000) << 20 << QString();
        QTest::newRow("no time") << 20 << 30 << qint64(0) << 20 << QString();
        QTest::newRow("negative time") << 20 << 30 << qint64(-5) << 20 << QString();
    }
    void preloadAmountFollowsBuildSpeed()
    {
        QFETCH(int, start);
        QFETCH(int, n);
        QFETCH(qint64, us);
        QFETCH(int, wert);
        QFETCH(QString, noted);

        test::TempAppFolder app;
        test::await(CrashLog::init());
        auto &menge = VorladeMenge::instance();
        // Reach the start value through the rule itself: n in one second is
        // a rate of n / 2, and (14 + rate) / 2 = start.
        if (start != VorladeMenge::Min)
            menge.melde(4 * start - 2 * VorladeMenge::Min, std::chrono::seconds(1));
        // For a start of 20 the call above reports 52 items: rate 26, (14 + 26) / 2 = 20. For 28
        // it reports 84: rate 42, (14 + 42) / 2 = 28.
        QCOMPARE(menge.wert(), start);
        // Getting to the start value may itself write a VORLADEN line, such as from 14 to 28. It
        // must be in the file before the size is taken, or it would count as new text.
        CrashLog::flush();
        const QByteArray logBefore = app.read("crash.log");
        const int changesBefore = menge.aenderungen();
        // Created after the start value is set, so it counts only signals from the report under
        // test.
        QSignalSpy changed(&menge, &VorladeMenge::aenderungenChanged);

        menge.melde(n, std::chrono::microseconds(us));

        QCOMPARE(menge.wert(), wert);
        // A report that leaves the amount unchanged must neither raise the counter nor send the
        // signal.
        QCOMPARE(menge.aenderungen(), changesBefore + (wert != start ? 1 : 0));
        QCOMPARE(changed.size(), wert != start ? 1 : 0);
        CrashLog::flush();
        // The old part is cut off in bytes before decoding, because the arrow takes more than one
        // byte in UTF-8 and character positions would not match the size.
        const QString added = QString::fromUtf8(app.read("crash.log").mid(logBefore.size()));
        if (noted.isEmpty())
            QVERIFY2(!added.contains(QLatin1String("VORLADEN")), qPrintable(added));
        else
            QVERIFY2(added.contains(noted), qPrintable(added));
        // Runs while the temporary folder still exists; that folder goes when the function
        // returns.
        CrashLog::resetForTest();
        VorladeMenge::resetForTest();
    }

private:
    std::unique_ptr<FakeProvider> provider;
};

// No windows are involved, so a core application with its event loop is enough.
QTEST_GUILESS_MAIN(TestCatalogueStock)
#include "tst_catalogue_stock.moc"
