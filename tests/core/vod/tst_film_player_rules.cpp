#include "core/vod/film_playback_rules.h"

#include <QTest>

using namespace vyl;
using namespace vyl::filmplayback;

class TestFilmPlayerRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resume_data()
    {
        QTest::addColumn<qint64>("pos");
        QTest::addColumn<qint64>("dur");
        QTest::addColumn<qint64>("expected"); // -1: from the beginning
        QTest::newRow("exactly 30 s") << qint64(30'000) << qint64(6'000'000) << qint64(-1);
        QTest::newRow("just above 30 s") << qint64(30'001) << qint64(6'000'000) << qint64(30'001);
        QTest::newRow("unknown length") << qint64(90'000) << qint64(0) << qint64(90'000);
        QTest::newRow("finished entry") << qint64(5'900'000) << qint64(6'000'000) << qint64(-1);
    }
    void resume()
    {
        QFETCH(qint64, pos);
        QFETCH(qint64, dur);
        QFETCH(qint64, expected);
        MediaProgress p;
        p.pos = pos;
        p.dur = dur;
        QCOMPARE(resumePosition(p).value_or(-1), expected);
        QVERIFY(!resumePosition(std::nullopt));
    }

    void nearEndLimits_data()
    {
        QTest::addColumn<qint64>("pos");
        QTest::addColumn<qint64>("dur");
        QTest::addColumn<bool>("finished");
        QTest::newRow("100 min, 1:30 left") << qint64(5'910'000) << qint64(6'000'000) << true;
        // 24 minutes (92 % leaves 1:55): 2 minutes left is enough, 2:01 is not.
        QTest::newRow("24 min, 2:00 left") << qint64(1'320'000) << qint64(1'440'000) << true;
        QTest::newRow("24 min, 2:01 left") << qint64(1'319'000) << qint64(1'440'000) << false;
        // Exactly 20 minutes: only the 92 % rule.
        QTest::newRow("20 min, 2:00 left") << qint64(1'080'000) << qint64(1'200'000) << false;
        QTest::newRow("20 min, 92 %") << qint64(1'104'000) << qint64(1'200'000) << true;
        QTest::newRow("20 min, just below 92 %") << qint64(1'103'999) << qint64(1'200'000) << false;
        QTest::newRow("no length") << qint64(5'000) << qint64(0) << false;
    }
    void nearEndLimits()
    {
        QFETCH(qint64, pos);
        QFETCH(qint64, dur);
        QFETCH(bool, finished);
        QCOMPARE(nearEnd(pos, dur), finished);
        // The same rule as the stored entry's.
        MediaProgress p;
        p.pos = pos;
        p.dur = dur;
        QCOMPARE(p.isFinished(), finished);
    }

    void progressSavesEveryFiveSecondsAndFinishesOnce()
    {
        ProgressRule rule;
        const qint64 dur = 6'000'000;
        QVERIFY(!rule.onPosition(29'000, dur)); // below 30 s
        QVERIFY(!rule.onPosition(40'000, 0));   // no length yet
        QCOMPARE(rule.onPosition(30'000, dur), (ProgressSave{30'000, dur}));
        QVERIFY(!rule.onPosition(34'999, dur)); // under 5 s on
        QCOMPARE(rule.onPosition(35'000, dur), (ProgressSave{35'000, dur}));
        QVERIFY(!rule.onPosition(31'000, dur));                              // under 5 s back
        QCOMPARE(rule.onPosition(30'000, dur), (ProgressSave{30'000, dur})); // 5 s back
        // Near the end: one finished save, then nothing.
        QCOMPARE(rule.onPosition(5'900'000, dur), (ProgressSave{dur, dur}));
        QVERIFY(!rule.onPosition(5'950'000, dur));
        QVERIFY(!rule.onEnd(dur));
        // Seeking back out of the last part saves ordinary progress again.
        QCOMPARE(rule.onPosition(3'000'000, dur), (ProgressSave{3'000'000, dur}));
        // A new start may mark it finished again; the end marks it.
        rule.restart();
        QCOMPARE(rule.onEnd(dur), (ProgressSave{dur, dur}));
        QVERIFY(!rule.onEnd(dur));
    }

    void steppedSeekPresses()
    {
        SteppedSeek seek;
        QCOMPARE(seek.press(+1), SteppedSeek::Press::Started);
        QCOMPARE(seek.stepMs(), 1'000);
        QCOMPARE(seek.press(+1), SteppedSeek::Press::Faster);
        QCOMPARE(seek.stepMs(), 10'000);
        QCOMPARE(seek.press(+1), SteppedSeek::Press::Faster);
        QCOMPARE(seek.stepMs(), 60'000);
        QCOMPARE(seek.press(+1), SteppedSeek::Press::Ended);
        QVERIFY(!seek.running());
        // The other direction starts again at 1 s.
        seek.press(+1);
        seek.press(+1);
        QCOMPARE(seek.press(-1), SteppedSeek::Press::Started);
        QCOMPARE(seek.direction(), -1);
        QCOMPARE(seek.stepMs(), 1'000);
    }

    void seekTicks_data()
    {
        QTest::addColumn<int>("dir");
        QTest::addColumn<int>("presses");
        QTest::addColumn<qint64>("pos");
        QTest::addColumn<qint64>("dur");
        QTest::addColumn<qint64>("target");
        QTest::addColumn<bool>("ends");
        QTest::newRow("forward 1 s") << 1 << 1 << qint64(10'000) << qint64(100'000) << qint64(11'000) << false;
        QTest::newRow("forward 60 s") << 1 << 3 << qint64(10'000) << qint64(100'000) << qint64(70'000) << false;
        QTest::newRow("stops 3 s before end") << 1 << 2 << qint64(88'000) << qint64(100'000) << qint64(97'000) << true;
        QTest::newRow("no length, no limit") << 1 << 3 << qint64(88'000) << qint64(0) << qint64(148'000) << false;
        QTest::newRow("back stops at 0") << -1 << 2 << qint64(4'000) << qint64(100'000) << qint64(0) << true;
        QTest::newRow("back 1 s") << -1 << 1 << qint64(4'000) << qint64(100'000) << qint64(3'000) << false;
    }
    void seekTicks()
    {
        QFETCH(int, dir);
        QFETCH(int, presses);
        QFETCH(qint64, pos);
        QFETCH(qint64, dur);
        QFETCH(qint64, target);
        QFETCH(bool, ends);
        SteppedSeek seek;
        for (int i = 0; i < presses; ++i)
            seek.press(dir);
        QCOMPARE(seek.tick(pos, dur), (SteppedSeek::Tick{target, ends}));
    }

    void jumpsAndToEnd()
    {
        QCOMPARE(jumpTarget(100'000, 6'000'000, +1), 160'000);
        QCOMPARE(jumpTarget(30'000, 6'000'000, -1), 0);
        QCOMPARE(jumpTarget(5'980'000, 6'000'000, +1), 5'997'000);
        QCOMPARE(jumpTarget(5'980'000, 0, +1), 6'040'000); // length unknown: no limit
        QCOMPARE(jumpTarget(0, 0, +1, 30'000), 30'000);
        QCOMPARE(toEndTarget(6'000'000).value_or(-1), 5'995'000);
        QVERIFY(!toEndTarget(5'000));
        QVERIFY(resumeBeyondEnd(100'000, 100'000));
        QVERIFY(!resumeBeyondEnd(99'999, 100'000));
        QVERIFY(!resumeBeyondEnd(100'000, 0));
        QVERIFY(worthKeeping(31'000, 100'000));
        QVERIFY(!worthKeeping(29'000, 100'000));
        QVERIFY(!worthKeeping(31'000, 0));
    }
};

QTEST_GUILESS_MAIN(TestFilmPlayerRules)
#include "tst_film_player_rules.moc"
