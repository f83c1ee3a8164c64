// A logout (SIGHUP) or a shutdown (SIGTERM) ends the run through the normal
// quit path: the event loop quits and aboutToQuit runs, which notes the run
// as ended cleanly; the process is not torn down by the signal.
#include "core/utils/quit_signals.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <csignal>

using namespace vyl;

class TestQuitSignals : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { QuitSignals::resetForTest(); }
    void cleanup() { QuitSignals::resetForTest(); }

    void theSignalQuitsTheLoop_data()
    {
        QTest::addColumn<int>("sig");
        QTest::newRow("shutdown") << int(SIGTERM);
        QTest::newRow("logout") << int(SIGHUP);
    }
    void theSignalQuitsTheLoop()
    {
        QFETCH(int, sig);
        QVERIFY(QuitSignals::instance().install());
        QVERIFY(QuitSignals::instance().install()); // once is enough
        QSignalSpy received(&QuitSignals::instance(), &QuitSignals::received);
        bool aboutToQuit = false;
        const auto connection =
            connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [&aboutToQuit] { aboutToQuit = true; });
        QTimer::singleShot(0, QCoreApplication::instance(), [sig] { std::raise(sig); });
        // A loop the signal does not end ends with 1 after the deadline.
        QTimer deadline;
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, QCoreApplication::instance(), [] { QCoreApplication::exit(1); });
        deadline.start(30000);
        const int code = QCoreApplication::exec();
        disconnect(connection);
        QVERIFY2(code == 0, "the signal did not quit the event loop");
        QCOMPARE(received.size(), 1);
        QCOMPARE(received.first().first().toInt(), sig);
        QVERIFY2(aboutToQuit, "the normal quit path (aboutToQuit) did not run");
    }

    void theActionRunsOnTheLoopNotInTheHandler()
    {
        QVERIFY(QuitSignals::instance().install());
        QList<int> seen;
        QuitSignals::instance().setAction([&seen](int sig) { seen << sig; });
        std::raise(SIGTERM);
        QVERIFY(seen.isEmpty()); // the handler only passes it on
        QTRY_COMPARE(seen, QList<int>({SIGTERM}));
        // Handled: the next one is handled the same way.
        std::raise(SIGHUP);
        QTRY_COMPARE(seen, QList<int>({SIGTERM, SIGHUP}));
    }
};

QTEST_GUILESS_MAIN(TestQuitSignals)
#include "tst_quit_signals.moc"
