#include "core/diagnostics/crash_log.h"
#include "core/utils/redact.h"
#include "support/manual_clock.h"
#include "support/await.h"
#include "support/temp_app_folder.h"

#include <QDateTime>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>
#include <qcoro/qcorotask.h>

using namespace vyl;

class TestCrashLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // First of all, while no log is open yet: the process starts by
    // installing the handler, and from then on the toolkit's messages reach
    // the console without access data; a critical one does not take the
    // queued notes with it.
    void messagesBeforeTheLogOpensAreMasked()
    {
        test::TempAppFolder app;
        CrashLog::installMessageHandler();
        CrashLog::note("vorher");
        QTest::ignoreMessage(QtWarningMsg, "Lade http://***@tv.example/live/***/***/1.ts");
        qWarning("Lade %s", "http://anna:geheim@tv.example/live/anna/geheim/1.ts");
        QTest::ignoreMessage(QtCriticalMsg, "Fehler bei http://tv.example/get.php?username=***&password=***");
        qCritical("Fehler bei %s", "http://tv.example/get.php?username=anna&password=geheim");
        QCOMPARE(CrashLog::pendingCount(), 1);
        CrashLog::resetForTest();
    }

    void notesBeforeInitKeepTheirTimes()
    {
        test::TempAppFolder app;
        test::ManualClock clock(QDateTime(QDate(2025, 3, 1), QTime(18, 4, 5, 123)).toMSecsSinceEpoch());
        CrashLog::setMemoryReaderForTest([] { return std::optional<qint64>(5 * 1048576 + 7); });
        CrashLog::note("erste Notiz");
        clock.advance(1500); // no file yet: the notes stay queued
        QVERIFY(!QFile::exists(app.file("crash.log")));
        QCOMPARE(CrashLog::pendingCount(), 1);
        test::await(CrashLog::init());
        clock.advance(1000);
        QCOMPARE(QString::fromUtf8(app.read("crash.log")),
                 QStringLiteral("[2025-03-01T18:04:05.123] MARKE 5MB · erste Notiz\n"));
    }

    // A note queued before the settings named the accounts is masked by
    // what they named when it is written.
    void noteQueuedBeforeTheAccountsAreNamedIsMaskedWhenWritten()
    {
        test::TempAppFolder app;
        test::ManualClock clock;
        CrashLog::note("Lade http://tv.example:8080/anna/ge%2Fheim/1.ts");
        Redact::setAccount("m3u", "http://tv.example:8080", {}, {}, {"anna", "ge/heim"});
        test::await(CrashLog::init());
        clock.advance(1000);
        const QString text = QString::fromUtf8(app.read("crash.log"));
        QVERIFY2(text.endsWith(" · Lade http://tv.example:8080/***/***/1.ts\n"), qPrintable(text));
    }

    void unknownMemoryGivesQuestionMark()
    {
        test::TempAppFolder app;
        test::ManualClock clock;
        CrashLog::setMemoryReaderForTest([] { return std::optional<qint64>(); });
        test::await(CrashLog::init());
        CrashLog::note("a");
        CrashLog::note("b");
        clock.advance(1000);
        const QString text = QString::fromUtf8(app.read("crash.log"));
        QCOMPARE(text.count(QStringLiteral("] MARKE ? · ")), 2);
        QVERIFY(!text.contains("MB"));
    }

    void realMemoryIsMeasured()
    {
        test::TempAppFolder app;
        test::ManualClock clock;
        test::await(CrashLog::init());
        CrashLog::note("x");
        clock.advance(1000);
        QVERIFY(QRegularExpression(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\] MARKE \d+MB · x\n$)")
                    .match(QString::fromUtf8(app.read("crash.log")))
                    .hasMatch());
    }

    void writeBeforeInitIsLost()
    {
        test::TempAppFolder app;
        CrashLog::note("queued");
        CrashLog::write("Zone", "boom", "stack");
        QCOMPARE(CrashLog::pendingCount(), 0);
        QVERIFY(!QFile::exists(app.file("crash.log")));
    }

    void writeAppendsQueuedNotesThenBlock()
    {
        test::TempAppFolder app;
        test::ManualClock clock;
        CrashLog::setMemoryReaderForTest([] { return std::optional<qint64>(3 * 1048576); });
        test::await(CrashLog::init());
        CrashLog::note("vorher");
        CrashLog::write("Zone", "Fehler X", "#0 main");
        const QStringList lines = QString::fromUtf8(app.read("crash.log")).split('\n');
        QVERIFY(lines.at(0).endsWith("MARKE 3MB · vorher"));
        QVERIFY(lines.at(1).endsWith("] Zone: Fehler X"));
        QCOMPARE(lines.at(2), QStringLiteral("#0 main"));
        QCOMPARE(lines.at(3), QStringLiteral("---"));
    }

    void secretsAreRedacted()
    {
        test::TempAppFolder app;
        test::ManualClock clock;
        test::await(CrashLog::init());
        CrashLog::note("Fehler bei http://anna:geheim@host/live/anna/geheim/1.ts");
        CrashLog::write("Zone", "Error transferring http://h/player_api.php?username=anna&password=geheim - server replied",
                        "");
        clock.advance(1000);
        const QString text = QString::fromUtf8(app.read("crash.log"));
        QVERIFY(!text.contains("geheim"));
        QVERIFY(!text.contains("anna"));
        QVERIFY(text.contains("http://***@host/live/***/***/1.ts"));
        QVERIFY(text.contains("username=***&password=***"));
    }

    // The toolkit's messages reach the console as cleaned as the log: its
    // own warnings quote addresses as they were handed over.
    void consoleLinesLoseAccessData()
    {
        test::TempAppFolder app;
        test::await(CrashLog::init());
        Redact::setAccount("m3u", "http://tv.example", {}, {}, {"anna", "geheim"});
        QTest::ignoreMessage(QtWarningMsg, "Launch failed (xdg-open http://tv.example/***/***/101.ts)");
        qWarning("Launch failed (%s)", "xdg-open http://tv.example/anna/geheim/101.ts");
        Redact::clearSecrets();
    }

    void trimAtInitAndAfter500Lines()
    {
        test::TempAppFolder app;
        test::ManualClock clock;
        QByteArray big(600000, 'a');
        big.replace(600000 - 10, 10, "0123456789");
        app.put("crash.log", big);
        test::await(CrashLog::init());
        QByteArray after = app.read("crash.log");
        QCOMPARE(after.size(), CrashLog::TrimKeepChars);
        QVERIFY(after.endsWith("0123456789"));

        // Grow it past the limit again: the 500th flushed line trims.
        app.put("crash.log", big);
        for (int i = 0; i < 499; ++i)
            CrashLog::note("n");
        clock.advance(1000);
        QVERIFY(app.read("crash.log").size() > 600000);
        CrashLog::note("last");
        clock.advance(1000);
        after = app.read("crash.log");
        QCOMPARE(QString::fromUtf8(after).size(), CrashLog::TrimKeepChars);
        QVERIFY(after.endsWith("last\n"));
    }

    // The crash handler's first line is built without the time-zone
    // functions or the allocator; it must name the same local time.
    void signalHeadTellsLocalTime()
    {
        QRandomGenerator rng(7);
        QList<qint64> seconds{0, 951782399 /* 2000-02-28T23:59:59 */, 1709251199 /* 2024-02-29T23:59:59 */,
                              4107542400 /* 2100-03-01 */, -86401};
        for (int i = 0; i < 200; ++i)
            seconds << qint64(rng.bounded(4'000'000'000.0));
        for (const qint64 secs : seconds) {
            for (const int offset : {0, 3600, 7200, -18000, 19800}) {
                char buf[96];
                const size_t n = crashlog_detail::formatSignalHead(buf, sizeof buf, secs, 42, offset, 11);
                const QString expected =
                    QStringLiteral("[%1.042] Plattform: Signal 11\n")
                        .arg(QDateTime::fromSecsSinceEpoch(secs, Qt::OffsetFromUTC, offset).toString(Qt::ISODate).left(19));
                QCOMPARE(QString::fromLatin1(buf, qsizetype(n)), expected);
            }
        }
        char tiny[8];
        QCOMPARE(crashlog_detail::formatSignalHead(tiny, sizeof tiny, 0, 0, 0, 6), sizeof tiny);
    }

    void tailCases()
    {
        test::TempAppFolder app;
        QCOMPARE(test::await(CrashLog::tail()), std::optional<QString>());
        test::await(CrashLog::init());
        // The first init of a process creates the file (the crash handler
        // opens it), a later one does not: the file goes, whichever ran.
        QFile::remove(app.file("crash.log"));
        QCOMPARE(test::await(CrashLog::tail()), std::optional<QString>()); // missing file
        app.put("crash.log", QByteArray(10000, 'z'));
        QCOMPARE(test::await(CrashLog::tail(30000))->size(), 10000);
        QCOMPARE(test::await(CrashLog::tail(100))->size(), 100);
    }
};

QTEST_GUILESS_MAIN(TestCrashLog)
#include "tst_crash_log.moc"
