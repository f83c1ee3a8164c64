#include "core/library/ftp_transfers.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QScopeGuard>
#include <QTest>

#include <condition_variable>
#include <memory>
#include <mutex>

using namespace vyl;

namespace {

// Holds the jobs that wait on it on their transfer threads until it opens,
// as a server that keeps its answers holds its transfers.
class Gate {
public:
    void open()
    {
        const std::lock_guard guard(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    void pass()
    {
        std::unique_lock guard(m_lock);
        ++m_waiting;
        m_changed.wait(guard, [this] { return m_open; });
        --m_waiting;
    }
    int waiting()
    {
        const std::lock_guard guard(m_lock);
        return m_waiting;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_waiting = 0;
};

liblisting::FtpTarget server(const QString &host)
{
    liblisting::FtpTarget t;
    t.host = host;
    t.directory = QStringLiteral("/");
    return t;
}

// What a job was given when it ran.
struct Ran {
    int deadlineMs = -1;
    bool missedTurn = false;
};

QFuture<Ran> heldJob(const QString &host, const std::shared_ptr<Gate> &gate, FtpLimits limits = {})
{
    return FtpTransfers::start(server(host), limits, [gate](const FtpLimits &given) {
        if (!given.missedTurn)
            gate->pass();
        return Ran{given.deadlineMs, given.missedTurn};
    });
}

} // namespace

// The transfer threads of the library's FTP shares: who gets the next one,
// and what a transfer that waited for its turn is given.
class TestFtpTransfers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Servers in line, next first, each given as "running/parties" (the
    // transfers each waiting party runs there, comma-separated) with a "!"
    // when the picture the user waits for waits for it.
    void nextInLine_data()
    {
        QTest::addColumn<QStringList>("servers");
        QTest::addColumn<int>("further");
        QTest::addColumn<int>("running");
        QTest::addColumn<QString>("next"); // "server/party", party -1 the picture; empty: nobody
        QTest::newRow("the first in line") << QStringList{"0/0", "0/0"} << 0 << 0 << "0/0";
        QTest::newRow("a server without a transfer before another's second")
            << QStringList{"1/1", "1/1", "0/0"} << 2 << 2 << "2/0";
        QTest::newRow("a second while few run") << QStringList{"1/1", "2/2"} << 2 << 3 << "0/0";
        QTest::newRow("no second once the further threads are taken") << QStringList{"1/1", "1/1"} << 3 << 5 << "";
        QTest::newRow("a new server even then") << QStringList{"1/1", "0/0"} << 3 << 4 << "1/0";
        QTest::newRow("nobody once every thread runs") << QStringList{"0/0"} << 0 << FtpTransfers::Threads << "";
        QTest::newRow("a server at its limit for the one scan using it") << QStringList{"2/2"} << 0 << 2 << "";
        QTest::newRow("nobody waits") << QStringList{} << 0 << 0 << "";
        // The scans that use one server take turns on it.
        QTest::newRow("the scan with fewer transfers on the server goes")
            << QStringList{"1/1,0"} << 0 << 1 << "0/1";
        QTest::newRow("of equally served scans the first in line") << QStringList{"1/0,1,0"} << 0 << 1 << "0/0";
        QTest::newRow("a scan with none running there takes the spare")
            << QStringList{"2/2,0"} << 1 << 2 << "0/1";
        QTest::newRow("no spare once it is taken") << QStringList{"3/2,1"} << 2 << 3 << "";
        QTest::newRow("no spare for a scan already served") << QStringList{"2/1,1"} << 1 << 2 << "";
        QTest::newRow("a second goes before the spare") << QStringList{"2/2,0", "1/1"} << 1 << 3 << "1/0";
        QTest::newRow("no spare once the further threads are taken") << QStringList{"2/2,0"} << 3 << 5 << "";
        // The picture the user waits for goes first.
        QTest::newRow("the picture before every scan") << QStringList{"0/0", "1/1!"} << 0 << 1 << "1/-1";
        QTest::newRow("the picture on a server at its limit") << QStringList{"2/2!"} << 3 << 5 << "0/-1";
        QTest::newRow("no picture beyond the spare") << QStringList{"3/3!"} << 2 << 3 << "";
    }
    void nextInLine()
    {
        QFETCH(QStringList, servers);
        QFETCH(int, further);
        QFETCH(int, running);
        QFETCH(QString, next);
        QList<FtpServerTurn> line;
        for (QString server : servers) {
            FtpServerTurn turn;
            turn.firstWaiting = server.endsWith('!');
            server.remove('!');
            turn.running = server.section('/', 0, 0).toInt();
            for (const QString &party : server.section('/', 1).split(',', Qt::SkipEmptyParts))
                turn.parties.append(party.toInt());
            line.append(turn);
        }
        const std::optional<FtpTurn> got = FtpTransfers::nextInLine(line, further, running);
        QCOMPARE(got ? QString("%1/%2").arg(got->server).arg(got->party) : QString(), next);
    }

    // Sixteen held transfers to eight servers asked for first, then one to
    // a ninth server: the ninth is made at once, while every held one waits.
    void aServerAskedLastStillGetsATransfer()
    {
        static_assert(8 * FtpTransfers::PerServer > FtpTransfers::Threads);
        auto gate = std::make_shared<Gate>();
        auto opened = qScopeGuard([gate] { gate->open(); });
        QList<QFuture<Ran>> held;
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < FtpTransfers::PerServer; ++j)
                held.append(heldJob(QString("held%1.lan").arg(i), gate));
        QTRY_VERIFY2(gate->waiting() >= 8, "the held servers were not all asked");

        QFuture<Ran> healthy = FtpTransfers::start(server("healthy.lan"), {}, [](const FtpLimits &given) {
            return Ran{given.deadlineMs, given.missedTurn};
        });
        QTRY_VERIFY2(healthy.isFinished(), "the ninth server waited behind the held ones");
        QVERIFY(!healthy.result().missedTurn);
        QVERIFY2(gate->waiting() <= FtpTransfers::Threads - 1,
                 qPrintable(QString("%1 held transfers").arg(gate->waiting())));
        for (const QFuture<Ran> &f : held)
            QVERIFY(!f.isFinished());

        gate->open();
        for (QFuture<Ran> &f : held) {
            QTRY_VERIFY(f.isFinished());
            QVERIFY(!f.result().missedTurn);
        }
    }

    // A transfer that waits for its server gets its whole time once its turn
    // comes; one still waiting when its last moment has passed is not made.
    void theWaitForATurnIsNotTheTransfersTime()
    {
        auto gate = std::make_shared<Gate>();
        auto opened = qScopeGuard([gate] { gate->open(); });
        QList<QFuture<Ran>> held;
        for (int j = 0; j < FtpTransfers::PerServer; ++j)
            held.append(heldJob("busy.lan", gate));
        QTRY_COMPARE(gate->waiting(), FtpTransfers::PerServer);

        FtpLimits own;
        own.deadlineMs = 1000;
        QFuture<Ran> patient = heldJob("busy.lan", gate, own);
        FtpLimits bounded;
        bounded.until = QDeadlineTimer(300);
        QFuture<Ran> late = heldJob("busy.lan", gate, bounded);
        QTRY_VERIFY2(late.isFinished(), "a transfer waited past its last moment");
        QVERIFY(late.result().missedTurn);
        QElapsedTimer waited;
        waited.start();
        QTRY_VERIFY(waited.hasExpired(own.deadlineMs + 200));
        QVERIFY2(!patient.isFinished(), "a transfer ran without its turn");

        gate->open();
        QTRY_VERIFY(patient.isFinished());
        QVERIFY(!patient.result().missedTurn);
        QCOMPARE(patient.result().deadlineMs, own.deadlineMs);
    }
};

QTEST_GUILESS_MAIN(TestFtpTransfers)
#include "tst_ftp_transfers.moc"
