#include "core/catalogue/shared_load.h"
#include "support/await.h"

#include <QTest>
#include <qcoro/qcorotimer.h>
#include <stdexcept>

using namespace vyl;

namespace {

// Answers once the event loop ran, like a request.
QCoro::Task<int> later(int value, bool fail)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(1);
    co_await timer;
    if (fail)
        throw std::runtime_error("connection refused");
    co_return value;
}

} // namespace

class TestSharedLoad : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Every caller gets the one value or the one error, before or after the
    // load ended; valueOrNone turns the error into no value.
    void callersShareOneOutcome_data()
    {
        QTest::addColumn<bool>("fail");
        QTest::newRow("value") << false;
        QTest::newRow("error") << true;
    }
    void callersShareOneOutcome()
    {
        QFETCH(bool, fail);
        const SharedLoad<int> load(later(7, fail));
        const SharedLoad<int> copy = load;
        QVERIFY(copy == load);
        std::optional<int> whileRunning = test::await(valueOrNone(copy));
        QVERIFY(load.isFinished());
        std::optional<int> afterwards = test::await(valueOrNone(load));
        QCOMPARE(whileRunning, fail ? std::nullopt : std::optional<int>(7));
        QCOMPARE(afterwards, whileRunning);
        bool threw = false;
        try {
            test::await(load.result());
        } catch (const std::runtime_error &) {
            threw = true;
        }
        QCOMPARE(threw, fail);
    }
};

QTEST_GUILESS_MAIN(TestSharedLoad)
#include "tst_shared_load.moc"
