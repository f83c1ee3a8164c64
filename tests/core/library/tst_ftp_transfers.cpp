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
    void nextInLine_data()
    {
        QTest::addColumn<QList<int>>("running"); // of each server in line, next first
        QTest::addColumn<int>("further");
        QTest::addColumn<int>("next"); // -1: nobody
        QTest::newRow("the first in line") << QList<int>{0, 0} << 0 << 0;
        QTest::newRow("a server without a transfer before another's second") << QList<int>{1, 1, 0} << 2 << 2;
        QTest::newRow("a second while few run") << QList<int>{1, 2} << 2 << 0;
        QTest::newRow("no second once the further threads are taken") << QList<int>{1, 1} << 3 << -1;
        QTest::newRow("a new server even then") << QList<int>{1, 0} << 3 << 1;
        QTest::newRow("a server at its limit never") << QList<int>{2} << 0 << -1;
        QTest::newRow("nobody waits") << QList<int>{} << 0 << -1;
    }
    void nextInLine()
    {
        QFETCH(QList<int>, running);
        QFETCH(int, further);
        QFETCH(int, next);
        QList<FtpServerTurn> line;
        for (int r : running)
            line.append({r});
        const std::optional<qsizetype> got = FtpTransfers::nextInLine(line, further);
        QCOMPARE(got ? int(*got) : -1, next);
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
