/*
 * Pins down the rules for pausing, restarting and recording live television. They take each time
 * they need as an argument, so no clock, player or network takes part: fixed points of one day go
 * in, and a request, a list of choices, a verdict or a text comes out. A request carries a start
 * and a length in minutes; the first test also hands one to XtreamClient to see both values arrive
 * in the address.
 */
#include "core/live/live_timeshift_rules.h"
#include "core/xtream/xtream_client.h"

#include <QTest>

using namespace vyl;
using namespace vyl::timeshift;

namespace {

QDateTime at(int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2025, 1, 9), QTime(hour, minute, second));
}

EpgEntryPtr entry(const QDateTime &start, const QDateTime &stop, const QString &title)
{
    EpgEntry e;
    e.title = title;
    e.start = start;
    e.stop = stop;
    return EpgEntry::make(e);
}

} // namespace

class TestLiveTimeshiftRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Ten minutes paused on a channel with an archive: 190 minutes from the
    // pause, written into the catch-up address.
    void continuingAPauseOpensTheArchive()
    {
        // From 7:05:30 to 7:15:40 are 10 minutes 10 seconds. The ten whole minutes come on top of
        // a base of 180, which makes 190.
        const auto request = resumeAfterPause({false, true, at(7, 5, 30)}, at(7, 15, 40));
        QVERIFY(request);
        QCOMPARE(request->start, at(7, 5, 30));
        QCOMPARE(request->minutes, 190);
        XtreamConfig config;
        config.host = QStringLiteral("http://127.0.0.1:8080");
        config.username = QStringLiteral("anna");
        config.password = QStringLiteral("geheim");
        const XtreamClient client(config);
        // The length stands before the start in the address, and the start is cut to the minute:
        // 7:05:30 becomes 07-05.
        QVERIFY(client.timeshiftUrl(request->minutes, request->start, 1004)
                    .endsWith(QStringLiteral("/timeshift/anna/geheim/190/2025-01-09:07-05/1004.ts")));
    }

    void continuingWithoutArchivePlaysOn_data()
    {
        QTest::addColumn<bool>("inTimeshift");
        QTest::addColumn<bool>("hasArchive");
        QTest::addColumn<bool>("paused");
        // Each row breaks just one condition for opening the archive and keeps the other two, so a
        // rule that forgot it would fail there.
        QTest::newRow("no archive") << false << false << true;
        QTest::newRow("already in the archive") << true << true << true;
        QTest::newRow("no pause time") << false << true << false;
    }
    void continuingWithoutArchivePlaysOn()
    {
        QFETCH(bool, inTimeshift);
        QFETCH(bool, hasArchive);
        QFETCH(bool, paused);
        PauseSituation s{inTimeshift, hasArchive, paused ? std::optional<QDateTime>(at(7, 5)) : std::nullopt};
        QCOMPARE(resumeAfterPause(s, at(7, 15)), std::nullopt);
    }

    void restart_data()
    {
        QTest::addColumn<bool>("archive");
        QTest::addColumn<EpgEntryList>("programmes");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<int>("minutes");
        const EpgEntryList evening{entry(at(19, 0), at(20, 15), QStringLiteral("News")),
                                   entry(at(20, 15), at(21, 45), QStringLiteral("Film"))};
        // Film runs from 20:15 to 21:45 and the test asks at 20:30: 90 minutes plus 5 make 95.
        QTest::newRow("running programme: its length plus five")
            << true << evening << int(Restart::Outcome::FromStart) << at(20, 15) << 95;
        // The entry of no length starts later than the other and before 20:30, so a search for the
        // latest start would pick it. The result is the one from 20:00 to 21:00: 60 plus 5 make
        // 65.
        QTest::newRow("an entry ending at its start is never the running one")
            << true
            << EpgEntryList{entry(at(20, 15), at(20, 15), QStringLiteral("Film")),
                            entry(at(20, 0), at(21, 0), QStringLiteral("Other"))}
            << int(Restart::Outcome::FromStart) << at(20, 0) << 65;
        // The empty time and the 0 just fill their columns; the request is compared for FromStart
        // alone.
        QTest::newRow("no archive") << false << evening << int(Restart::Outcome::NoArchive) << QDateTime() << 0;
        QTest::newRow("no programme known")
            << true << EpgEntryList{} << int(Restart::Outcome::NoProgramme) << QDateTime() << 0;
    }
    void restart()
    {
        QFETCH(bool, archive);
        QFETCH(EpgEntryList, programmes);
        QFETCH(int, outcome);
        QFETCH(QDateTime, start);
        QFETCH(int, minutes);
        const Restart r = restartProgramme(archive, programmes, at(20, 30));
        QCOMPARE(int(r.outcome), outcome);
        if (r.outcome == Restart::Outcome::FromStart) {
            QCOMPARE(r.request.start, start);
            QCOMPARE(r.request.minutes, minutes);
        }
    }

    // A running programme of less than a whole minute: 180 minutes.
    void restartOfAProgrammeUnderAMinute()
    {
        // The programme lasts 40 seconds, so its length in whole minutes is 0. The rule then asks
        // for 180 minutes, not for 0 plus 5.
        const Restart r =
            restartProgramme(true, {entry(at(20, 30), at(20, 30, 40), QStringLiteral("Short"))}, at(20, 30, 10));
        QCOMPARE(int(r.outcome), int(Restart::Outcome::FromStart));
        QCOMPARE(r.request.minutes, 180);
        QCOMPARE(r.title, QStringLiteral("Short"));
    }

    void recordSheetChoices()
    {
        const QDateTime now = at(20, 30);
        // Without a programme the caller's text is the title, and five choices run from 30 minutes
        // (21:00) to an end two hours from now (22:30).
        const auto none = recordChoices(nullptr, now, QStringLiteral("Recording"));
        QCOMPARE(none.size(), 5);
        QCOMPARE(none[0], (RecordChoice{30, QStringLiteral("Recording"), at(21, 0)}));
        QCOMPARE(none[4].end, at(22, 30));
        const auto film =
            recordChoices(entry(at(20, 15), at(21, 45), QStringLiteral("Film")), now, QStringLiteral("R"));
        // A known programme adds one choice in front, with 0 in place of a length and the
        // programme's own end. The 30-minute choice moves to second place and carries the
        // programme's title instead of the caller's.
        QCOMPARE(film.size(), 6);
        QCOMPARE(film[0], (RecordChoice{0, QStringLiteral("Film"), at(21, 45)}));
        QCOMPARE(film[1], (RecordChoice{30, QStringLiteral("Film"), at(21, 0)}));
    }

    void recordButtonWhileRecording()
    {
        // The border is one full minute: 59.999 seconds still ask, exactly 60 seconds stop and
        // keep.
        QCOMPARE(stopRecordingAt(at(20, 0), at(20, 0, 30)), StopRecording::AskKeepOrDelete);
        QCOMPARE(stopRecordingAt(at(20, 0), at(20, 0, 59).addMSecs(999)), StopRecording::AskKeepOrDelete);
        QCOMPARE(stopRecordingAt(at(20, 0), at(20, 1)), StopRecording::StopAndKeep);
        QCOMPARE(stopRecordingAt(at(20, 0), at(20, 1, 1)), StopRecording::StopAndKeep);
    }

    void badge_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        // One MB here is 1048576 bytes, rounded to the nearest whole number: 524287 is one byte
        // short of half and gives 0, 1572864 is 1.5 and gives 2.
        QTest::newRow("empty") << qint64(0) << QStringLiteral("REC 0 MB");
        QTest::newRow("just under half") << qint64(524287) << QStringLiteral("REC 0 MB");
        QTest::newRow("1.5 MiB rounds up") << qint64(1572864) << QStringLiteral("REC 2 MB");
        QTest::newRow("large") << qint64(1048576) * 1234 << QStringLiteral("REC 1234 MB");
    }
    void badge()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(badgeText(bytes), text);
    }
};

QTEST_GUILESS_MAIN(TestLiveTimeshiftRules)
#include "tst_live_timeshift_rules.moc"
