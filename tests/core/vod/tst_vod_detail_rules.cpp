/*
 * Checks the rules for a film's details: which library entries are variants of the same film, how
 * their quality is ranked and named, which stored position is offered, and how date, runtime and
 * rating read. Variants are found by title and year first and then sorted by quality, so the
 * expected id lists test both steps at once. The position slot compares two rules on the same
 * progress, the one for the label and the one for playback.
 */
#include "core/vod/film_playback_rules.h"
#include "core/vod/movie_detail_rules.h"
#include "l10n/app_localizations.h"

#include <QTest>

using namespace vyl;
using namespace vyl::moviedetail;

namespace {

// Without a category argument the movie has an empty category id, which stands for no category.
VodItemPtr movie(int id, const QString &name, std::optional<int> year, const QString &category = {})
{
    VodItem v;
    v.streamId = id;
    v.name = name;
    v.year = year;
    v.categoryId = category;
    return VodItem::make(v);
}

QList<int> ids(const VodItemList &list)
{
    QList<int> out;
    for (const auto &m : list)
        out << m->streamId;
    return out;
}

} // namespace

class TestVodDetailRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void variantsByBaseKeyAndYear_data()
    {
        QTest::addColumn<std::optional<int>>("year");
        QTest::addColumn<QList<int>>("expected");
        // Library: 1 "Heat" 2001 (the page's own), 2 "Heat 4K" 2002, 3 "Heat FHD"
        // 2003, 4 "Heat HD" without year, 5 "Heat 2" 2002, 6 "Heat" in the UHD
        // category 2001.
        QTest::newRow("2001: 2002 matches, 2003 not") << std::optional<int>(2001) << QList<int>{2, 6, 4, 1};
        // 2001 and 2003 both lie one year from 2002. The order is by quality: 4K for 2 and 6, then
        // FHD, HD and the unmarked 1.
        QTest::newRow("2002: both neighbours") << std::optional<int>(2002) << QList<int>{2, 6, 3, 4, 1};
        QTest::newRow("no year: all on the key") << std::optional<int>() << QList<int>{2, 6, 3, 4, 1};
    }
    void variantsByBaseKeyAndYear()
    {
        QFETCH(std::optional<int>, year);
        QFETCH(QList<int>, expected);
        // Movie 5 is in no expected list: its year would fit, but the 2 belongs to the title and
        // makes it another film.
        const VodItemList library{movie(1, "Heat", 2001),       movie(2, "Heat 4K", 2002),
                                  movie(3, "Heat FHD", 2003),   movie(4, "Heat HD", std::nullopt),
                                  movie(5, "Heat 2", 2002),     movie(6, "Heat", 2001, "c-uhd"),
                                  movie(7, "Heat", 2001, "c-x")};
        const CategoryNames names{{"c-uhd", "Filme UHD 4K"}};
        // The year is changed on a copy. The library entry with id 1 keeps 2001 and is still
        // found, as the film itself is part of its variants.
        VodItem self = *library.first();
        self.year = year;
        const VodItemList found = variantsOf(self, library, names, KidsFilter());
        // Equal ranks keep the library order; 7 has a category without name.
        QList<int> got = ids(found);
        // Movie 7 fits every row, since 2001 is within one year of 2001 and 2002 and matches a
        // missing year. It is taken out of the order check and its presence is checked alone
        // below.
        got.removeAll(7);
        QCOMPARE(got, expected);
        QVERIFY(ids(found).contains(7));
    }

    void singleCandidateGivesNoVariants()
    {
        const VodItemList library{movie(1, "Alien", 1979), movie(2, "Aliens", 1986)};
        // Aliens is another title, so only the film itself is left, and a list of one is returned
        // as empty because there is nothing to choose.
        QVERIFY(variantsOf(*library.first(), library, {}, KidsFilter()).isEmpty());
    }

    void rankAndLabel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("label");
        QTest::newRow("4K in the name") << "Dune 4K"
                                        << ""
                                        << "4K";
        QTest::newRow("FHD") << "Dune FHD"
                             << ""
                             << "FHD";
        QTest::newRow("HD") << "Dune HD"
                            << ""
                            << "HD";
        QTest::newRow("SD") << "Dune SD"
                            << ""
                            << "SD";
        // The name carries no quality mark, so the category's name supplies it.
        QTest::newRow("from the category") << "Dune"
                                           << "UHD 4K Filme"
                                           << "4K";
        QTest::newRow("nothing") << "Dune"
                                 << ""
                                 << "Standard";
    }
    void rankAndLabel()
    {
        QFETCH(QString, name);
        QFETCH(QString, category);
        QFETCH(QString, label);
        const CategoryNames names{{"c", category}};
        QCOMPARE(qualityLabel(rankOf(*movie(1, name, 2020, "c"), names)), label);
        // A movie without category id never takes a category's quality.
        QCOMPARE(rankOf(*movie(1, name, 2020), names), rankOf(*movie(1, name, 2020, "other"), names));
    }

    // The play button names any unfinished position, also one that playback
    // itself starts from the beginning; a finished movie is played anew.
    void storedPosition_data()
    {
        QTest::addColumn<bool>("hasProgress");
        QTest::addColumn<qint64>("pos");
        QTest::addColumn<qint64>("dur");
        QTest::addColumn<qint64>("named");     // -1: none
        QTest::addColumn<qint64>("startsAt");  // -1: the beginning
        QTest::newRow("no progress") << false << qint64(0) << qint64(0) << qint64(-1) << qint64(-1);
        QTest::newRow("half way") << true << qint64(3000000) << qint64(6000000) << qint64(3000000) << qint64(3000000);
        // The two rules part here: 20 s are named on the button but are too short for playback to
        // resume from.
        QTest::newRow("20 s in") << true << qint64(20000) << qint64(6000000) << qint64(20000) << qint64(-1);
        // 5,700,000 of 6,000,000 ms are 95 %. No finished mark is set in the progress, so the
        // share alone makes the film count as finished.
        QTest::newRow("finished at 95 %") << true << qint64(5700000) << qint64(6000000) << qint64(-1) << qint64(-1);
        // With a length of 0 no share can be worked out, so the position is kept by both rules.
        QTest::newRow("no length known") << true << qint64(600000) << qint64(0) << qint64(600000) << qint64(600000);
    }
    void storedPosition()
    {
        QFETCH(bool, hasProgress);
        QFETCH(qint64, pos);
        QFETCH(qint64, dur);
        QFETCH(qint64, named);
        QFETCH(qint64, startsAt);
        std::optional<MediaProgress> progress;
        if (hasProgress)
            progress = MediaProgress{.pos = pos, .dur = dur};
        // An absent position becomes -1, which no row uses as a real one.
        QCOMPARE(storedPositionMs(progress).value_or(-1), named);
        QCOMPARE(filmplayback::resumePosition(progress).value_or(-1), startsAt);
    }

    void labels()
    {
        const auto texts = L::of();
        VodItem v;
        v.releaseDate = QDateTime(QDate(2003, 4, 9), QTime(0, 0));
        v.year = 2003;
        // The expected text is built from the same language object, so this holds in whatever
        // language is active; the runtime texts below are fixed.
        QCOMPARE(releaseLabel(v, *texts), texts->vsPublishedOn(QStringLiteral("09.04.2003")));
        v.releaseDate = {};
        QCOMPARE(releaseLabel(v, *texts), QStringLiteral("2003"));
        v.year.reset();
        QCOMPARE(releaseLabel(v, *texts), texts->vsYearUnknown());

        QCOMPARE(runtimeLabel(5400).value_or(""), QStringLiteral("1 Std. 30 Min."));
        // The minutes are written even when they are 0.
        QCOMPARE(runtimeLabel(3600).value_or(""), QStringLiteral("1 Std. 0 Min."));
        // 2,999 s are 49 min 59 s. The rest is cut off, not rounded up to 50.
        QCOMPARE(runtimeLabel(2999).value_or(""), QStringLiteral("49 Min."));
        // Zero, negative and missing lengths give no label at all, so the caller must handle an
        // empty result.
        QVERIFY(!runtimeLabel(0));
        QVERIFY(!runtimeLabel(-60));
        QVERIFY(!runtimeLabel(std::nullopt));

        // 7.25 is exact in binary and so a true tie, which has to go up; rounding ties to the even
        // digit would give 7.2.
        QCOMPARE(ratingLabel(7.25).value_or(""), QStringLiteral("7.3"));
        // A rating of 0 is treated as not rated.
        QVERIFY(!ratingLabel(0.0));
        QVERIFY(!ratingLabel(std::nullopt));
    }
};

QTEST_GUILESS_MAIN(TestVodDetailRules)
#include "tst_vod_detail_rules.moc"
