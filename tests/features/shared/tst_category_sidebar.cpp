#include "core/diagnostics/crash_log.h"
#include "core/metadata/new_items_tracker.h"
#include "features/shared/category_sidebar.h"
#include "features/shared/directional_focus.h"
#include "features/shared/rail_hooks.h"
#include "features/shared/tv_focus_registry.h"
#include "focus_test_window.h"
#include "support/await.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QLabel>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace vyl;
using namespace vyl::test;

namespace {

VodCategoryList categories(int n)
{
    VodCategoryList out;
    for (int i = 0; i < n; ++i)
        out << VodCategory::make({QString("c%1").arg(i), QString("Category %1").arg(i), i, false});
    return out;
}

// A window with the column at the left and one content button to its right.
struct Page {
    KeySpyWindow window;
    CategorySidebar *sidebar = nullptr;
    QPushButton *content = nullptr;
    QStringList selected; // "<all>" for all items
    int resumeRuns = 0;
    int guideRuns = 0;
    int newCount = 0;
    int contentEnters = 0;

    explicit Page(CategorySidebarConfig c)
    {
        c.onSelect = [this](std::optional<QString> id) { selected << id.value_or("<all>"); };
        if (c.sectionKey.isEmpty())
            c.sectionKey = "vod";
        sidebar = new CategorySidebar(std::move(c), &window);
        sidebar->setGeometry(0, 0, 230, 600);
        content = button("content", &window, QRect(300, 20, 200, 40));
    }
    static CategorySidebarConfig withPseudo(int count, std::optional<int> itemCount = 100)
    {
        CategorySidebarConfig c;
        c.categories = categories(count);
        c.itemCount = itemCount;
        c.onResume = [] {};
        return c;
    }
    QListView *list() const { return sidebar->listView(); }
    QString key() const { return sidebar->currentKey().value_or("<none>"); }
    // Focus on the entry with this key by entering and stepping down.
    void focusKey(const QString &key)
    {
        QVERIFY(TvFocusRegistry::enterCategory("vod"));
        frames();
        for (int i = 0; i < 200 && sidebar->currentKey() != key; ++i)
            press(list(), Qt::Key_Down);
        QCOMPARE(this->key(), key);
    }
};

} // namespace

class TestCategorySidebar : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { DirectionalFocus::installDefaultTraversal(); }
    void init()
    {
        resetUiServices(true);
        NewItemsTracker::instance().resetForTest();
    }

    void entriesWithoutCallbacks()
    {
        CategorySidebarConfig c;
        c.categories = categories(3);
        Page page(c);
        QCOMPARE(page.sidebar->entryKeys(), QStringList({"alle", "cat:c0", "cat:c1", "cat:c2"}));
        QVERIFY(page.sidebar->findChild<QLabel *>()->text() == "Categories");

        CategorySidebarConfig all = c;
        all.onGuide = all.onResume = all.onGemerkt = all.onNew = [] {};
        page.sidebar->setConfig(all);
        QCOMPARE(page.sidebar->entryKeys().mid(0, 5), QStringList({"guide", "resume", "gemerkt", "alle", "neu"}));
    }

    // 5,000 categories are one list view, not thousands of row widgets,
    // and a jump to the last one lands there at once.
    void thousandsOfCategoriesAreOneView()
    {
        Page page(Page::withPseudo(5000, 999999));
        QVERIFY(showActive(&page.window));
        QVERIFY(page.sidebar->findChildren<QWidget *>().size() < 30);
        page.focusKey("resume");
        press(page.list(), Qt::Key_Up); // wraps to the last
        QCOMPARE(page.key(), "cat:c4999");
        frames();
        const QRect row = page.list()->visualRect(page.list()->currentIndex());
        QVERIFY(page.list()->viewport()->rect().contains(row));
    }

    // Held Down: three entries per accepted repeat, at most one per 200 ms.
    void heldKeySteps()
    {
        ManualClock clock;
        Page page(Page::withPseudo(100));
        QVERIFY(showActive(&page.window));
        page.focusKey("cat:c0"); // resume, alle, c0: row 2
        press(page.list(), Qt::Key_Down, true);
        QCOMPARE(page.key(), "cat:c3");
        clock.advance(120);
        press(page.list(), Qt::Key_Down, true); // too soon
        QCOMPARE(page.key(), "cat:c3");
        clock.advance(80);
        press(page.list(), Qt::Key_Down, true);
        QCOMPARE(page.key(), "cat:c6");
        clock.advance(10);
        press(page.list(), Qt::Key_Down); // a fresh press always moves one
        QCOMPARE(page.key(), "cat:c7");
        clock.advance(200);
        press(page.list(), Qt::Key_Up, true);
        QCOMPARE(page.key(), "cat:c4");
    }

    // Steps come faster than frames while a key is held: the steps of one
    // frame are timed by one deferred call, not by one call each.
    void stepsOfOneFrameShareOneDeferredCall()
    {
        Page page(Page::withPseudo(100));
        QVERIFY(showActive(&page.window));
        page.focusKey("cat:c0");
        frames();
        struct CountCalls : QObject {
            int calls = 0;
            bool eventFilter(QObject *, QEvent *e) override
            {
                calls += e->type() == QEvent::MetaCall;
                return false;
            }
        } counter;
        page.sidebar->installEventFilter(&counter);
        for (int i = 0; i < 10; ++i)
            press(page.list(), Qt::Key_Down);
        QCOMPARE(page.key(), "cat:c10");
        frames();
        QCOMPARE(counter.calls, 1);
        press(page.list(), Qt::Key_Up); // the next frame's steps get their own call
        frames();
        QCOMPARE(counter.calls, 2);
        page.sidebar->removeEventFilter(&counter);
    }

    // Only a fresh press wraps; a held key stops at the end.
    void wrapOnlyOnFreshPress()
    {
        ManualClock clock;
        Page page(Page::withPseudo(10));
        QVERIFY(showActive(&page.window));
        page.focusKey("resume");
        press(page.list(), Qt::Key_Up, true);
        QCOMPARE(page.key(), "resume");
        press(page.list(), Qt::Key_Up);
        QCOMPARE(page.key(), "cat:c9");
        clock.advance(200);
        press(page.list(), Qt::Key_Down, true);
        QCOMPARE(page.key(), "cat:c9");
        press(page.list(), Qt::Key_Down);
        QCOMPARE(page.key(), "resume");
    }

    void previewThreshold_data()
    {
        QTest::addColumn<int>("itemCount");
        QTest::addColumn<bool>("tv");
        QTest::addColumn<bool>("previews");
        QTest::newRow("1,000 items") << 1000 << true << true;
        QTest::newRow("1,001 items") << 1001 << true << false;
        QTest::newRow("desktop mode") << 10 << false << false;
    }
    void previewThreshold()
    {
        QFETCH(int, itemCount);
        QFETCH(bool, tv);
        QFETCH(bool, previews);
        resetUiServices(tv);
        ManualClock clock;
        Page page(Page::withPseudo(5, itemCount));
        QVERIFY(showActive(&page.window));
        page.focusKey("cat:c1");
        clock.advance(399);
        QVERIFY(page.selected.isEmpty());
        clock.advance(1);
        QCOMPARE(page.selected, previews ? QStringList{"c1"} : QStringList{});
        // Moving on before the rest is over cancels the pending preview.
        page.selected.clear();
        press(page.list(), Qt::Key_Down);
        clock.advance(300);
        press(page.list(), Qt::Key_Down);
        clock.advance(400);
        QCOMPARE(page.selected.size(), previews ? 1 : 0);
        // Right chooses the focused category in every case.
        page.selected.clear();
        press(page.list(), Qt::Key_Right);
        QCOMPARE(page.selected, QStringList{"c3"});
    }

    // Leaving a category for a pseudo entry before the rest is over drops
    // its preview: the content never switches to an entry already left.
    void pseudoEntryDropsThePendingPreview()
    {
        ManualClock clock;
        Page page(Page::withPseudo(3));
        QVERIFY(showActive(&page.window));
        page.focusKey("cat:c2");
        QVERIFY(page.sidebar->previewPending());
        press(page.list(), Qt::Key_Down); // wraps to "resume"
        QCOMPARE(page.key(), "resume");
        clock.advance(1000);
        QVERIFY(page.selected.isEmpty());
    }

    // Entering and landing on "resume" skips the next preview, so the first
    // category focused afterwards does not switch the content.
    void enteringSkipsTheNextPreview()
    {
        ManualClock clock;
        CategorySidebarConfig c = Page::withPseudo(5);
        c.selectedId = "gone"; // not among the categories
        Page page(c);
        QVERIFY(showActive(&page.window));
        QVERIFY(TvFocusRegistry::enterCategory("vod"));
        frames();
        QCOMPARE(page.key(), "resume");
        QCOMPARE(QApplication::focusWidget(), page.list());
        press(page.list(), Qt::Key_Down); // alle: skipped
        clock.advance(500);
        QVERIFY(page.selected.isEmpty());
        press(page.list(), Qt::Key_Down); // c0: previewed
        clock.advance(400);
        QCOMPARE(page.selected, QStringList{"c0"});

        CategorySidebarConfig plain;
        plain.categories = categories(2);
        plain.selectedId = "gone";
        plain.sectionKey = "live";
        CategorySidebar other(plain, &page.window);
        other.setGeometry(0, 0, 230, 600);
        other.show();
        QVERIFY(TvFocusRegistry::enterCategory("live"));
        QCOMPARE(other.currentKey().value_or(""), QString("alle"));
    }

    // A saved category whose list is still loading: entering waits (the
    // shell tries again) instead of landing on "resume", and once the
    // categories are there it lands on the saved one.
    void enteringWaitsForTheSavedCategory()
    {
        CategorySidebarConfig c = Page::withPseudo(0, std::nullopt);
        c.selectedId = "c3";
        Page page(c);
        QVERIFY(showActive(&page.window));
        QVERIFY(!TvFocusRegistry::enterCategory("vod"));
        frames();
        QVERIFY(QApplication::focusWidget() != page.list());
        CategorySidebarConfig loaded = page.sidebar->config();
        loaded.categories = categories(5);
        loaded.itemCount = 100;
        page.sidebar->setConfig(loaded);
        QVERIFY(TvFocusRegistry::enterCategory("vod"));
        frames();
        QCOMPARE(page.key(), "cat:c3");
        QCOMPARE(QApplication::focusWidget(), page.list());
    }

    void rightAndSelect()
    {
        ManualClock clock; // no preview fires on its own
        CategorySidebarConfig c = Page::withPseudo(3);
        c.selectedId = "c1";
        Page page(c);
        c = page.sidebar->config();
        c.onGuide = [&page] { ++page.guideRuns; };
        c.onResume = [&page] { ++page.resumeRuns; };
        page.sidebar->setConfig(c);
        TvFocusRegistry::registerContentEnter("vod", &page.window, [&page] {
            ++page.contentEnters;
            page.content->setFocus();
            return true;
        });
        QVERIFY(showActive(&page.window));
        page.focusKey("guide");
        press(page.list(), Qt::Key_Right);
        QCOMPARE(page.contentEnters, 1);
        QCOMPARE(page.guideRuns, 0);
        page.focusKey("guide");
        press(page.list(), Qt::Key_Return);
        QCOMPARE(page.guideRuns, 1);

        // The selected category goes into the content; while continue
        // watching is shown it is chosen again.
        page.focusKey("cat:c1");
        press(page.list(), Qt::Key_Right);
        QCOMPARE(page.contentEnters, 2);
        QVERIFY(page.selected.isEmpty());
        c.resumeActive = true;
        page.sidebar->setConfig(c);
        page.focusKey("cat:c1");
        press(page.list(), Qt::Key_Right);
        QCOMPARE(page.selected, QStringList{"c1"});
        QTRY_COMPARE(page.contentEnters, 3); // after the next frame
        page.focusKey("resume");
        press(page.list(), Qt::Key_Right); // resume is shown already
        QCOMPARE(page.resumeRuns, 0);
    }

    void railHandOff()
    {
        Page page(Page::withPseudo(3));
        QVERIFY(showActive(&page.window));
        QList<QString> calls;
        showAndFocusRailHook = [&calls](bool top) { calls << (top ? "top" : "visible"); };
        showAndFocusRailTopHook = [&calls] { calls << "top-hook"; };
        page.focusKey("cat:c2");
        // The rail's entry of the shown section, so Right leads back here
        // rather than into the rail's first section.
        press(page.list(), Qt::Key_Left);
        press(page.list(), Qt::Key_Left, true); // a held key does nothing more
        QCOMPARE(calls, QList<QString>{"visible"});
        // Right to left the rail stands at the right: Right leads there.
        page.window.setLayoutDirection(Qt::RightToLeft);
        press(page.list(), Qt::Key_Right);
        QCOMPARE(calls, QList<QString>({"visible", "visible"}));
        page.window.setLayoutDirection(Qt::LeftToRight);
        showAndFocusRailHook = nullptr;
        press(page.list(), Qt::Key_Left);
        QCOMPARE(calls, QList<QString>({"visible", "visible", "top-hook"}));
        // Without hooks (desktop mode) the key is left to the page.
        showAndFocusRailTopHook = nullptr;
        page.window.unhandled.clear();
        press(page.list(), Qt::Key_Left);
        QCOMPARE(page.window.unhandled, QList<int>{Qt::Key_Left});
    }

    void collapseAndExpand()
    {
        CategorySidebarConfig c = Page::withPseudo(20);
        c.width = 230;
        c.selectedId = "c7";
        Page page(c);
        QVERIFY(showActive(&page.window));
        QVERIFY(TvFocusRegistry::enterCategory("vod"));
        frames();
        QCOMPARE(page.key(), "cat:c7");
        QVERIFY(!page.sidebar->isCollapsed());
        page.content->setFocus();
        QVERIFY(page.sidebar->isCollapsed());
        QCOMPARE(page.sidebar->width(), 44);
        QVERIFY(!page.list()->isVisible());
        QVERIFY(TvFocusRegistry::enterCategory("vod"));
        QVERIFY(!page.sidebar->isCollapsed());
        QTRY_COMPARE(QApplication::focusWidget(), page.list());
        QCOMPARE(page.key(), "cat:c7");
        QCOMPARE(page.sidebar->width(), 230);

        // Without a width the column stays as it is.
        c.width.reset();
        CategorySidebarConfig open = c;
        open.sectionKey = "live";
        CategorySidebar fixed(open, &page.window);
        fixed.show();
        fixed.listView()->setFocus();
        page.content->setFocus();
        QVERIFY(!fixed.isCollapsed());
    }

    void newCountFollowsTheTracker()
    {
        TempAppFolder folder;
        ManualClock clock;
        CategorySidebarConfig c = Page::withPseudo(2);
        Page page(c);
        c = page.sidebar->config();
        c.onNew = [] {};
        c.newCount = [] {
            int n = 0;
            for (int id : {1, 2, 3})
                n += NewItemsTracker::instance().isNewMovie(id);
            return n;
        };
        page.sidebar->setConfig(c);
        QAbstractItemModel *model = page.list()->model();
        const int row = int(page.sidebar->entryKeys().indexOf("neu"));
        const auto countOf = [&] { return model->index(row, 0).data(Qt::UserRole + 2).toInt(); };
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        const QString account = "http://a.example|anna";
        test::await(NewItemsTracker::instance().syncVod({{1, std::nullopt}}, account)); // baseline
        test::await(
            NewItemsTracker::instance().syncVod({{1, std::nullopt}, {2, std::nullopt}, {3, std::nullopt}}, account));
        QVERIFY(changed.size() >= 2);
        QCOMPARE(changed.last().at(0).toModelIndex().row(), row);
        QCOMPARE(countOf(), 2);
    }

    // The empty state is noted once, and once more after categories came and went.
    void emptyNoteOnce()
    {
        TempAppFolder folder;
        test::await(CrashLog::init());
        CategorySidebarConfig c;
        c.sectionKey = "series";
        Page page(c);
        page.sidebar->setConfig(c);
        QCOMPARE(crashLogText().count("Kategorienleiste series: LEER"), 1);
        c.categories = categories(1);
        page.sidebar->setConfig(c);
        c.categories.clear();
        page.sidebar->setConfig(c);
        page.sidebar->setConfig(c);
        QCOMPARE(crashLogText().count("Kategorienleiste series: LEER"), 2);
    }
};

QTEST_MAIN(TestCategorySidebar)
#include "tst_category_sidebar.moc"
