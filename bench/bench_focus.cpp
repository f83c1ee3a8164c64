// One remote-control key press in a 50,000-item grid: the grid view is one
// focus target whose current index moves, so a step never looks at items.
#include "features/shared/directional_focus.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <benchmark/benchmark.h>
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

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    vyl::DirectionalFocus::installDefaultTraversal();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    s_grid.reset(); // before the application goes away
    return 0;
}
