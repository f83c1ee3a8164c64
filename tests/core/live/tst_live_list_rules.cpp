/*
 * Checks the rules behind the live channel list: which channels a filter lets through, how
 * variants of one station fold into a single row, which categories the sidebar offers, and what
 * favourites, taps and programme times lead to. Small helpers build channels, categories and
 * lookups, and idsOf() turns a result back into ids for comparison. Each filter case goes through
 * applyFilters() and an unbundled LiveListBuilder, which must agree. The quality cache is
 * process-wide, so it is reset around every test, inside a temporary app folder.
 */
#include "core/live/live_list_rules.h"
#include "core/metadata/metadata_caches.h"
#include "l10n/locale_controller.h"
#include "support/await.h"
#include "support/temp_app_folder.h"

#include <QTest>

using namespace vyl;
using namespace vyl::live;

namespace {

// Without cat the category is a null QString, which is how channel 3 in mixed() ends up
// category-less.
LiveChannelPtr ch(int id, const QString &name, const QString &cat = QString())
{
    return LiveChannel::make({.id = id, .name = name, .url = QStringLiteral("http://x/%1").arg(id), .categoryId = cat});
}

// Keeps the list order, so comparing ids checks the sorting of the rows as well as their
// membership.
QList<int> idsOf(const LiveChannelList &list)
{
    QList<int> out;
    for (const auto &c : list)
        out << c->id;
    return out;
}

VodCategoryPtr cat(const QString &id, const QString &name = QStringLiteral("Kategorie"), bool adult = false)
{
    return VodCategory::make({.id = id, .name = name, .isAdult = adult});
}

// 1..7: a mixed list: a channel without category, an adult name, a hidden
// category (9) and a new channel (5).
LiveChannelList mixed()
{
    return {ch(1, QStringLiteral("Das Erste"), QStringLiteral("1")),
            ch(2, QStringLiteral("ZDF"), QStringLiteral("1")),
            ch(3, QStringLiteral("Ohne Kategorie")),
            ch(4, QStringLiteral("XXX Adult Night"), QStringLiteral("1")),
            ch(5, QStringLiteral("Arte"), QStringLiteral("2")),
            ch(6, QStringLiteral("Versteckt"), QStringLiteral("9")),
            ch(7, QStringLiteral("zdf info"), QStringLiteral("2"))};
}

// Both lambdas capture their set by value, so the lookups stay valid after the parameters are
// gone. The two sets have the same type: swapping the arguments still compiles and exchanges new
// channels with favourites.
ChannelLookups lookupsWith(QSet<int> fresh, QSet<int> favourites)
{
    return {[fresh](int id) { return fresh.contains(id); }, [favourites](int id) { return favourites.contains(id); }};
}

} // namespace

class TestLiveListRules : public QObject {
    Q_OBJECT

    test::TempAppFolder *m_app = nullptr;

private Q_SLOTS:
    // Runs before every test function and before every data row. The folder is in place before the
    // cache starts, and cleanup() goes the other way round: cache reset first, folder deleted
    // last.
    void init()
    {
        m_app = new test::TempAppFolder;
        StreamQualityCache::instance().resetForTest();
        test::await(StreamQualityCache::instance().init());
    }
    void cleanup()
    {
        StreamQualityCache::instance().resetForTest();
        delete m_app;
    }

    void filtersWithoutBundling_data()
    {
        // Plain string literals streamed into a row are stored as QString, which is why they match
        // the QString columns; a QStringList or QList needs its type written out.
        QTest::addColumn<QStringList>("kids"); // "-" for no kids filter
        QTest::addColumn<QString>("category"); // "*" for all channels
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("favoritesOnly");
        QTest::addColumn<QList<int>>("expected");
        const QStringList none{QStringLiteral("-")};
        // Channel 6 goes because its category 9 is hidden. Channel 4 stays: without a kids filter
        // an adult name does not matter.
        QTest::newRow("all, hidden dropped, no category kept") << none << "*"
                                                               << "" << false << QList<int>{1, 2, 3, 4, 5, 7};
        QTest::newRow("a category") << none << "1"
                                    << "" << false << QList<int>{1, 2, 4};
        // Hiding applies to the list of all channels; asking for category 9 by its id still shows
        // channel 6.
        QTest::newRow("hidden category chosen directly") << none << "9"
                                                         << "" << false << QList<int>{6};
        // No channel in mixed() carries this id as its category. Channel 5 matches through the
        // lookup of new channels, although it belongs to category 2.
        QTest::newRow("new channels") << none << "__neu__"
                                      << "" << false << QList<int>{5};
        QTest::newRow("search ignores case") << none << "*"
                                             << "ZDF" << false << QList<int>{2, 7};
        QTest::newRow("favourites") << none << "*"
                                    << "" << true << QList<int>{2, 3};
        // Channel 3 drops out for having no category, 4 for its name and 6 because category 9 is
        // not among the allowed ones.
        QTest::newRow("kids: allowed, no adult, no category-less") << QStringList{"1", "2"} << "*"
                                                                   << "" << false << QList<int>{1, 2, 5, 7};
        // An empty list is an active filter that allows nothing, unlike "-", which sets no filter.
        QTest::newRow("kids with empty allowed set") << QStringList{} << "*"
                                                     << "" << false << QList<int>{};
        // Category 1 holds 1, 2 and 4; being in an allowed category does not save channel 4 from
        // the check of its name.
        QTest::newRow("kids: adult name in an allowed category") << QStringList{"1"} << "1"
                                                                 << "" << false << QList<int>{1, 2};
    }
    void filtersWithoutBundling()
    {
        QFETCH(QStringList, kids);
        QFETCH(QString, category);
        QFETCH(QString, query);
        QFETCH(bool, favoritesOnly);
        QFETCH(QList<int>, expected);
        ChannelFilter f;
        // The marker is needed because an empty list is a case of its own. When it is found,
        // f.kids keeps its default, which restricts nothing.
        if (kids != QStringList{QStringLiteral("-")})
            f.kids = KidsFilter({{kids_section::live, QSet<QString>(kids.begin(), kids.end())}}, 12);
        if (category != QLatin1String("*"))
            f.category = category;
        f.hidden = {QStringLiteral("9")};
        f.query = query;
        f.favoritesOnly = favoritesOnly;
        const ChannelLookups l = lookupsWith({5}, {2, 3});
        QCOMPARE(idsOf(applyFilters(mixed(), f, l)), expected);
        // Without bundling the builder gives the same rows.
        LiveListBuilder builder(mixed(), f.kids, f.hidden);
        QCOMPARE(idsOf(builder.rows(f, l, false).channels), expected);
    }

    void bundlesListedByAnyVariant()
    {
        // Two variants of one station in different categories, the SD one first.
        const LiveChannelList all{ch(1, QStringLiteral("DE: Sport SD"), QStringLiteral("1")),
                                  ch(2, QStringLiteral("DE: Kino"), QStringLiteral("1")),
                                  ch(3, QStringLiteral("DE: Sport FHD"), QStringLiteral("2")),
                                  ch(4, QStringLiteral("DE: Sport HD"), QStringLiteral("2"))};
        // Channels 1, 3 and 4 form one bundle and channel 2 a bundle of its own. The Sport row
        // comes first because its earliest variant stands before Kino in the list.
        LiveListBuilder builder(all, KidsFilter(), {});
        ChannelFilter f;
        const ChannelLookups l = lookupsWith({}, {});
        const LiveRows everything = builder.rows(f, l, true);
        QCOMPARE(everything.size(), 2);
        QCOMPARE(everything.channels.first()->id, 3); // the best variant stands for the bundle
        QCOMPARE(everything.bundleAt(0)->variants().size(), 3);
        QCOMPARE(everything.bundleAt(0)->lowest()->id, 1);
        QCOMPARE(everything.bundleAt(1)->variants().size(), 1);

        f.category = QStringLiteral("1"); // the bundle is in category 1 through its SD variant
        QCOMPARE(idsOf(builder.rows(f, l, true).channels), (QList<int>{3, 2}));
        // Kino is only in category 1, so the Sport bundle remains alone.
        f.category = QStringLiteral("2");
        QCOMPARE(idsOf(builder.rows(f, l, true).channels), (QList<int>{3}));
        f.category.reset();
        f.query = QStringLiteral("sport");
        QCOMPARE(idsOf(builder.rows(f, l, true).channels), (QList<int>{3}));
        f.query.clear();
        f.favoritesOnly = true; // a favourite SD variant lists the bundle
        QCOMPARE(idsOf(builder.rows(f, lookupsWith({}, {1}), true).channels), (QList<int>{3}));
        f.favoritesOnly = false;
        // Only variant 4 is new, neither the best nor the lowest of the bundle, yet the row
        // appears and is still represented by 3.
        f.category = newCategoryId();
        QCOMPARE(idsOf(builder.rows(f, lookupsWith({4}, {}), true).channels), (QList<int>{3}));

        // The row a channel comes back to from the player: its own, or its bundle's.
        QCOMPARE(rowShowing(everything, 2), 1);
        QCOMPARE(rowShowing(everything, 3), 0);
        QCOMPARE(rowShowing(everything, 1), 0); // the SD variant the player switched to
        QCOMPARE(rowShowing(everything, 99), -1);
        // Unbundled, each channel has its own row, so channel 4 is at index 3 and not in the Sport
        // row 0.
        QCOMPARE(rowShowing(builder.rows(ChannelFilter{}, l, false), 4), 3);
    }

    void kidsBundlesNeverHoldForbiddenVariants()
    {
        const LiveChannelList all{ch(1, QStringLiteral("Toggo SD"), QStringLiteral("1")),
                                  ch(2, QStringLiteral("Toggo HD"), QStringLiteral("8"))};
        // Only category 1 is allowed, which forbids the HD variant in category 8 even though it is
        // the better one.
        const KidsFilter allowed({{kids_section::live, {QStringLiteral("1")}}}, 12);
        LiveListBuilder builder(all, allowed, {});
        const LiveRows rows = builder.rows({}, lookupsWith({}, {}), true);
        // Were variants removed only after choosing the best, the row would show 2 or vanish. The
        // bundle must be built from allowed channels alone.
        QCOMPARE(idsOf(rows.channels), QList<int>{1});
        QCOMPARE(rows.bundleAt(0)->variants().size(), 1);
        // The same restriction holds for the plain channel list of playerChannels(), so 2 does not
        // come back that way; a default KidsFilter lets both through.
        QCOMPARE(idsOf(playerChannels(all, allowed)), QList<int>{1});
        QCOMPARE(idsOf(playerChannels(all, KidsFilter())), (QList<int>{1, 2}));
    }

    void sidebarCategoriesAndRestore()
    {
        // Category 2 has an adult name but isAdult stays false, so the kids case below depends on
        // the name being checked.
        const VodCategoryList provider{cat(QStringLiteral("1")), cat(QStringLiteral("2"), QStringLiteral("Adult")),
                                       cat(QStringLiteral("3"), QStringLiteral("Kinder"))};
        VodCategoryList cats = sidebarCategories(provider, KidsFilter(), 4, QStringLiteral("New channels"));
        QCOMPARE(cats.size(), 4);
        QCOMPARE(cats.first()->id, newCategoryId());
        QCOMPARE(cats.first()->count, std::optional<int>(4));
        // With no new channels the extra entry is left out and only the three provider categories
        // remain.
        QCOMPARE(sidebarCategories(provider, KidsFilter(), 0, QString()).size(), 3);
        cats = sidebarCategories(
            provider, KidsFilter({{kids_section::live, {QStringLiteral("2"), QStringLiteral("3")}}}, 12), 4, QString());
        QCOMPARE(cats.size(), 1); // kids: allowed, not adult, never the new category
        QCOMPARE(cats.first()->id, QStringLiteral("3"));
        // A kids filter without any section for live channels allows nothing, whereas the default
        // KidsFilter() allows everything.
        QVERIFY(sidebarCategories(provider, KidsFilter({}, 12), 4, QString()).isEmpty());

        const VodCategoryList withNew = sidebarCategories(provider, KidsFilter(), 2, QStringLiteral("n"));
        QCOMPARE(categoryToRestore(QStringLiteral("3"), withNew), std::optional<QString>(QStringLiteral("3")));
        // Nothing saved, an empty id, the new-channels entry and a vanished category all fall back
        // to "1", the first category after the new-channels entry.
        for (const std::optional<QString> &saved :
             {std::optional<QString>(), std::optional<QString>(QString()), std::optional<QString>(newCategoryId()),
              std::optional<QString>(QStringLiteral("gone"))})
            QCOMPARE(categoryToRestore(saved, withNew), std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(categoryToRestore(QStringLiteral("1"), VodCategoryList{}), std::nullopt);
        // The new-channels entry is not a fallback either: when it is the only one, nothing is
        // restored.
        QCOMPARE(categoryToRestore(std::nullopt, VodCategoryList{cat(newCategoryId())}), std::nullopt);
    }

    void favouritesOfBundles()
    {
        const LiveChannelList variants{ch(10, QStringLiteral("A FHD")), ch(11, QStringLiteral("A HD")),
                                       ch(12, QStringLiteral("A SD"))};
        const ChannelBundle bundle(variants);
        QSet<int> fav;
        // Captures fav by reference, so assigning a new set below changes the answers without
        // building another lambda.
        auto isFav = [&fav](int id) { return fav.contains(id); };
        QVERIFY(!rowIsFavorite(*variants[0], &bundle, isFav));
        QCOMPARE(favoriteToggles(*variants[0], &bundle, isFav), QList<int>{10}); // adds only the best
        fav = {11, 12};
        // Channel 10 itself is not marked; the row counts as a favourite through its siblings 11
        // and 12.
        QVERIFY(rowIsFavorite(*variants[0], &bundle, isFav));
        QCOMPARE(favoriteToggles(*variants[0], &bundle, isFav), (QList<int>{11, 12})); // removes every marked one
        // Without a bundle only the channel itself is toggled, so 11 stays untouched although it
        // is marked too.
        QCOMPARE(favoriteToggles(*variants[2], nullptr, isFav), QList<int>{12});
    }

    void tapsAndWidths()
    {
        // In these cases a tap opens the player when the first flag is off, or when both flags are
        // on and the two ids are equal; otherwise it previews.
        QCOMPARE(tapAction(false, false, std::nullopt, 1), TapAction::OpenPlayer);
        QCOMPARE(tapAction(true, false, std::nullopt, 1), TapAction::Preview);
        QCOMPARE(tapAction(true, true, 2, 1), TapAction::Preview);
        QCOMPARE(tapAction(true, true, 1, 1), TapAction::OpenPlayer);
        QCOMPARE(tapAction(true, false, 1, 1), TapAction::Preview); // preview off: the first tap previews again
        // The results fit a third of the width kept between 320 and 520: 600 / 3 = 200 is raised
        // to 320, 1200 / 3 = 400 stays, 3000 / 3 = 1000 is cut to 520.
        QCOMPARE(listColumnWidth(600), 320);
        QCOMPARE(listColumnWidth(1200), 400);
        QCOMPARE(listColumnWidth(3000), 520);
    }

    void programmeTexts_data()
    {
        QTest::addColumn<int>("lengthSecs");
        QTest::addColumn<int>("elapsedSecs");
        QTest::addColumn<double>("progress");
        QTest::addColumn<QString>("rest");
        QTest::newRow("middle") << 3600 << 900 << 0.25 << "45 min left";
        // 100 s remain, which is one full minute; the other 40 s are dropped, not rounded up.
        QTest::newRow("partial minute truncated") << 3600 << 3500 << 3500.0 / 3600 << "1 min left";
        // 10 s remain, so zero full minutes, and the text replaces a "0 min left".
        QTest::newRow("last minute") << 3600 << 3590 << 3590.0 / 3600 << "ending now";
        // Start equals stop here; progress must come out as 0 and not as a division by zero.
        QTest::newRow("no length") << 0 << 0 << 0.0 << "ending now";
        // 900 / 600 would be 1.5, and the time left is negative; progress stops at 1.
        QTest::newRow("overrun clamps") << 600 << 900 << 1.0 << "ending now";
    }
    void programmeTexts()
    {
        QFETCH(int, lengthSecs);
        QFETCH(int, elapsedSecs);
        QFETCH(double, progress);
        QFETCH(QString, rest);
        const QDateTime start = QDateTime::fromSecsSinceEpoch(1'700'000'000);
        EpgEntry e;
        e.start = start;
        e.stop = start.addSecs(lengthSecs);
        const QDateTime now = start.addSecs(elapsedSecs);
        QVERIFY(qAbs(programmeProgress(e, now) - progress) < 1e-9);
        // Compares only the end of the line, separator included, so the part before it is not
        // pinned down here.
        QVERIFY2(programmeTimeLine(e, now).endsWith(QStringLiteral("   \u00b7   ") + rest),
                 qPrintable(programmeTimeLine(e, now)));
    }

    // The row's "now" times and the pane's time line follow the interface language.
    void nowLineFollowsTheLanguage()
    {
        EpgEntry e;
        e.start = QDateTime::fromSecsSinceEpoch(1'700'000'000);
        e.stop = e.start.addSecs(5400);
        // Built with clockText() because the entry's times are local: fixed digits would pass only
        // in one time zone.
        const QString range = clockText(e.start) + QStringLiteral("\u2013") + clockText(e.stop);
        LocaleController::instance().setValue(QStringLiteral("en"));
        QCOMPARE(nowLineTimes(e), QStringLiteral("Now: ") + range);
        LocaleController::instance().setValue(QStringLiteral("de"));
        QCOMPARE(nowLineTimes(e), QStringLiteral("Jetzt: ") + range);
        // 5400 - 900 = 4500 s, which is 75 minutes.
        QVERIFY(programmeTimeLine(e, e.start.addSecs(900)).endsWith(QStringLiteral("noch 75 min")));
        QVERIFY(programmeTimeLine(e, e.stop).endsWith(QStringLiteral("gleich zu Ende")));
        // The controller is shared by the whole process; without the reset German would stay set
        // for whatever runs next.
        LocaleController::resetForTest();
    }

    void currentAndUpcoming()
    {
        const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'700'000'000);
        EpgEntryList list;
        // Ten programmes of 600 s without gaps, titled -1 to 8; the one titled i starts at t0 + i
        // * 600, so 60 s after t0 number 0 is running.
        for (int i = -1; i < 9; ++i)
            list << EpgEntry::make(
                {.title = QString::number(i), .start = t0.addSecs(i * 600), .stop = t0.addSecs((i + 1) * 600)});
        const QDateTime now = t0.addSecs(60);
        QCOMPARE(currentEntry(list, now)->title, QStringLiteral("0"));
        const EpgEntryList next = upcomingEntries(list, now);
        // Eight programmes, 1 to 8, are still to come; the list is cut to six.
        QCOMPARE(next.size(), 6);
        QCOMPARE(next.first()->title, QStringLiteral("1"));
        // An hour before t0 lies ahead of the first programme, which starts at t0 - 600, so there
        // is no current entry.
        QVERIFY(!currentEntry(list, t0.addSecs(-3600)));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestLiveListRules)
#include "tst_live_list_rules.moc"
