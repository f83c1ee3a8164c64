#include "core/config/app_settings.h"
#include "features/shared/directional_focus.h"
#include "features/shared/focus_ring.h"
#include "focus_test_window.h"

#include <QListView>
#include <QScopeGuard>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTest>

using namespace vyl;
using namespace vyl::test;

namespace {

void key(int k)
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(k));
}

// Many rows without a string per row: data is made up on request.
class CountModel : public QAbstractListModel {
public:
    explicit CountModel(int rows) : m_rows(rows) {}
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_rows; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(QString::number(index.row())) : QVariant();
    }

private:
    int m_rows;
};

// A page inside a page holder above a bar, as the shell lays them out:
// the bar's button comes next in the toolkit's tab chain after the
// page's last control.
struct PageFixture {
    KeySpyWindow w;
    QWidget *page = nullptr;
    PageFixture()
    {
        auto *holder = new QWidget(&w);
        holder->setGeometry(0, 0, 800, 500);
        DirectionalFocus::setPageHolder(holder);
        page = new QWidget(holder);
        page->setObjectName("page");
        page->setGeometry(0, 0, 800, 500);
        auto *list = new QWidget(page);
        list->setObjectName("list");
        list->setGeometry(0, 100, 400, 300);
        for (int i = 0; i < 3; ++i)
            button(QStringLiteral("row%1").arg(i), list, QRect(10, 10 + 50 * i, 200, 40));
        button("tile", page, QRect(500, 10, 100, 40));
        button("player", page, QRect(500, 200, 200, 100));
        button("barSearch", &w, QRect(10, 540, 100, 40));
    }
    QWidget *get(const char *name) { return w.findChild<QWidget *>(name); }
};

} // namespace

class TestDirectionalFocus : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { DirectionalFocus::installDefaultTraversal(); }

    // A 3 x 3 grid of buttons with gaps, a wide button below it and a small
    // one off to the right of the middle row:
    //
    //   a1 a2 a3
    //   b1 b2 b3      side
    //   c1 c2 c3
    //   wide-------
    void table_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("to");
        QTest::newRow("right in row") << "b1" << int(Qt::Key_Right) << "b2";
        QTest::newRow("left in row") << "b3" << int(Qt::Key_Left) << "b2";
        QTest::newRow("down in column") << "a3" << int(Qt::Key_Down) << "b3";
        QTest::newRow("up in column") << "c3" << int(Qt::Key_Up) << "b3";
        QTest::newRow("left edge stays") << "b1" << int(Qt::Key_Left) << "b1";
        QTest::newRow("top edge stays") << "a3" << int(Qt::Key_Up) << "a3";
        QTest::newRow("down to overlapping wide") << "c3" << int(Qt::Key_Down) << "wide";
        QTest::newRow("up from wide prefers overlap, then nearest") << "wide" << int(Qt::Key_Up) << "c1";
        QTest::newRow("right to side in band") << "b3" << int(Qt::Key_Right) << "side";
        QTest::newRow("right out of band goes to nearest") << "a3" << int(Qt::Key_Right) << "side";
        QTest::newRow("left from side back into row") << "side" << int(Qt::Key_Left) << "b3";
        QTest::newRow("disabled skipped") << "c1" << int(Qt::Key_Right) << "c3";
        QTest::newRow("hidden skipped") << "a1" << int(Qt::Key_Right) << "a3";
    }
    void table()
    {
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(QString, to);
        KeySpyWindow w;
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c)
                button(QString("%1%2").arg(QChar('a' + r)).arg(c + 1), &w, QRect(20 + c * 120, 20 + r * 60, 100, 40));
        }
        button("wide", &w, QRect(20, 200, 300, 40));
        button("side", &w, QRect(600, 90, 50, 20));
        w.findChild<QWidget *>("c2")->setEnabled(false);
        w.findChild<QWidget *>("a2")->hide();
        QVERIFY(showActive(&w));
        w.findChild<QWidget *>(from)->setFocus();
        QCOMPARE(focusName(), from);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(focusName(), to);
    }

    // A wide field, below it a field with a small, slightly taller button at
    // its end (a password field with its show button), then a wide button.
    // Down and Up go from field to field; only Right reaches the small one.
    void fieldsBeforeSmallButtonsBeside_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("to");
        QTest::newRow("down to the field below") << "user" << int(Qt::Key_Down) << "pass";
        QTest::newRow("up to the field above") << "next" << int(Qt::Key_Up) << "pass";
        QTest::newRow("right to the button beside") << "pass" << int(Qt::Key_Right) << "eye";
        QTest::newRow("down from the button") << "eye" << int(Qt::Key_Down) << "next";
        QTest::newRow("up from the button") << "eye" << int(Qt::Key_Up) << "user";
    }
    void fieldsBeforeSmallButtonsBeside()
    {
        QFETCH(QString, from);
        QFETCH(int, key);
        QFETCH(QString, to);
        KeySpyWindow w;
        button("user", &w, QRect(20, 20, 400, 36));
        button("pass", &w, QRect(20, 80, 346, 36));
        button("eye", &w, QRect(372, 76, 48, 44));
        button("next", &w, QRect(20, 140, 400, 40));
        QVERIFY(showActive(&w));
        w.findChild<QWidget *>(from)->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QCOMPARE(focusName(), to);
    }

    void releaseNeverMovesRepeatDoes()
    {
        KeySpyWindow w;
        auto *a = button("a", &w, QRect(10, 10, 80, 30));
        button("b", &w, QRect(110, 10, 80, 30));
        QVERIFY(showActive(&w));
        a->setFocus();
        release(a, Qt::Key_Right);
        QCOMPARE(focusName(), QString("a"));
        press(a, Qt::Key_Right, /*autoRepeat*/ true);
        QCOMPARE(focusName(), QString("b"));
    }

    // With nothing focused, the first direction key starts at the top left.
    void firstKeyFocusesTopLeft()
    {
        KeySpyWindow w;
        button("lower", &w, QRect(10, 200, 80, 30));
        button("upperRight", &w, QRect(200, 10, 80, 30));
        button("upperLeft", &w, QRect(10, 10, 80, 30));
        QVERIFY(showActive(&w));
        if (QWidget *f = QApplication::focusWidget())
            f->clearFocus();
        QCOMPARE(focusName(), QString("<none>"));
        press(&w, Qt::Key_Down);
        QCOMPARE(focusName(), QString("upperLeft"));
        QVERIFY(w.unhandled.isEmpty());

        // A page that holds the focus itself: its own top-left control.
        auto *page = new QWidget(&w);
        page->setObjectName("page");
        page->setGeometry(300, 100, 300, 300);
        button("pageLower", page, QRect(10, 100, 80, 30));
        button("pageTop", page, QRect(10, 10, 80, 30));
        page->show();
        page->setFocus();
        QCOMPARE(focusName(), QString("page"));
        press(page, Qt::Key_Right);
        QCOMPARE(focusName(), QString("pageTop"));
    }

    // In TV mode a window, or a screen that holds the focus itself, hands it
    // to its top-left control without waiting for a key, so the frame shows.
    void tvModeFocusesFirstControlBeforeAnyKey()
    {
        AppSettings::instance().tvMode = true;
        auto restore = qScopeGuard([] { AppSettings::instance().tvMode = false; });
        KeySpyWindow w;
        auto *page = new QWidget(&w);
        page->setObjectName("page");
        page->setGeometry(0, 0, 400, 400);
        auto *lower = new FocusRing(button("pageLower", nullptr), page);
        lower->setGeometry(10, 100, 100, 40);
        auto *top = new FocusRing(button("pageTop", nullptr), page);
        top->setGeometry(10, 10, 100, 40);
        page->setFocus();
        QVERIFY(showActive(&w));
        QTRY_COMPARE(focusName(), QString("pageTop"));
        QVERIFY(top->isFocusInside());
        QVERIFY(!lower->isFocusInside());
        QVERIFY(w.unhandled.isEmpty());
    }

    void scopeKeepsMovesInside()
    {
        KeySpyWindow w;
        auto *scope = new QWidget(&w);
        scope->setGeometry(0, 0, 400, 100);
        DirectionalFocus::setFocusScope(scope);
        auto *inner = button("inner", scope, QRect(10, 10, 80, 30));
        button("outside", &w, QRect(10, 200, 80, 30));
        QVERIFY(showActive(&w));
        inner->setFocus();
        key(Qt::Key_Down);
        QCOMPARE(focusName(), QString("inner"));
        QCOMPARE(w.unhandled, QList<int>{Qt::Key_Down});
        // Explicitly searching the window from inside reaches it.
        QVERIFY(DirectionalFocus::moveFocusFrom(inner, FocusDirection::Down, &w));
        QCOMPARE(focusName(), QString("outside"));
    }

    void selectActivatesButton()
    {
        KeySpyWindow w;
        auto *a = button("a", &w, QRect(10, 10, 80, 30));
        int clicks = 0;
        connect(a, &QPushButton::clicked, this, [&] { ++clicks; });
        QVERIFY(showActive(&w));
        a->setFocus();
        key(Qt::Key_Return);
        key(Qt::Key_Select);
        key(Qt::Key_Enter);
        QCOMPARE(clicks, 3);
    }

    // When the focused control vanishes, the toolkit hands the focus to the
    // next control of its tab chain (the bar below the page) or to nobody;
    // it goes back to where it was before on the page instead.
    void vanishedControlGivesFocusBack_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("gone");
        QTest::newRow("hidden player") << "hide" << "tile" << "player";
        QTest::newRow("disabled player") << "disable" << "tile" << "player";
        QTest::newRow("deleted row") << "delete" << "row0" << "row2";
        QTest::newRow("hidden list, rows before") << "hideList" << "tile" << "row1";
    }
    void vanishedControlGivesFocusBack()
    {
        QFETCH(QString, how);
        QFETCH(QString, before);
        QFETCH(QString, gone);
        PageFixture f;
        QVERIFY(showActive(&f.w));
        f.get(before.toLatin1())->setFocus();
        QWidget *lost = f.get(gone.toLatin1());
        lost->setFocus();
        QCOMPARE(focusName(), gone);
        if (how == "hide")
            lost->hide();
        else if (how == "disable")
            lost->setEnabled(false);
        else if (how == "delete")
            delete lost;
        else
            f.get("list")->hide();
        QTRY_COMPARE(focusName(), before);
    }

    // A control disabled while it works (Save) gets the focus back once it
    // is enabled again, unless the user moved on meanwhile.
    void disabledControlTakesFocusBackWhenEnabled()
    {
        PageFixture f;
        QVERIFY(showActive(&f.w));
        f.get("row0")->setFocus();
        QWidget *save = f.get("tile");
        save->setFocus();
        save->setEnabled(false);
        QTRY_COMPARE(focusName(), QString("row0"));
        save->setEnabled(true);
        QTRY_COMPARE(focusName(), QString("tile"));

        save->setEnabled(false);
        QTRY_COMPARE(focusName(), QString("row0"));
        key(Qt::Key_Down);
        QCOMPARE(focusName(), QString("row1"));
        save->setEnabled(true);
        frames();
        QCOMPARE(focusName(), QString("row1"));
    }

    // Without an earlier place on the page the control nearest to the
    // vanished one takes the focus, never the bar outside the page; a page
    // that goes away as a whole, or code that places the focus itself, is
    // left alone.
    void vanishedControlWithoutHistoryAndPagesThatGo()
    {
        {
            PageFixture f;
            QVERIFY(showActive(&f.w));
            f.get("list")->hide(); // the rows, focused before, are gone
            f.get("player")->setFocus();
            f.get("player")->hide();
            QTRY_COMPARE(focusName(), QString("tile"));
        }
        {
            PageFixture f;
            QVERIFY(showActive(&f.w));
            f.get("tile")->setFocus();
            f.get("player")->setFocus();
            f.page->hide();
            const QString placed = focusName();
            QCOMPARE(placed, QString("barSearch"));
            frames();
            QCOMPARE(focusName(), placed);
        }
        {
            PageFixture f;
            QVERIFY(showActive(&f.w));
            f.get("tile")->setFocus();
            f.get("player")->setFocus();
            f.get("player")->hide();
            f.get("row2")->setFocus();
            frames();
            QCOMPARE(focusName(), QString("row2"));
        }
    }

    // A grid view is one focus target: its current index moves inside,
    // and focus leaves only at its edge, next to the item it leaves from.
    void gridViewStepsInsideAndLeavesAtEdges()
    {
        KeySpyWindow w;
        w.resize(700, 600);
        button("above", &w, QRect(200, 10, 80, 30));
        button("aboveRight", &w, QRect(400, 10, 80, 30));
        button("left", &w, QRect(0, 200, 40, 30));
        auto *view = new QListView(&w);
        view->setObjectName("grid");
        view->setGeometry(50, 60, 620, 500);
        view->setViewMode(QListView::IconMode);
        view->setUniformItemSizes(true);
        view->setGridSize(QSize(100, 100));
        view->setMovement(QListView::Static);
        view->setResizeMode(QListView::Adjust);
        CountModel model(50000);
        view->setModel(&model);
        QVERIFY(showActive(&w));

        w.findChild<QWidget *>("above")->setFocus();
        key(Qt::Key_Down);
        QCOMPARE(focusName(), QString("grid"));
        QCOMPARE(view->currentIndex().row(), 1); // the item below the button
        key(Qt::Key_Right);
        key(Qt::Key_Right);
        QCOMPARE(view->currentIndex().row(), 3);
        const int perRow = 6; // 600 px wide viewport / 100 px grid
        key(Qt::Key_Down);
        QCOMPARE(view->currentIndex().row(), 3 + perRow);
        key(Qt::Key_Up);
        key(Qt::Key_Up);
        // Left the top row: the button above that item.
        QCOMPARE(focusName(), QString("aboveRight"));
        key(Qt::Key_Down);
        QCOMPARE(focusName(), QString("grid"));
        QCOMPARE(view->currentIndex().row(), 3);
        for (int i = 0; i < 3; ++i)
            key(Qt::Key_Left);
        QCOMPARE(view->currentIndex().row(), 0);
        key(Qt::Key_Left);
        QCOMPARE(focusName(), QString("left"));
        // Deep into the list and back: the view scrolls with its index.
        w.findChild<QWidget *>("grid")->setFocus();
        view->setCurrentIndex(model.index(40000, 0));
        key(Qt::Key_Down);
        QCOMPARE(view->currentIndex().row(), 40000 + perRow);
        QVERIFY(view->viewport()->rect().intersects(view->visualRect(view->currentIndex())));
    }
};

QTEST_MAIN(TestDirectionalFocus)
#include "tst_directional_focus.moc"
