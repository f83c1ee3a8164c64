/*
 * Checks the rules that turn a film or series list into what a viewer gets to see: sorting,
 * filtering, the kids limit, counts, paging and display texts. Small builders make the items, a
 * ListFilter carries the viewer's choices and a ListFacts carries what is known besides the items,
 * such as ratings, favourites and hidden categories. The filter tests compare the resulting ids in
 * order, so one comparison covers both which items stay and how they are sorted. Times are passed
 * in as fixed numbers, and the slots share no state, so each can run alone.
 */
#include "core/vod/vod_list_rules.h"
#include "l10n/app_localizations.h"

#include <QTest>

using namespace vyl;

namespace {

// An addedSecs of 0 leaves the added date unset instead of setting it to 1970, which is how the
// sort tests get undated films.
VodItemPtr movie(int id, const QString &name, const QString &cat = QStringLiteral("1"), std::optional<int> year = {},
                 qint64 addedSecs = 0, bool adult = false)
{
    VodItem m;
    m.streamId = id;
    m.name = name;
    m.categoryId = cat;
    m.year = year;
    if (addedSecs)
        m.added = QDateTime::fromSecsSinceEpoch(addedSecs);
    m.isAdult = adult;
    return VodItem::make(m);
}

// Year and rating stay optional so that a missing rating and a rating of 0.0 can be told apart;
// the rating sort treats them differently.
SeriesItemPtr series(int id, const QString &name, std::optional<int> year = {}, std::optional<double> rating = {},
                     const QString &cat = QStringLiteral("1"))
{
    SeriesItem s;
    s.seriesId = id;
    s.name = name;
    s.year = year;
    s.rating = rating;
    s.categoryId = cat;
    return SeriesItem::make(s);
}

// Reduces a result to its ids, in order, for a readable comparison. Whether the element has a
// streamId is decided at compile time, so the same helper serves films and series.
template <typename List>
QList<int> ids(const List &list)
{
    QList<int> out;
    for (const auto &p : list) {
        if constexpr (requires { p->streamId; })
            out.append(p->streamId);
        else
            out.append(p->seriesId);
    }
    return out;
}

ListFacts factsWithFsk(QHash<int, int> fsk)
{
    ListFacts f;
    // The hash is captured by value because the function object is called after this helper has
    // returned. An absent id and a negative entry both come back as no rating.
    f.fsk = [fsk](int id) -> std::optional<int> {
        if (!fsk.contains(id) || fsk.value(id) < 0)
            return std::nullopt;
        return fsk.value(id);
    };
    return f;
}

} // namespace

// QtTest runs the private slots as tests; a slot ending in _data fills the rows for the slot of
// the same name, which then runs once per row.
class TestVodListRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void movieSorts_data();
    void movieSorts();
    void manyTitlesSortByTheirLowerCase();
    void seriesSorts_data();
    void seriesSorts();
    void kidsRule_data();
    void kidsRule();
    void seriesKidsRuleTestsTheTitle();
    void normalModeFilters();
    void virtualModes();
    void newCountExcludesUnknownRatingsAndHidden();
    void memoKeyFollowsEveryChoice();
    void pagingGrowsBySixtyNearTheEnd();
    void throttleDropsUpdatesWithinThreeSeconds();
    void resumeRowNewestFirstAtMostTwelve();
    void resumeRowAndColumnMarkFollowTheChoice();
    void restoredCategory_data();
    void restoredCategory();
    void texts();
};

void TestVodListRules::movieSorts_data()
{
    // The raw sortIndex, whose meaning depends on the list: 1 is the added date for films but the
    // year for series, and 2 is the release date or the rating.
    QTest::addColumn<int>("sort");
    QTest::addColumn<QList<int>>("expected");
    // 1 "beta" 2010 added 300; 2 "Alpha" no year added 100; 3 "alpha" 2010
    // undated; 4 "Gamma" 2020 added 300; 5 "delta" 1999 undated.
    QTest::newRow("alphabetical, equal lower-cased titles keep list order") << 0 << QList<int>{2, 3, 1, 5, 4};
    QTest::newRow("added: newest first, ties and undated keep list order") << 1 << QList<int>{1, 4, 2, 3, 5};
    // Release: 4 has a cached date in 2021; 1 and 3 share 2010 -> by title.
    QTest::newRow("release: cached date, else the year, equal keys by title, none last")
        << 2 << QList<int>{4, 3, 1, 5, 2};
}

void TestVodListRules::movieSorts()
{
    QFETCH(int, sort);
    QFETCH(QList<int>, expected);
    const VodItemList list{movie(1, "beta", "1", 2010, 300), movie(2, "Alpha", "1", {}, 100),
                           movie(3, "alpha", "1", 2010), movie(4, "Gamma", "1", 2020, 300),
                           movie(5, "delta", "1", 1999)};
    ListFacts facts;
    // Film 4 alone has a cached date; the others return nothing and fall back to their year. Film
    // 2 has neither and must therefore come last in the release sort.
    facts.releaseDate = [](int id) -> std::optional<QDate> {
        if (id == 4)
            return QDate(2021, 5, 1);
        return std::nullopt;
    };
    ListFilter filter;
    filter.sortIndex = sort;
    TitleCase lc;
    QCOMPARE(ids(filterMovies(list, filter, facts, lc)), expected);
}

void TestVodListRules::manyTitlesSortByTheirLowerCase()
{
    // Enough distinct titles that the lower-case memo grows while sorting.
    VodItemList list;
    // 3001 is prime and no divisor of 7919, so the 3000 titles are all different and arrive
    // shuffled: i = 1 gives 1917, i = 2 gives 833. The years repeat in a cycle of 30, which leaves
    // about 100 films per year to be ordered by title.
    for (int i = 0; i < 3000; ++i)
        list.append(movie(i, QStringLiteral("Titel %1").arg((i * 7919) % 3001), "1", 1990 + i % 30));
    TitleCase lc;
    for (int sort : {0, 2}) {
        ListFilter filter;
        filter.sortIndex = sort;
        const VodItemList out = filterMovies(list, filter, ListFacts{}, lc);
        // Guards against a sort that loses or doubles films, which the neighbour checks below
        // would not notice.
        QCOMPARE(out.size(), list.size());
        for (qsizetype i = 1; i < out.size(); ++i) {
            // In the release sort the title decides only between films of the same year, so
            // neighbours from different years are skipped. The comparison is by character: "titel
            // 1000" comes before "titel 2".
            if (sort == 0 || out[i - 1]->year == out[i]->year)
                QVERIFY(out[i - 1]->name.toLower() <= out[i]->name.toLower());
        }
        // Emptied so that the release sort also has to build up its memo while it sorts.
        lc.clear();
    }
}

void TestVodListRules::seriesSorts_data()
{
    QTest::addColumn<int>("sort");
    QTest::addColumn<QList<int>>("expected");
    // 1 "Zeta" 2015 r0; 2 "alpha" 2015 r7.5; 3 "Beta" no year, no rating;
    // 4 "gamma" 2020 r7.5; 5 "Delta" no year r9.
    QTest::newRow("alphabetical") << 0 << QList<int>{2, 3, 5, 4, 1};
    QTest::newRow("year: newest, equal years by title, none last by title") << 1 << QList<int>{4, 2, 1, 3, 5};
    QTest::newRow("rating: highest, ties by title, 0 above missing") << 2 << QList<int>{5, 2, 4, 1, 3};
}

void TestVodListRules::seriesSorts()
{
    QFETCH(int, sort);
    QFETCH(QList<int>, expected);
    // Series 1 has a real rating of 0.0 and series 3 has none, so the rating sort must put 1
    // before 3 although its title comes later.
    const SeriesItemList list{series(1, "Zeta", 2015, 0.0), series(2, "alpha", 2015, 7.5), series(3, "Beta"),
                              series(4, "gamma", 2020, 7.5), series(5, "Delta", {}, 9.0)};
    ListFilter filter;
    filter.sortIndex = sort;
    TitleCase lc;
    QCOMPARE(ids(filterSeries(list, filter, ListFacts{}, lc)), expected);
}

void TestVodListRules::kidsRule_data()
{
    QTest::addColumn<bool>("adult");
    QTest::addColumn<QString>("category");
    // The allowed film categories. An empty set allows nothing; it does not mean that there is no
    // limit.
    QTest::addColumn<QStringList>("allowed");
    QTest::addColumn<int>("fsk"); // -2: not in the cache, -1: looked up, none
    QTest::addColumn<int>("maxFsk");
    // Two results per row, because an unknown rating is treated in two ways: the strict rule
    // refuses it, the virtual lists count it as 99. They differ only when the limit reaches 99.
    QTest::addColumn<bool>("strictResult");
    QTest::addColumn<bool>("virtualResult");
    QTest::newRow("known rating within the limit") << false << "1" << QStringList{"1"} << 6 << 12 << true << true;
    QTest::newRow("at the limit") << false << "1" << QStringList{"1"} << 12 << 12 << true << true;
    QTest::newRow("above the limit") << false << "1" << QStringList{"1"} << 16 << 12 << false << false;
    QTest::newRow("unknown rating is hidden") << false << "1" << QStringList{"1"} << -2 << 12 << false << false;
    QTest::newRow("none-found mark counts as unknown") << false << "1" << QStringList{"1"} << -1 << 16 << false << false;
    QTest::newRow("unknown counts as 99 in virtual lists")
        << false << "1" << QStringList{"1"} << -2 << 99 << false << true;
    // Rating 0 and an allowed category would both pass, so the adult flag alone must be what
    // refuses the film.
    QTest::newRow("adult flag") << true << "1" << QStringList{"1"} << 0 << 18 << false << false;
    QTest::newRow("nothing allowed: no category") << false << "7" << QStringList{} << 0 << 12 << false << false;
    QTest::newRow("allowed set: category in it") << false << "7" << QStringList{"7"} << 0 << 12 << true << true;
    QTest::newRow("allowed set: category outside") << false << "8" << QStringList{"7"} << 0 << 12 << false << false;
    QTest::newRow("allowed set: no category") << false << "" << QStringList{"7"} << 0 << 12 << false << false;
}

void TestVodListRules::kidsRule()
{
    QFETCH(bool, adult);
    QFETCH(QString, category);
    QFETCH(QStringList, allowed);
    QFETCH(int, fsk);
    QFETCH(int, maxFsk);
    QFETCH(bool, strictResult);
    QFETCH(bool, virtualResult);
    const VodItemPtr m = movie(1, "Film", category, 2000, 0, adult);
    const KidsFilter kids({{kids_section::movies, QSet<QString>(allowed.cbegin(), allowed.cend())}}, maxFsk);
    // Called directly, the rule knows only a rating or none, so -1 and -2 become the same. The
    // list check further down keeps them apart: -1 is an entry in the hash, -2 leaves the hash
    // empty.
    const std::optional<int> rating = fsk >= 0 ? std::optional<int>(fsk) : std::nullopt;
    QCOMPARE(kids.allowsMovie(*m, rating, UnknownRating::excludes), strictResult);
    QCOMPARE(kids.allowsMovie(*m, rating, UnknownRating::counts99), virtualResult);

    // The same through the list: normal mode is strict, the watch list is not.
    ListFacts facts = factsWithFsk(fsk >= -1 ? QHash<int, int>{{1, fsk}} : QHash<int, int>{});
    // The film has to be on this list, otherwise the second list check would find nothing whatever
    // the kids rule says.
    facts.gemerkt = {1};
    ListFilter filter;
    filter.kids = kids;
    TitleCase lc;
    QCOMPARE(filterMovies({m}, filter, facts, lc).size(), strictResult ? 1 : 0);
    // Only the mode changes, so a different count can come from nothing but the treatment of
    // unknown ratings.
    filter.mode = ListMode::Gemerkt;
    QCOMPARE(filterMovies({m}, filter, facts, lc).size(), virtualResult ? 1 : 0);
}

void TestVodListRules::seriesKidsRuleTestsTheTitle()
{
    // All three are in the allowed category 1. Series 2 is rated 0 and still dropped for its
    // title; series 3 is dropped because it has no rating.
    const SeriesItemList list{series(1, "Die Maus"), series(2, "XXX Nights"), series(3, "Ohne Alter")};
    ListFilter filter;
    filter.kids = KidsFilter({{kids_section::series, {QStringLiteral("1")}}}, 12);
    const ListFacts facts = factsWithFsk({{1, 0}, {2, 0}});
    TitleCase lc;
    QCOMPARE(ids(filterSeries(list, filter, facts, lc)), (QList<int>{1}));
}

void TestVodListRules::normalModeFilters()
{
    const VodItemList list{movie(1, "Der Film", "1"), movie(2, "Noch ein Film", "2"), movie(3, "Anderes", "2"),
                           movie(4, "Filmriss", "")};
    ListFacts facts;
    facts.hidden = {"2"};
    // Favourites are filled in from the start but count only once favoritesOnly is set; film 2,
    // which is none, is still listed under category 2.
    facts.favorites = {1, 3, 4};
    TitleCase lc;
    ListFilter all;
    QCOMPARE(ids(filterMovies(list, all, facts, lc)), (QList<int>{1, 4})); // hidden dropped, no category stays
    ListFilter cat;
    cat.category = QStringLiteral("2"); // a chosen hidden category shows
    QCOMPARE(ids(filterMovies(list, cat, facts, lc)), (QList<int>{3, 2}));
    ListFilter search;
    search.search = QStringLiteral("FILM");
    // The search ignores case and also finds "Filmriss". Film 2 matches too but stays out, because
    // searching does not bring back a hidden category.
    QCOMPARE(ids(filterMovies(list, search, facts, lc)), (QList<int>{1, 4}));
    search.favoritesOnly = true;
    search.category = QStringLiteral("2");
    // The conditions must all hold at once: in category 2, film 2 matches the search but is no
    // favourite, and film 3 is a favourite but does not match.
    QCOMPARE(ids(filterMovies(list, search, facts, lc)), QList<int>{});
    // The result is always a new list, never the input.
    const VodItemList out = filterMovies(list, all, ListFacts{}, lc);
    // Compares buffer addresses, not contents. listMemoKey tells lists apart by that address, so a
    // result sharing the input's buffer could be taken for the input.
    QVERIFY(out.constData() != list.constData());
}

void TestVodListRules::virtualModes()
{
    const qint64 now = 1'700'000'000'000;
    const VodItemList list{movie(1, "a", "1"), movie(2, "b", "2"), movie(3, "c", "1"), movie(4, "d", "")};
    ListFacts facts;
    facts.nowMs = now;
    facts.hidden = {"2"};
    facts.favorites = {}; // favourites and search do not apply to virtual lists
    // Larger values are more recent, so the resume list must read 3, 2, 1. Film 2 appears there
    // although its category is hidden.
    facts.resumeAt = {{1, 10}, {3, 30}, {2, 20}};
    facts.gemerkt = {3, 1};
    // In order: one hour, one minute, 25 hours and one millisecond ago. The new list takes the
    // latest first, so 4 comes before 1.
    const QHash<int, qint64> seen{{1, now - 3600'000}, {2, now - 60'000}, {3, now - 25 * 3600'000LL}, {4, now - 1}};
    facts.firstSeen = [seen](int id) { return seen.value(id); };
    TitleCase lc;
    ListFilter f;
    // Each of these three choices would empty a normal list: there are no favourites, no title
    // contains "zzz" and no film is in category 9.
    f.favoritesOnly = true;
    f.search = QStringLiteral("zzz");
    f.category = QStringLiteral("9");
    f.mode = ListMode::Resume;
    QCOMPARE(ids(filterMovies(list, f, facts, lc)), (QList<int>{3, 2, 1}));
    f.mode = ListMode::Gemerkt;
    QCOMPARE(ids(filterMovies(list, f, facts, lc)), (QList<int>{1, 3})); // list order
    f.mode = ListMode::New;                                              // 3 is older than 24 h, 2 is hidden
    QCOMPARE(ids(filterMovies(list, f, facts, lc)), (QList<int>{4, 1}));
}

void TestVodListRules::newCountExcludesUnknownRatingsAndHidden()
{
    const qint64 now = 1'700'000'000'000;
    const VodItemList list{movie(1, "a", "1"), movie(2, "b", "2"), movie(3, "c", "1"), movie(4, "d", "1")};
    ListFacts facts = factsWithFsk({{1, 6}, {2, 6}, {4, 16}});
    facts.nowMs = now;
    facts.hidden = {"2"};
    // Every film was first seen one second ago, so age never decides and the counts depend on
    // hidden categories and ratings alone.
    facts.firstSeen = [](int) { return 1'700'000'000'000LL - 1000; };
    // Without a kids limit the missing rating of film 3 does not matter; only film 2 drops out,
    // for its hidden category.
    QCOMPARE(countNewMovies(list, KidsFilter(), facts), 3);
    const KidsFilter kids({{kids_section::movies, {QStringLiteral("1"), QStringLiteral("2")}}}, 12);
    QCOMPARE(countNewMovies(list, kids, facts), 1);               // 3 unknown, 4 above
    QCOMPARE(countNewMovies(list, KidsFilter({}, 12), facts), 0); // nothing allowed
    QCOMPARE(countInHidden(list, facts.hidden), 1);
}

void TestVodListRules::memoKeyFollowsEveryChoice()
{
    const VodItemList a{movie(1, "a")};
    // A copied list shares its buffer until one side is changed, so it has the same address and
    // gives the same key. The list below has equal contents in a buffer of its own and must give
    // another.
    const VodItemList copy = a;
    VodItemList other{movie(1, "a")};
    ListFilter f;
    const QString key = listMemoKey(a.constData(), a.size(), f, 0);
    QCOMPARE(listMemoKey(copy.constData(), copy.size(), f, 0), key); // the same list: reused
    QVERIFY(listMemoKey(other.constData(), other.size(), f, 0) != key);
    QVERIFY(listMemoKey(a.constData(), a.size(), f, 1) != key);
    QStringList keys{key};
    // Starts from a default filter each time, so every key differs from the first by exactly one
    // choice.
    auto with = [&](auto change) {
        ListFilter g;
        change(g);
        keys.append(listMemoKey(a.constData(), a.size(), g, 0));
    };
    with([](ListFilter &g) { g.search = "x"; });
    with([](ListFilter &g) { g.category = "1"; });
    with([](ListFilter &g) { g.favoritesOnly = true; });
    with([](ListFilter &g) { g.mode = ListMode::New; });
    with([](ListFilter &g) { g.mode = ListMode::Resume; });
    with([](ListFilter &g) { g.mode = ListMode::Gemerkt; });
    with([](ListFilter &g) { g.sortIndex = 2; });
    // A set drops duplicates, so equal sizes prove that all eight keys differ from each other and
    // not just from the first.
    QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()).size(), keys.size());
}

void TestVodListRules::pagingGrowsBySixtyNearTheEnd()
{
    // The arguments are the items shown, the total and the distance left to the end. 14 + 60 gives
    // 74 at a distance of 800; one more and nothing is added.
    QCOMPARE(grownShown(14, 200, 800), 74);
    QCOMPARE(grownShown(14, 200, 801), 14);
    QCOMPARE(grownShown(194, 200, 0), 254); // may pass the total
    QCOMPARE(grownShown(254, 200, 0), 254);
}

void TestVodListRules::throttleDropsUpdatesWithinThreeSeconds()
{
    UpdateThrottle t(3000);
    const qint64 base = 1'700'000'000'000;
    QList<bool> accepted;
    for (int s = 0; s <= 7; ++s)
        accepted.append(t.accept(base + s * 1000));
    // The three seconds run from the last accepted update, and exactly 3000 ms is enough. If
    // dropped updates restarted the wait, this steady flow would never get through after the
    // first.
    QCOMPARE(accepted, (QList<bool>{true, false, false, true, false, false, true, false}));
}

void TestVodListRules::resumeRowNewestFirstAtMostTwelve()
{
    QList<qint64> list;
    QHash<qint64, qint64> at;
    for (int i = 1; i <= 20; ++i) {
        list.append(i);
        at.insert(i, i * 10);
    }
    at.insert(99, 100000); // not in the list
    const QList<qint64> row = resumeRowIds(list, at);
    QCOMPARE(row.size(), 12);
    // Id 99 has the latest time by far, so it would stand here if the row were built from the
    // times instead of the list. The twelve latest of the twenty are 20 down to 9.
    QCOMPARE(row.first(), 20);
    QCOMPARE(row.last(), 9);
}

void TestVodListRules::resumeRowAndColumnMarkFollowTheChoice()
{
    ListFilter f;
    f.category = QStringLiteral("7");
    QVERIFY(resumeRowShown(false, f));
    QVERIFY(!resumeRowShown(true, f)); // TV mode
    QCOMPARE(markedCategory(f), std::optional<QString>(QStringLiteral("7")));
    f.search = QStringLiteral("ab");
    QVERIFY(!resumeRowShown(false, f));
    // Cleared first, so that the favourites choice alone has to hide the row.
    f.search.clear();
    f.favoritesOnly = true;
    QVERIFY(!resumeRowShown(false, f));
    // A virtual list marks no category, though the choice is kept for later.
    for (ListMode mode : {ListMode::New, ListMode::Resume, ListMode::Gemerkt}) {
        f.mode = mode;
        QCOMPARE(markedCategory(f), std::nullopt);
    }
}

void TestVodListRules::restoredCategory_data()
{
    QTest::addColumn<QString>("stored"); // "<none>": nothing stored
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("expected"); // "<none>": all items
    QTest::newRow("stored and present") << "7" << QStringList{"5", "7"} << "7";
    QTest::newRow("nothing stored: the first") << "<none>" << QStringList{"5", "7"} << "5";
    QTest::newRow("stored all: the first") << "" << QStringList{"5", "7"} << "5";
    QTest::newRow("stored id gone: the first") << "9" << QStringList{"5", "7"} << "5";
    QTest::newRow("no categories: all") << "9" << QStringList{} << "<none>";
}

void TestVodListRules::restoredCategory()
{
    QFETCH(QString, stored);
    QFETCH(QStringList, ids);
    QFETCH(QString, expected);
    const auto none = QStringLiteral("<none>");
    // The vyl:: is needed because the test slot of the same name would otherwise be found first.
    // In this function ids is the fetched column, not the helper above.
    const std::optional<QString> result =
        vyl::restoredCategory(stored == none ? std::nullopt : std::optional<QString>(stored), ids);
    QCOMPARE(result.value_or(none), expected);
}

void TestVodListRules::texts()
{
    QCOMPARE(episodeCode(1, 5), QStringLiteral("S01E05"));
    // Two digits are a minimum, not a fixed width: 5 is padded to 05 and 110 is kept whole.
    QCOMPARE(episodeCode(12, 110), QStringLiteral("S12E110"));
    QCOMPARE(ratingText(7.5), QStringLiteral("7,5"));
    SeriesItem s;
    QCOMPARE(seriesMetaLine(s), QStringLiteral("—"));
    s.year = 2016;
    s.rating = 8.1;
    QCOMPARE(seriesMetaLine(s), QStringLiteral("2016 • ★ 8,1"));
    // A rating of 0 is left out of the text like a missing one, although the rating sort places it
    // above a missing one.
    s.rating = 0.0;
    QCOMPARE(seriesMetaLine(s), QStringLiteral("2016"));

    VodItem m;
    m.year = 2019;
    m.rating = 7.5;
    m.genre = QStringLiteral(" Drama ");
    QCOMPARE(vodSubtitle(m, VodSort::alphabetical, std::nullopt, std::nullopt), QStringLiteral("2019 • ★ 7,5 • Drama"));
    m.genre.clear();
    // The genre passed in is used once the film has none of its own; the blanks around the film's
    // own genre were trimmed above.
    QCOMPARE(vodSubtitle(m, VodSort::alphabetical, QStringLiteral("Krimi"), std::nullopt),
             QStringLiteral("2019 • ★ 7,5 • Krimi"));
    m.added = QDateTime(QDate(2024, 1, 2), QTime(12, 0));
    // The wording comes from the same localisation as the code under test, so only the date format
    // and the joining are fixed here.
    QCOMPARE(vodSubtitle(m, VodSort::addedDesc, std::nullopt, std::nullopt),
             QStringLiteral("2019 • ★ 7,5 • ") + L::of()->vsAddedOn(QStringLiteral("02.01.2024")));
    m.year.reset();
    m.rating.reset();
    // The added date is still set from above, yet the release sort shows only the release date,
    // and without one just the dash.
    QCOMPARE(vodSubtitle(m, VodSort::releaseDesc, std::nullopt, QDate(2020, 3, 9)),
             L::of()->vsReleasedOn(QStringLiteral("09.03.2020")));
    QCOMPARE(vodSubtitle(m, VodSort::releaseDesc, std::nullopt, std::nullopt), QStringLiteral("—"));
}

// Runs on a core application without a display. The .moc include has to follow because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestVodListRules)
#include "tst_vod_list_rules.moc"
