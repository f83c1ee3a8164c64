/*
 * Checks that the arrow keys follow the screen and not the reading order once the whole
 * application runs right to left. The direction is switched before the test and switched back
 * afterwards, because it is shared by the whole process. The one test lays out a row of buttons
 * over an icon view, first proves that both really mirror, then presses Left and Right and looks
 * at which button has the focus or which row is current.
 */
#include "features/shared/directional_focus.h"
#include "focus_test_window.h"

#include <QHBoxLayout>
#include <QListView>
#include <QStringListModel>
#include <QTest>

using namespace vyl;
using namespace vyl::test;

// Right to left (Arabic): layouts mirror, and the direction keys still move
// toward the side of the screen they name.
class TestDirectionalFocusRtl : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        DirectionalFocus::installDefaultTraversal();
        // Widgets without a direction of their own take this one, so the window built in the test
        // mirrors without being told to.
        QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    }
    void cleanupTestCase() { QGuiApplication::setLayoutDirection(Qt::LeftToRight); }

    // A row of buttons, then a row of items; in reading order "first" stands
    // at the right edge.
    void leftKeyMovesTowardTheScreensLeft()
    {
        KeySpyWindow w;
        w.resize(700, 300);
        auto *column = new QVBoxLayout(&w);
        auto *row = new QHBoxLayout;
        for (const char *name : {"first", "second", "third"})
            row->addWidget(button(QString::fromLatin1(name), &w));
        column->addLayout(row);
        auto *view = new QListView(&w);
        view->setObjectName("items");
        view->setViewMode(QListView::IconMode);
        view->setFlow(QListView::LeftToRight);
        // Without wrapping the four items stay in one row, so item 1 is the direct neighbour of
        // item 0.
        view->setWrapping(false);
        view->setGridSize(QSize(100, 80));
        view->setMovement(QListView::Static);
        QStringListModel model({"0", "1", "2", "3"});
        view->setModel(&model);
        column->addWidget(view);
        QVERIFY(showActive(&w));
        QVERIFY(w.isRightToLeft());

        // Measured in window coordinates. If the layout did not mirror, the key checks below would
        // prove nothing, so the order is verified first.
        auto x = [&w](const char *name) { return DirectionalFocus::windowRect(w.findChild<QWidget *>(name)).x(); };
        QVERIFY(x("first") > x("second") && x("second") > x("third"));
        w.findChild<QWidget *>("first")->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QCOMPARE(focusName(), QString("second"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(focusName(), QString("first"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QCOMPARE(focusName(), QString("third"));

        // Inside a view: item 0 stands at the right, Left goes to item 1.
        view->setFocus();
        view->setCurrentIndex(model.index(0, 0));
        const QRect item0 = view->visualRect(model.index(0, 0));
        const QRect item1 = view->visualRect(model.index(1, 0));
        QVERIFY2(item1.x() < item0.x(), "the view mirrors");
        QTest::keyClick(view, Qt::Key_Left);
        QCOMPARE(view->currentIndex().row(), 1);
        QTest::keyClick(view, Qt::Key_Right);
        QCOMPARE(view->currentIndex().row(), 0);
    }
};

QTEST_MAIN(TestDirectionalFocusRtl)
#include "tst_directional_focus_rtl.moc"
