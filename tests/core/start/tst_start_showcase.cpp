/*
 * Checks how StartShowcase steps through its boards, pauses and loads film details, with time
 * moved by hand through a ManualClock. Each test builds its own clock and showcase, sets the
 * boards, calls settle() so that the shown board's cycle can begin, and then advances the clock to
 * a deadline. Board changes are read from index() or counted with signal spies. A settle() is
 * likewise needed after a board change before the next cycle is timed.
 */
#include "core/shell/active_section.h"
#include "core/start/start_showcase.h"
#include "support/manual_clock.h"

#include <QSignalSpy>
#include <QTest>
#include <stdexcept>

using namespace vyl;
using vyl::test::ManualClock;
using vyl::test::settle;

namespace {

// Fills only the film side and leaves the plot unset, so any plot text seen later must come from
// the detail fetch.
Tafel film(int id)
{
    VodItem v;
    v.streamId = id;
    v.name = QStringLiteral("Movie %1").arg(id);
    v.icon = QStringLiteral("i");
    return Tafel{VodItem::make(v), nullptr};
}

Tafel serie(int id)
{
    SeriesItem s;
    s.seriesId = id;
    s.cover = QStringLiteral("c");
    return Tafel{nullptr, SeriesItem::make(s)};
}

} // namespace

class TestStartShowcase : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cycleRunsTheBoardsTimings_data()
    {
        QTest::addColumn<qreal>("overflow");
        QTest::addColumn<qint64>("plotAt"); // -1: never
        QTest::addColumn<qint64>("advanceAt");
        // The plot scroll is due at 10 s and moves the board change from 15 s to 23 s.
        QTest::newRow("plot of 380 px overflow") << qreal(380) << qint64(10000) << qint64(23000);
        QTest::newRow("exactly 4 px") << qreal(4) << qint64(-1) << qint64(15000);
    }
    void cycleRunsTheBoardsTimings()
    {
        QFETCH(qreal, overflow);
        QFETCH(qint64, plotAt);
        QFETCH(qint64, advanceAt);
        // Declared before the showcase, so the clock exists first and is destroyed last.
        ManualClock clock;
        StartShowcase show;
        show.setOverflowProbe([overflow] { return overflow; });
        QSignalSpy plot(&show, &StartShowcase::plotScrollRequested);
        show.setBoards({film(1), film(2), serie(3)});
        settle();
        QCOMPARE(show.index(), 0);
        if (plotAt > 0) {
            // Stops 1 ms short of each deadline and then crosses it: 9999 gives no signal and
            // 10000 gives one; 12999 more reaches 22999 with board 0 still shown, and 23000 shows
            // board 1.
            clock.advance(plotAt - 1);
            QCOMPARE(plot.count(), 0);
            clock.advance(1);
            QCOMPARE(plot.count(), 1);
            QCOMPARE(plot.first().first().toLongLong(), 10000);
            clock.advance(advanceAt - plotAt - 1);
        } else {
            clock.advance(advanceAt - 1);
        }
        QCOMPARE(show.index(), 0);
        clock.advance(1);
        QCOMPARE(show.index(), 1);
        settle();
        clock.advance(advanceAt);
        settle();
        clock.advance(advanceAt);
        QCOMPARE(show.index(), 0); // wraps around
        // One request for each of the three boards shown, as the probe reports the same overflow
        // for all of them.
        QCOMPARE(plot.count(), plotAt > 0 ? 3 : 0);
    }

    void touchesAndSectionsPauseTheCycle()
    {
        ManualClock clock;
        StartShowcase show;
        show.setBoards({film(1), film(2)});
        settle();
        clock.advance(14000);
        // Replaces the 1 s left of the 15 s cycle with a full 20 s: the board still stands at
        // 33999 ms and changes at 34000 ms.
        show.plotTouched(); // 20 s from now
        clock.advance(19999);
        QCOMPARE(show.index(), 0);
        clock.advance(1);
        QCOMPARE(show.index(), 1);
        settle();

        // Another section stops both timers, also a cycle waiting for its layout.
        show.next();
        // No settle() comes between the step and this call, so the new cycle is still pending. The
        // step wrapped from board 1 to 0, which is why 0 is expected after the minute.
        show.onSectionChanged(3);
        settle();
        QVERIFY(!show.advanceTimerActive() && !show.plotTimerActive());
        clock.advance(60000);
        QCOMPARE(show.index(), 0);
        // Back on the start section the board starts its cycle from the beginning.
        show.onSectionChanged(0);
        settle();
        clock.advance(14999);
        QCOMPARE(show.index(), 0);
        clock.advance(1);
        QCOMPARE(show.index(), 1);

        // A detail page on top stops advancing until the page arms again.
        settle();
        show.pauseAdvance();
        clock.advance(60000);
        QCOMPARE(show.index(), 1);
        show.arm();
        settle();
        clock.advance(15000);
        QCOMPARE(show.index(), 0);
    }

    void stepsAndOneBoard()
    {
        ManualClock clock;
        StartShowcase show;
        show.setBoards({film(1), film(2), film(3)});
        show.prev();
        QCOMPARE(show.index(), 2);
        show.select(1);
        QCOMPARE(show.index(), 1);
        QSignalSpy changed(&show, &StartShowcase::currentChanged);
        show.select(1); // the shown board: nothing
        QCOMPARE(changed.count(), 0);

        show.setBoards({film(7)});
        // Drops anything setBoards() signalled, so the counts below belong to the steps alone.
        changed.clear();
        show.prev(); // one board: no previous
        QCOMPARE(changed.count(), 0);
        show.next(); // restarts the same board (the plot goes to its top)
        QCOMPARE(changed.count(), 1);
        QCOMPARE(show.index(), 0);
        settle();
        clock.advance(15000);
        // The timer also restarts a lone board: the second signal comes from the 15 s cycle, not
        // from a call.
        QCOMPARE(changed.count(), 2);
    }

    void detailsLoadOneAfterAnother()
    {
        ManualClock clock;
        StartShowcase show;
        QList<int> asked;
        QList<qint64> askedAt;
        show.setDetailFetch([&](VodItemPtr item) -> QCoro::Task<VodItemPtr> {
            // Recorded before the sleep, so askedAt holds the start of each request.
            asked << item->streamId;
            askedAt << Clock::instance().nowMs();
            co_await Clock::instance().sleep(100);
            // Fails only after the wait, so this request takes its 100 ms like the others.
            if (item->streamId == 3)
                throw std::runtime_error("no details");
            co_return item->copyWith({.plot = QStringLiteral("details of %1").arg(item->streamId)});
        });
        QSignalSpy arrived(&show, &StartShowcase::currentDetailsArrived);
        const qint64 t0 = clock.nowMs();
        show.setBoards({film(1), serie(9), film(3), film(4)});
        clock.advance(100);
        QCOMPARE(arrived.count(), 1); // the board shown
        QCOMPARE(show.current().plotText(), QStringLiteral("details of 1"));
        clock.advance(100);
        clock.advance(100);
        // One request at a time in board order; series boards need none.
        QCOMPARE(asked, (QList<int>{1, 3, 4}));
        // Film 3 starts when film 1 is done, and film 4 when film 3 has failed, so a failure does
        // not stop the queue. The series board between them costs no time.
        QCOMPARE(askedAt, (QList<qint64>{t0, t0 + 100, t0 + 200}));
        // Details of a board not shown arrive without a rebuild and are
        // there when the board comes up; a failed board keeps its list data.
        QCOMPARE(arrived.count(), 1);
        // Boards are addressed by position, not by stream id: position 3 is film 4, and position 2
        // is the failed film 3.
        QCOMPARE(show.boardAt(3).plotText(), QStringLiteral("details of 4"));
        QCOMPARE(show.boardAt(2).plotText(), QString());
        // Nothing is asked twice, also the failed board.
        show.select(2);
        show.select(3);
        show.select(0);
        clock.advance(1000);
        QCOMPARE(asked.size(), 3);
    }

    void followsTheActiveSection()
    {
        ManualClock clock;
        // The active section is shared by the whole process, so it is reset here and again at the
        // end to keep tests independent.
        ActiveSection::resetForTest();
        StartShowcase show;
        connect(&ActiveSection::instance(), &ActiveSection::changed, &show, &StartShowcase::onSectionChanged);
        show.setBoards({film(1), film(2)});
        settle();
        ActiveSection::set(ActiveSection::Background);
        clock.advance(30000);
        QCOMPARE(show.index(), 0);
        ActiveSection::set(0);
        settle();
        clock.advance(15000);
        QCOMPARE(show.index(), 1);
        ActiveSection::resetForTest();
    }
};

// Runs the tests under a QCoreApplication, without a GUI. The moc include after it is needed
// because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestStartShowcase)
#include "tst_start_showcase.moc"
