// The programme guide grid: 500 channels over 27 hours (about 30
// programmes per channel). One viewport paint plus a one-page horizontal
// scroll of the grid, side by side with the floor of painting the same
// rectangles and clipped titles with plain QPainter calls into an image.
#include "core/live/epg_guide_rows.h"
#include "features/live/epg_guide_grid.h"
#include "ratio.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

using namespace vyl;
using namespace vyl::epg_guide;

namespace {

constexpr int Channels = 500;
const QSize Viewport(1130, 660);

// Built once and shared by both benchmarks, so they paint the same programmes at the same scroll
// position. The grid takes a raw pointer to the rows; declared after them, it is destroyed before
// them.
struct Fixture {
    QDateTime now = QDateTime(QDate(2025, 3, 5), QTime(20, 17));
    Window window = windowAt(now);
    LiveChannelList channels;
    QHash<int, EpgEntryList> lists;
    std::unique_ptr<EpgGuideRows> rows;
    std::unique_ptr<EpgGuideGrid> grid;

    Fixture()
    {
        for (int c = 0; c < Channels; ++c) {
            channels.append(
                LiveChannel::make(LiveChannel{c + 1, QStringLiteral("Channel %1").arg(c + 1), {}, {}, {}, false}));
            EpgEntryList list;
            // Channels start 0 to 60 minutes before the window, in steps of ten, so their
            // programmes don't line up: channel index 3 starts 30 minutes early. The last
            // programme may run past the window's end, as only its start is tested.
            QDateTime t = window.start.addSecs(-(c % 7) * 600);
            for (int k = 0; t < window.end; ++k) {
                // 29 shares no factor with 60, so a channel goes through all 60 lengths before one
                // repeats. Index 0 gets 25, 54, 83, then 52 minutes (87 % 60 = 27).
                const int minutes = 25 + (c * 13 + k * 29) % 60; // 25 .. 84 minutes, about 30 a channel
                EpgEntry e;
                e.title = QStringLiteral("Programme %1 of channel %2 with a longer title").arg(k + 1).arg(c + 1);
                e.start = t;
                e.stop = t.addSecs(minutes * 60);
                list.append(EpgEntry::make(e));
                t = e.stop;
            }
            lists.insert(c + 1, list);
        }
        // The loader looks up the lists through this pointer, so they must be filled before rows
        // are requested, and the fixture must stay at its address.
        auto *self = this;
        rows = std::make_unique<EpgGuideRows>(channels, window, [self](int id) -> QCoro::Task<EpgEntryList> {
            co_return EpgEntryList(self->lists.value(id));
        });
        rows->ensureLoaded(0, Channels - 1); // the answers are there at once
        grid = std::make_unique<EpgGuideGrid>(
            rows.get(), now, EpgGuideGrid::Texts{QStringLiteral("Loading …"), QStringLiteral("No EPG available")});
        // Lets show() run the usual layout and polish without a window appearing.
        grid->setAttribute(Qt::WA_DontShowOnScreen);
        grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grid->resize(Viewport);
        grid->show();
        // A scroll bar clamps its value to its current range, so the pending show and resize
        // events are handled before the grid is scrolled.
        QCoreApplication::processEvents();
        grid->verticalScrollBar()->setValue(200 * RowHeight);
    }
};

// Made on first use, since its widget needs the QApplication that main creates.
std::unique_ptr<Fixture> s_fixture;
Fixture &fixture()
{
    if (!s_fixture)
        s_fixture = std::make_unique<Fixture>();
    return *s_fixture;
}

// The grid's own paint at the start position and one page to the right.
void BM_GridPaint(benchmark::State &state)
{
    Fixture &f = fixture();
    QImage image(Viewport, QImage::Format_ARGB32_Premultiplied);
    QScrollBar *h = f.grid->horizontalScrollBar();
    const int start = h->value();
    for (auto _ : state) {
        for (int x : {start, start + Viewport.width()}) {
            h->setValue(x);
            // The painter ends with each pass; an image accepts only one active painter at a time.
            QPainter p(&image);
            f.grid->paintView(p, Viewport);
        }
    }
    // The plain benchmark reads its start from this same bar, and a repeated run of this one does
    // too.
    h->setValue(start);
}
BENCHMARK(BM_GridPaint)->Unit(benchmark::kMillisecond);

// The floor: the same rectangles and clipped texts, plain calls.
void BM_PlainPainter(benchmark::State &state)
{
    Fixture &f = fixture();
    QImage image(Viewport, QImage::Format_ARGB32_Premultiplied);
    const int start = f.grid->horizontalScrollBar()->value();
    const int vs = f.grid->verticalScrollBar()->value();
    const QFont font = f.grid->font();
    for (auto _ : state) {
        for (int hs : {start, start + Viewport.width()}) {
            QPainter p(&image);
            p.fillRect(image.rect(), Qt::black);
            p.setFont(font);
            p.setPen(Qt::white);
            const int first = vs / RowHeight;
            // Includes a row cut off at the bottom edge, but never goes past the last channel.
            const int last = std::min(Channels - 1, (vs + Viewport.height() - HeaderHeight) / RowHeight);
            for (int row = first; row <= last; ++row) {
                const int y = HeaderHeight + row * RowHeight - vs;
                for (const Block &b : f.rows->blocks(row)) {
                    // Blocks wholly left or right of the page are skipped; one that is partly
                    // visible is drawn in full and cut by the image.
                    if (b.x + b.width < hs || b.x > hs + Viewport.width())
                        continue;
                    const QRect box(b.x - hs + 3, y + 3, b.width - 6, RowHeight - 6);
                    p.fillRect(box, Qt::darkGray);
                    // Title in the upper part of the box, time range in the lower; drawText clips
                    // each to its rectangle.
                    p.drawText(box.adjusted(8, 5, -8, -25), Qt::TextSingleLine, b.entry->title);
                    p.drawText(box.adjusted(8, 25, -8, -5), Qt::TextSingleLine, timeRange(*b.entry));
                }
            }
            for (const HeaderCell &c : headerCells(f.window))
                if (c.x + HourCellWidth >= hs && c.x <= hs + Viewport.width())
                    p.drawText(QRect(c.x - hs + 4, 6, HourCellWidth, 24), c.text);
        }
    }
}
BENCHMARK(BM_PlainPainter)->Unit(benchmark::kMillisecond);

// Prints the usual console table and keeps the lowest CPU time per benchmark name. The times are
// in milliseconds because both benchmarks are registered with that unit.
class Collect : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            const double v = r.GetAdjustedCPUTime();
            auto it = ms.find(r.benchmark_name());
            if (it == ms.end() || v < it->second)
                ms[r.benchmark_name()] = v;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Collect reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // The grid is a widget and must go before the QApplication; left to static destruction, it
    // would outlive it.
    s_fixture.reset();
    const double grid = reporter.ms["BM_GridPaint"];
    const double plain = reporter.ms["BM_PlainPainter"];
    std::printf("grid paint %.3f ms, plain painter %.3f ms (viewport and one page to the right)\n", grid, plain);
    // A benchmark left out by a command-line filter reads as 0 from the map, so no ratio is
    // reported then. With both present, 3 ms against 2 ms gives 1.5.
    if (grid > 0 && plain > 0)
        reportRatio("epg_paint_vs_plain_painter", grid / plain, 2);
    return 0;
}
