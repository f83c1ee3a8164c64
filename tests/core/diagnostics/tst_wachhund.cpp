/*
 * Checks the watchdog that logs when the UI thread stops answering or when no picture is drawn.
 * WatchdogState is tested as a plain state machine: heartbeats and examinations are fed with
 * made-up times, and the lines to be logged come back as return values. WatchdogWorker::schreib is
 * tested alone for the file format, and the last test runs Wachhund with its real thread and real
 * waiting. That one takes well over 16 seconds.
 */
#include "core/diagnostics/wachhund.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>

using namespace vyl;

namespace {

// A fixed start time that the tests add their offsets to, so that silence can be worked out from
// the offsets alone.
constexpr qint64 T0 = 1'700'000'000'000;

Heartbeat beat(qint64 atMs, const QString &label, int frames, bool waiting = false)
{
    Heartbeat h;
    h.timeMs = T0 + atMs;
    h.label = label;
    h.frames = frames;
    // Differs from the sizes passed to pruefe, so a printed 321 can only come from the heartbeat.
    h.rssMb = 321;
    h.waiting = waiting;
    return h;
}

QString readAll(const QString &path)
{
    QFile f(path);
    // A file that does not exist yet reads as an empty string, which lets a test poll the log
    // before the first line was written.
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

} // namespace

class TestWachhund : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void stallIsWrittenOnceAndRecoveryCountsFromLastHeartbeat()
    {
        WatchdogState z(T0);
        QVERIFY(z.heartbeat(beat(2000, "Menue/start", 3)).isEmpty());
        // Examinations every 2 s: the first one past 8 s of silence writes.
        QVERIFY(z.pruefe(T0 + 10000, 400).isEmpty()); // 8000 ms: not more than 8 s
        // The last heartbeat came at 2000, so the examination at 12000 finds 10 s of silence. The
        // two examinations after it return nothing: one stall gives one line, however long it
        // lasts.
        const QStringList still = z.pruefe(T0 + 12000, 400);
        QCOMPARE(still, QStringList{"WACHHUND STILL Hauptthread antwortet seit 10s nicht · zuletzt: Menue/start · RSS 400MB"});
        QVERIFY(z.pruefe(T0 + 14000, 400).isEmpty());
        QVERIFY(z.pruefe(T0 + 20000, -1).isEmpty());
        const QStringList back = z.heartbeat(beat(22000, "Wiedergabe(1)/live", 2));
        // Counted from the last heartbeat before the stall, 22000 - 2000 = 20 s, not from the
        // moment the stall was noticed. The label is the one of the new heartbeat.
        QCOMPARE(back, QStringList{"WACHHUND WIEDER DA nach 20s · Wiedergabe(1)/live"});
        QVERIFY(z.pruefe(T0 + 24000, 400).isEmpty());
    }

    void unreadableMemoryPrintsTheUiThreadsLastValue()
    {
        WatchdogState z(T0);
        z.heartbeat(beat(0, "Menue/vod", 1));
        QCOMPARE(z.pruefe(T0 + 9000, -1).value(0), QStringLiteral(
                     "WACHHUND STILL Hauptthread antwortet seit 9s nicht · zuletzt: Menue/vod · RSS 321MB"));
    }

    void noPicture_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<bool>("written");
        // Only this combination writes: an update is pending, no frame appears and the label is no
        // playback. A window with nothing to draw may stand still for as long as it likes.
        QTest::newRow("menu, an update waits") << "Menue/start" << true << true;
        QTest::newRow("playback, an update waits") << "Wiedergabe(1)/live" << true << false;
        QTest::newRow("menu, idle window") << "Menue/start" << false << false;
    }
    void noPicture()
    {
        QFETCH(QString, label);
        QFETCH(bool, waiting);
        QFETCH(bool, written);
        WatchdogState z(T0);
        z.heartbeat(beat(0, label, 5));
        QStringList lines;
        // Heartbeats go on every 2 s, each examined 1 ms later, so the UI thread counts as alive
        // and only the missing frames can lead to a line. The last frames came at 0; the round at
        // 8000 writes nothing and the one at 10000 writes "10s".
        for (qint64 t = 2000; t <= 16000; t += 2000) {
            lines += z.heartbeat(beat(t, label, 0, waiting));
            lines += z.pruefe(T0 + t + 1, 300);
        }
        if (!written) {
            QVERIFY2(lines.isEmpty(), qPrintable(lines.join('\n')));
            return;
        }
        QCOMPARE(lines.size(), 1);
        QCOMPARE(lines.first(),
                 QStringLiteral("WACHHUND OHNE BILD seit 10s, Hauptthread laeuft · zuletzt: %1 · RSS 300MB").arg(label));
        const QStringList back = z.heartbeat(beat(18000, label, 4));
        // The frames return at 18000 and the last ones before came at 0, hence 18 s.
        QCOMPARE(back, QStringList{QStringLiteral("WACHHUND BILD WIEDER DA nach 18s · %1").arg(label)});
    }

    void noFindingWithinTheFirstEightSeconds()
    {
        WatchdogState z(T0);
        // No heartbeat was sent here, so the time given to the constructor counts as the last sign
        // of life. 8000 ms is still allowed, 8001 is not.
        QVERIFY(z.pruefe(T0 + 8000, 1).isEmpty());
        QCOMPARE(z.befund(T0 + 8001), WatchdogState::Befund::still);
    }

    void lineWriterAppendsStampedLinesAndIgnoresFailures()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("crash.log");
        WatchdogWorker::schreib(path, "eins");
        WatchdogWorker::schreib(path, "zwei");
        const QStringList lines = readAll(path).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        // Local form of a log line: date and time with six decimal places in brackets, one space,
        // then the text unchanged.
        const QRegularExpression form(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}\] (eins|zwei)$)");
        QVERIFY2(form.match(lines.at(0)).hasMatch(), qPrintable(lines.at(0)));
        QVERIFY(lines.at(1).endsWith("] zwei"));
        WatchdogWorker::schreib(dir.filePath("missing/folder/crash.log"), "lost"); // no throw, no file
        QVERIFY(!QFile::exists(dir.filePath("missing/folder/crash.log")));
    }

    // The real worker on its own thread, while the UI thread blocks for 12 s.
    void blockedUiThreadGivesOneStillAndOneRecovery()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("crash.log");
        Wachhund::setActivity([] { return QStringLiteral("Menue/live"); });
        Wachhund::start(path);
        Wachhund::start(path); // a second start keeps the one worker
        QVERIFY(Wachhund::isRunning());
        // Let a few heartbeats reach the worker, then stop answering.
        QTest::qWait(4500);
        // Blocks without running the event loop, so no heartbeat can leave this thread. The sleep
        // has to outlast the 8 s limit plus one examination interval, or the stall would go
        // unnoticed.
        QThread::sleep(12);
        // Polling runs the event loop again, and that is what lets the next heartbeat go out and
        // the recovery be written.
        QTRY_VERIFY_WITH_TIMEOUT(readAll(path).contains("WACHHUND WIEDER DA nach"), 30000);
        const QString text = readAll(path);
        QCOMPARE(text.count("WACHHUND STILL"), 1);
        QCOMPARE(text.count("WACHHUND WIEDER DA"), 1);
        const QRegularExpression still(R"(WACHHUND STILL Hauptthread antwortet seit (\d+)s nicht · zuletzt: Menue/live · RSS -?\d+MB)");
        const auto m = still.match(text);
        QVERIFY2(m.hasMatch(), qPrintable(text));
        // The limit of 8 s is examined every 2 s, so the printed silence lies between 8 and 10 s
        // although the block lasts 12.
        QVERIFY2(m.captured(1).toInt() >= 8 && m.captured(1).toInt() <= 10, qPrintable(text));
        QVERIFY(!text.contains("MARKE"));
        // Ends the worker before the temporary folder with its log file goes out of scope.
        Wachhund::stopForTest();
        QVERIFY(!Wachhund::isRunning());
    }
};

QTEST_GUILESS_MAIN(TestWachhund)
#include "tst_wachhund.moc"
