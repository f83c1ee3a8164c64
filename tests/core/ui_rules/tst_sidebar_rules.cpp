/*
 * Pins down the rules behind the category sidebar and some presentation values as plain functions,
 * without building a window. The sidebar part covers the order of entries, where a key press
 * moves, how fast repeats may follow, when a preview is allowed, how far the list scrolls and what
 * the right key does. The rest checks log notes, poster sizes and age-rating colours. Most tests
 * are tables of inputs and expected results; RepeatGate is the exception, as it carries state from
 * call to call and its checks depend on their order.
 */
#include "core/ui_rules/presentation_rules.h"
#include "core/ui_rules/sidebar_rules.h"

#include <QTest>

using namespace vyl;
using namespace vyl::sidebar;

class TestSidebarRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void entryOrder()
    {
        // With no flags set, only "alle" precedes the categories, which keep the order they were
        // given in.
        QCOMPARE(entryKeys({}, {"7", "9"}), QStringList({"alle", "cat:7", "cat:9"}));
        QCOMPARE(entryKeys({true, true, true, true}, {"1"}),
                 QStringList({"guide", "resume", "gemerkt", "alle", "neu", "cat:1"}));
        // A bare prefix is still a category key, with an empty id; that differs from nullopt,
        // which marks a key that is no category.
        QCOMPARE(categoryIdOf("cat:"), std::optional<QString>(""));
        QCOMPARE(categoryIdOf("alle"), std::nullopt);
    }

    void steps_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("step");
        QTest::addColumn<bool>("wrap");
        QTest::addColumn<int>("target"); // -1: stays
        QTest::newRow("down one") << 4 << 100 << 1 << 1 << true << 5;
        QTest::newRow("held down three") << 4 << 100 << 1 << 3 << false << 7;
        // 98 + 3 would be 101, so the target is cut to the last position, 99. In the same way 1 -
        // 3 becomes 0 in the next row.
        QTest::newRow("held down clamps at the end") << 98 << 100 << 1 << 3 << false << 99;
        QTest::newRow("held up clamps at the start") << 1 << 100 << -1 << 3 << false << 0;
        QTest::newRow("press up on first wraps") << 0 << 100 << -1 << 1 << true << 99;
        QTest::newRow("press down on last wraps") << 99 << 100 << 1 << 1 << true << 0;
        // Without wrapping, a step that cannot move yields no target at all rather than the
        // current position.
        QTest::newRow("held up on first stays") << 0 << 100 << -1 << 3 << false << -1;
        QTest::newRow("held down on last stays") << 99 << 100 << 1 << 3 << false << -1;
        QTest::newRow("single entry stays") << 0 << 1 << 1 << 1 << true << -1;
        QTest::newRow("empty") << 0 << 0 << 1 << 1 << true << -1;
    }
    void steps()
    {
        QFETCH(int, position);
        QFETCH(int, count);
        QFETCH(int, direction);
        QFETCH(int, step);
        QFETCH(bool, wrap);
        QFETCH(int, target);
        // Positions start at 0, so -1 can stand for an empty result without hiding a real target.
        QCOMPARE(stepTarget(position, count, direction, step, wrap).value_or(-1), target);
    }

    // A fresh press always passes; repeats at most once per 200 ms, and a
    // refused repeat does not push the next one back.
    void repeatGate()
    {
        RepeatGate gate;
        // The time is handed in by the caller, so the test needs no clock and no waiting.
        const qint64 t = 1'700'000'000'000;
        // A new gate has accepted nothing yet, so even a repeat passes.
        QVERIFY(gate.allow(true, t));
        QVERIFY(!gate.allow(true, t + 50));
        QVERIFY(!gate.allow(true, t + 199));
        // The first argument is false for a fresh press, which passes inside the 200 ms. It does
        // not restart the interval: the repeat one millisecond later still passes, because it is
        // measured from t.
        QVERIFY(gate.allow(false, t + 199));
        QVERIFY(gate.allow(true, t + 200));
        // The interval now runs from t + 200, so 199 ms is refused and 200 ms is accepted.
        QVERIFY(!gate.allow(true, t + 399));
        QVERIFY(gate.allow(true, t + 400));
        QCOMPARE(gate.lastAccepted(), t + 400);
    }

    void previewThreshold()
    {
        // The limit itself is still allowed, and so is an unknown value, as the last check shows.
        QVERIFY(previewAllowed(1000));
        QVERIFY(!previewAllowed(1001));
        QVERIFY(!previewAllowed(999999));
        QVERIFY(previewAllowed(std::nullopt));
    }

    void scrollOffsets_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("expected");
        // viewport 560 (10 rows), 5,000 rows: max offset 56 * 5000 - 560
        QTest::newRow("visible stays") << 12 << 560 << 560;
        QTest::newRow("above moves to its top") << 3 << 560 << 168;
        // Row 30 ends at 56 * 31 = 1736. Subtracting the viewport gives 1176, the smallest scroll
        // that shows the whole row.
        QTest::newRow("below moves its bottom in") << 30 << 560 << 56 * 31 - 560;
        QTest::newRow("last row at the bottom") << 4999 << 0 << 56 * 5000 - 560;
        QTest::newRow("first row") << 0 << 9000 << 0;
    }
    void scrollOffsets()
    {
        QFETCH(int, index);
        QFETCH(int, current);
        QFETCH(int, expected);
        QCOMPARE(scrollOffsetFor(index, RowHeight, 560, current, 56 * 5000 - 560), expected);
    }

    void rightActions_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("selected"); // "-" for none
        QTest::addColumn<bool>("resumeActive");
        QTest::addColumn<bool>("newActive");
        QTest::addColumn<int>("action");
        const int enter = int(RightAction::EnterContent), pseudo = int(RightAction::RunPseudo),
                  choose = int(RightAction::Choose);
        QTest::newRow("guide goes into the content") << "guide"
                                                     << "-" << false << false << enter;
        QTest::newRow("resume opens resume") << "resume"
                                             << "-" << false << false << pseudo;
        QTest::newRow("resume shown goes in") << "resume"
                                              << "-" << true << false << enter;
        QTest::newRow("neu opens neu") << "neu"
                                       << "4" << false << false << pseudo;
        QTest::newRow("other category chooses") << "cat:5"
                                                << "4" << false << false << choose;
        QTest::newRow("selected category goes in") << "cat:4"
                                                   << "4" << false << false << enter;
        // The selected id alone is not enough to go in. While resume or neu is shown, the content
        // is not that category's, so the key has to choose it again.
        QTest::newRow("selected category while resume shown") << "cat:4"
                                                              << "4" << true << false << choose;
        QTest::newRow("selected category while neu shown") << "cat:4"
                                                           << "4" << false << true << choose;
        // No selection counts as "alle" being selected, so there is nothing left to choose.
        QTest::newRow("alle with nothing selected goes in") << "alle"
                                                            << "-" << false << false << enter;
        QTest::newRow("alle with a category chooses") << "alle"
                                                      << "4" << false << false << choose;
    }
    void rightActions()
    {
        QFETCH(QString, key);
        QFETCH(QString, selected);
        QFETCH(bool, resumeActive);
        QFETCH(bool, newActive);
        QFETCH(int, action);
        RightSituation s;
        s.key = key;
        s.selectedId = selected == "-" ? std::nullopt : std::optional<QString>(selected);
        // All optional entries are present in each row, so the outcome depends only on the key,
        // the selection and the two active flags.
        s.hasResume = s.hasGemerkt = s.hasNew = true;
        s.resumeActive = resumeActive;
        s.newActive = newActive;
        QCOMPARE(int(rightActionFor(s)), action);
    }

    void notes()
    {
        // The direction becomes a word: 1 gives "runter" and -1 gives "hoch". The texts are
        // compared exactly, including spacing.
        QCOMPARE(slowStepNote("vod", 512, 1, 5004), QString("LEISTE vod: Schritt 512ms (runter, 5004 Eintraege)"));
        QCOMPARE(slowStepNote("live", 401, -1, 7), QString("LEISTE live: Schritt 401ms (hoch, 7 Eintraege)"));
        QCOMPARE(emptyNote("series"), QString("Kategorienleiste series: LEER"));
    }

    void posterSizes_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("extent");
        // 42 percent of the height is 302.4, and times the aspect 20/41 that is about 147.51. For
        // 1080 the same sum gives about 221.3 and is cut to 200; for 400 it gives about 82 and is
        // raised to 110.
        QTest::newRow("tv 720") << true << 720.0 << 720 * 0.42 * 20 / 41;
        QTest::newRow("tv 1080 clamps to 200") << true << 1080.0 << 200.0;
        QTest::newRow("tv tiny clamps to 110") << true << 400.0 << 110.0;
        QTest::newRow("desktop 720") << false << 720.0 << 180.0;
        QTest::newRow("desktop 1080") << false << 1080.0 << 180.0;
    }
    void posterSizes()
    {
        QFETCH(bool, tv);
        QFETCH(double, height);
        QFETCH(double, extent);
        const double got = look::posterExtent(tv, height, look::posterAspect(tv));
        QVERIFY2(qAbs(got - extent) < 1e-9, qPrintable(QString::number(got)));
        // A second check against a plain number, so that the expected value does not rest on the
        // table's formula alone.
        if (tv && height == 720)
            QVERIFY(qAbs(got - 147.5) < 0.1);
        QCOMPARE(look::posterAspect(true), 0.48780487804878053);
        QCOMPARE(look::posterAspect(false), 0.5555555555555556);
    }

    void fskColours_data()
    {
        QTest::addColumn<int>("fsk");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<bool>("darkNumber");
        QTest::newRow("0 white, dark number") << 0 << QColor("#F5F5F5") << true;
        QTest::newRow("6 yellow") << 6 << QColor("#FFD400") << false;
        QTest::newRow("12 green") << 12 << QColor("#66BB44") << false;
        QTest::newRow("16 blue") << 16 << QColor("#2E9BD6") << false;
        QTest::newRow("18 red") << 18 << QColor("#E53935") << false;
        // 14 is not one of the known ratings and falls back to the same red as 18.
        QTest::newRow("unexpected red") << 14 << QColor("#E53935") << false;
    }
    void fskColours()
    {
        QFETCH(int, fsk);
        QFETCH(QColor, background);
        QFETCH(bool, darkNumber);
        const auto c = look::fskColours(fsk);
        QCOMPARE(c.background, background);
        // Lightness runs from 0 to 255, so this only tells a dark number from a light one and
        // leaves the exact shade open.
        QCOMPARE(c.number.lightness() < 128, darkNumber);
    }
};

QTEST_GUILESS_MAIN(TestSidebarRules)
#include "tst_sidebar_rules.moc"
