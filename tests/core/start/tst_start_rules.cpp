/*
 * Checks the rules behind the start page as plain function calls: which titles become boards, in
 * what order, how facts and times read, how long a board stays, how a card is laid out, where the
 * arrow keys lead and how the backdrop is blurred. Small builders make the titles, and a
 * NewItemFacts object made from tables answers what is new, when it was first seen and how it is
 * rated, so no result depends on the real clock or on stored data. The tests share no state and
 * can run in any order.
 */
#include "core/start/start_rules.h"
#include "core/start/gaussian_blur.h"

#include <QTest>

using namespace vyl;

namespace {

// The defaults describe a title that passes the filters: it has a poster and is not for adults.
// Each test then changes only what it is about. Passing {} as the icon means no poster, not the
// default one.
VodItemPtr movie(int id, const QString &icon = QStringLiteral("http://x/p.jpg"), const QString &category = {},
                 bool adult = false, QDateTime added = {})
{
    VodItem v;
    v.streamId = id;
    v.name = QStringLiteral("Movie %1").arg(id);
    v.icon = icon;
    v.categoryId = category;
    v.isAdult = adult;
    v.added = added;
    return VodItem::make(v);
}

SeriesItemPtr serie(int id, const QString &cover = QStringLiteral("http://x/c.jpg"), const QString &category = {})
{
    SeriesItem s;
    s.seriesId = id;
    s.name = QStringLiteral("Series %1").arg(id);
    s.cover = cover;
    s.categoryId = category;
    return SeriesItem::make(s);
}

// New: every id in `fresh`, first seen at the time given there.
NewItemFacts quelle(QHash<int, qint64> fresh, QHash<int, int> fsk = {})
{
    // The lambdas capture the tables by value, so callers can pass temporaries. Movies and series
    // read the same tables: an id listed there is new, and rated, for both kinds.
    NewItemFacts q;
    q.isNewMovie = [fresh](int id) { return fresh.contains(id); };
    q.isNewSeries = q.isNewMovie;
    q.firstSeenMovie = [fresh](int id) { return fresh.value(id, 0); };
    q.firstSeenSeries = q.firstSeenMovie;
    // A missing rating is nullopt and not 0, because a kids profile has to tell "unknown" from
    // "suitable for all ages".
    q.movieFsk = [fsk](int id) { return fsk.contains(id) ? std::optional<int>(fsk.value(id)) : std::nullopt; };
    q.seriesFsk = q.movieFsk;
    return q;
}

// Keeps the order of the boards, so one comparison covers both the choice and the sorting. Movies
// show up as "v" and the id, series as "s" and the id.
QStringList keys(const QList<Tafel> &boards)
{
    QStringList out;
    for (const Tafel &t : boards)
        out << t.schluessel();
    return out;
}

} // namespace

class TestStartRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void movieBoardsFollowTheProfilesChoice_data()
    {
        QTest::addColumn<bool>("kids");
        QTest::addColumn<QStringList>("categories");
        QTest::addColumn<QStringList>("kidsAllowed");
        QTest::addColumn<QStringList>("expected");
        // Movies: 1 new, 2 new without poster, 3 new adult, 4 not new,
        // 5 new in category "7" rated 16, 6 new in category "1" rated 6,
        // 7 new rated -1 (none).
        QTest::newRow("all") << false << QStringList{} << QStringList{} << QStringList{"v1", "v5", "v6", "v7"};
        QTest::newRow("category") << false << QStringList{"7"} << QStringList{} << QStringList{"v5"};
        // Both categories are allowed, so the rating decides: movie 5 is rated 16 and drops out,
        // movie 6 is rated 6 and stays.
        QTest::newRow("kids: known rating up to 12")
            << true << QStringList{} << QStringList{"1", "7"} << QStringList{"v6"};
        // An empty list means opposite things in the two columns: no chosen categories lets
        // everything through, no allowed categories lets a child see nothing.
        QTest::newRow("kids: nothing allowed") << true << QStringList{} << QStringList{} << QStringList{};
        // Category 7 holds only movie 5, whose rating of 16 is above the limit of 12.
        QTest::newRow("kids: other category allowed") << true << QStringList{} << QStringList{"7"} << QStringList{};
    }
    void movieBoardsFollowTheProfilesChoice()
    {
        QFETCH(bool, kids);
        QFETCH(QStringList, categories);
        QFETCH(QStringList, kidsAllowed);
        QFETCH(QStringList, expected);
        const VodItemList movies{movie(1),
                                 movie(2, {}),
                                 movie(3, QStringLiteral("i"), {}, true),
                                 movie(4),
                                 movie(5, QStringLiteral("i"), QStringLiteral("7")),
                                 movie(6, QStringLiteral("i"), QStringLiteral("1")),
                                 movie(7)};
        StartChoice a;
        if (kids)
            a.kids = KidsFilter({{kids_section::movies, QSet<QString>(kidsAllowed.cbegin(), kidsAllowed.cend())}}, 12);
        a.movieCategories = categories;
        // Movie 4 is left out of the first table and is therefore not new. Only 5 and 6 have a
        // rating in the second.
        const auto q = quelle({{1, 1}, {2, 1}, {3, 1}, {5, 1}, {6, 1}, {7, 1}}, {{5, 16}, {6, 6}});
        QCOMPARE(keys(movieBoards(movies, a, q)), expected);
    }

    void seriesBoardsAndOrder()
    {
        const SeriesItemList series{serie(1), serie(2, {}), serie(3, QStringLiteral("c"), QStringLiteral("9")),
                                    serie(4)};
        StartChoice a;
        a.seriesCategories = {QStringLiteral("9")};
        const auto q = quelle({{1, 50}, {2, 60}, {3, 70}});
        // Each of the others fails one rule: series 1 is outside category 9, series 2 has no cover
        // and lies outside it too, and series 4 is not new.
        QCOMPARE(keys(seriesBoards(series, a, q)), QStringList{"s3"});

        // Ten new movies and one series: newest first by the provider's
        // time, else first sight; only eight stay.
        QList<Tafel> boards;
        QHash<int, qint64> fresh;
        for (int i = 0; i < 10; ++i) {
            boards << Tafel{
                movie(100 + i, QStringLiteral("i"), {}, false, QDateTime::fromMSecsSinceEpoch(1000 * (i + 1))),
                nullptr};
            // First sight is the same for all ten movies, so only the provider's times, 1000 to
            // 10000, can put them in order.
            fresh.insert(100 + i, 1);
        }
        boards << Tafel{nullptr, serie(1)};
        // The series has no provider time and is placed by first sight: 5500 falls between v105 at
        // 6000 and v104 at 5000. Of the eleven boards the three oldest, v102 to v100, drop out.
        fresh.insert(1, 5500);
        const QList<Tafel> newest = newestBoards(boards, quelle(fresh));
        QCOMPARE(keys(newest), (QStringList{"v109", "v108", "v107", "v106", "v105", "s1", "v104", "v103"}));
    }

    void texts_data()
    {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        QTest::newRow("5400 s") << runtimeText(5400) << "1 h 30 min";
        QTest::newRow("3600 s") << runtimeText(3600) << "1 h";
        // Whole minutes are cut, not rounded, so 59 seconds read "0 min". Only a runtime of 0 or
        // none at all gives an empty text.
        QTest::newRow("59 s") << runtimeText(59) << "0 min";
        QTest::newRow("0 s") << runtimeText(0) << "";
        QTest::newRow("none") << runtimeText(std::nullopt) << "";
        QTest::newRow("rating") << ratingWithComma(8.0) << "8,0";
        PlaylistRecord record;
        record.id = QStringLiteral("a");
        record.name = QStringLiteral("  Home Line ");
        const QList<PlaylistRecord> lists{record};
        QTest::newRow("playlist name") << lineName(lists, QStringLiteral("a"), QStringLiteral("http://h:80"))
                                       << "Home Line";
        // No playlist has the id "b", so the name falls back to the host of the address.
        QTest::newRow("host without scheme and port")
            << lineName(lists, QStringLiteral("b"), QStringLiteral("https://tv.example:8080")) << "tv.example";
        // A colon in first place is not taken for the start of a port, as cutting there would
        // leave an empty name.
        QTest::newRow("leading colon stays") << lineName({}, {}, QStringLiteral(":8080")) << ":8080";
        const QDateTime t(QDate(2026, 3, 7), QTime(9, 5));
        QTest::newRow("clock") << clockText(t) << "09:05";
        QTest::newRow("date") << dateText(t) << "07.03.2026";
        VodItem featured;
        featured.year = 2020;
        featured.genre = QStringLiteral(" Drama ");
        featured.rating = 0.0;
        // A rating of 0.0 is a value and is shown; the row after reset() shows that only an absent
        // rating drops the star and its separator.
        QTest::newRow("featured facts") << featuredFacts(featured) << "2020  ·  Drama  ·  ★ 0.0";
        featured.rating.reset();
        QTest::newRow("featured without rating") << featuredFacts(featured) << "2020  ·  Drama";
    }
    void texts()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    // The plot scrolls at 38 px a second, so 380 px take 10000 ms, and the board moves on 13000 ms
    // after that time is added. Without scrolling it stays 15000 ms.
    void cycleTimings_data()
    {
        QTest::addColumn<qreal>("overflow");
        QTest::addColumn<bool>("scrolls");
        QTest::addColumn<qint64>("duration");
        QTest::addColumn<qint64>("advance");
        QTest::newRow("380 px") << qreal(380) << true << qint64(10000) << qint64(23000);
        QTest::newRow("exactly 4 px") << qreal(4) << false << qint64(0) << qint64(15000);
        QTest::newRow("none") << qreal(0) << false << qint64(0) << qint64(15000);
        // Just above the 4 px limit: 5 / 38 s is 131.6 ms, rounded to 132, and 132 + 13000 gives
        // 13132.
        QTest::newRow("rounded to ms") << qreal(5) << true << qint64(132) << qint64(13132);
    }
    void cycleTimings()
    {
        QFETCH(qreal, overflow);
        QFETCH(bool, scrolls);
        QFETCH(qint64, duration);
        QFETCH(qint64, advance);
        const BoardTiming t = timingFor(overflow);
        // The start time is set only when the plot scrolls, so its presence is the sign to start
        // the animation.
        QCOMPARE(t.plotStartMs.has_value(), scrolls);
        QCOMPARE(t.plotDurationMs, duration);
        QCOMPARE(t.advanceMs, advance);
    }

    void cardLayout()
    {
        // Wide: 2h/3 + 300 fits; compact below 300 px of height.
        CardFit k = cardFit(QSizeF(1200, 520));
        QVERIFY(k.wide && !k.compact);
        QCOMPARE(k.poster, QSizeF(520.0 * 2 / 3, 520));
        k = cardFit(QSizeF(1200, 900)); // height clamped to 520
        QCOMPARE(k.poster.height(), 520.0);
        // The poster would be about 167 px wide, and 167 + 300 still fits into 500, so a card can
        // be wide and compact at once.
        k = cardFit(QSizeF(500, 250));
        QVERIFY(k.wide && k.compact);
        // Stacked: 40 % of the height, narrowed to 60 % of the width.
        k = cardFit(QSizeF(300, 600));
        QVERIFY(!k.wide);
        // 40 % of 600 is 240 high, and at 2:3 that is 160 wide, below the limit of 180, so nothing
        // is narrowed.
        QCOMPARE(k.poster, QSizeF(160, 240));
        k = cardFit(QSizeF(200, 1000));
        // 40 % of 1000 would be 400 high and about 267 wide. The limit is 60 % of 200, so the
        // width becomes 120 and the height follows to 180.
        QCOMPARE(k.poster, QSizeF(120, 180));
    }

    void tileArrowMap()
    {
        using K = Tile;
        // nullopt means that the key leads nowhere from this tile.
        const auto go = [](K from, int key) { return tileNeighbour(from, key); };
        QCOMPARE(go(K::Live, Qt::Key_Right), K::Movies);
        QCOMPARE(go(K::Live, Qt::Key_Left), std::nullopt);
        QCOMPARE(go(K::Live, Qt::Key_Down), std::nullopt);
        QCOMPARE(go(K::Movies, Qt::Key_Left), K::Live);
        QCOMPARE(go(K::Movies, Qt::Key_Down), K::Settings);
        QCOMPARE(go(K::Series, Qt::Key_Down), K::Profile);
        QCOMPARE(go(K::Series, Qt::Key_Right), std::nullopt);
        // Live lies left of both rows, so Left from the lower row reaches it too. The way back
        // differs: Right from Live always goes to Movies.
        QCOMPARE(go(K::Settings, Qt::Key_Left), K::Live);
        QCOMPARE(go(K::Settings, Qt::Key_Up), K::Movies);
        QCOMPARE(go(K::Settings, Qt::Key_Down), std::nullopt);
        QCOMPARE(go(K::Profile, Qt::Key_Up), K::Series);
        QCOMPARE(go(K::Profile, Qt::Key_Left), K::Settings);
        QCOMPARE(go(K::Profile, Qt::Key_Return), std::nullopt);
    }

    void clockChangesWithTheMinute()
    {
        const QDateTime shown(QDate(2026, 1, 1), QTime(10, 0, 5));
        QVERIFY(!clockStale(shown, shown.addSecs(54)));
        // 10:00:05 plus 55 s is 10:01:00, the first moment at which the shown minute is wrong; one
        // second less is still 10:00.
        QVERIFY(clockStale(shown, shown.addSecs(55)));
        // A day later the clock would read 10:00 again, so the comparison must include the date
        // and not just hour and minute.
        QVERIFY(clockStale(shown, shown.addDays(1)));
    }

    void tileRows()
    {
        // 35 new movies: the 20 newest in the row; the featured movie is the
        // newest with a plot, even beyond the row.
        VodItemList movies;
        QHash<int, qint64> fresh;
        for (int i = 0; i < 35; ++i) {
            VodItem v;
            v.streamId = i + 1;
            v.icon = QStringLiteral("i");
            v.categoryId = QStringLiteral("k");
            if (i == 0)
                v.plot = QStringLiteral("the oldest has a plot");
            movies << VodItem::make(v);
            // Ids 1 to 35 are first seen in rising order, so 35 is the newest and the row of 20
            // ends at 16. Only movie 1, the oldest, has a plot.
            fresh.insert(i + 1, 1000 + i);
        }
        movies << movie(99, {}, QStringLiteral("k")); // started, but no poster
        movies << movie(98, QStringLiteral("http://x/p.jpg"), QStringLiteral("k"));
        // The third number orders the started row, highest first. Movie 99 would lead with 9 but
        // has no poster, so 2 with 7 comes before 98 with 5, unlike the order of insertion.
        OrderedMap<qint64, MediaProgress> unfinished;
        unfinished.insert(98, MediaProgress{10, 100, 5});
        unfinished.insert(99, MediaProgress{10, 100, 9});
        unfinished.insert(2, MediaProgress{10, 100, 7});
        // nullopt stands for a series list that is not there; the series row is then empty while
        // the movie rows are still filled.
        const auto rows = arrangeShowcase(movies, unfinished, std::nullopt, StartChoice{}, quelle(fresh));
        QCOMPARE(rows.newMovies.size(), 20);
        QCOMPARE(rows.newMovies.first()->streamId, 35);
        QCOMPARE(rows.newMovies.last()->streamId, 16);
        QCOMPARE(rows.featured->streamId, 1);
        QCOMPARE(rows.started.size(), 2);
        QCOMPARE(rows.started.first()->streamId, 2);
        QVERIFY(rows.newSeries.isEmpty());

        // A kids profile never sees titles whose rating is missing, nor
        // titles outside its allowed categories.
        const SeriesItemList series{serie(1, QStringLiteral("c"), QStringLiteral("k")), serie(2),
                                    serie(3, QStringLiteral("c"), QStringLiteral("k"))};
        StartChoice kind;
        kind.kids = KidsFilter({}, 12);
        // Captures by reference, so the second call sees the filter that is assigned to kind in
        // between.
        const auto seen = [&] {
            return arrangeShowcase(movies, {}, series, kind, quelle({{1, 5}, {2, 6}, {3, 7}}, {{1, 6}, {3, 16}}));
        };
        QVERIFY2(seen().newMovies.isEmpty() && seen().newSeries.isEmpty(), "nothing allowed, yet titles showed");
        kind.kids = KidsFilter(
            {{kids_section::movies, {QStringLiteral("k")}}, {kids_section::series, {QStringLiteral("k")}}}, 12);
        const auto kids = seen();
        // Movies 1, 2 and 3 are new and in the allowed category, but 2 has no rating and 3 is
        // rated 16. The same table leaves series 1 alone in its row.
        QCOMPARE(kids.newMovies.size(), 1);
        QCOMPARE(kids.newMovies.first()->streamId, 1);
        QCOMPARE(kids.newSeries.size(), 1);
        QCOMPARE(kids.newSeries.first()->seriesId, 1);

        QCOMPARE(progressOf(MediaProgress{30, 120, 1}), 0.25);
        // A total length of 0 must give 0 and not a division by zero.
        QCOMPARE(progressOf(MediaProgress{30, 0, 1}), 0.0);
        QCOMPARE(progressOf(std::nullopt), 0.0);
    }

    void blurSpreadsAndKeepsFlatAreas()
    {
        QImage img(40, 40, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::black);
        img.setPixelColor(20, 20, Qt::white);
        const QImage out = gaussianBlur(img, 3);
        QCOMPARE(out.size(), img.size());
        // The white dot has to lose light to its neighbours, which the pixel three to the right
        // confirms; the corner is too far away for a radius of 3 and stays black.
        QVERIFY(out.pixelColor(20, 20).red() < 255);
        QVERIFY(out.pixelColor(23, 20).red() > 0);
        QCOMPARE(out.pixelColor(0, 0), QColor(Qt::black));
        QImage flat(30, 20, QImage::Format_ARGB32_Premultiplied);
        flat.fill(QColor(10, 100, 200));
        // With radius 30 the blur reaches past every edge of this 30 x 20 image. If the outside
        // counted as black or transparent, the middle would change colour.
        QCOMPARE(gaussianBlur(flat, 30).pixelColor(15, 10), QColor(10, 100, 200));
    }
};

// A QCoreApplication is enough, since the tests use only value types and QImage, so they run
// without a display.
QTEST_GUILESS_MAIN(TestStartRules)
#include "tst_start_rules.moc"
