/*
 * Tests how the end of a recording is judged and reported. The rule, recordingResult(), is first
 * checked alone with made-up arrival times; then whole recordings run through planner and service,
 * with ClockedMediaRecorder in place of the media libraries. All time comes from the manual clock:
 * runUntil() moves it, the recorder wakes each second, writes media or not, and the service draws
 * its conclusion. The tests compare the task's state and text with the file and the index on disk.
 * The service and planner are singletons, so they are reset before and after each case.
 */
#include "core/config/app_settings.h"
#include "core/profiles/profile_manager.h"
#include "core/recording/recording_listing.h"
#include "core/recording/recording_result.h"
#include "core/recording/recording_service.h"
#include "core/recording/scheduled_recording_service.h"
#include "l10n/app_localizations.h"
#include "support/await.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTest>

using namespace vyl;

namespace {

constexpr qint64 Second = 1000;

// What a channel delivers over the seconds since the recording began.
enum class Delivery {
    nothing,  // not a byte
    all,      // media all along
    comeback, // nothing from 20 s to 35 s, then media again
    stall,    // media for 20 s, then nothing (the playlist froze)
    gone,     // media for 20 s, then the provider refuses every connection
};

// `second` counts from the recording's start. The bounds are half-open: media comes in seconds 0
// to 19, twenty in all, and `comeback` is silent from 20 to 34.
bool delivers(Delivery d, qint64 second)
{
    switch (d) {
    case Delivery::nothing:
        return false;
    case Delivery::all:
        return true;
    case Delivery::comeback:
        return second < 20 || second >= 35;
    // Both deliver alike; they differ in record(), where `gone` fails a run at once while `stall`
    // lets it wait out its 15 s.
    case Delivery::stall:
    case Delivery::gone:
        return second < 20;
    }
    // Reached only by a value outside the enumeration.
    return false;
}

// Stands in for the media libraries on the manual clock: one second of
// media (1000 bytes) per second the channel delivers, the media time of
// each run reported; a run gives up after 15 s without media, and a
// provider that is gone refuses at once. A stop is seen at the next second.
class ClockedMediaRecorder final : public LiveMediaRecorder {
public:
    Delivery delivery = Delivery::all;
    qint64 startMs = 0;

    QCoro::Task<MediaRecordEnd> record(QString, QString file, QObject *cancel, std::function<void(qint64)> written,
                                       std::shared_ptr<MediaRecordMemory>) override
    {
        // A stop is signalled by destroying the `cancel` object. The guarded pointer then turns
        // null, which the loop sees on its next round, so there is no flag to read.
        QPointer<QObject> alive = cancel;
        MediaRecordEnd end;
        end.mediaMs = 0;
        qint64 bytes = 0;
        // Starts at the present, so each run has its own 15 s to wait, however long the channel
        // was silent before it.
        qint64 lastMedia = Clock::instance().nowMs();
        for (;;) {
            // A stop leaves `failure` unset, which sets it apart from the two ends below.
            if (!alive)
                co_return end;
            const qint64 now = Clock::instance().nowMs();
            // Counted from the start of the recording and not of this run, so a run that begins
            // after a failed one finds the channel where it stands by then.
            const qint64 second = (now - startMs) / Second;
            if (delivery == Delivery::gone && second >= 20) {
                end.failure = QStringLiteral("Verbindung abgelehnt");
                co_return end;
            }
            if (delivers(delivery, second)) {
                // Opened only when there is media, so a channel that sends nothing leaves no file.
                // Appending lets a later run add to what an earlier one wrote.
                QFile f(file);
                if (f.open(QIODevice::WriteOnly | QIODevice::Append))
                    f.write(QByteArray(1000, '\x47'));
                bytes += 1000;
                end.mediaMs += Second;
                lastMedia = now;
                // Reports the total of this run, not the last piece; `bytes` begins at 0 again
                // with the next run.
                written(bytes);
            } else if (now - lastMedia >= 15 * Second) {
                // After media in second 19 this is reached in second 34. A channel that returns in
                // second 35 is thus only picked up by a new run.
                end.failure = QStringLiteral("Keine Daten seit 15 s");
                co_return end;
            }
            co_await Clock::instance().sleep(Second);
        }
    }
};

// Local time, as the viewer is told it.
QString hhmm(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm"));
}

} // namespace

class TestRecordingResult : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;
    std::unique_ptr<test::ManualClock> m_clock;
    // Shared with the service, so a test can still change the delivery after the recorder has been
    // handed over.
    std::shared_ptr<ClockedMediaRecorder> m_media;
    RecordingService &rec = RecordingService::instance();
    ScheduledRecordingService &plan = ScheduledRecordingService::instance();

    // Reads the file and not the service's memory, so it shows what would survive a restart.
    QJsonObject indexOnDisk() const { return QJsonDocument::fromJson(m_folder->read("recordings_meta.json")).object(); }

    // Moves the clock on a second at a time until the task ends or the
    // clock reaches untilMs.
    void runUntil(const RecordingTaskPtr &task, qint64 untilMs)
    {
        // Single seconds, because the recorder works out its second from the clock and a larger
        // jump could pass over some of them. settle() lets resumed coroutines and results from
        // workers run in between.
        while (task->isRunning() && m_clock->nowMs() < untilMs) {
            m_clock->advance(Second);
            test::settle(1);
        }
    }

private Q_SLOTS:
    void init()
    {
        m_folder.reset();
        m_folder = std::make_unique<test::TempAppFolder>();
        // A fixed local time: failedStaysUntilRemoved() expects exactly "05.03. 20:15".
        m_clock = std::make_unique<test::ManualClock>(QDateTime(QDate(2026, 3, 5), QTime(20, 15)).toMSecsSinceEpoch());
        AppSettings::resetForTest();
        // The profile that becomes the owner of recordings started in these tests.
        ProfileManager::instance().activeId = "p1";
        rec.resetForTest();
        plan.resetForTest();
        m_media = std::make_shared<ClockedMediaRecorder>();
        // The delivery is counted from here, so a recording has to begin before the clock is moved
        // for its seconds to agree.
        m_media->startMs = m_clock->nowMs();
        rec.setMediaRecorder(m_media);
        test::await(plan.init());
    }

    void cleanup()
    {
        plan.resetForTest();
        rec.resetForTest();
        rec.setMediaRecorder(nullptr);
        // Gives coroutines that are still ending time to finish while there is a clock; only then
        // is it destroyed.
        test::settle(50);
        m_clock.reset();
    }

    // The rule alone: what a recording holds against its window, for each
    // way to end.
    void rule_data()
    {
        QTest::addColumn<int>("ending");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<qint64>("mediaSecs");    // -1: measured from the arrivals
        QTest::addColumn<QList<int>>("arrivals"); // seconds after the start
        QTest::addColumn<int>("outcome");
        // This and the next column are compared only if the result has a shortfall; the other rows
        // carry 0 and -1 as fillers.
        QTest::addColumn<int>("heldSecs");
        QTest::addColumn<int>("silentFromSec"); // -1: none
        using E = RecordingEnding;
        using O = RecordingOutcome;
        QList<int> steady; // a plain stream that delivers every 2 s up to 60 s
        for (int s = 0; s <= 60; s += 2)
            steady << s;
        QList<int> early; // … up to 20 s only
        for (int s = 0; s <= 20; s += 2)
            early << s;
        // Holds 20 s and again 40 s to 60 s, so the longest silence is 20 s and lies inside the
        // window.
        QList<int> gap = early; // … with nothing from 20 s to 40 s
        for (int s = 40; s <= 60; s += 2)
            gap << s;
        QTest::newRow("end time, nothing")
            << int(E::endTime) << qint64(0) << qint64(-1) << QList<int>() << int(O::noMedia) << 0 << -1;
        QTest::newRow("end time, covered")
            << int(E::endTime) << qint64(9000) << qint64(-1) << steady << int(O::complete) << 0 << -1;
        // 52 s of 60 is still complete: some seconds may be missing at the edges. The next row
        // shows the same for a plain stream, first heard after 8 s and last heard at 52 s.
        QTest::newRow("end time, media time 8 s short")
            << int(E::endTime) << qint64(9000) << qint64(52) << QList<int>{8, 52} << int(O::complete) << 0 << -1;
        QTest::newRow("end time, measured 8 s short at each end")
            << int(E::endTime) << qint64(9000) << qint64(-1) << QList<int>{8, 16, 24, 32, 40, 48, 52}
            << int(O::complete) << 0 << -1;
        // The last arrival is at 20 s, so 20 s are held, and the silence has lasted from there to
        // the end.
        QTest::newRow("end time, stopped sending")
            << int(E::endTime) << qint64(9000) << qint64(-1) << early << int(O::incomplete) << 20 << 20;
        // Where a media time is reported, it decides: 26 s are held.
        QTest::newRow("end time, media time short")
            << int(E::endTime) << qint64(9000) << qint64(26) << QList<int>{0, 26} << int(O::incomplete) << 26 << 26;
        // The 60 s less the gap of 20 s leave 40 s held. There is no time from which the channel
        // was silent, because it came back.
        QTest::newRow("end time, a gap") << int(E::endTime) << qint64(9000) << qint64(-1) << gap << int(O::incomplete)
                                         << 40 << -1;
        // The same arrivals as in "stopped sending", but the window ends with the stop at 20 s, so
        // nothing is missing.
        QTest::newRow("stop, covered up to the stop")
            << int(E::stopped) << qint64(9000) << qint64(-1) << early << int(O::complete) << 0 << -1;
        QTest::newRow("gave up with media")
            << int(E::gaveUp) << qint64(9000) << qint64(-1) << early << int(O::incomplete) << 20 << 20;
        QTest::newRow("gave up, nothing")
            << int(E::gaveUp) << qint64(0) << qint64(-1) << QList<int>() << int(O::noMedia) << 0 << -1;
        // Judged against the full 60 s, so it is incomplete. The app quit at 21 s, a second after
        // the last arrival, so the channel is not said to have gone silent.
        QTest::newRow("quit half-way") << int(E::quit) << qint64(9000) << qint64(-1) << early << int(O::incomplete)
                                       << 20 << -1;
        QTest::newRow("discarded") << int(E::discarded) << qint64(9000) << qint64(-1) << steady << int(O::discarded)
                                   << 0 << -1;
    }
    void rule()
    {
        QFETCH(int, ending);
        QFETCH(qint64, bytes);
        QFETCH(qint64, mediaSecs);
        QFETCH(QList<int>, arrivals);
        QFETCH(int, outcome);
        QFETCH(int, heldSecs);
        QFETCH(int, silentFromSec);
        // Any start other than 0 will do; it makes a mix-up of absolute times and offsets visible.
        const qint64 t0 = 1'000'000'000;
        RecordingHeld h;
        h.startMs = t0;
        // A stop asks for what came until then; here after 20 s.
        h.endMs = t0 + (RecordingEnding(ending) == RecordingEnding::stopped ? 20 : 60) * Second;
        // `endMs` is what was asked for, `endedMs` when it really ended. They differ for the quit
        // alone: asked 60 s, ended after 21 s.
        h.endedMs = t0 + (RecordingEnding(ending) == RecordingEnding::quit ? 21 : (h.endMs - t0) / Second) * Second;
        h.bytes = bytes;
        h.mediaMs = mediaSecs < 0 ? -1 : mediaSecs * Second;
        for (int s : arrivals)
            h.delivery.arrived(t0 + s * Second);
        const RecordingResult r = recordingResult(RecordingEnding(ending), h);
        QCOMPARE(int(r.outcome), outcome);
        // File and entry are kept or dropped together, and the mark goes with a shortfall: an
        // incomplete recording has both, any other result neither.
        const bool kept = r.outcome == RecordingOutcome::complete || r.outcome == RecordingOutcome::incomplete;
        QCOMPARE(r.keepFile, kept);
        QCOMPARE(r.keepEntry, kept);
        QCOMPARE(r.marked, r.outcome == RecordingOutcome::incomplete);
        QCOMPARE(r.shortfall.has_value(), r.marked);
        if (r.shortfall) {
            QCOMPARE(r.shortfall->heldMs / Second, qint64(heldSecs));
            QCOMPARE(r.shortfall->askedMs, h.endMs - h.startMs);
            QCOMPARE(r.shortfall->silentFromMs.value_or(-1), silentFromSec < 0 ? -1 : t0 + silentFromSec * Second);
        }
    }

    // Every way a recording ends against what the channel delivered, through
    // the planner and the recording service: the state, the words the
    // viewer is told, the file, the index entry and its mark.
    void everyEnd_data()
    {
        QTest::addColumn<QString>("ending"); // how the recording is ended, at `at` seconds
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("delivery");
        QTest::addColumn<int>("endSecs"); // its planned end
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("words"); // %file, %stall: the file and the stall's time
        QTest::addColumn<bool>("file");
        QTest::addColumn<QString>("entry"); // saved, incomplete, failed or none
        using D = Delivery;
        using S = RecordingState;
        const QString nothing = "Recording failed: the channel sent nothing to record.";
        const QString saved = "Recording saved: %file";
        // The words round down to whole minutes from a minute on, while 20 s are named as seconds.
        const QString stalled = "Recording incomplete: 20 s of 1 min — the channel stopped sending at %stall. "
                                "What arrived is saved.";
        QTest::newRow("end time, nothing")
            << "end" << 60 << int(D::nothing) << 60 << int(S::error) << nothing << false << "failed";
        QTest::newRow("end time, everything")
            << "end" << 60 << int(D::all) << 60 << int(S::done) << saved << true << "saved";
        // Twenty of the 43 s come before the silence, so 23 come after it. The channel is sending
        // again at the end, so the words name no time at which it stopped.
        QTest::newRow("end time, a stall that comes back")
            << "end" << 60 << int(D::comeback) << 60 << int(S::incomplete)
            << "Recording incomplete: 43 s of 1 min — the channel sent nothing for a while. What arrived is saved."
            << true << "incomplete";
        QTest::newRow("end time, a stall before it")
            << "end" << 60 << int(D::stall) << 60 << int(S::incomplete) << stalled << true << "incomplete";
        // "none" means that nobody ends it: the service gives up by itself, long before the
        // planned hour is over, and the shortfall is still measured against that hour.
        QTest::newRow("provider gone: five empty sections")
            << "none" << 0 << int(D::gone) << 3600 << int(S::incomplete)
            << "Recording incomplete: 20 s of 1 h 0 min — the channel stopped sending at %stall. What arrived is saved."
            << true << "incomplete";
        QTest::newRow("five empty sections, nothing")
            << "none" << 0 << int(D::nothing) << 3600 << int(S::error) << nothing << false << "failed";
        QTest::newRow("player stop after 70 s, everything")
            << "stop" << 70 << int(D::all) << 120 << int(S::done) << saved << true << "saved";
        QTest::newRow("player stop after 70 s, nothing")
            << "stop" << 70 << int(D::nothing) << 120 << int(S::error) << nothing << false << "failed";
        // Measured up to the stop, 70 s, which reads as "1 min"; against the planned 120 s it
        // would say 2 min.
        QTest::newRow("player stop after 70 s, a stall before it")
            << "stop" << 70 << int(D::stall) << 120 << int(S::incomplete)
            << "Recording incomplete: 20 s of 1 min — the channel stopped sending at %stall. What arrived is saved."
            << true << "incomplete";
        QTest::newRow("keep under a minute, everything")
            << "stop" << 30 << int(D::all) << 120 << int(S::done) << saved << true << "saved";
        QTest::newRow("keep under a minute, nothing")
            << "stop" << 30 << int(D::nothing) << 120 << int(S::error) << nothing << false << "failed";
        // A recording deleted by the viewer ends as done, but leaves no words, no file and no
        // entry, not even a failed one.
        QTest::newRow("delete under a minute")
            << "delete" << 30 << int(D::all) << 120 << int(S::done) << QString() << false << "none";
        QTest::newRow("cancelled plan (recordings page), everything")
            << "cancel" << 70 << int(D::all) << 120 << int(S::done) << saved << true << "saved";
        QTest::newRow("cancelled plan, a stall before it")
            << "cancel" << 70 << int(D::stall) << 120 << int(S::incomplete)
            << "Recording incomplete: 20 s of 1 min — the channel stopped sending at %stall. What arrived is saved."
            << true << "incomplete";
        // The entry is already on disk while the task still counts as running: at the quit only
        // the files are settled, and nobody is left to be told.
        QTest::newRow("the app's quit, everything")
            << "quit" << 30 << int(D::all) << 60 << int(S::running) << QString() << true << "incomplete";
        QTest::newRow("the app's quit, nothing")
            << "quit" << 30 << int(D::nothing) << 60 << int(S::running) << QString() << false << "failed";
    }
    void everyEnd()
    {
        QFETCH(QString, ending);
        QFETCH(int, at);
        QFETCH(int, delivery);
        QFETCH(int, endSecs);
        QFETCH(int, state);
        QFETCH(QString, words);
        QFETCH(bool, file);
        QFETCH(QString, entry);
        m_media->delivery = Delivery(delivery);
        const qint64 t0 = m_clock->nowMs();
        ScheduleRequest request;
        request.channelName = "Hafen";
        request.title = "Sendung";
        request.start = m_clock->now();
        request.end = QDateTime::fromMSecsSinceEpoch(t0 + endSecs * Second);
        request.streamUrl = "http://127.0.0.1:9/live/anna/geheim/101.m3u8";
        QString planId;
        // The receiver bounds the connection's life. It is declared after `planId`, so it is
        // destroyed first and the lambda cannot write to a variable that is gone.
        QObject listening; // the connection ends with this row
        // Connected before schedule(), because the start time is now and the recording begins
        // within that call.
        connect(&plan, &ScheduledRecordingService::recordingBegan, &listening,
                [&planId](const ScheduledRecording &e, const RecordingTaskPtr &) { planId = e.id; });
        const RecordingTaskPtr task = test::await(plan.schedule(request));
        QVERIFY2(task, "the recording did not begin");

        const qint64 stopAt = t0 + at * Second;
        if (ending == "none") {
            // Ten minutes is a ceiling; the loop ends as soon as the service has given up.
            runUntil(task, t0 + 10 * 60 * Second);
        } else {
            runUntil(task, stopAt);
            // Only a row that waits for the planned end may find the task finished by now;
            // elsewhere an early end would mean the row tests something else.
            QVERIFY2(task->isRunning() || ending == "end", "the recording ended before it was ended");
            if (ending == "stop")
                task->stop();
            else if (ending == "delete")
                task->stopAndDelete();
            else if (ending == "quit")
                rec.finishAtQuit();
            else if (ending == "cancel")
                test::await(plan.cancel(planId));
            // The recorder notices a stop when it next wakes, so the clock has to move on. After a
            // quit it does not: what finishAtQuit() leaves when it returns is all that counts.
            if (ending != "quit")
                runUntil(task, stopAt + 10 * Second);
        }
        // Its end is published once the index is written (on a worker).
        if (ending != "quit")
            QTRY_VERIFY2(!task->isRunning(), "the recording did not end");
        QCOMPARE(int(task->progress().state), state);

        const auto en = lookupL(QStringLiteral("en"));
        const std::optional<qint64> stall =
            task->progress().shortfall ? task->progress().shortfall->silentFromMs : std::nullopt;
        QString expected = words;
        // A missing stall time becomes "?", so words that should name one fail visibly.
        expected.replace("%file", task->file()).replace("%stall", stall ? hhmm(*stall) : QString("?"));
        if (ending != "quit")
            QCOMPARE(recordingEndText(*task, *en).value_or(QString()), expected);
        if (stall)
            QCOMPARE(*stall, t0 + 19 * Second); // its last media came in the 20th second

        QCOMPARE(QFile::exists(task->file()), file);
        const QJsonObject index = indexOnDisk();
        // The index uses the folder name and file name as its key, not the full path.
        const QString key = "IPTV-Aufnahmen/" + QFileInfo(task->file()).fileName();
        const QJsonObject e = index.value(key).toObject();
        QString kind = "none";
        // The marks are asked before the mere presence of the key, since a failed or incomplete
        // entry is present too. A missing key yields an empty object, which carries no mark, and
        // ends as "none".
        if (e.value("failed").toBool())
            kind = "failed";
        else if (e.value("incomplete").toBool())
            kind = "incomplete";
        else if (index.contains(key))
            kind = "saved";
        QCOMPARE(kind, entry);
        if (kind == "incomplete") {
            // An incomplete entry holds something, and less than was asked for.
            QVERIFY(e.value("held").toDouble() > 0);
            QVERIFY(e.value("asked").toDouble() > e.value("held").toDouble());
        }
        if (kind == "failed") {
            const QList<FailedRecording> failed = test::await(rec.failedRecordings());
            QCOMPARE(failed.size(), 1);
            // The title joins channel and programme; no file is needed for the failure to be
            // listed.
            QCOMPARE(failed.first().title, QStringLiteral("Hafen - Sendung"));
            QCOMPARE(failed.first().start.toMSecsSinceEpoch(), t0);
            QCOMPARE(failed.first().fault, std::optional(RecordingFault::noMedia));
        }
        if (ending == "quit") {
            // The process would end here; the test ends the run itself, so
            // that nothing of it still waits on the clock when the clock goes.
            task->stop();
            runUntil(task, m_clock->nowMs() + 20 * Second);
            QTRY_VERIFY2(!task->isRunning(), "the run did not end when it was stopped after the quit");
        }
    }

    // A failed recording stays listed, with its time, after a restart, until
    // it is removed.
    void failedStaysUntilRemoved()
    {
        m_media->delivery = Delivery::nothing;
        const qint64 t0 = m_clock->nowMs();
        // Started at the service directly, without the planner, so the failure is recorded by the
        // service alone.
        const RecordingTaskPtr task =
            test::await(rec.startLiveRecording("http://127.0.0.1:9/a.m3u8", "Leer", m_clock->now().addSecs(60)));
        runUntil(task, t0 + 120 * Second);
        // The state is polled, because it changes only after the index has been written on a
        // worker.
        QTRY_COMPARE(task->progress().state, RecordingState::error);

        rec.resetForTest(); // the next start reads the index anew
        QList<FailedRecording> failed = test::await(rec.failedRecordings());
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().title, QStringLiteral("Leer"));
        QCOMPARE(failed.first().owner, QStringLiteral("p1"));
        QCOMPARE(failed.first().start.toMSecsSinceEpoch(), t0);
        // Not an exact value, since the end is noticed on a step of the clock and may lie a little
        // after the planned one; the text below shows minutes and is not affected.
        QVERIFY(failed.first().end.toMSecsSinceEpoch() >= t0 + 60 * Second);
        const auto de = lookupL(QStringLiteral("de"));
        QCOMPARE(failedRecordingTime(failed.first(), *de), QStringLiteral("05.03. 20:15 bis 20:16"));
        QCOMPARE(failedRecordingReason(failed.first(), *de), de->recordingFailedNoMedia());
        QVERIFY(failedRecordingsFor(failed, KidsFilter({}, 12, "kid")).isEmpty()); // a kids profile sees its own only

        test::await(rec.removeFailed(failed.first().key));
        // Checked twice: first in the running service, then after a reset that makes it read the
        // index again, so the removal has to reach the disk as well.
        QVERIFY(test::await(rec.failedRecordings()).isEmpty());
        rec.resetForTest();
        QVERIFY2(test::await(rec.failedRecordings()).isEmpty(), "the removed failure came back after a restart");
    }
};

QTEST_GUILESS_MAIN(TestRecordingResult)
#include "tst_recording_result.moc"
