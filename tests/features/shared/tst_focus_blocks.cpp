/*
 * Drives the focus building blocks with real key events in shown windows: the frame around a
 * focused control, the wrapping list, the text field that is focused before it is edited, and the
 * scrolling detail page. A test builds its widgets in a spy window, shows it, sets a starting
 * focus and presses keys; each key goes to whatever holds the focus at that moment, so the order
 * of presses matters. Results are read from the name of the focused widget, scroll positions, and
 * the list of keys that reached the window unhandled. Effects that may take a few event loop
 * passes are awaited with QTRY checks or frames().
 */
#include "features/shared/focus_ring.h"
#include "features/shared/focus_wrap.h"
#include "features/shared/page_navigator.h"
#include "features/shared/tv_detail_navigation.h"
#include "features/shared/tv_text_field.h"
#include "focus_test_window.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QStringListModel>
#include <QVBoxLayout>
#include <QTest>

using namespace vyl;
using namespace vyl::test;

namespace {

// Looks up the focused widget anew on every call, so a series of calls follows the focus as it
// moves. Some widget must hold the focus when it is called.
void key(int k)
{
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(k));
}

// A window that is also the page stack.
class NavigatorWindow : public KeySpyWindow, public PageNavigator {
public:
    // Set by a test to act as if there were a page below this one; canPop() reports it.
    bool poppable = false;
    int pops = 0;
    bool canPop() const override { return poppable; }
    // Only counts, so the window and its focus stay as they are after a "back".
    void maybePop() override { ++pops; }
};

// A vertical list of buttons inside a scroll area; it can grow by `step`
// items whenever it is scrolled to its end, up to `limit` items.
struct ScrollList {
    QScrollArea *area = nullptr;
    QWidget *content = nullptr;
    QVBoxLayout *layout = nullptr;
    int count = 0;

    // With the default step of 0 the list keeps its size. Otherwise reaching the end of the scroll
    // bar adds items, which moves the end further away, as a list that loads on demand does.
    ScrollList(int initial, int step = 0, int limit = 0)
    {
        area = new QScrollArea;
        area->setWidgetResizable(true);
        content = new QWidget;
        layout = new QVBoxLayout(content);
        layout->setSpacing(4);
        add(initial);
        area->setWidget(content);
        if (step > 0) {
            QObject::connect(area->verticalScrollBar(), &QScrollBar::valueChanged, area, [this, step, limit](int v) {
                // The limit is tested before adding: with 20 items, step 10 and limit 60 the list
                // grows four times and stops at 60. The bar reports only changed values, so the
                // next growth needs another jump to the new maximum.
                if (v == area->verticalScrollBar()->maximum() && count < limit)
                    add(step);
            });
        }
    }
    void add(int n)
    {
        // count runs on across calls, so names stay unique: after item0 to item19 the next batch
        // starts at item20.
        for (int i = 0; i < n; ++i, ++count) {
            auto *b = button(QString("item%1").arg(count), content);
            b->setFixedHeight(40);
            layout->addWidget(b);
        }
    }
};

// A list model that delivers its rows in pages of 10 when asked.
class PagedModel : public QAbstractListModel {
public:
    explicit PagedModel(int total) : m_total(total) {}
    // Reports only the rows delivered so far, so a view sees an empty model until fetchMore() has
    // run once.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : m_loaded; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(QString("row %1").arg(index.row())) : QVariant();
    }
    bool canFetchMore(const QModelIndex &parent) const override { return !parent.isValid() && m_loaded < m_total; }
    void fetchMore(const QModelIndex &parent) override
    {
        // The last page may be shorter, and n is 0 once everything is loaded; the check below then
        // returns before an empty insert is announced.
        const int n = std::min(10, m_total - m_loaded);
        if (parent.isValid() || n <= 0)
            return;
        // The last row is inclusive: with 10 rows loaded and 10 to come this announces rows 10 to
        // 19. m_loaded must change between the begin and end calls, so that views see rowCount()
        // grow exactly when they are told.
        beginInsertRows({}, m_loaded, m_loaded + n - 1);
        m_loaded += n;
        endInsertRows();
    }

private:
    int m_total;
    int m_loaded = 0;
};

// Renders the widget with its children into an image, so the result does not depend on what covers
// the window on screen. The point is in the widget's own coordinates, taken one to one as an image
// pixel.
QColor pixel(QWidget *w, QPoint p)
{
    return w->grab().toImage().pixelColor(p);
}

// Leaves some room below 255, so a slightly blended edge pixel still counts as white.
bool isWhite(const QColor &c)
{
    return c.red() > 240 && c.green() > 240 && c.blue() > 240;
}

} // namespace

// Each test creates its own window on the stack, so focus, scroll positions and recorded keys do
// not carry over from one test to the next.
class TestFocusBlocks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { DirectionalFocus::installDefaultTraversal(); }

    // ---- FocusRing -------------------------------------------------------

    void ringDrawsFrameWhileFocused_data()
    {
        QTest::addColumn<bool>("defaultRadius");
        QTest::newRow("default radius 10") << true;
        QTest::newRow("square corners") << false;
    }
    void ringDrawsFrameWhileFocused()
    {
        QFETCH(bool, defaultRadius);
        KeySpyWindow w;
        QPalette pal = w.palette();
        // A black background makes the white frame stand out; on a light palette the "not white"
        // checks could fail without any frame.
        pal.setColor(QPalette::Window, Qt::black);
        w.setPalette(pal);
        w.setAutoFillBackground(true);
        auto *child = button("child", nullptr);
        child->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        // Both constructors are covered: the one without a radius must give 10, the other takes
        // the 0 passed to it.
        auto *ring = defaultRadius ? new FocusRing(child, &w) : new FocusRing(child, 0, &w);
        ring->setGeometry(50, 50, 120, 60);
        auto *other = button("other", &w, QRect(300, 50, 60, 30));
        QVERIFY(showActive(&w));
        QCOMPARE(ring->borderRadius(), defaultRadius ? 10.0 : 0.0);
        // The child sits 3 px inside the ring.
        QCOMPARE(child->geometry(), QRect(3, 3, 114, 54));

        // Focus elsewhere gives the baseline: the same pixel must not be white before the child is
        // focused.
        other->setFocus();
        QVERIFY(!isWhite(pixel(&w, {51, 80})));
        child->setFocus();
        QVERIFY(ring->isFocusInside());
        // The ring covers x 50 to 169 and y 50 to 109. This pixel lies 1 px inside the left edge
        // at half height, well within the 3 px border and away from the rounded corners.
        QVERIFY(isWhite(pixel(&w, {51, 80})));  // left border
        QVERIFY(isWhite(pixel(&w, {110, 51}))); // top border
        // The outermost pixel of the corner: a radius of 10 curves past it and leaves it black,
        // while square corners paint it white.
        QCOMPARE(isWhite(pixel(&w, {50, 50})), !defaultRadius); // corner
        key(Qt::Key_Right);
        QCOMPARE(focusName(), QString("other"));
        QVERIFY(!ring->isFocusInside());
        QVERIFY(!isWhite(pixel(&w, {51, 80})));
    }

    // A ring around a card that holds ringed buttons: the focus on a button
    // lights the button's ring only, so one mark shows where the focus is;
    // the card's own focus lights the card's ring.
    void nestedRingsShowOneMark()
    {
        KeySpyWindow w;
        auto *card = new QPushButton(QStringLiteral("card"));
        card->setObjectName(QStringLiteral("card"));
        card->setFocusPolicy(Qt::StrongFocus);
        auto *row = new QHBoxLayout(card);
        auto *inner = button("inner", nullptr);
        auto *innerRing = new FocusRing(inner, card);
        row->addWidget(innerRing);
        auto *outerRing = new FocusRing(card, &w);
        outerRing->setGeometry(20, 20, 300, 120);
        QVERIFY(showActive(&w));
        // The button lies inside both rings, since the card that holds its ring is itself the
        // outer ring's child. A ring that lit up for any focused descendant would show two frames
        // here.
        inner->setFocus();
        QTRY_VERIFY(innerRing->isFocusInside());
        QVERIFY2(!outerRing->isFocusInside(), "two rings show the one focus");
        card->setFocus();
        QTRY_VERIFY(outerRing->isFocusInside());
        QVERIFY(!innerRing->isFocusInside());
    }

    // The focused ring's top is to end up at one tenth of the free viewport height. With a
    // viewport of 400 px that is (400 - 50) * 0.1 = 35 px, so ring 20, whose top is at 1000, gives
    // a scroll value of 965, and ring 21 gives 1015.
    void ringScrollsIntoViewAtOneTenth()
    {
        KeySpyWindow w;
        auto *area = new QScrollArea(&w);
        area->setGeometry(0, 0, 300, 400);
        area->setFrameShape(QFrame::NoFrame);
        auto *content = new QWidget;
        auto *layout = new QVBoxLayout(content);
        // Without margins and spacing the top of ring i is exactly i * 50, which the expected
        // values rely on.
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        QList<FocusRing *> rings;
        for (int i = 0; i < 30; ++i) {
            auto *b = button(QString("b%1").arg(i), nullptr);
            // The ring adds its 3 px border above and below: 44 + 6 = 50.
            b->setFixedHeight(44); // 50 px rings
            rings << new FocusRing(b);
            layout->addWidget(rings.last());
        }
        area->setWidget(content);
        area->setWidgetResizable(true);
        QVERIFY(showActive(&w));
        QVERIFY(rings[20]->height() == 50);
        rings[20]->child()->setFocus();
        // Scrolling need not be finished when setFocus() returns, so the event loop runs before
        // the bar is read.
        frames();
        const int viewport = area->viewport()->height();
        QCOMPARE(area->verticalScrollBar()->value(), 20 * 50 - int((viewport - 50) * 0.1));
        // Applied even when the ring is already visible.
        rings[21]->child()->setFocus();
        frames();
        QCOMPARE(area->verticalScrollBar()->value(), 21 * 50 - int((viewport - 50) * 0.1));
    }

    // ---- FocusWrap -------------------------------------------------------

    void wrapMovesAndWraps()
    {
        KeySpyWindow w;
        auto *list = new QWidget;
        auto *layout = new QVBoxLayout(list);
        for (auto name : {"a", "b", "c"})
            layout->addWidget(button(name, nullptr));
        // No scroll area is passed and the flag is false, so this wraps at both ends;
        // wrapLeaveUpFirst() covers the flag set to true.
        auto *wrap = new FocusWrap(list, nullptr, false, &w);
        wrap->setGeometry(0, 100, 200, 200);
        // NoFocus keeps this button from being a target of the arrow keys, yet setFocus() can
        // still put the focus on it for the last part of the test.
        button("ctl", &w, QRect(300, 250, 60, 30))->setFocusPolicy(Qt::NoFocus);
        QVERIFY(showActive(&w));
        w.findChild<QWidget *>("a")->setFocus();
        key(Qt::Key_Down);
        QCOMPARE(focusName(), QString("b"));
        // A held key must step as a fresh press does, whereas the release further down must not
        // move anything.
        press(QApplication::focusWidget(), Qt::Key_Down, /*autoRepeat*/ true);
        QCOMPARE(focusName(), QString("c"));
        key(Qt::Key_Down);
        QCOMPARE(focusName(), QString("a"));
        key(Qt::Key_Up);
        QCOMPARE(focusName(), QString("c"));
        release(QApplication::focusWidget(), Qt::Key_Down);
        QCOMPARE(focusName(), QString("c"));
        QVERIFY(w.unhandled.isEmpty());

        // Not on one of its items: left alone.
        w.findChild<QWidget *>("ctl")->setFocus();
        key(Qt::Key_Down);
        QCOMPARE(focusName(), QString("ctl"));
        // The key reaching the window shows that the wrap did not swallow it.
        QCOMPARE(w.unhandled, QList<int>{Qt::Key_Down});
    }

    // With a single item the wrap leads back to the same item, so the focus cannot show it; the
    // scroll bar jumping to the other end does.
    void wrapSingleItem()
    {
        KeySpyWindow w;
        ScrollList list(1);
        // Without this space the 40 px button would fit into the 100 px view, the bar's maximum
        // would be 0, and both jumps would pass without moving.
        list.layout->addSpacing(300); // taller than the view: it can scroll
        auto *wrap = new FocusWrap(list.area, list.area, false, &w);
        wrap->setGeometry(0, 0, 200, 100);
        QVERIFY(showActive(&w));
        w.findChild<QWidget *>("item0")->setFocus();
        QScrollBar *bar = list.area->verticalScrollBar();
        // Starts at the far end, so that the jump to 0 is a real change.
        bar->setValue(bar->maximum());
        key(Qt::Key_Down);
        QCOMPARE(bar->value(), 0); // jumped to the start
        frames();
        QCOMPARE(focusName(), QString("item0"));
        key(Qt::Key_Up);
        QCOMPARE(bar->value(), bar->maximum());
        frames();
        QCOMPARE(focusName(), QString("item0"));
        QVERIFY(w.unhandled.isEmpty());
    }

    void wrapLeaveUpFirst()
    {
        KeySpyWindow w;
        auto *list = new QWidget;
        auto *layout = new QVBoxLayout(list);
        for (auto name : {"a", "b", "c"})
            layout->addWidget(button(name, nullptr));
        // With the flag set, Up on the first item looks for a control above the list before it
        // wraps.
        auto *wrap = new FocusWrap(list, nullptr, true, &w);
        wrap->setGeometry(0, 100, 200, 200);
        QVERIFY(showActive(&w));
        w.findChild<QWidget *>("a")->setFocus();
        key(Qt::Key_Up); // nothing above: wraps
        QCOMPARE(focusName(), QString("c"));
        auto *above = button("above", &w, QRect(0, 10, 100, 30));
        // A child added to a window that is already visible stays hidden until it is shown, and a
        // hidden button is no target.
        above->show();
        w.findChild<QWidget *>("a")->setFocus();
        key(Qt::Key_Up);
        QCOMPARE(focusName(), QString("above"));
    }

    // The list starts with 20 items and adds 10 per jump to its end. A limit of 60 is reached
    // after four jumps, so the last item is item59. With the limit of 10000 the wrap gives up
    // after eight: 20 + 8 * 10 = 100 items, so it settles on item99.
    void wrapFollowsLazilyGrowingList_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("last");
        QTest::newRow("reaches the true end") << 60 << "item59";
        QTest::newRow("settles after 8 jumps") << 10000 << "item99";
    }
    void wrapFollowsLazilyGrowingList()
    {
        QFETCH(int, limit);
        QFETCH(QString, last);
        KeySpyWindow w;
        ScrollList list(20, 10, limit);
        auto *wrap = new FocusWrap(list.area, list.area, false, &w);
        wrap->setGeometry(0, 0, 300, 400);
        QVERIFY(showActive(&w));
        w.findChild<QWidget *>("item0")->setFocus();
        // Up on the first item jumps to the end, which makes the list grow, so the end has to be
        // sought again.
        key(Qt::Key_Up);
        QTRY_COMPARE(focusName(), last);
        // More passes of the event loop show that the focus has come to rest and was not merely
        // caught on its way.
        frames(10);
        QCOMPARE(focusName(), last);
        // Brought into view at the end.
        QWidget *item = QApplication::focusWidget();
        // In viewport coordinates, so the two checks below mean that the whole item is visible,
        // not just part of it.
        const QPoint pos = item->mapTo(list.area->viewport(), QPoint(0, 0));
        QVERIFY(pos.y() + item->height() <= list.area->viewport()->height());
        QVERIFY(pos.y() >= 0);
        // And Down from the end jumps back to the start.
        key(Qt::Key_Down);
        QTRY_COMPARE(focusName(), QString("item0"));
        frames();
        // Aligned to the start of the view.
        QCOMPARE(QApplication::focusWidget()->mapTo(list.area->viewport(), QPoint(0, 0)).y(), 0);
    }

    // In a view the wrap works on the current row: the view itself keeps the focus throughout.
    void wrapListViewRows()
    {
        KeySpyWindow w;
        auto *view = new QListView;
        view->setObjectName("view");
        PagedModel model(50);
        view->setModel(&model);
        // Loads the first 10 rows by hand, so that row 0 exists when it is made current below.
        model.fetchMore({});
        auto *wrap = new FocusWrap(view, view, false, &w);
        wrap->setGeometry(0, 0, 300, 200);
        QVERIFY(showActive(&w));
        view->setFocus();
        view->setCurrentIndex(model.index(0, 0));
        key(Qt::Key_Down);
        QCOMPARE(view->currentIndex().row(), 1); // the view's own step
        // The first Up returns from row 1 to row 0, and only the second one wraps. Reaching row 49
        // needs all five pages of 10 rows.
        key(Qt::Key_Up);
        key(Qt::Key_Up);
        // Wrapped to the true end of a model that loads in pages.
        QTRY_COMPARE(view->currentIndex().row(), 49);
        QCOMPARE(focusName(), QString("view"));
        key(Qt::Key_Down);
        QTRY_COMPARE(view->currentIndex().row(), 0);
    }

    // ---- TvTextField -----------------------------------------------------

    void textFieldPassedOverAndEdited()
    {
        // The field has two stages, told apart by the name of the focused widget: "tv-field" when
        // it is merely focused, so arrows pass over it, and "tv-field-edit" when its inner line
        // edit has the focus and takes the keys.
        KeySpyWindow w;
        button("top", &w, QRect(10, 10, 200, 30));
        auto *field = new TvTextField(&w);
        field->setGeometry(10, 60, 200, 36);
        button("bottom", &w, QRect(10, 120, 200, 30));
        QVERIFY(showActive(&w));

        w.findChild<QWidget *>("top")->setFocus();
        key(Qt::Key_Down);
        QCOMPARE(focusName(), QString("tv-field"));
        QVERIFY(field->isFieldFocused());
        QVERIFY(!field->isEditing());
        key(Qt::Key_Down);
        QCOMPARE(focusName(), QString("bottom"));
        QVERIFY(!field->isFieldFocused());
        // From "bottom" the first Up lands on the field and the second one leaves it, as going
        // down did.
        key(Qt::Key_Up);
        key(Qt::Key_Up);
        QCOMPARE(focusName(), QString("top"));

        // Escape at the end of each round leaves the field focused but not editing, so every start
        // key is tried from the same state, and the Select after the loop can start editing at
        // once.
        for (int startKey : {int(Qt::Key_Select), int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Space)}) {
            field->setFocus();
            key(startKey);
            QVERIFY2(field->isEditing(), qPrintable(QString::number(startKey, 16)));
            QCOMPARE(focusName(), QString("tv-field-edit"));
            QVERIFY(field->isFieldFocused());
            key(Qt::Key_Escape); // leaves editing, keeps the field
            QCOMPARE(focusName(), QString("tv-field"));
            QVERIFY(field->text().isEmpty()); // the start key typed nothing
        }

        key(Qt::Key_Select);
        QTest::keyClicks(QApplication::focusWidget(), "abc");
        QCOMPARE(field->text(), QString("abc"));
        // After typing "abc" the cursor is at 3, so one step left gives 2.
        key(Qt::Key_Left); // the cursor, not the focus
        QCOMPARE(field->lineEdit()->cursorPosition(), 2);
        QVERIFY(field->isEditing());
        // Up and Down have no use in a single line, so they end the editing and move on in one
        // press, without stopping at the field.
        key(Qt::Key_Up);
        QCOMPARE(focusName(), QString("top"));
        field->setFocus();
        key(Qt::Key_Select);
        key(Qt::Key_Down);
        QCOMPARE(focusName(), QString("bottom"));
        QVERIFY(w.unhandled.isEmpty());
    }

    void textFieldSubmit()
    {
        KeySpyWindow w;
        auto *field = new TvTextField(&w);
        field->setGeometry(10, 60, 200, 36);
        button("bottom", &w, QRect(10, 120, 200, 30));
        QVERIFY(showActive(&w));
        QStringList submitted;
        // Called when Return is pressed while editing. The check inside matters because a handler
        // may itself move the focus, which would be undone if the field took it back afterwards.
        field->setOnSubmitted([&](const QString &t) {
            submitted << t;
            QCOMPARE(focusName(), QString("tv-field")); // focus is back first
        });
        // Set together with a submit function, the function takes precedence: the focus stays on
        // the field, and "bottom" is reached only once the function is removed.
        field->setTextInputAction(TvTextField::InputAction::Next);
        field->setFocus();
        key(Qt::Key_Select);
        QTest::keyClicks(QApplication::focusWidget(), "x");
        key(Qt::Key_Return);
        QCOMPARE(submitted, QStringList{"x"});
        QCOMPARE(focusName(), QString("tv-field"));
        QVERIFY(!field->isEditing());

        // No submit function and the Next action: on to the control below.
        field->setOnSubmitted(nullptr);
        // Submitting ended the editing, so it has to be started again before Return can act as the
        // input action.
        key(Qt::Key_Select);
        key(Qt::Key_Return);
        QCOMPARE(focusName(), QString("bottom"));
    }

    // Typing on the focused field starts editing with what was typed; keys
    // that type nothing (arrows, shortcuts) leave the field as it is.
    void textFieldTypingStartsEditing()
    {
        KeySpyWindow w;
        auto *field = new TvTextField(&w);
        field->setGeometry(10, 60, 200, 36);
        button("bottom", &w, QRect(10, 120, 200, 30));
        QVERIFY(showActive(&w));
        field->setText("ab");
        field->setFocus();
        // F5 carries no text, so it must neither start editing nor change the content.
        QTest::keyClick(field, Qt::Key_F5);
        QVERIFY(!field->isEditing());
        QCOMPARE(field->text(), QString("ab"));
        // The key that starts editing is also the first character typed. It lands behind "ab"
        // because setText() leaves the cursor at the end.
        QTest::keyClick(field, Qt::Key_C);
        QVERIFY(field->isEditing());
        QCOMPARE(field->text(), QString("abc"));
        QTest::keyClicks(QApplication::focusWidget(), "d");
        QCOMPARE(field->text(), QString("abcd"));
        key(Qt::Key_Escape);
        // Sent as a character with Shift, to show that the capital letter survives the way from
        // the field to its line edit.
        QTest::keyClick(field, 'X', Qt::ShiftModifier);
        QCOMPARE(field->text(), QString("abcdX"));
        key(Qt::Key_Escape);
        key(Qt::Key_Down);
        QCOMPARE(focusName(), QString("bottom"));
        QCOMPARE(field->text(), QString("abcdX"));
    }

    // The keys that edit text act on the focused field as they do while
    // editing, and editing looks different from mere focus.
    void textFieldEditKeysBeforeEditing_data()
    {
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("selected");
        // The cursor column is the position before the key: Backspace at 3 removes the "c", Delete
        // at 0 removes the "a". Select all starts at 1, so a selection running only from the
        // cursor would not match "abc".
        QTest::newRow("backspace") << int(Qt::Key_Backspace) << 0 << 3 << "ab" << "";
        QTest::newRow("delete") << int(Qt::Key_Delete) << 0 << 0 << "bc" << "";
        QTest::newRow("select all") << int(Qt::Key_A) << int(Qt::ControlModifier) << 1 << "abc" << "abc";
    }
    void textFieldEditKeysBeforeEditing()
    {
        QFETCH(int, keyCode);
        QFETCH(int, modifiers);
        QFETCH(int, cursor);
        KeySpyWindow w;
        auto *field = new TvTextField(&w);
        field->setGeometry(10, 60, 300, 40);
        QVERIFY(showActive(&w));
        field->setText("abc");
        // Set before the field gets the focus, so the results also show that neither focusing nor
        // starting to edit moves the cursor before the key acts.
        field->lineEdit()->setCursorPosition(cursor);
        field->setFocus();
        QTRY_VERIFY(field->isFieldFocused());
        QVERIFY(!field->editingTint()->isVisible());
        // Taken while the field is focused but not editing; the pixel comparison below needs this
        // picture from before the key press.
        const QImage focused = field->grab().toImage();
        QTest::keyClick(field, Qt::Key(keyCode), Qt::KeyboardModifiers(modifiers));
        QVERIFY(field->isEditing());
        // Compares with the value of the named column in the current data row, so these two
        // columns need no QFETCH.
        QTEST(field->text(), "text");
        QTEST(field->lineEdit()->selectedText(), "selected");
        QVERIFY(field->editingTint()->isVisible());
        // Far from the text and its cursor, the editing field is tinted.
        const QPoint probe(field->width() - 20, field->height() / 2);
        QVERIFY(field->grab().toImage().pixelColor(probe) != focused.pixelColor(probe));
        key(Qt::Key_Escape);
        QVERIFY(!field->editingTint()->isVisible());
        QVERIFY(!w.unhandled.contains(keyCode));
    }

    // ---- TvDetailNavigation ----------------------------------------------

    void detailScrollsInStepsAndLeaves()
    {
        NavigatorWindow w;
        w.resize(400, 600);
        button("header", &w, QRect(10, 5, 100, 30));
        auto *area = new QScrollArea;
        auto *content = new QWidget;
        content->setFixedSize(360, 1000);
        button("play", content, QRect(100, 10, 100, 30));
        area->setWidget(content);
        // The scroll area is handed over to the page, which decides for each arrow key whether to
        // move the focus, scroll, go back or let the key pass.
        auto *detail = new TvDetailNavigation(area, true, &w);
        detail->setGeometry(0, 50, 400, 500);
        QVERIFY(showActive(&w));
        QScrollBar *bar = area->verticalScrollBar();
        const int max = bar->maximum();
        // Guards the numbers below: one step of 320 must not reach the bottom and two must. With a
        // maximum of 500, Down goes 0, 320, 500 and Up goes 500, 180, 0, the last step being cut
        // off at the end.
        QVERIFY(max > 320 && max < 640);

        w.findChild<QWidget *>("play")->setFocus();
        // There is no control below "play", so the key scrolls and the focus stays where it is.
        key(Qt::Key_Down);
        QCOMPARE(focusName(), QString("play"));
        QTRY_COMPARE(bar->value(), 320);
        key(Qt::Key_Down);
        QTRY_COMPARE(bar->value(), max);
        key(Qt::Key_Down); // at the bottom: left alone
        // Only this last Down is recorded, so the two that scrolled were consumed.
        QCOMPARE(w.unhandled, QList<int>{Qt::Key_Down});
        key(Qt::Key_Up);
        QTRY_COMPARE(bar->value(), max - 320);
        key(Qt::Key_Up);
        QTRY_COMPARE(bar->value(), 0);
        key(Qt::Key_Up); // at the top: on to the header outside the page
        QCOMPARE(focusName(), QString("header"));

        // Left with nothing further left: back, when there is a page below.
        w.findChild<QWidget *>("play")->setFocus();
        // Forgets the Down recorded at the bottom, so the counts below concern only Left and
        // Right.
        w.unhandled.clear();
        key(Qt::Key_Left);
        QCOMPARE(w.unhandled, QList<int>{Qt::Key_Left}); // first page
        w.poppable = true;
        // Now the key is consumed: the pop count rises while the unhandled list keeps its single
        // entry from before.
        key(Qt::Key_Left);
        QCOMPARE(w.pops, 1);
        QCOMPARE(w.unhandled.size(), 1);
        key(Qt::Key_Right); // never handled by the page
        QCOMPARE(w.unhandled.size(), 2);

        // poppable is still true, so an unchanged pop count shows that the switch alone stops the
        // page from acting on Left.
        detail->setKeysEnabled(false);
        key(Qt::Key_Left);
        QCOMPARE(w.pops, 1);
    }

    // A control in the pressed direction comes before the page's own actions: Down reaches
    // "trailer" without scrolling, and Left reaches the button beside it without going back.
    void detailMovesFocusBeforeScrolling()
    {
        NavigatorWindow w;
        auto *area = new QScrollArea;
        auto *content = new QWidget;
        content->setFixedSize(360, 1000);
        button("play", content, QRect(100, 10, 100, 30));
        button("trailer", content, QRect(100, 60, 100, 30));
        // Shares its row with "trailer" (both at y 60), so Left has a target inside the page from
        // there.
        button("left", content, QRect(0, 60, 60, 30));
        area->setWidget(content);
        auto *detail = new TvDetailNavigation(area, true, &w);
        detail->setGeometry(0, 0, 400, 500);
        QVERIFY(showActive(&w));
        w.findChild<QWidget *>("play")->setFocus();
        key(Qt::Key_Down);
        QCOMPARE(focusName(), QString("trailer"));
        QCOMPARE(area->verticalScrollBar()->value(), 0);
        key(Qt::Key_Left);
        QCOMPARE(focusName(), QString("left"));
        QCOMPARE(w.pops, 0);
    }
};

QTEST_MAIN(TestFocusBlocks)
#include "tst_focus_blocks.moc"
