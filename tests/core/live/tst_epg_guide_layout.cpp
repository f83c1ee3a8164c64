/*
 * Checks the programme guide's pure layout arithmetic and its two asynchronous loaders, the title
 * search and the rows. Times built by the helpers go into the layout functions as plain values,
 * and the results are compared in pixels at five per minute, counted from the window's start. The
 * loaders take their programmes from a fake guide that answers out of the event loop, so these
 * tests have to let the loop run before they look at results. The fake also records the order of
 * the asks, which is how batching, cancelling and loading on demand are checked.
 */
#include "core/config/app_accent.h"
#include "core/config/app_theme.h"
#include "core/live/epg_guide_layout.h"
#include "core/live/epg_guide_rows.h"
#include "support/await.h"
#include "support/manual_clock.h"

#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

using namespace vyl;
using namespace vyl::epg_guide;

namespace {

// 5 March 2025, local time.
QDateTime at(int hour, int minute, int second = 0, int day = 5)
{
    return QDateTime(QDate(2025, 3, day), QTime(hour, minute, second));
}

// The default title serves the tests that look only at times; the search tests pass their own.
EpgEntryPtr entry(const QDateTime &start, const QDateTime &stop, const QString &title = QStringLiteral("P"))
{
    EpgEntry e;
    e.title = title;
    e.start = start;
    e.stop = stop;
    return EpgEntry::make(e);
}

// Ids start at 1000, so the channel in row i has id 1000 + i and an id cannot pass for a row
// index: id 1017 sits in row 17.
LiveChannelList channelsOf(int n)
{
    LiveChannelList out;
    for (int i = 0; i < n; ++i)
        out.append(LiveChannel::make(LiveChannel{
            1000 + i, QStringLiteral("Channel %1").arg(i + 1), QStringLiteral("http://x/%1").arg(i), {}, {}, false}));
    return out;
}

using Spans = QList<QPair<int, int>>; // x, width

// Reduces blocks to their geometry, so that a whole row can be compared with a literal list in one
// QCOMPARE.
Spans spansOf(const QList<Block> &blocks)
{
    Spans out;
    for (const Block &b : blocks)
        out.append({b.x, b.width});
    return out;
}

// Answers each channel's list from the event loop (as the repository does)
// and counts the asks.
struct FakeGuide {
    QHash<int, EpgEntryList> lists;
    QList<int> asked;

    // The ask is noted before the coroutine first suspends, so a test can read asked right after
    // the call that caused it. The answer comes only after the sleep, once the event loop runs. A
    // channel without an entry in lists answers with an empty list, not with a failure.
    EpgFetch fetch()
    {
        return [this](int id) -> QCoro::Task<EpgEntryList> {
            asked.append(id);
            co_await QCoro::sleepFor(std::chrono::milliseconds(1));
            co_return EpgEntryList(lists.value(id));
        };
    }
};

} // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in _data fills a table,
// and the slot of the same name without the suffix runs once for each row. QFETCH and QTEST find a
// column by its name, so a renamed column has to be renamed in both.
class TestEpgGuideLayout : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void windowStartsAnHourBeforeTheFullHourAndLasts27Hours()
    {
        test::ManualClock clock(at(22, 41, 13).toMSecsSinceEpoch());
        // At 22:41:13 the full hour is 22:00, so the window opens at 21:00 and, 27 hours on, ends
        // at midnight between the 6th and the 7th. At five pixels a minute that is 27 * 60 * 5 =
        // 8100.
        const Window w = windowAt(Clock::instance().now());
        QCOMPARE(w.start, at(21, 0));
        QCOMPARE(w.end, at(0, 0, 0, 7));
        QCOMPARE(timelineWidth(w), 8100);
        QCOMPARE(offsetFor(w, at(22, 41, 59)), 101 * 5); // whole minutes only
        QCOMPARE(offsetFor(w, at(20, 59, 30)), 0);       // truncated toward zero
        // Two whole minutes before the start give a negative offset: offsetFor does not clamp to
        // the window.
        QCOMPARE(offsetFor(w, at(20, 58)), -10);
        // Later on the page the window stays where it was built.
        clock.advance(3 * 3600 * 1000);
        QCOMPARE(w.start, windowAt(at(22, 41, 13)).start);
        // The clock now reads 01:41:13, which is 281 whole minutes after 21:00. The view starts 24
        // minutes to the left of that, at 1285, well below the maximum of 7100 for a viewport 1000
        // wide.
        QCOMPARE(initialScroll(w, Clock::instance().now(), 8100 - 1000), (281 - 24) * 5);
    }

    void rowLayout_data()
    {
        QTest::addColumn<EpgEntryList>("entries");
        QTest::addColumn<Spans>("spans");
        const Window w{at(21, 0), at(21, 0).addSecs(WindowSeconds)};
        // 21:30 is 30 minutes after the window's start, so the block begins at 150 and its half
        // hour is 150 wide.
        QTest::newRow("gap then block") << EpgEntryList{entry(at(21, 30), at(22, 0))} << Spans{{150, 150}};
        QTest::newRow("sorted by start") << EpgEntryList{entry(at(22, 0), at(23, 0)), entry(at(21, 0), at(22, 0))}
                                         << Spans{{0, 300}, {300, 300}};
        // Only the 20 minutes from 21:00 to 21:20 count, not the programme's full length.
        QTest::newRow("started before the window: left edge")
            << EpgEntryList{entry(at(19, 0), at(21, 20))} << Spans{{0, 100}};
        // 23:00 on the 6th is 26 hours in, at 7800; just the last hour before the window's end is
        // left to draw.
        QTest::newRow("ends after the window: cut at the right edge")
            << EpgEntryList{entry(at(23, 0, 0, 6), at(2, 0, 0, 7))} << Spans{{7800, 300}};
        // Both programmes only touch the window: one stops exactly when it starts, the other
        // starts exactly when it ends. Neither counts as inside.
        QTest::newRow("outside the window: dropped")
            << EpgEntryList{entry(at(18, 0), at(21, 0)), entry(at(0, 0, 0, 7), at(1, 0, 0, 7))} << Spans{};
        // The second programme starts at 21:30, which would be 150, but is pushed to 300 where the
        // first block ends. It keeps its 60 minutes, so it ends at 600 although 22:30 lies at 450.
        QTest::newRow("overlap: drawn after the previous, own length")
            << EpgEntryList{entry(at(21, 0), at(22, 0)), entry(at(21, 30), at(22, 30))} << Spans{{0, 300}, {300, 300}};
        // The skipped programme does not move the cursor, so the blank before 21:20 is still
        // measured from 21:00: 20 minutes, 100 pixels.
        QTest::newRow("under a minute: not drawn, cursor stays")
            << EpgEntryList{entry(at(21, 10), at(21, 10, 40)), entry(at(21, 20), at(21, 30))} << Spans{{100, 50}};
        // Each blank and block is truncated on its own: 21:00:30 - 21:10:50
        // gives 0 px blank, 10 min block; then 21:10:50 - 21:20:10 a 9 min blank.
        QTest::newRow("truncated per piece")
            << EpgEntryList{entry(at(21, 0, 30), at(21, 10, 50)), entry(at(21, 20, 10), at(21, 30))}
            << Spans{{0, 50}, {95, 45}};
    }
    void rowLayout()
    {
        QFETCH(EpgEntryList, entries);
        QFETCH(Spans, spans);
        // The x values in the table count from this 21:00 start; another start would shift them.
        const Window w{at(21, 0), at(21, 0).addSecs(WindowSeconds)};
        QCOMPARE(spansOf(layoutRow(entries, w)), spans);
    }

    void blockUnderAPoint()
    {
        const Window w{at(21, 0), at(21, 0).addSecs(WindowSeconds)};
        // The two blocks cover 150 to 299 and 300 to 449. A block's right edge belongs to its
        // neighbour, so 300 hits the second one, and a point in a blank or past the last block
        // gives -1.
        const auto blocks = layoutRow({entry(at(21, 30), at(22, 0)), entry(at(22, 0), at(22, 30))}, w);
        QCOMPARE(blockAt(blocks, 0), -1);
        QCOMPARE(blockAt(blocks, 150), 0);
        QCOMPARE(blockAt(blocks, 299), 0);
        QCOMPARE(blockAt(blocks, 300), 1);
        QCOMPARE(blockAt(blocks, 450), -1);
    }

    void headerShowsTheDateAtMidnight()
    {
        // One cell per hour, 300 pixels apart, starting at 21:00. Midnight is three hours in,
        // hence cell 3 at 900, and it alone of the cells checked here carries the date.
        const auto cells = headerCells(windowAt(at(22, 41)));
        QCOMPARE(cells.size(), 27);
        QCOMPARE(cells[0].text, QStringLiteral("21:00"));
        QCOMPARE(cells[1].x, 300);
        QCOMPARE(cells[3].text, QStringLiteral("06.03. 00:00"));
        QCOMPARE(cells[3].x, 900);
        QCOMPARE(cells[4].text, QStringLiteral("01:00"));
        QCOMPARE(cells[26].text, QStringLiteral("23:00"));
    }

    void rotationPutsTheFocusChannelFirst_data()
    {
        QTest::addColumn<std::optional<int>>("focus");
        QTest::addColumn<QList<int>>("ids");
        QTest::newRow("third") << std::optional<int>(1002) << QList<int>{1002, 1003, 1004, 1000, 1001};
        QTest::newRow("first") << std::optional<int>(1000) << QList<int>{1000, 1001, 1002, 1003, 1004};
        // An id that is not in the list leaves the order as it was, just as no focus does.
        QTest::newRow("unknown") << std::optional<int>(7) << QList<int>{1000, 1001, 1002, 1003, 1004};
        QTest::newRow("none") << std::optional<int>() << QList<int>{1000, 1001, 1002, 1003, 1004};
    }
    void rotationPutsTheFocusChannelFirst()
    {
        QFETCH(std::optional<int>, focus);
        QFETCH(QList<int>, ids);
        QList<int> got;
        // Rotation keeps the channels' cyclic order: those before the focus channel follow after
        // the last one, and none is lost.
        for (const auto &c : rotated(channelsOf(5), focus))
            got.append(c->id);
        QCOMPARE(got, ids);
    }

    void sheetOffersByTime()
    {
        const QDateTime now = at(21, 10);
        // The start is inclusive and the end exclusive: at 21:10 a programme ending at 21:10 is
        // over, while one starting at 21:10 is already running.
        QCOMPARE(recordOfferFor(*entry(at(20, 0), at(21, 10)), now), RecordOffer::None); // just ended
        QCOMPARE(recordOfferFor(*entry(at(21, 0), at(22, 0)), now), RecordOffer::RecordNow);
        QCOMPARE(recordOfferFor(*entry(at(21, 10), at(22, 0)), now), RecordOffer::RecordNow);
        QCOMPARE(recordOfferFor(*entry(at(21, 11), at(22, 0)), now), RecordOffer::Schedule);
        QCOMPARE(timeRange(*entry(at(20, 15), at(21, 45))), QStringLiteral("20:15\u201321:45"));
    }

    // "Now" steps at every full minute; a block that becomes or stops being
    // current moves between the two fills as the change runs.
    void nowStepsAndColourChange()
    {
        // On a full minute the wait is the whole next minute, not 0.
        QCOMPARE(msToNextMinute(at(22, 41)), 60000);
        QCOMPARE(msToNextMinute(at(22, 41, 59)), 1000);
        // The first flag is the state before the change, the second the state after it, and the
        // number is how far the change has run. A block becoming current has a share of 0.25 after
        // a quarter, one that stops being current still has 0.75. Progress beyond 1 is clamped,
        // and without a change of state it has no effect.
        QCOMPARE(currentShare(false, true, 0.25), 0.25);
        QCOMPARE(currentShare(true, false, 0.25), 0.75);
        QCOMPARE(currentShare(true, true, 0.0), 1.0);
        QCOMPARE(currentShare(false, false, 0.5), 0.0);
        QCOMPARE(currentShare(false, true, 7.0), 1.0);
        QCOMPARE(blockFill(Qt::black, Qt::white, 0.0), QColor(Qt::black));
        QCOMPARE(blockFill(Qt::black, Qt::white, 1.0), QColor(Qt::white));
    }

    // Title and time read on both fills in every accent; a colour that
    // already reads is kept.
    void blockTextsReadInEveryAccent()
    {
        // A text colour may be translucent, so what the eye sees is a mix with the fill. The text
        // is blended over the fill by its alpha first, and the contrast is measured on that
        // result.
        const auto shownOn = [](const QColor &text, const QColor &fill) {
            return blockFill(fill, text, text.alphaF());
        };
        for (const AppAccent &accent : AppAccent::values()) {
            const AppTheme t = accent.theme();
            const BlockColours c = blockColours(t.surfaceHigh, t.primary, t.onSurface, t.outline);
            QVERIFY(c.current != c.other);
            const QList<std::pair<QColor, QColor>> pairs{{c.titleOnOther, c.other},
                                                         {c.timeOnOther, c.other},
                                                         {c.titleOnCurrent, c.current},
                                                         {c.timeOnCurrent, c.current}};
            for (const auto &[text, fill] : pairs)
                QVERIFY2(AppTheme::contrast(shownOn(text, fill), fill) >= 4.5,
                         qPrintable(accent.name() + QLatin1Char(' ') + text.name() + QStringLiteral(" on ") +
                                    fill.name()));
        }
        // The first argument is the background, the second the wanted text colour. White on black
        // is kept; the near-identical greys below do not read and must come back changed.
        QCOMPARE(readableOn(Qt::black, Qt::white), QColor(Qt::white));
        const QColor grey(0x80, 0x80, 0x80);
        QVERIFY(AppTheme::contrast(readableOn(grey, QColor(0x90, 0x90, 0x90)), grey) >= 4.5);
    }

    // A title that does not fit takes a second line where the block is tall
    // enough for two title lines and the time.
    void blockTextPlans_data()
    {
        QTest::addColumn<int>("inner");
        QTest::addColumn<bool>("fits");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("time");
        QTest::newRow("fits") << 40 << true << 1 << true;
        // With title and time lines of 15 each, two title lines and the time need 45: 46 has room,
        // 40 does not. One title line and the time need 30, so at 20 the time is dropped.
        QTest::newRow("long, room for two") << 46 << false << 2 << true;
        QTest::newRow("long, room for one") << 40 << false << 1 << true;
        QTest::newRow("too low for the time") << 20 << true << 1 << false;
    }
    void blockTextPlans()
    {
        QFETCH(int, inner);
        QFETCH(bool, fits);
        const BlockTextPlan plan = blockTextPlan(inner, 15, 15, fits);
        QTEST(plan.titleLines, "lines");
        QTEST(plan.timeLine, "time");
    }

    void searchScrollsAHitBeyondTheWindowToTheRightEnd()
    {
        const Window w = windowAt(at(22, 41));
        // The widest scroll for a viewport of 1000: 8100 - 1000 = 7100.
        const int maximum = timelineWidth(w) - 1000;
        QCOMPARE(hitScroll(w, at(5, 0, 0, 9), maximum), maximum);
        // 21:05 lies at 25, less than the 60 pixels kept free to the left of a hit, so the scroll
        // stops at 0 instead of going negative.
        QCOMPARE(hitScroll(w, at(21, 5), maximum), 0);
        QCOMPARE(hitScroll(w, at(23, 0), maximum), 600 - 60);
    }

    void searchQueryNeedsTwoCharacters()
    {
        QCOMPARE(searchQuery(std::nullopt), std::nullopt);
        // Blanks are trimmed before counting, so one letter among spaces is still too short. A
        // valid query comes back in lower case.
        QCOMPARE(searchQuery(QStringLiteral("  a ")), std::nullopt);
        QCOMPARE(searchQuery(QStringLiteral(" TaTort ")), std::optional<QString>(QStringLiteral("tatort")));
    }

    // Batches of eight, hits sorted by start, ended programmes left out,
    // hits beyond the window kept.
    void searchWalksInBatches()
    {
        FakeGuide guide;
        const LiveChannelList channels = channelsOf(20);
        const QDateTime now = at(21, 0);
        // Titles match in any case and anywhere within them. The old programme ended at 20:00,
        // before the search's 21:00, and is left out; the talk that began at 20:45 still runs and
        // stays.
        guide.lists[1003] = {entry(at(22, 0), at(23, 0), QStringLiteral("Tatort")),
                             entry(at(19, 0), at(20, 0), QStringLiteral("Tatort (old)"))};
        guide.lists[1017] = {entry(at(20, 45), at(21, 30), QStringLiteral("Der TATORT-Talk")),
                             entry(at(12, 0, 0, 9), at(13, 0, 0, 9), QStringLiteral("tatort later"))};
        auto control = std::make_shared<EpgTitleSearch::Control>();
        QList<QPair<int, int>> progress;
        control->onProgress = [&](int done, int total) {
            progress.append({done, total});
            QCOMPARE(guide.asked.size(), done); // the next batch waits for the whole batch
        };
        const auto hits =
            test::await(EpgTitleSearch::run(channels, QStringLiteral("tatort"), now, guide.fetch(), control));
        QVERIFY(hits);
        // Twenty channels make two batches of eight and a last one of four; progress reports the
        // channels done so far, not the batch size.
        QCOMPARE(progress, (QList<QPair<int, int>>{{8, 20}, {16, 20}, {20, 20}}));
        QCOMPARE(hits->size(), 3);
        QCOMPARE((*hits)[0].entry->title, QStringLiteral("Der TATORT-Talk"));
        // The row is the channel's place in the list that was searched. Channel 1017 comes before
        // 1003 because hits are ordered by start (20:45 before 22:00), not by row.
        QCOMPARE((*hits)[0].row, 17);
        QCOMPARE((*hits)[1].channel->id, 1003);
        QCOMPARE((*hits)[2].entry->title, QStringLiteral("tatort later"));
    }

    void cancelledSearchEndsAfterTheRunningBatch()
    {
        FakeGuide guide;
        // Channel 1012 is in the second batch, so its match would be found only if the search went
        // on after the cancel.
        guide.lists[1012] = {entry(at(22, 0), at(23, 0), QStringLiteral("News"))};
        auto control = std::make_shared<EpgTitleSearch::Control>();
        // Control is captured by reference: a copy of the shared pointer, stored in the object it
        // points to, would keep that object alive for ever.
        control->onProgress = [&](int, int) { control->cancelled = true; };
        const auto hits =
            test::await(EpgTitleSearch::run(channelsOf(20), QStringLiteral("news"), at(21, 0), guide.fetch(), control));
        // A cancelled search gives no value at all, which differs from a finished search with an
        // empty list of hits.
        QCOMPARE(hits, std::nullopt);
        QCOMPARE(guide.asked.size(), 8);
    }

    // Only the rows the grid shows ask for programmes, each once.
    void rowsLoadOnlyWhenShown()
    {
        FakeGuide guide;
        guide.lists[1001] = {entry(at(21, 30), at(22, 0))};
        EpgGuideRows rows(channelsOf(100), windowAt(at(21, 10)), guide.fetch());
        QSignalSpy ready(&rows, &EpgGuideRows::rowReady);
        // Both ends are inclusive and clipped to the list: -3 to 4 asks for rows 0 to 4. The
        // overlapping second call adds just rows 5 and 6, seven asks in all.
        rows.ensureLoaded(-3, 4);
        rows.ensureLoaded(2, 6);
        QCOMPARE(guide.asked, (QList<int>{1000, 1001, 1002, 1003, 1004, 1005, 1006}));
        QCOMPARE(rows.state(1), EpgGuideRows::State::Loading);
        // Six of the seven channels have no programmes, yet each reports ready: an empty answer
        // also ends the loading.
        QTRY_COMPARE(ready.size(), 7);
        QCOMPARE(rows.state(1), EpgGuideRows::State::Ready);
        // 21:30 is 90 minutes after 20:00, hence 450.
        QCOMPARE(spansOf(rows.blocks(1)), (Spans{{450, 150}})); // the window starts at 20:00
        QVERIFY(rows.blocks(0).isEmpty());
        QCOMPARE(rows.state(50), EpgGuideRows::State::Idle);
        // Clipped at the last of 100 rows, this asks for rows 95 to 99: five more, twelve in
        // total.
        rows.ensureLoaded(95, 120);
        QCOMPARE(rows.requested(), 12);
        QTRY_COMPARE(ready.size(), 12); // the fake guide outlives its answers
    }

    void rowsForgetAnswersAfterTheGuideClosed()
    {
        FakeGuide guide;
        auto rows = std::make_unique<EpgGuideRows>(channelsOf(3), windowAt(at(21, 10)), guide.fetch());
        rows->ensureLoaded(0, 2);
        // The event loop has not run since the asks, so all three answers are still pending when
        // the rows are destroyed.
        rows.reset();
        test::settle(30); // the answers arrive for a closed guide: nothing happens
        QCOMPARE(guide.asked.size(), 3);
    }
};

// Runs the tests with a QCoreApplication, which provides the event loop for the timers and awaits
// without needing a display. The moc include after it is required because the Q_OBJECT class is
// defined in a source file.
QTEST_GUILESS_MAIN(TestEpgGuideLayout)
#include "tst_epg_guide_layout.moc"
