#include "features/shared/press_gestures.h"
#include "support/manual_clock.h"

#include <QListView>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTest>

using namespace vyl;

namespace {

// A list of three rows with a long-press watcher, shown and focused.
struct HeldList {
    QStringListModel model{QStringList{"eins", "zwei", "drei"}};
    QListView view;
    LongPress *hold;
    HeldList()
    {
        view.setModel(&model);
        view.resize(200, 200);
        hold = new LongPress(&view);
        view.show();
        view.activateWindow();
        view.setFocus();
        view.setCurrentIndex(model.index(1, 0));
    }
    QPoint centreOf(int row) const { return view.visualRect(model.index(row, 0)).center(); }
};

} // namespace

class TestPressGestures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // OK held for half a second asks for the menu and opens nothing; a short
    // OK opens the row when it is let go.
    void okKeyShortAndLong()
    {
        test::ManualClock clock;
        HeldList list;
        QVERIFY(QTest::qWaitForWindowActive(&list.view));
        QSignalSpy held(list.hold, &LongPress::longPressed);
        QSignalSpy opened(&list.view, &QAbstractItemView::activated);

        QTest::keyPress(&list.view, Qt::Key_Return);
        clock.advance(LongPress::HoldMs - 1);
        QCOMPARE(held.size(), 0);
        QCOMPARE(opened.size(), 0);
        clock.advance(1);
        QCOMPARE(held.size(), 1);
        QCOMPARE(held.first().first().toInt(), 1);
        QTest::keyRelease(&list.view, Qt::Key_Return);
        QCOMPARE(opened.size(), 0);

        // Held on: the window system repeats the key as further presses,
        // marked as repeats or not; the release still opens nothing.
        for (bool marked : {true, false}) {
            QTest::keyPress(&list.view, Qt::Key_Return);
            clock.advance(LongPress::HoldMs);
            for (int i = 0; i < 5; ++i) {
                QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), marked);
                QApplication::sendEvent(&list.view, &repeat);
                clock.advance(40);
            }
            QTest::keyRelease(&list.view, Qt::Key_Return);
            QVERIFY2(opened.isEmpty(), marked ? "marked repeats opened the row" : "unmarked repeats opened the row");
        }
        QCOMPARE(held.size(), 3);

        // Held on where the window system repeats the key as a release and
        // a press at the same moment, neither marked: still nothing opens.
        {
            ulong at = 1'000'000;
            const auto send = [&list, &at](QEvent::Type type) {
                QKeyEvent e(type, Qt::Key_Return, Qt::NoModifier);
                e.setTimestamp(at);
                QApplication::sendEvent(&list.view, &e);
            };
            send(QEvent::KeyPress);
            clock.advance(LongPress::HoldMs);
            for (int i = 0; i < 5; ++i) {
                at += 40;
                send(QEvent::KeyRelease);
                send(QEvent::KeyPress);
            }
            at += 40;
            send(QEvent::KeyRelease);
            QVERIFY2(opened.isEmpty(), "a repeat sent as release and press opened the row");
            QCOMPARE(held.size(), 4);
            // A new press a moment later is a press of its own.
            at += 300;
            send(QEvent::KeyPress);
            send(QEvent::KeyRelease);
            QCOMPARE(opened.size(), 1);
            opened.clear();
        }

        QTest::keyPress(&list.view, Qt::Key_Return);
        clock.advance(100);
        QCOMPARE(opened.size(), 0); // not while the key is down
        QTest::keyRelease(&list.view, Qt::Key_Return);
        QCOMPARE(opened.size(), 1);
        QCOMPARE(held.size(), 4);
        clock.advance(LongPress::HoldMs);
        QCOMPARE(held.size(), 4);
    }

    // The held mouse button asks for the menu of the row under it and the
    // release clicks nothing; a quick click and a drag stay what they are.
    void mouseShortLongAndDrag()
    {
        test::ManualClock clock;
        HeldList list;
        QVERIFY(QTest::qWaitForWindowExposed(&list.view));
        QSignalSpy held(list.hold, &LongPress::longPressed);
        QSignalSpy clicked(&list.view, &QAbstractItemView::clicked);
        QWidget *vp = list.view.viewport();

        QTest::mousePress(vp, Qt::LeftButton, {}, list.centreOf(2));
        clock.advance(LongPress::HoldMs);
        QCOMPARE(held.size(), 1);
        QCOMPARE(held.first().first().toInt(), 2);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, list.centreOf(2));
        QCOMPARE(clicked.size(), 0);

        QTest::mouseClick(vp, Qt::LeftButton, {}, list.centreOf(0));
        QCOMPARE(clicked.size(), 1);
        clock.advance(LongPress::HoldMs);
        QCOMPARE(held.size(), 1);

        QTest::mousePress(vp, Qt::LeftButton, {}, list.centreOf(0));
        QTest::mouseMove(vp, list.centreOf(0) + QPoint(LongPress::SlopPx + 10, 0));
        clock.advance(LongPress::HoldMs);
        QCOMPARE(held.size(), 1);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, list.centreOf(0) + QPoint(LongPress::SlopPx + 10, 0));
    }

    // A drag from the left edge to the right opens; one that starts further
    // in, goes left or mostly down does not.
    void swipeFromTheLeftEdge_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<bool>("opens");
        QTest::newRow("edge to the right") << QPoint(10, 100) << QPoint(160, 110) << true;
        QTest::newRow("too short") << QPoint(10, 100) << QPoint(30, 100) << false;
        QTest::newRow("starts inside") << QPoint(120, 100) << QPoint(300, 100) << false;
        QTest::newRow("mostly down") << QPoint(10, 20) << QPoint(60, 180) << false;
    }
    void swipeFromTheLeftEdge()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(bool, opens);
        QWidget page;
        page.resize(400, 300);
        auto *inside = new QWidget(&page);
        inside->setGeometry(0, 0, 400, 300);
        int swipes = 0;
        new EdgeSwipe(&page, [&swipes] { ++swipes; });
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QTest::mousePress(inside, Qt::LeftButton, {}, from);
        QTest::mouseMove(inside, to);
        QTest::mouseRelease(inside, Qt::LeftButton, {}, to);
        QCOMPARE(swipes, opens ? 1 : 0);
    }
};

QTEST_MAIN(TestPressGestures)
#include "tst_press_gestures.moc"
