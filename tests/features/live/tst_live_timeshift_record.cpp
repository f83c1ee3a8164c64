/*
 * Runs the live player's recorder against local HTTP servers and checks its messages, its badge
 * and the file on disk. A test picks the stream through m_streamUrl, presses record with
 * startRecording(), which also answers the sheet that opens, and then moves time on by hand with
 * m_clock. The network runs in real time while the recording's time follows that clock, so the
 * tests poll with QTRY for what the network does and advance the clock for what a timer does.
 * init() and cleanup() set up and take down the services, the provider and the screen around each
 * test.
 */
#include "core/recording/recording_service.h"
#include "core/recording/scheduled_recording_service.h"
#include "features/live/live_player_timeshift.h"
#include "features/shared/app_dialog.h"
#include "support/await.h"
#include "support/fake_http_server.h"
#include "support/fake_provider.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

using namespace vyl;

namespace {

// A time on one fixed day. init() starts the clock at 20:30 of that day, from which the end times
// in the expected messages follow.
QDateTime at(int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2025, 3, 5), QTime(hour, minute, second));
}

// Null when no open dialog has the name, which is how a caller learns that the recorder did not
// ask.
AppDialog *dialogNamed(const QString &name)
{
    for (AppDialog *d : AppDialog::openDialogs())
        if (d->objectName() == name)
            return d;
    return nullptr;
}

// The whole text must match; the first hit is taken, and null means there is none.
QPushButton *buttonWithText(QWidget *root, const QString &text)
{
    for (QPushButton *b : root->findChildren<QPushButton *>())
        if (b->text() == text)
            return b;
    return nullptr;
}

} // namespace

class TestLiveTimeshiftRecord : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;
    // Stands still until a test advances it, so half a minute of recording takes no real half
    // minute.
    std::unique_ptr<test::ManualClock> m_clock;
    std::unique_ptr<test::FakeProvider> m_provider;
    std::unique_ptr<QWidget> m_screen;
    LiveRecorder *m_recorder = nullptr;
    // The texts of the recorder's message signal in the order they came. Tests clear it to look
    // only at what a later step says.
    QStringList m_messages;

    // Read by channel() on each call, so a test chooses its server by setting this before it
    // presses record.
    QString m_streamUrl;

    LiveChannelPtr channel() const
    {
        return LiveChannel::make(LiveChannel{1004, QStringLiteral("Das Erste"), m_streamUrl, {}, {}, true});
    }

    // Presses record and picks the sheet's row with the given minutes (0:
    // the running programme).
    QCoro::Task<void> startRecording(EpgEntryList programmes, int minutes, QStringList *rows = nullptr)
    {
        // press() runs up to the open sheet and waits there, so the sheet can be looked up right
        // after the call. The task is awaited only after the click; awaiting it here would wait
        // for an answer nobody gives.
        auto pressed = m_recorder->press(channel(), programmes);
        AppDialog *sheet = dialogNamed(QStringLiteral("live-record-sheet"));
        if (!sheet)
            co_return;
        // The labels are collected before the click, while the sheet is sure to be there.
        if (rows)
            for (QPushButton *b : sheet->findChildren<QPushButton *>())
                if (b->objectName().startsWith(QStringLiteral("record-choice-")))
                    rows->append(b->text());
        // The minutes are part of the button's object name: 30 finds "record-choice-30". The row
        // for 0 needs a running programme in the list.
        sheet->findChild<QPushButton *>(QStringLiteral("record-choice-%1").arg(minutes))->click();
        co_await std::move(pressed);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        QVERIFY2(test::FakeProvider::prepareMedia(&error), qPrintable(error));
    }

    void init()
    {
        // Dropped first, because the assignment below would build the new folder while the old one
        // still exists.
        m_folder.reset();
        m_folder = std::make_unique<test::TempAppFolder>();
        test::resetUiServices();
        // The clock is in place before the services are reset and started, so what they time runs
        // by it from the beginning.
        m_clock = std::make_unique<test::ManualClock>(at(20, 30).toMSecsSinceEpoch());
        RecordingService::instance().resetForTest();
        ScheduledRecordingService::instance().resetForTest();
        AppSettings::instance().recordingsPath = m_folder->root() + QStringLiteral("/rec");
        test::await(ScheduledRecordingService::instance().init());
        m_provider = std::make_unique<test::FakeProvider>();
        QVERIFY(m_provider->listen());
        m_streamUrl = m_provider->baseUrl() + "/live/anna/geheim/1004.ts";
        m_screen = std::make_unique<QWidget>();
        m_screen->resize(1280, 720);
        m_screen->show();
        m_recorder = new LiveRecorder(m_screen.get());
        m_messages.clear();
        connect(m_recorder, &LiveRecorder::message, this, [this](const QString &t) { m_messages.append(t); });
    }

    void cleanup()
    {
        // Dialogs and screen go before the services they use. The short settle lets pending events
        // run while the provider still answers, and the clock goes last, after everything that may
        // have timers on it.
        test::closeOpenDialogs();
        m_screen.reset();
        ScheduledRecordingService::instance().resetForTest();
        RecordingService::instance().resetForTest();
        test::settle(50);
        m_provider.reset();
        m_clock.reset();
    }

    // Without a known programme: only the five lengths, titled "Recording";
    // the badge shows while it runs and follows the file: 1.5 MiB is 2 MB.
    void recordWithoutProgrammeAndBadge()
    {
        test::FakeHttpServer stream;
        stream.route(QStringLiteral("/live/burst.ts"), [](const test::FakeHttpServer::Request &) {
            test::FakeHttpServer::Reply r;
            // Writes the reply itself without a Content-Length, so closing the connection is what
            // marks the end of the body.
            r.raw = [](QTcpSocket *s) {
                s->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\nConnection: close\r\n\r\n");
                s->write(QByteArray(1536 * 1024, 't'));
                s->disconnectFromHost();
            };
            return r;
        });
        QVERIFY(stream.listen());
        m_streamUrl = stream.baseUrl() + QStringLiteral("/live/burst.ts");
        RecordingBadge badge(m_recorder, m_screen.get());
        QVERIFY(badge.isHidden());
        QStringList rows;
        test::await(startRecording({}, 30, &rows));
        QCOMPARE(rows, (QStringList{"30 minutes", "45 minutes", "60 minutes", "90 minutes", "120 minutes"}));
        QVERIFY(m_recorder->isRecording());
        // 20:30 on the manual clock plus 30 minutes.
        QCOMPARE(m_messages, QStringList{"Recording runs until 21:00 (stops automatically)."});
        QCOMPARE(m_recorder->recording()->title(), QStringLiteral("Das Erste - Recording"));
        QVERIFY(badge.isVisible());
        // Only the prefix is certain at this moment, as the bytes arrive in real time; the amount
        // is polled for in the next check.
        QVERIFY(badge.text().startsWith(QStringLiteral("REC ")));
        QTRY_COMPARE_WITH_TIMEOUT(badge.text(), QStringLiteral("REC 2 MB"), 10000);
        m_recorder->recording()->stop();
        m_clock->advance(RecordingService::LivePauseMs); // the pause between two connections ends
        QTRY_VERIFY(badge.isHidden());
    }

    // A channel that sends nothing: the recording fails after its five
    // empty sections and the player says so in the viewer's language; the
    // badge goes and no empty file stays.
    void recordingOfNothingSaysSo()
    {
        m_provider->setStreamTrouble(1004, test::FakeProvider::StreamTrouble::Dead);
        RecordingBadge badge(m_recorder, m_screen.get());
        // The timers that exist without a recording. Later idle + 1 is the plan's end alone, and
        // idle + 2 means that a section has ended and its pause is running.
        const int idle = m_clock->pendingTimers();
        test::await(startRecording({}, 30));
        const RecordingTaskPtr task = m_recorder->recording();
        QVERIFY(task);
        QVERIFY(badge.isVisible());
        // Waiting: the plan's end, and the pause after each empty section.
        for (int pause = 0; pause < 6 && task->isRunning(); ++pause) {
            QTRY_VERIFY2(m_clock->pendingTimers() >= idle + 2 || !task->isRunning(), "a section did not end");
            if (task->isRunning())
                m_clock->advance(RecordingService::LivePauseMs);
        }
        QTRY_VERIFY2(!task->isRunning(), "the recording of nothing did not end");
        // Only the last message counts here, since the start has already announced how long the
        // recording runs.
        QCOMPARE(m_messages.last(), QStringLiteral("Recording failed: the channel sent nothing to record."));
        QVERIFY(badge.isHidden());
        QVERIFY(!QFile::exists(task->file()));
    }

    void recordUntilTheProgrammeEnds()
    {
        // On air at 20:30, as it began at 20:15. The recording must end with the programme at
        // 21:45, 75 minutes on, which none of the fixed lengths would give. The sheet has six
        // rows: this one and the five lengths.
        EpgEntry e;
        e.title = QStringLiteral("Tatort");
        e.start = at(20, 15);
        e.stop = at(21, 45);
        QStringList rows;
        test::await(startRecording({EpgEntry::make(e)}, 0, &rows));
        QCOMPARE(rows.size(), 6);
        QCOMPARE(rows.first(), QStringLiteral("Now playing: Tatort\nuntil 21:45"));
        QCOMPARE(m_messages, QStringList{"Recording runs until 21:45 (stops automatically)."});
        QCOMPARE(m_recorder->recording()->title(), QStringLiteral("Das Erste - Tatort"));
    }

    // Pressed again after 30 s: keep or delete; after 61 s of a channel that
    // sends all along: stopped and kept, and "saved" is said once it is.
    void stopShortAndLongRecordings()
    {
        test::FakeHttpServer sending;
        // The answer of the latest connection.
        auto flow = std::make_shared<std::shared_ptr<test::FakeHttpServer::Reply::Stream>>();
        sending.route(QStringLiteral("/live/flow.ts"), [flow](const test::FakeHttpServer::Request &) {
            *flow = std::make_shared<test::FakeHttpServer::Reply::Stream>();
            return test::FakeHttpServer::Reply::streamed(*flow, -1, -1, 5, 4096);
        });
        QVERIFY(sending.listen());
        m_streamUrl = sending.baseUrl() + QStringLiteral("/live/flow.ts");
        test::await(startRecording({}, 30));
        RecordingTaskPtr first = m_recorder->recording();
        m_clock->advance(30'000);
        // The same order as in startRecording(): press, answer the dialog that is now open, then
        // await.
        auto pressed = m_recorder->press(channel(), {});
        AppDialog *ask = dialogNamed(QStringLiteral("live-short-recording"));
        QVERIFY(ask);
        buttonWithText(ask, QStringLiteral("Delete"))->click();
        test::await(std::move(pressed));
        QVERIFY(first->deleteOnStop());
        // The recorder has let go of the recording, which is why the test holds its own pointer to
        // look at it.
        QVERIFY(!m_recorder->recording());

        test::await(startRecording({}, 45));
        RecordingTaskPtr second = m_recorder->recording();
        // The channel sends through every second of the minute.
        QTRY_VERIFY2(*flow && !(*flow)->closed, "the second recording did not connect");
        for (int s = 0; s < 61; ++s) {
            // Time moves on by a second only after more bytes have gone out. One advance of 61 s
            // would reach the same clock time without showing that the channel sent during it.
            const qint64 before = (*flow)->written;
            QTRY_VERIFY2((*flow)->written > before, "the channel stopped sending");
            m_clock->advance(1000);
        }
        m_messages.clear();
        test::await(m_recorder->press(channel(), {}));
        // 61 s is past the minute, so nothing is asked.
        QVERIFY(AppDialog::openDialogs().isEmpty());
        QVERIFY(second->cancelled());
        QVERIFY(!second->deleteOnStop());
        // The press only cancels the recording; it may still be running when the press returns.
        // The "saved" message is therefore waited for and not expected at once.
        QTRY_VERIFY2(!second->isRunning(), "the stopped recording did not end");
        QTRY_COMPARE(m_messages, QStringList{QStringLiteral("Recording saved: ") + second->file()});
    }

    // A stop of a recording whose channel sent nothing (the connection stays
    // open, no byte comes) says the failure once the recording has ended,
    // never "saved": after a minute at once, under a minute after "Keep".
    void stopOfNothingSaysTheFailure_data()
    {
        // The two rows lie on either side of the minute under which the recorder asks: 64 s stops
        // directly, 20 s goes through the dialog.
        QTest::addColumn<int>("seconds");
        QTest::newRow("stopped after 64 s") << 64;
        QTest::newRow("kept after 20 s") << 20;
    }
    void stopOfNothingSaysTheFailure()
    {
        QFETCH(int, seconds);
        test::FakeHttpServer silent;
        silent.route(QStringLiteral("/live/silent.ts"), [](const test::FakeHttpServer::Request &) {
            test::FakeHttpServer::Reply r;
            // Sends the header and then neither a byte nor a close, so the recording sits on an
            // open connection until it is stopped.
            r.raw = [](QTcpSocket *s) { s->write("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n\r\n"); };
            return r;
        });
        QVERIFY(silent.listen());
        m_streamUrl = silent.baseUrl() + QStringLiteral("/live/silent.ts");
        test::await(startRecording({}, 30));
        const RecordingTaskPtr task = m_recorder->recording();
        QVERIFY(task);
        // The connection must exist before the clock moves, or the seconds would pass without the
        // silent channel having been asked.
        QTRY_VERIFY2(!silent.requests().isEmpty(), "the recording did not connect");
        m_clock->advance(seconds * 1000);
        m_messages.clear();
        auto pressed = m_recorder->press(channel(), {});
        if (seconds < 60) {
            AppDialog *ask = dialogNamed(QStringLiteral("live-short-recording"));
            QVERIFY(ask);
            buttonWithText(ask, QStringLiteral("Keep"))->click();
        }
        test::await(std::move(pressed));
        QTRY_VERIFY2(!task->isRunning(), "the stopped recording did not end");
        // The whole list is compared, so a "saved" said before the failure would not pass.
        QTRY_COMPARE(m_messages, QStringList{QStringLiteral("Recording failed: the channel sent nothing to record.")});
        QVERIFY(!QFile::exists(task->file()));
    }

    void failedStartSaysSo()
    {
        // A plain file stands where a folder is needed: "blocker/rec" cannot be created below it,
        // whatever rights the test runs with.
        QFile blocker(m_folder->root() + QStringLiteral("/blocker"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        AppSettings::instance().recordingsPath = blocker.fileName() + QStringLiteral("/rec");
        test::await(startRecording({}, 60));
        QVERIFY(!m_recorder->recording());
        // This is the only message, so the recorder has not announced an end time for a recording
        // that never began.
        QCOMPARE(m_messages, QStringList{"Recording could not start: Recording"});

        // An address longer than a plan takes: refused with its reason.
        AppSettings::instance().recordingsPath = m_folder->root() + QStringLiteral("/rec");
        m_messages.clear();
        // The repeated letter alone fills the permitted length, so the server's address and
        // "/live/" push it over. The folder is valid again by now, which leaves the length as the
        // reason to refuse.
        m_streamUrl = m_provider->baseUrl() + "/live/" + QString("a").repeated(ScheduledRecording::MaxAddressLength);
        test::await(startRecording({}, 60));
        QVERIFY(!m_recorder->recording());
        QCOMPARE(m_messages, QStringList{"Cannot record: the channel's address is longer than 8192 characters."});
        // A refused recording leaves no plan behind that could start later.
        QVERIFY(ScheduledRecordingService::instance().planned().isEmpty());
    }
};

// The class with Q_OBJECT is declared in this source file, so its generated moc code has to be
// included here as well.
QTEST_MAIN(TestLiveTimeshiftRecord)
#include "tst_live_timeshift_record.moc"
