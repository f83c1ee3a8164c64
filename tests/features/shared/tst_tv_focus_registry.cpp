/*
 * Drives the registry that holds, per page key such as "vod", where the focus can go: category
 * list, search field, app bar and content area. Most cases build a window, show it, focus one
 * button, send key events and then read the focused widget's name and the window's list of keys
 * that were left unhandled. A TvContentArea makes itself reachable under its key when it is built;
 * the other targets are registered by the cases themselves, so leaving one out tests the fallback.
 * The registrations outlive a single call, which is why cleanup resets the services after each
 * case.
 */
#include "features/shared/rail_hooks.h"
#include "features/shared/tv_content_area.h"
#include "features/shared/tv_focus_registry.h"
#include "features/shared/tv_reach_top_bar.h"
#include "features/shared/tv_text_field.h"
#include "focus_test_window.h"
#include "support/ui_reset.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <memory>

using namespace vyl;
using namespace vyl::test;

namespace {

// Sends press and release to whatever has the focus at this moment, so successive calls walk on
// from where the last one ended. A widget must hold the focus before the first call.
void key(int k)
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(k));
}

// A page: app bar and search field above a content area with two rows of
// items, a category entry to the left of the area, all in a top-bar reach.
struct Page {
    KeySpyWindow window;
    QPushButton *appBar = nullptr;
    TvTextField *search = nullptr;
    QPushButton *category = nullptr;
    TvContentArea *area = nullptr;
    TvReachTopBar *reach = nullptr;
    // Counts the runs of the callback given to the area, which shows whether an entry really took
    // place.
    int entered = 0;

    explicit Page(const QString &key = "vod")
    {
        appBar = button("appBar", &window, QRect(100, 5, 80, 30));
        category = button("category", &window, QRect(0, 150, 60, 30));
        auto *content = new QWidget;
        content->setFixedSize(500, 300);
        // Added out of screen order: the entry must sort by geometry.
        button("r1c2", content, QRect(120, 10, 100, 40));
        button("r2c1", content, QRect(0, 80, 100, 40));
        button("r1c1", content, QRect(0, 10, 100, 40));
        area = new TvContentArea(key, content, [this] { ++entered; });
        auto *column = new QWidget;
        search = new TvTextField(column);
        search->setObjectName("search");
        search->setGeometry(0, 0, 200, 34);
        // The search field (y 0 to 34) and the area (from y 50) share one column, so the reach
        // wraps both while the area holds just the rows of items.
        area->setParent(column);
        area->setGeometry(0, 50, 500, 300);
        reach = new TvReachTopBar(key, column, &window);
        // The reach starts at x 100 and y 45, so the category entry (x 0 to 60) lies wholly to its
        // left and the app bar (y 5 to 35) wholly above it.
        reach->setGeometry(100, 45, 500, 360);
    }
};

} // namespace

class TestTvFocusRegistry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this once before the first case, so the traversal is installed for the whole
    // run; cleanup runs after every case, also after a failed one.
    void initTestCase() { DirectionalFocus::installDefaultTraversal(); }
    void cleanup() { test::resetUiServices(); }

    void secondRegistrationWins()
    {
        QWidget a, b;
        QCOMPARE(TvFocusRegistry::registerCategory("live", &a), &a);
        TvFocusRegistry::registerCategory("live", &b);
        // Unregistering names the widget as well as the key and takes effect just for the current
        // holder. By now b has replaced a, so this late call from the old side must leave b in
        // place.
        TvFocusRegistry::unregisterCategory("live", &a);
        QCOMPARE(TvFocusRegistry::categoryFor("live"), &b);
        TvFocusRegistry::unregisterCategory("live", &b);
        QCOMPARE(TvFocusRegistry::categoryFor("live"), nullptr);

        QObject first, second;
        QList<int> calls;
        TvFocusRegistry::registerContentEnter("live", &first, [&] { calls << 1; return true; });
        TvFocusRegistry::registerContentEnter("live", &second, [&] { calls << 2; return true; });
        // The same rule for entry functions, with the owner object in the widget's role: the first
        // owner's departure must not remove the second one's function.
        TvFocusRegistry::unregisterContentEnter("live", &first);
        QVERIFY(TvFocusRegistry::enterContentArea("live"));
        QCOMPARE(calls, QList<int>{2});
        QVERIFY(!TvFocusRegistry::enterContentArea("nothing-here"));

        // A page rebuilt under the same key: the new area exists before the
        // old one goes away, and stays registered afterwards.
        Page page;
        auto *rebuilt = new TvContentArea("vod", button("other", nullptr, QRect(0, 0, 50, 20)));
        rebuilt->setParent(&page.window);
        rebuilt->setGeometry(0, 500, 200, 50);
        delete page.area;
        QVERIFY(showActive(&page.window));
        // Focus on "other" shows that the destructor of the old area did not take the new area's
        // registration with it.
        QVERIFY(TvFocusRegistry::enterContentArea("vod"));
        QCOMPARE(focusName(), QString("other"));
    }

    void destroyedWidgetsCountAsMissing()
    {
        auto *node = new QWidget;
        TvFocusRegistry::registerAppBar("x", node);
        delete node;
        QCOMPARE(TvFocusRegistry::appBarFor("x"), nullptr);
        // The owner serves as the lifetime of the function. Once it is gone the function must not
        // be called, although nothing unregistered it and it would still return true.
        auto owner = std::make_unique<QObject>();
        TvFocusRegistry::registerCategoryEnter("x", owner.get(), [] { return true; });
        owner.reset();
        QVERIFY(!TvFocusRegistry::enterCategory("x"));
    }

    void enterCategoryFallsThroughToFirstNode()
    {
        Page page;
        QVERIFY(showActive(&page.window));
        int calls = 0;
        bool answer = false;
        // A function that returns false passes the request on to the registered category widget;
        // one that returns true ends it there.
        TvFocusRegistry::registerCategoryEnter("vod", this, [&] { ++calls; return answer; });
        // The function declines and no category is registered yet, so nothing can take the focus.
        // This is the first of the two calls counted below.
        QVERIFY(!TvFocusRegistry::enterCategory("vod"));
        TvFocusRegistry::registerCategory("vod", page.category);
        QVERIFY(TvFocusRegistry::enterCategory("vod"));
        QCOMPARE(focusName(), QString("category"));
        QCOMPARE(calls, 2);
        // Parks the focus elsewhere, so that a move to the category would show although the
        // function claimed the request.
        page.appBar->setFocus();
        answer = true;
        QVERIFY(TvFocusRegistry::enterCategory("vod"));
        QCOMPARE(focusName(), QString("appBar")); // the function decided
        // The function refers to locals of this case while its owner, the test object, lives on,
        // so it must be taken out before they go.
        TvFocusRegistry::unregisterCategoryEnter("vod", this);
        // The category is still registered, but a hidden widget does not count as a target.
        page.category->hide();
        QVERIFY(!TvFocusRegistry::enterCategory("vod"));
    }

    void contentEntryFocusesTopLeft()
    {
        Page page;
        QVERIFY(showActive(&page.window));
        page.appBar->setFocus();
        QVERIFY(TvFocusRegistry::enterContentArea("vod"));
        QCOMPARE(focusName(), QString("r1c1"));
        QCOMPARE(page.entered, 1);
    }

    void contentEntryWithoutItems()
    {
        KeySpyWindow w;
        int entered = 0;
        // A QLabel does not take the focus by default, so the area has no item to enter: the entry
        // fails and its callback must not run.
        auto *area = new TvContentArea("search", new QLabel("nothing to focus"), [&] { ++entered; }, &w);
        area->setGeometry(0, 0, 300, 100);
        QVERIFY(showActive(&w));
        QVERIFY(!TvFocusRegistry::enterContentArea("search"));
        QCOMPARE(entered, 0);
        area->hide();
        QVERIFY(!area->enter());
    }

    // Right to left the categories stand right of the content: Right at the
    // content's right edge leads to them; Left at its left edge is left alone.
    void rightToLeftEdgeIsTheRight()
    {
        KeySpyWindow w;
        w.setLayoutDirection(Qt::RightToLeft);
        auto *category = button("category", &w, QRect(700, 100, 80, 30));
        TvFocusRegistry::registerCategory("vod", category);
        auto *content = new QWidget;
        // Geometry set by hand is not mirrored by the layout direction, so the x values are as
        // seen: "first" (380) is right of "second" (260), and the category (700) is right of the
        // area, which ends at 600.
        button("first", content, QRect(380, 10, 100, 40));
        button("second", content, QRect(260, 10, 100, 40));
        auto *area = new TvContentArea("vod", content, {}, &w);
        area->setGeometry(100, 50, 500, 300);
        QVERIFY(showActive(&w));
        w.findChild<QWidget *>("second")->setFocus();
        key(Qt::Key_Right);
        QCOMPARE(focusName(), QString("first"));
        key(Qt::Key_Right);
        QCOMPARE(focusName(), QString("category"));
        w.findChild<QWidget *>("second")->setFocus();
        key(Qt::Key_Left);
        QCOMPARE(focusName(), QString("second"));
        // The area moves the focus out just on the side of the categories; at the other edge the
        // key goes on to the window.
        QCOMPARE(w.unhandled, QList<int>{Qt::Key_Left});
        TvFocusRegistry::unregisterCategory("vod", category);
    }

    void leftInsideAndAtTheEdge()
    {
        Page page;
        QVERIFY(showActive(&page.window));
        int railCalls = 0;
        // Adds 1 for a call with false and 100 for one with true, so a total of 1 proves both a
        // single call and its argument. The hook is global and refers to a local, so it must be
        // cleared before the case ends.
        showAndFocusRailHook = [&](bool top) { railCalls += top ? 100 : 1; };
        TvFocusRegistry::registerCategory("vod", page.category);

        page.window.findChild<QWidget *>("r1c2")->setFocus();
        key(Qt::Key_Left);
        QCOMPARE(focusName(), QString("r1c1")); // inside, not the categories
        key(Qt::Key_Left);
        QCOMPARE(focusName(), QString("category"));
        QCOMPARE(railCalls, 0);

        // No category list: the shell's rail.
        TvFocusRegistry::unregisterCategory("vod", page.category);
        page.window.findChild<QWidget *>("r2c1")->setFocus();
        // An auto-repeated press, as from a held key, leads to the rail as well.
        press(QApplication::focusWidget(), Qt::Key_Left, /*autoRepeat*/ true);
        QCOMPARE(railCalls, 1);
        QVERIFY(page.window.unhandled.isEmpty());

        // Neither (touch mode): left alone, and the area's scope keeps the
        // focus from wandering out to the left.
        showAndFocusRailHook = nullptr;
        key(Qt::Key_Left);
        QCOMPARE(focusName(), QString("r2c1"));
        QCOMPARE(page.window.unhandled, QList<int>{Qt::Key_Left});

        // Key releases never move anything.
        TvFocusRegistry::registerCategory("vod", page.category);
        // With the category registered again, a press here would move to it, so the unchanged
        // focus shows that the release was ignored.
        release(QApplication::focusWidget(), Qt::Key_Left);
        QCOMPARE(focusName(), QString("r2c1"));
    }

    void upReachesSearchAndAppBar()
    {
        Page page;
        QVERIFY(showActive(&page.window));
        page.window.findChild<QWidget *>("r2c1")->setFocus();
        key(Qt::Key_Up);
        QCOMPARE(focusName(), QString("r1c1")); // inside the content first
        // Top of the content: nothing registered yet and the area's scope
        // stops the default traversal.
        key(Qt::Key_Up);
        QCOMPARE(focusName(), QString("r1c1"));
        QCOMPARE(page.window.unhandled, QList<int>{Qt::Key_Up});
        // The list grows over the whole case; emptying it lets the later check cover just the
        // presses from here on.
        page.window.unhandled.clear();
        TvFocusRegistry::registerAppBar("vod", page.appBar);
        key(Qt::Key_Up);
        QCOMPARE(focusName(), QString("appBar"));

        // Once a search field is registered it comes before the app bar, so the way up from the
        // top row now takes two presses.
        TvFocusRegistry::registerSearch("vod", page.search);
        page.window.findChild<QWidget *>("r1c1")->setFocus();
        release(QApplication::focusWidget(), Qt::Key_Up);
        QCOMPARE(focusName(), QString("r1c1"));
        key(Qt::Key_Up);
        QCOMPARE(focusName(), QString("search"));
        key(Qt::Key_Up);
        QCOMPARE(focusName(), QString("appBar"));

        // From the search field Up is consumed even without an app bar.
        TvFocusRegistry::unregisterAppBar("vod", page.appBar);
        page.search->setFocus();
        key(Qt::Key_Up);
        QCOMPARE(focusName(), QString("search"));
        QVERIFY(page.window.unhandled.isEmpty());
        // ... also while editing (the line edit inside the field).
        TvFocusRegistry::registerAppBar("vod", page.appBar);
        key(Qt::Key_Select);
        QVERIFY(page.search->isEditing());
        page.search->lineEdit()->removeEventFilter(page.search); // its own Up handling aside
        // The event starts at the inner line edit rather than at the field, so the app bar is
        // reached just if a focus widget inside the search field counts as the search field.
        press(page.search->lineEdit(), Qt::Key_Up);
        QCOMPARE(focusName(), QString("appBar"));
    }
};

QTEST_MAIN(TestTvFocusRegistry)
#include "tst_tv_focus_registry.moc"
