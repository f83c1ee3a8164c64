/*
 * Checks which library movies are listed for the film credits of a person. Each data row gives a
 * list of credits and the stream ids expected, in order, and one slot runs the match over the same
 * ten-entry library. The rows depend on the order of that library, so an entry moved or added
 * there changes their expected lists.
 */
#include "core/vod/filmography_rules.h"

#include <QTest>

using namespace vyl;

namespace {

VodItemPtr movie(int id, const QString &name, std::optional<int> year)
{
    VodItem v;
    v.streamId = id;
    v.name = name;
    v.year = year;
    return VodItem::make(v);
}

// The parameter order differs from the aggregate's: the year comes second here so that rows
// without an original title can leave it out.
PersonMovieCredit credit(const QString &title, std::optional<int> year, const QString &original = {})
{
    return PersonMovieCredit{title, original, year};
}

} // namespace

using Credits = QList<PersonMovieCredit>;
Q_DECLARE_METATYPE(Credits)

class TestFilmography : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void matching_data()
    {
        QTest::addColumn<Credits>("credits");
        QTest::addColumn<QList<int>>("expected");
        // Library (in this order): 1 "Der Pate" 2009, 2 "Der Pate" 2010,
        // 3 "Der Pate" 2011, 4 "Der Pate" 2012, 5 "Der Pate" no year,
        // 6 "Die Brücke" 1959, 7 "The Bridge" 1959, 8 "Der Pate (2010) HD" 2010,
        // 9 "Die Brücke" 1959 again under id 6, 10 "Die Brücke" 1959.
        QTest::newRow("year within one, missing year matches")
            << Credits{credit("Der Pate", 2010)} << QList<int>{1, 2, 3, 5};
        // Entry 8 stays out even without a year to compare, because the extra text in its name
        // makes it another title.
        QTest::newRow("credit without year matches all")
            << Credits{credit("Der Pate", std::nullopt)} << QList<int>{1, 2, 3, 4, 5};
        QTest::newRow("original title tried after the title")
            << Credits{credit("The Bridge", 1959, "Die Brücke")} << QList<int>{7, 6, 10};
        QTest::newRow("umlauts and case normalised") << Credits{credit("DIE BRUECKE", 1959)} << QList<int>{6, 10};
        // 1960 takes 6 and 10 by the one-year tolerance, 2012 takes 3, 4 and the yearless 5, and
        // the third credit finds only movies already listed.
        QTest::newRow("credits order, each movie once")
            << Credits{credit("Die Brücke", 1960), credit("Der Pate", 2012), credit("Die Brücke", 1959)}
            << QList<int>{6, 10, 3, 4, 5};
        QTest::newRow("nothing in the library") << Credits{credit("Heat", 1995)} << QList<int>{};
    }
    void matching()
    {
        QFETCH(Credits, credits);
        QFETCH(QList<int>, expected);
        const VodItemList library{movie(1, "Der Pate", 2009),         movie(2, "Der Pate", 2010),
                                  movie(3, "Der Pate", 2011),         movie(4, "Der Pate", 2012),
                                  movie(5, "Der Pate", std::nullopt), movie(6, "Die Brücke", 1959),
                                  movie(7, "The Bridge", 1959),       movie(8, "Der Pate (2010) HD", 2010),
                                  movie(6, "Die Brücke", 1959),       movie(10, "Die Brücke", 1959)};
        QList<int> got;
        // The ids are collected in result order, so the comparison also fails on a wrong order or
        // a repeated movie.
        for (const auto &m : filmography::match(credits, library, KidsFilter()))
            got << m->streamId;
        QCOMPARE(got, expected);
    }
};

QTEST_GUILESS_MAIN(TestFilmography)
#include "tst_filmography.moc"
