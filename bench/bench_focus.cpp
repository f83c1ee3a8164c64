// One remote-control key press in a 50,000-item grid: the grid view is one
// focus target whose current index moves, so a step never looks at items.
// The category column steps through 5,000 categories the same way.
#include "features/shared/category_sidebar.h"
#include "features/shared/directional_focus.h"
#include "ratio.h"
#include "support/manual_clock.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

namespace {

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

struct Grid {
    QWidget window;
    QPushButton *above = nullptr;
    QListView *view = nullptr;
    CountModel model{50000};

    Grid()
    {
        window.resize(1280, 720);
        above = new QPushButton("above", &window);
        above->setGeometry(20, 10, 200, 40);
        view = new QListView(&window);
        view->setGeometry(0, 60, 1280, 660);
        view->setViewMode(QListView::IconMode);
        view->setUniformItemSizes(true);
        view->setGridSize(QSize(180, 260));
        view->setMovement(QListView::Static);
        view->setResizeMode(QListView::Adjust);
        view->setModel(&model);
        window.show();
        QApplication::setActiveWindow(&window);
        QTest::qWaitForWindowActive(&window);
        view->setFocus();
        view->setCurrentIndex(model.index(25000, 0));
        QCoreApplication::processEvents();
    }
};

void press(QWidget *target, int key)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &up);
}

std::unique_ptr<Grid> s_grid;

Grid &grid()
{
    if (!s_grid)
        s_grid = std::make_unique<Grid>();
    return *s_grid;
}

// Down then Up, so the position stays in the middle of the grid.
void BM_GridDownKey(benchmark::State &state)
{
    Grid &g = grid();
    int key = Qt::Key_Down;
    for (auto _ : state) {
        press(QApplication::focusWidget(), key);
        key = key == Qt::Key_Down ? Qt::Key_Up : Qt::Key_Down;
    }
    if (g.view->currentIndex().row() < 24000)
        state.SkipWithError("the grid did not move as expected");
}
BENCHMARK(BM_GridDownKey)->Unit(benchmark::kMicrosecond);

// The same, with the repaint of the grid that follows each press.
void BM_GridDownKeyAndPaint(benchmark::State &state)
{
    grid();
    int key = Qt::Key_Down;
    for (auto _ : state) {
        press(QApplication::focusWidget(), key);
        QCoreApplication::processEvents();
        key = key == Qt::Key_Down ? Qt::Key_Up : Qt::Key_Down;
    }
}
BENCHMARK(BM_GridDownKeyAndPaint)->Unit(benchmark::kMicrosecond);

// Leaving the grid at its top edge to the button above and coming back
// (the geometric search among widgets, then the entry into the view).
void BM_GridEdgeHandover(benchmark::State &state)
{
    Grid &g = grid();
    g.view->setFocus();
    g.view->setCurrentIndex(g.model.index(0, 0));
    g.view->scrollToTop();
    QCoreApplication::processEvents();
    for (auto _ : state) {
        press(QApplication::focusWidget(), Qt::Key_Up);
        press(QApplication::focusWidget(), Qt::Key_Down);
    }
    if (QApplication::focusWidget() != g.view)
        state.SkipWithError("focus did not return to the grid");
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_GridEdgeHandover)->Unit(benchmark::kMicrosecond);

// The category column of a large catalogue: 5,000 categories below the
// pseudo entries, in a window of the grid's size.
struct Sidebar {
    vyl::test::ManualClock clock;
    QWidget window;
    vyl::CategorySidebar *sidebar = nullptr;

    Sidebar()
    {
        vyl::CategorySidebarConfig c;
        for (int i = 0; i < 5000; ++i)
            c.categories << vyl::VodCategory::make({QString::number(i), QString("Category %1").arg(i), i, false});
        c.itemCount = 999999;
        c.onResume = [] {};
        c.onGemerkt = [] {};
        c.onNew = [] {};
        c.onSelect = [](std::optional<QString>) {};
        c.sectionKey = "vod";
        window.resize(1280, 720);
        sidebar = new vyl::CategorySidebar(c, &window);
        sidebar->setGeometry(0, 0, 230, 720);
        window.show();
        QApplication::setActiveWindow(&window);
        if (!QTest::qWaitForWindowActive(&window))
            std::fprintf(stderr, "the column's window did not become active\n");
        sidebar->listView()->setFocus();
        sidebar->listView()->setCurrentIndex(sidebar->listView()->model()->index(2500, 0));
        QCoreApplication::processEvents();
    }
};

std::unique_ptr<Sidebar> s_sidebar;

Sidebar &sidebar()
{
    if (!s_sidebar)
        s_sidebar = std::make_unique<Sidebar>();
    return *s_sidebar;
}

void sendKey(QWidget *target, int key, bool repeat)
{
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeat);
    QApplication::sendEvent(target, &down);
}

// One accepted step of a held Down (three entries), then one of a held Up,
// 200 ms apart on the clock.
void BM_SidebarStep(benchmark::State &state)
{
    Sidebar &s = sidebar();
    QWidget *list = s.sidebar->listView();
    int key = Qt::Key_Down;
    for (auto _ : state) {
        s.clock.setNow(s.clock.nowMs() + 200);
        sendKey(list, key, true);
        key = key == Qt::Key_Down ? Qt::Key_Up : Qt::Key_Down;
    }
    const int row = s.sidebar->listView()->currentIndex().row();
    if (row < 2400 || row > 2600)
        state.SkipWithError("the column did not step as expected");
}
BENCHMARK(BM_SidebarStep)->Unit(benchmark::kMicrosecond);

// A fresh Up on the first entry jumps to the last of 5,000 categories; a
// fresh Down there jumps back to the first. Per jump.
void BM_SidebarJumpToLast(benchmark::State &state)
{
    Sidebar &s = sidebar();
    QWidget *list = s.sidebar->listView();
    s.sidebar->listView()->setCurrentIndex(s.sidebar->listView()->model()->index(0, 0));
    QCoreApplication::processEvents();
    int key = Qt::Key_Up;
    for (auto _ : state) {
        sendKey(list, key, false);
        key = key == Qt::Key_Down ? Qt::Key_Up : Qt::Key_Down;
    }
    const int row = s.sidebar->listView()->currentIndex().row();
    if (row != 0 && row != s.sidebar->listView()->model()->rowCount() - 1)
        state.SkipWithError("the column did not jump as expected");
}
BENCHMARK(BM_SidebarJumpToLast)->Unit(benchmark::kMicrosecond);

// Keeps each benchmark's CPU time per iteration for the ratio.
class Collect : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> us;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const auto &r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                us[r.run_name.function_name] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    vyl::DirectionalFocus::installDefaultTraversal();
    benchmark::Initialize(&argc, argv);
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const double grid = reporter.us["BM_GridDownKey"];
    const double step = reporter.us["BM_SidebarStep"];
    if (grid > 0 && step > 0) {
        std::printf("grid Down key %.2f us, held-Down step in 5,000 categories %.2f us, jump to the last %.2f us\n",
                    grid, step, reporter.us["BM_SidebarJumpToLast"]);
        reportRatio("sidebar_step_vs_grid_step", step / grid, 2);
    }
    s_sidebar.reset();
    s_grid.reset(); // before the application goes away
    return 0;
}
