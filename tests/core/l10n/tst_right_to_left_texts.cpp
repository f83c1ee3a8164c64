// Times, dates and names inside texts of a right-to-left language keep their
// own reading order: laid out right to left, a time range still shows its
// start on the left, a date stays in front of its time.

#include "core/live/epg_guide_layout.h"
#include "core/live/live_list_rules.h"
#include "core/live/live_player_rules.h"
#include "core/recording/recording_listing.h"
#include "core/recording/scheduled_recording_service.h"
#include "core/search/search_screen_model.h"
#include "core/support/chat_rules.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"

#include <QGuiApplication>
#include <QTest>
#include <QTextLayout>

using namespace vyl;

namespace {

// Where the caret between the characters `index` - 1 and `index` of `text`
// stands when the text is laid out as one right-to-left line (taken inside a
// run, where it is unambiguous).
qreal visualX(const QString &text, qsizetype index)
{
    QTextLayout layout(text, QGuiApplication::font());
    QTextOption option;
    option.setTextDirection(Qt::RightToLeft);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(2000);
    layout.endLayout();
    return line.cursorToX(int(index));
}

// Whether `first` stands left of `second` (each of two characters or more)
// in the right-to-left line.
bool leftOf(const QString &text, const QString &first, const QString &second)
{
    const qsizetype a = text.indexOf(first);
    const qsizetype b = text.indexOf(second, a + first.size());
    if (a < 0 || b < 0 || first.size() < 2 || second.size() < 2)
        qFatal("%s or %s not in %s", qPrintable(first), qPrintable(second), qPrintable(text));
    return visualX(text, a + 1) < visualX(text, b + 1);
}

QDateTime at(int day, int hour, int minute)
{
    return QDateTime(QDate(2026, 6, day), QTime(hour, minute));
}

} // namespace

class TestRightToLeftTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { LocaleController::instance().setValue(QStringLiteral("ar")); }
    void cleanup() { LocaleController::instance().setValue(std::nullopt); }

    void isolatesOnlyWhereTheLanguageRunsRightToLeft()
    {
        const auto ar = lookupL(QStringLiteral("ar"));
        const auto en = lookupL(QStringLiteral("en"));
        QCOMPARE(l10n::leftToRight(*ar, QStringLiteral("16:00\u201316:30")),
                 QStringLiteral("\u206616:00\u201316:30\u2069"));
        QCOMPARE(l10n::isolated(*ar, QStringLiteral("Das Erste")), QStringLiteral("\u2068Das Erste\u2069"));
        QCOMPARE(l10n::leftToRight(*en, QStringLiteral("16:00\u201316:30")), QStringLiteral("16:00\u201316:30"));
        QCOMPARE(l10n::isolated(*en, QStringLiteral("Das Erste")), QStringLiteral("Das Erste"));
        QCOMPARE(l10n::isolated(*ar, QString()), QString());
        // Without isolation the range would read backwards.
        QVERIFY(!leftOf(QStringLiteral("16:00\u201316:30"), QStringLiteral("16:00"), QStringLiteral("16:30")));
    }

    void timeRangesAndDatesReadLeftToRight()
    {
        EpgEntry entry;
        entry.start = at(3, 16, 0);
        entry.stop = at(3, 16, 30);
        const QString guide = epg_guide::timeRange(entry);
        QVERIFY2(leftOf(guide, QStringLiteral("16:00"), QStringLiteral("16:30")), qPrintable(guide));
        const QString player = liveplayer::timeRange(entry);
        QVERIFY2(leftOf(player, QStringLiteral("16:00"), QStringLiteral("16:30")), qPrintable(player));
        const QString now = live::nowLineTimes(entry);
        QVERIFY2(leftOf(now, QStringLiteral("16:00"), QStringLiteral("16:30")), qPrintable(now));
        const QString line = live::programmeTimeLine(entry, at(3, 16, 10));
        QVERIFY2(leftOf(line, QStringLiteral("16:00"), QStringLiteral("16:30")), qPrintable(line));

        const QString midnight = epg_guide::headerText(at(3, 0, 0));
        QVERIFY2(leftOf(midnight, QStringLiteral("03"), QStringLiteral("06")), qPrintable(midnight));
        QVERIFY2(leftOf(midnight, QStringLiteral("06"), QStringLiteral("00:00")), qPrintable(midnight));

        ScheduledRecording planned;
        planned.start = at(5, 20, 15);
        planned.end = at(5, 21, 0);
        const QString range = plannedTimeRange(planned, *L::of());
        QVERIFY2(leftOf(range, QStringLiteral("06."), QStringLiteral("20:15")), qPrintable(range));

        const QString bubble = chat_rules::bubbleTime(at(5, 9, 30));
        QVERIFY2(leftOf(bubble, QStringLiteral("06."), QStringLiteral("09:30")), qPrintable(bubble));
    }

    // What the user typed keeps its own order inside the Arabic sentence.
    void typedTextKeepsItsOrder()
    {
        SearchState state;
        state.query = QStringLiteral("12 Monkeys");
        const QString hint = searchHint(state).value_or(QString());
        QVERIFY2(leftOf(hint, QStringLiteral("12"), QStringLiteral("Monkeys")), qPrintable(hint));
    }
};

QTEST_MAIN(TestRightToLeftTexts)
#include "tst_right_to_left_texts.moc"
