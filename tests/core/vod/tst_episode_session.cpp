#include "core/profiles/profile_manager.h"
#include "core/vod/episode_session.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"

#include <QTest>

using namespace vyl;
using Advance = EpisodeSession::Advance;

namespace {

ProfileManager &pm()
{
    return ProfileManager::instance();
}

EpisodePtr ep(int id, int season, int num, int secs = 600)
{
    Episode e;
    e.id = id;
    e.season = season;
    e.episodeNum = num;
    e.title = QStringLiteral("E%1").arg(id);
    e.url = QStringLiteral("http://h/series/u/p/%1.mkv").arg(id);
    e.durationSecs = secs;
    return Episode::make(e);
}

SeriesItemPtr show()
{
    SeriesItem s;
    s.seriesId = 77;
    s.name = QStringLiteral("Show");
    s.year = 2020;
    return SeriesItem::make(s);
}

// Season 2 delivered before season 1, season 3 empty, season 4 after it.
SeriesDetails details()
{
    SeriesDetails d;
    d.episodes.append({2, {ep(21, 2, 1), ep(22, 2, 2)}});
    d.episodes.append({1, {ep(11, 1, 1), ep(12, 1, 2)}});
    d.episodes.append(SeriesDetails::Season{3, {}});
    d.episodes.append({4, {ep(41, 4, 1)}});
    return d;
}

struct Fixture {
    test::TempAppFolder app;
    test::ManualClock clock;
    Fixture() { pm().resetForTest(); }
    ~Fixture() { pm().resetForTest(); }
};

} // namespace

class TestEpisodeSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startPositionFromProgressOrResumePoint()
    {
        Fixture f;
        EpisodeSession s(show());
        s.setDetails(details());
        pm().saveEpisodeProgress(77, *ep(12, 1, 2), std::chrono::seconds(25), std::chrono::seconds(600), "Show", 2020);
        QCOMPARE(s.begin(ep(12, 1, 2)), qint64(0)); // 25 s: from the beginning
        pm().saveEpisodeProgress(77, *ep(12, 1, 2), std::chrono::seconds(31), std::chrono::seconds(600), "Show", 2020);
        QCOMPARE(s.begin(ep(12, 1, 2)), qint64(31'000));
        // An episode without own progress whose season and number match the
        // resume point starts there (the provider gave it a new id).
        pm().saveEpisodeProgress(77, *ep(99, 2, 1), std::chrono::seconds(200), std::chrono::seconds(600), "Show", 2020);
        QCOMPARE(s.begin(ep(21, 2, 1)), qint64(200'000));
        QCOMPARE(s.begin(ep(22, 2, 2)), qint64(0));
    }

    void nearEndCompletesOnce_andAdvancesOnlyAtTheEnd()
    {
        Fixture f;
        EpisodeSession s(show());
        s.setDetails(details());
        s.begin(ep(11, 1, 1));
        s.markPlaying();
        const qint64 dur = 600'000; // 10 minutes
        QCOMPARE(s.onProgress(60'000, dur, true), Advance::None);
        QCOMPARE(pm().episodeProgressFor(11)->pos, qint64(60'000));
        // From 8:00 on: watched, the resume point moves on, playback goes on.
        QCOMPARE(s.onProgress(480'000, dur, true), Advance::None);
        QVERIFY(pm().episodeFinished(11));
        auto resume = pm().seriesResumeFor(77, "Show", 2020);
        QCOMPARE(resume->episodeId, qint64(12));
        QCOMPARE(resume->pos, qint64(0));
        // Later reports do not complete again (the resume point stays put
        // even when the viewer changes it meanwhile).
        pm().saveEpisodeProgress(77, *ep(21, 2, 1), std::chrono::seconds(40), std::chrono::seconds(600), "Show", 2020);
        QCOMPARE(s.onProgress(500'000, dur, true), Advance::None);
        QCOMPARE(pm().seriesResumeFor(77, "Show", 2020)->episodeId, qint64(21));
        // The end of the stream moves on, once.
        QCOMPARE(s.onProgress(599'000, dur, false), Advance::PlayNext);
        QCOMPARE(s.pendingNext()->id, 12);
        QCOMPARE(s.ended(dur), Advance::None); // the end event on top
    }

    // The end report of the old stream arrives after the next episode was
    // opened: it must not finish the episode that has not played yet.
    void staleEndReportIsIgnored()
    {
        Fixture f;
        EpisodeSession s(show());
        s.setDetails(details());
        s.begin(ep(11, 1, 1));
        s.markPlaying();
        QCOMPARE(s.onProgress(1'199'000, 1'200'000, false), Advance::PlayNext);
        s.begin(s.pendingNext());
        QCOMPARE(s.ended(1'200'000), Advance::None);
        QCOMPARE(s.onProgress(1'199'000, 1'200'000, false), Advance::None);
        QVERIFY(!pm().episodeFinished(12));
        s.markPlaying();
        QCOMPARE(s.ended(1'200'000), Advance::PlayNext);
        QCOMPARE(s.pendingNext()->id, 21);
        // A stop at the very end saves (here: completes), never moves on.
        s.begin(ep(21, 2, 1));
        s.markPlaying();
        s.beforeStop(1'199'500, 1'200'000);
        QVERIFY(pm().episodeFinished(21));
        QCOMPARE(pm().seriesResumeFor(77, "Show", 2020)->episodeId, qint64(22));
    }

    void advancesAcrossSeasons_skippingEmptyOnes()
    {
        Fixture f;
        EpisodeSession s(show());
        s.setDetails(details());
        s.begin(ep(12, 1, 2));
        QCOMPARE(s.next()->id, 21);
        QCOMPARE(s.finish(true, 600'000), Advance::PlayNext);
        QCOMPARE(s.pendingNext()->id, 21);
        QCOMPARE(pm().seriesResumeFor(77, "Show", 2020)->episodeId, qint64(21));
        s.begin(ep(22, 2, 2));
        QCOMPARE(s.next()->id, 41); // season 3 has no episodes
    }

    void lastEpisode()
    {
        Fixture f;
        EpisodeSession s(show());
        s.setDetails(details());
        s.begin(ep(41, 4, 1));
        QVERIFY(!s.next());
        QVERIFY(!s.nextButton(590'000, 600'000)); // never for the last episode
        QCOMPARE(s.finish(true, 600'000), Advance::LastDone);
        QVERIFY(pm().episodeFinished(41));
        QVERIFY(!pm().seriesResumeFor(77, "Show", 2020)); // the series is done
    }

    void nextButtonInTheLast30s()
    {
        Fixture f;
        EpisodeSession s(show());
        s.setDetails(details());
        QVERIFY(!s.nextButton(590'000, 600'000)); // nothing plays
        s.begin(ep(11, 1, 1));
        QVERIFY(!s.nextButton(569'999, 600'000));
        QVERIFY(s.nextButton(570'000, 600'000));
    }

    void closingAfterCompletionKeepsItWatched()
    {
        Fixture f;
        EpisodeSession s(show());
        s.setDetails(details());
        s.begin(ep(11, 1, 1));
        const qint64 dur = 600'000;
        s.onProgress(510'000, dur, true); // completed at 8:30
        QVERIFY(pm().episodeFinished(11));
        s.close(515'000, dur);
        QVERIFY(pm().episodeFinished(11));
        QCOMPARE(pm().seriesResumeFor(77, "Show", 2020)->episodeId, qint64(12));

        // Seeked back out of the last part: that position counts again.
        s.begin(ep(11, 1, 1));
        s.onProgress(510'000, dur, true);
        s.close(200'000, dur);
        QVERIFY(!pm().episodeFinished(11));
        QCOMPARE(pm().episodeProgressFor(11)->pos, qint64(200'000));
        QCOMPARE(pm().seriesResumeFor(77, "Show", 2020)->episodeId, qint64(11));

        // Nothing to keep below 30 s or after the stop.
        s.begin(ep(12, 1, 2));
        s.close(30'000, dur);
        QVERIFY(!pm().episodeProgressFor(12));
        s.end();
        s.close(300'000, dur);
        QVERIFY(!pm().episodeProgressFor(12));
    }
};

QTEST_GUILESS_MAIN(TestEpisodeSession)
#include "tst_episode_session.moc"
