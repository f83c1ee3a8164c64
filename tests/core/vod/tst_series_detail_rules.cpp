/*
 * Checks the rules that turn a series' seasons and stored progress into what is shown, played and
 * downloaded. Most slots work on one small series whose seasons and episodes are deliberately out
 * of order, so that a result taken from delivery order differs from one taken from the numbers.
 * Resume points and progress are built by hand in each slot, and no slot depends on another. Texts
 * are compared in English, looked up explicitly.
 */
#include "core/vod/series_detail_rules.h"
#include "l10n/app_localizations.h"

#include <QTest>

using namespace vyl;
using namespace vyl::seriesdetail;

namespace {

// The title is made from the id, so id 11 is called T11, and an empty url is replaced by one
// ending in .mkv. The download checks rely on both.
EpisodePtr ep(int id, int season, int num, QString url = {}, std::optional<int> secs = std::nullopt)
{
    Episode e;
    e.id = id;
    e.season = season;
    e.episodeNum = num;
    e.title = QStringLiteral("T%1").arg(id);
    e.url = url.isEmpty() ? QStringLiteral("http://h/series/u/p/%1.mkv").arg(id) : url;
    e.durationSecs = secs;
    return Episode::make(e);
}

// Seasons delivered 3, 1, 2 (2 without episodes), episodes out of number
// order inside season 1.
SeriesDetails details()
{
    SeriesDetails d;
    d.episodes.append({3, {ep(31, 3, 1), ep(32, 3, 2)}});
    d.episodes.append({1, {ep(12, 1, 2), ep(11, 1, 1), ep(13, 1, 3)}});
    d.episodes.append(SeriesDetails::Season{2, {}});
    return d;
}

// The fixed title differs from every episode title of the form T12, so a label shows which of the
// two it was built from.
SeriesResume resume(qint64 episodeId, int season, int num, qint64 pos = 0)
{
    SeriesResume r;
    r.episodeId = episodeId;
    r.season = season;
    r.episodeNum = num;
    r.title = QStringLiteral("Title");
    r.pos = pos;
    return r;
}

QList<int> ids(const EpisodeList &list)
{
    QList<int> out;
    for (const auto &e : list)
        out.append(e->id);
    return out;
}

} // namespace

class TestSeriesDetailRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void seasonsAndEpisodeOrder()
    {
        const SeriesDetails d = details();
        // Season 2 is listed although it has no episodes; in the list of all episodes below it
        // simply adds nothing.
        QCOMPARE(seasonNumbers(d), (QList<int>{1, 2, 3}));
        // Nothing chosen: the lowest season, not the first delivered.
        QCOMPARE(shownSeason(d, std::nullopt), std::optional<int>(1));
        QCOMPARE(shownSeason(d, 3), std::optional<int>(3));
        QCOMPARE(shownSeason(d, 7), std::optional<int>(1)); // not in the details
        // Without any season there is nothing to fall back to, even when one was asked for.
        QCOMPARE(shownSeason(SeriesDetails(), 1), std::nullopt);
        // Inside a season the delivered order stays; seasons ascend.
        QCOMPARE(ids(allEpisodes(d)), (QList<int>{12, 11, 13, 31, 32}));
    }

    void resumeEpisodeById_thenByNumber()
    {
        const SeriesDetails d = details();
        // The id decides before the number: episode 13 has number 3, yet it is found with a resume
        // point that says 9.
        QCOMPARE(resumeEpisode(d, resume(13, 1, 9))->id, 13);
        // The id is gone (the provider renumbered), the number is there.
        QCOMPARE(resumeEpisode(d, resume(999, 1, 2))->id, 12);
        QVERIFY(!resumeEpisode(d, resume(999, 1, 9)));
        // Id 31 exists, but in season 3. A matching id is not enough when the season of the resume
        // point is missing.
        QVERIFY(!resumeEpisode(d, resume(31, 5, 1))); // season unknown
    }

    void nextEpisode_data()
    {
        QTest::addColumn<int>("season");
        QTest::addColumn<int>("num");
        QTest::addColumn<int>("expected"); // 0: none
        // The delivered order is 12, 11, 13, so the neighbour of 11 in the list would be 13;
        // number 2 belongs to id 12.
        QTest::newRow("next in season, delivered out of order") << 1 << 1 << 12;
        QTest::newRow("lowest higher number") << 1 << 2 << 13;
        // Season 1 has nothing above number 3 and season 2 is empty, so the search goes on to the
        // first episode of season 3.
        QTest::newRow("season end skips an empty season") << 1 << 3 << 31;
        QTest::newRow("last of the series") << 3 << 2 << 0;
        // No episode has number 0. The current episode need not exist in the details, the lowest
        // number above it is taken.
        QTest::newRow("gap in numbers") << 3 << 0 << 31;
    }
    void nextEpisode()
    {
        QFETCH(int, season);
        QFETCH(int, num);
        QFETCH(int, expected);
        // Only season and number are set, so the result cannot depend on the id of the current
        // episode.
        Episode current;
        current.season = season;
        current.episodeNum = num;
        // The slot of the same name hides the free function inside this class, so the call must
        // name the namespace.
        const EpisodePtr next = seriesdetail::nextEpisode(details(), current);
        QCOMPARE(next ? next->id : 0, expected);
    }

    void startPosition_data()
    {
        QTest::addColumn<qint64>("progress"); // -1: none
        QTest::addColumn<int>("resumeNum");   // resume point in season 1 at 600 s; 0: none
        QTest::addColumn<qint64>("expected");
        QTest::newRow("25 s of own progress") << qint64(25'000) << 0 << qint64(0);
        // The limit itself still counts as too short; a position must lie above 30 s to be taken
        // up.
        QTest::newRow("exactly 30 s") << qint64(30'000) << 0 << qint64(0);
        QTest::newRow("31 s") << qint64(31'000) << 0 << qint64(31'000);
        // Both sources fit this episode, 45 s of its own and 600 s from the resume point, and its
        // own progress is used.
        QTest::newRow("own progress wins") << qint64(45'000) << 2 << qint64(45'000);
        QTest::newRow("resume point of the same episode") << qint64(-1) << 2 << qint64(600'000);
        QTest::newRow("resume point of another episode") << qint64(-1) << 3 << qint64(0);
        QTest::newRow("nothing") << qint64(-1) << 0 << qint64(0);
    }
    void startPosition()
    {
        QFETCH(qint64, progress);
        QFETCH(int, resumeNum);
        QFETCH(qint64, expected);
        std::optional<MediaProgress> p;
        if (progress >= 0)
            p = MediaProgress{progress, 1'500'000, 0, false};
        std::optional<SeriesResume> r;
        // Id 777 differs from the id 12 of the tested episode, so the two can only be matched by
        // season 1 and the number: 2 fits, 3 does not.
        if (resumeNum)
            r = resume(777, 1, resumeNum, 600'000);
        QCOMPARE(startPositionMs(*ep(12, 1, 2), p, r), expected);
    }

    void resumeRowAndLabel()
    {
        const auto en = lookupL(QStringLiteral("en"));
        const SeriesDetails d = details();
        QVERIFY(!resumeRow(d, std::nullopt, std::nullopt, std::nullopt));
        // The resume's episode is in the player: no row.
        QVERIFY(!resumeRow(d, resume(12, 1, 2, 90'000), 12, std::nullopt));
        // Neither the id nor the number leads to an episode, so there is nothing the row could
        // play.
        QVERIFY(!resumeRow(d, resume(999, 1, 9), std::nullopt, std::nullopt));

        // Episode 11 is in the player and the resume point names 12, so the row is offered.
        auto row = resumeRow(d, resume(12, 1, 2, 90'000), 11, std::nullopt);
        QVERIFY(row);
        QCOMPARE(row->episode->id, 12);
        QCOMPARE(row->positionMs, qint64(90'000));
        // 90,000 ms are 90 s, shown as 01:30. The title comes from the resume point, not from the
        // episode, which is called T12.
        QCOMPARE(resumeLabel(*en, *row), QStringLiteral("Resume: S01E02 Title from 01:30"));
        // The episode's own unfinished progress names the position.
        row = resumeRow(d, resume(12, 1, 2, 90'000), std::nullopt, MediaProgress{3'725'000, 0, 0, false});
        // 3,725 s are 1 h, 2 min and 5 s. The hour appears only when there is one, and the 90 s of
        // the resume point no longer count.
        QCOMPARE(resumeLabel(*en, *row), QStringLiteral("Resume: S01E02 Title from 1:02:05"));
        row = resumeRow(d, resume(12, 1, 2, 0), std::nullopt, std::nullopt);
        // At position 0 the label leaves out the part with the time.
        QCOMPARE(resumeLabel(*en, *row), QStringLiteral("Resume: S01E02 Title"));
    }

    void downloadExtension_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("ext");
        QTest::newRow("mkv") << "http://h/series/u/p/1.mkv"
                             << "mkv";
        // The query has dots of its own, so it must be cut off before the last dot is looked for;
        // otherwise the ending would be c.
        QTest::newRow("query does not count") << "http://h/s/1.avi?token=a.b.c"
                                              << "avi";
        QTest::newRow("m3u8 stays") << "http://h/s/1.m3u8"
                                    << "m3u8";
        // An ending of six characters is not taken as a file type and gives mp4, while the four of
        // m3u8 pass.
        QTest::newRow("five characters") << "http://h/s/1.mpegts"
                                         << "mp4";
        // The only dot is in the host name, which must not be read as the start of an ending.
        QTest::newRow("no dot") << "http://h.example/s/1"
                                << "mp4";
        QTest::newRow("trailing dot") << "http://h/s/1."
                                      << "mp4";
        QTest::newRow("dot only in a folder") << "http://h/a.b/c"
                                              << "mp4";
    }
    void downloadExtension()
    {
        QFETCH(QString, url);
        QFETCH(QString, ext);
        QCOMPARE(seriesdetail::downloadExtension(url), ext);
    }

    void downloadRecordsAndNotice()
    {
        const auto en = lookupL(QStringLiteral("en"));
        const auto records = downloadRecords({ep(11, 1, 1, {}, 1500), ep(105, 12, 105)}, QStringLiteral("Show"));
        QCOMPARE(records.size(), 2);
        // The title joins the series name, the season and episode number padded to two digits, and
        // the episode's own title.
        QCOMPARE(records[0].title, QStringLiteral("Show S01E01 T11"));
        QCOMPARE(records[0].ext, QStringLiteral("mkv"));
        QCOMPARE(records[0].dur, std::optional<int>(1500));
        QCOMPARE(records[0].url, QStringLiteral("http://h/series/u/p/11.mkv"));
        QCOMPARE(records[1].title, QStringLiteral("Show S12E105 T105")); // not cut
        // An unknown length stays unset and does not become 0.
        QVERIFY(!records[1].dur);
        // The label is passed in ready-made; the count chooses between episode and episodes.
        QCOMPARE(downloadNotice(*en, en->vsSeasonNumber(2), 1),
                 QStringLiteral("Downloading Season 2 (1 episode) → Recordings"));
        QCOMPARE(downloadNotice(*en, en->vsCompleteSeries(), 5),
                 QStringLiteral("Downloading complete series (5 episodes) → Recordings"));
    }

    void texts()
    {
        const auto en = lookupL(QStringLiteral("en"));
        // The day comes first with English texts too, and the time of day is dropped.
        QCOMPARE(dateText(QDateTime(QDate(2024, 3, 5), QTime(23, 30))), QStringLiteral("05.03.2024"));
        QCOMPARE(roundedMinutes(89), 1);
        QCOMPARE(roundedMinutes(90), 2); // halves away from zero
        QCOMPARE(roundedMinutes(29), 0);

        Episode e = *ep(1, 1, 1, {}, 2670);
        // 2,670 s are 44.5 minutes, which round up to 45.
        QCOMPARE(episodeSubtitle(*en, e, std::nullopt), QStringLiteral("45 min"));
        e.releaseDate = QDateTime(QDate(2021, 11, 2), QTime(0, 0));
        e.durationSecs = 0;
        // A length of 0 is left out like a missing one, so only the date and the 65 s watched are
        // joined.
        QCOMPARE(episodeSubtitle(*en, e, MediaProgress{65'000, 0, 0, false}),
                 QStringLiteral("02.11.2021 • watched until 01:05"));
        e.releaseDate = QDateTime();
        e.durationSecs.reset();
        QCOMPARE(episodeSubtitle(*en, e, std::nullopt), QString());

        SeriesItem s;
        s.year = 2019;
        s.plot = QStringLiteral("Own plot");
        SeriesDetails d;
        // The details are there but carry no date, so the year of the list item is used.
        QCOMPARE(releaseLabel(*en, d, s), QStringLiteral("2019"));
        d.releaseDate = QDateTime(QDate(2018, 1, 9), QTime(0, 0));
        // Once the details have a date it wins over the item's year, here 2018 over 2019.
        QCOMPARE(releaseLabel(*en, d, s), QStringLiteral("Started on 09.01.2018"));
        QCOMPARE(releaseLabel(*en, std::nullopt, SeriesItem()), QStringLiteral("Year unknown"));
        QCOMPARE(description(*en, std::nullopt, s), QStringLiteral("Own plot")); // failed details
        d.plot = QStringLiteral("Details plot");
        QCOMPARE(description(*en, d, s), QStringLiteral("Details plot"));
        QCOMPARE(description(*en, SeriesDetails(), SeriesItem()), QStringLiteral("No description available."));
    }
};

QTEST_GUILESS_MAIN(TestSeriesDetailRules)
#include "tst_series_detail_rules.moc"
