/*
 * Drives the process-wide AppLifecycle through direct reports, a real window and the application's
 * quit signal, and compares the state names that reach a Recorder. Because that instance outlives
 * each test function, init() resets it first, and a Recorder on the stack is removed before its
 * function ends.
 */
#include "core/utils/app_lifecycle.h"

#include <QGuiApplication>
#include <QWindow>
#include <QTest>

using namespace vyl;

namespace {
struct Recorder : AppLifecycleObserver {
    QStringList seen;
    void didChangeAppLifecycleState(AppLifecycleState s) override { seen << lifecycleStateName(s); }
};
} // namespace

class TestAppLifecycle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { AppLifecycle::resetForTest(); }

    void onlyChangesAreReported()
    {
        Recorder r;
        AppLifecycle &l = AppLifecycle::instance();
        l.addObserver(&r);
        // Added twice on purpose: each state must still arrive once, or r.seen would differ from
        // fn below.
        l.addObserver(&r);
        QStringList fn;
        const int id = l.subscribe([&fn](AppLifecycleState s) { fn << lifecycleStateName(s); });
        l.report(AppLifecycleState::resumed); // already resumed
        l.reportBackground();
        l.reportBackground(); // already in the background
        l.report(AppLifecycleState::resumed);
        // Two background reports and one resume give three entries: going to the background passes
        // through hidden to paused, and repeats add nothing.
        QCOMPARE(r.seen, QStringList({"hidden", "paused", "resumed"}));
        QCOMPARE(fn, r.seen);
        l.unsubscribe(id);
        l.removeObserver(&r);
        // A real change, so sizes still at 3 prove that both removals took effect.
        l.report(AppLifecycleState::detached);
        QCOMPARE(r.seen.size(), 3);
        QCOMPARE(fn.size(), 3);
    }

    void minimisedWindowIsBackground()
    {
        Recorder r;
        AppLifecycle &l = AppLifecycle::instance();
        l.addObserver(&r);
        QWindow window;
        l.watchWindow(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        window.showMinimized();
        // Window state changes arrive through the event loop, hence the retrying compare.
        QTRY_COMPARE(r.seen, QStringList({"hidden", "paused"}));
        window.showNormal();
        QTRY_COMPARE(r.seen, QStringList({"hidden", "paused", "resumed"}));
        window.hide();
        QTRY_COMPARE(r.seen.last(), QStringLiteral("paused"));
        l.removeObserver(&r);
    }

    void aboutToQuitIsDetached()
    {
        Recorder r;
        AppLifecycle &l = AppLifecycle::instance();
        l.attach(qGuiApp);
        l.addObserver(&r);
        // Emits the signal synchronously without ending the application, so the result can be
        // compared on the next line.
        QMetaObject::invokeMethod(qGuiApp, "aboutToQuit", Qt::DirectConnection);
        QCOMPARE(r.seen, QStringList({"detached"}));
        l.removeObserver(&r);
    }
};

QTEST_MAIN(TestAppLifecycle)
#include "tst_app_lifecycle.moc"
