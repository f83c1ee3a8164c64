#include "core/vod/episode_playback.h"

#include <QTest>

using namespace vyl::episodeplay;
using Step = EpisodeMarks::Step;

Q_DECLARE_METATYPE(Step)

class TestEpisodePlayback : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nearEndForAnyLength_data()
    {
        QTest::addColumn<qint64>("pos");
        QTest::addColumn<qint64>("dur");
        QTest::addColumn<bool>("near");
        QTest::newRow("10 min episode at 7:59") << qint64(479'000) << qint64(600'000) << false;
        QTest::newRow("10 min episode at 8:00") << qint64(480'000) << qint64(600'000) << true;
        QTest::newRow("60 min episode at 92 %") << qint64(3'312'000) << qint64(3'600'000) << true;
        QTest::newRow("60 min episode below 92 %") << qint64(3'311'999) << qint64(3'600'000) << false;
        QTest::newRow("short episode at 92 %") << qint64(92'000) << qint64(100'000) << true;
        QTest::newRow("no duration") << qint64(50'000) << qint64(0) << false;
    }
    void nearEndForAnyLength()
    {
        QFETCH(qint64, pos);
        QFETCH(qint64, dur);
        QFETCH(bool, near);
        QCOMPARE(nearEnd(pos, dur), near);
    }

    void nextButtonInTheLast30s()
    {
        const qint64 dur = 1'200'000;
        QVERIFY(!showNextButton(true, dur - 30'001, dur, true));
        QVERIFY(showNextButton(true, dur - 30'000, dur, true));
        QVERIFY(showNextButton(true, dur - 1, dur, true));
        QVERIFY(!showNextButton(true, dur, dur, true));           // nothing left
        QVERIFY(!showNextButton(true, dur - 10'000, dur, false)); // last episode of the series
        QVERIFY(!showNextButton(false, dur - 10'000, dur, true));
        QVERIFY(!showNextButton(true, 0, 0, true));
    }

    void progressSteps()
    {
        // One sequence of reports of a 20-minute episode.
        const qint64 dur = 1'200'000;
        EpisodeMarks m;
        QCOMPARE(m.onProgress(29'999, dur, true), Step::Nothing); // below 30 s
        QCOMPARE(m.onProgress(30'000, dur, true), Step::Save);
        QCOMPARE(m.lastSavedMs(), qint64(30'000));
        QCOMPARE(m.onProgress(34'999, dur, true), Step::Nothing); // less than 5 s on
        QCOMPARE(m.onProgress(35'000, dur, true), Step::Save);
        QCOMPARE(m.onProgress(31'000, dur, true), Step::Nothing); // 4 s back
        QCOMPARE(m.onProgress(30'000, dur, true), Step::Save);    // 5 s back
        QCOMPARE(m.onProgress(40'000, 0, true), Step::Nothing);   // no duration yet
        // Near the end while playing: complete quietly; at the end of the
        // stream (not playing, at most 2 s left): complete and move on.
        QCOMPARE(m.onProgress(1'104'000, dur, true), Step::FinishQuiet);
        QCOMPARE(m.onProgress(1'198'500, dur, true), Step::FinishQuiet);
        QCOMPARE(m.onProgress(1'198'000, dur, false), Step::FinishAuto);
        QCOMPARE(m.onProgress(1'190'000, dur, false), Step::FinishQuiet); // paused, not ended
    }

    void completionAndAdvanceOncePerEpisode()
    {
        EpisodeMarks m;
        auto f = m.finish(false); // near the end
        QVERIFY(f.complete && !f.advance);
        f = m.finish(false);
        QVERIFY(!f.complete && !f.advance);
        f = m.finish(true); // end of the stream
        QVERIFY(!f.complete && f.advance);
        f = m.finish(true); // the next button on top
        QVERIFY(!f.complete && !f.advance);
        QVERIFY(m.completed() && m.advanced());
        m.reset(); // the next episode
        QVERIFY(!m.completed() && !m.advanced());
        QCOMPARE(m.lastSavedMs(), qint64(0));
        f = m.finish(true);
        QVERIFY(f.complete && f.advance);
    }

    void saveOnClose()
    {
        const qint64 dur = 600'000; // 10 minutes: near the end from 8:00
        EpisodeMarks m;
        QVERIFY(!m.saveOnClose(30'000, dur));
        QVERIFY(m.saveOnClose(31'000, dur));
        QVERIFY(!m.saveOnClose(31'000, 0));
        QVERIFY(m.saveOnClose(510'000, dur)); // not completed yet
        m.finish(false);
        // Completed at 8:30: 85 % is no finished entry, so a save would
        // bring the episode back as unwatched.
        QVERIFY(!m.saveOnClose(510'000, dur));
        // Seeked back out of the zone: the viewer's position counts again.
        QVERIFY(m.saveOnClose(300'000, dur));
    }
};

QTEST_GUILESS_MAIN(TestEpisodePlayback)
#include "tst_episode_playback.moc"
