// Memory over many movie pages: the movie grid of the whole library, and
// from it the detail page of 500 distinct titles, one after the other: the
// grid's tile chosen (scrolled to, its poster in), then the page open until
// its details, poster, cast and TMDB lookups (age rating, trailer) are in,
// then closed, with a TMDB key set; against a loopback provider and a
// loopback TMDB. Then the first 20 titles again, which should cost nothing
// more. The pictures have the sizes real services send: a 600x900 poster
// per title from the provider and a cast of 20 people of its own, each with
// a 185x278 portrait.
//
// "movie_pages_500_growth_mib" is the resident memory after the 500th page
// less the resident memory after the first. Beside it the image cache's
// bytes, the posters the grid keeps and the allocator's figures tell where
// it sits.
//
// VYL_BENCH_TITLES sets the number of titles (default 500);
// VYL_BENCH_GRID_UNBOUNDED=1 lets the grid keep every poster it painted (as
// it did before its posters had a bound), to compare.

#include "core/catalogue/vod_library.h"
#include "core/config/app_settings.h"
#include "core/diagnostics/resident_memory.h"
#include "core/images/image_cache.h"
#include "core/metadata/deferred_tmdb.h"
#include "core/metadata/tmdb_client.h"
#include "features/shared/cast_strip.h"
#include "features/shared/catalogue_grid_view.h"
#include "features/shared/routes.h"
#include "features/vod/vod_detail_screen.h"
#include "bench_app.h"
#include "ratio.h"
#include "support/await.h"
#include "support/fake_posters.h"
#include "support/fake_provider.h"
#include "support/fake_tmdb.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"

#include <QApplication>
#include <QAbstractItemView>
#include <QBuffer>
#include <QLabel>
#include <QUrl>
#include <limits>

using namespace vyl;
using namespace vyl::bench;

namespace {

constexpr double GoalMib = 80;

constexpr int CastPerTitle = 20; // as many as the page shows

// A provider's poster at the size providers commonly send (600x900 JPEG).
QByteArray fullSizePoster(int id)
{
    const QImage image = test::FakePosters::draw(id, QStringLiteral("Film %1").arg(id), QStringLiteral("movie"))
                             .scaled(600, 900, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes;
}

void printFigures(const char *when, double rss, const CatalogueGridModel *grid)
{
    const HeapFigures heap = heapFigures();
    const ImageCache &c = ImageCache::instance();
    const ImageCache &g = grid->keptPosters();
    std::printf("%s: resident %.0f MiB; image cache %d images, %.0f MiB (at most %d, %.0f MiB); the grid keeps %d "
                "posters, %.0f MiB; allocator %.0f MiB in use, %.0f freed and kept\n",
                when, rss, c.count(), double(c.currentBytes()) / 1048576.0, c.maxImages(),
                double(c.maxBytes()) / 1048576.0, g.count(), double(g.currentBytes()) / 1048576.0, heap.inUse,
                heap.freeKept);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // The page holds an OpenGL picture area: it needs a display (scripts/bench
    // gives it an X server of its own).
    ResidentMemory::keepLittleFreed(); // as the application's main does
    // As the application's main: OpenGL contexts are shared (the web view
    // module, loaded on first use, draws through the shared one).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int titles =
        qEnvironmentVariableIsSet("VYL_BENCH_TITLES") ? qEnvironmentVariableIntValue("VYL_BENCH_TITLES") : 500;
    test::TempAppFolder folder;
    test::CatalogueSizes sizes;
    sizes.movies = titles;
    test::FakeProvider provider(sizes);
    test::FakeTmdb tmdb(sizes);
    if (!provider.listen() || !tmdb.listen()) {
        std::fprintf(stderr, "bench_detail_memory: the loopback servers did not start\n");
        return 1;
    }
    tmdb.install();
    tmdb.setCastPerTitle(CastPerTitle);
    AppSettings::resetForTest();
    AppSettings &s = AppSettings::instance();
    s.xtreamHost = provider.baseUrl();
    s.xtreamUsername = provider.username();
    s.xtreamPassword = provider.password();
    s.tmdbApiKey = QStringLiteral("0123456789abcdef0123456789abcdef");
    // As start-up sets it.
    ImageCache::instance().setLimits(ImageCache::DefaultMaxBytes, ImageCache::DefaultMaxImages);

    const VodItemList library = test::await(VodLibrary::instance().get());
    QHash<int, VodItemPtr> byId;
    for (const VodItemPtr &m : library) {
        byId.insert(m->streamId, m);
        const int id = m->streamId;
        provider.http().route(QUrl(m->icon).path(), [id](const test::FakeHttpServer::Request &) {
            return test::FakeHttpServer::Reply::text(fullSizePoster(id), 200, "image/jpeg");
        });
    }
    // The movie grid the pages are opened from, in the library's order.
    CatalogueGridView grid(CatalogueGridView::Form::Grid, QStringLiteral("movie"));
    CatalogueGridModel *tiles = grid.gridModel();
    tiles->reset(int(library.size()), int(library.size()), [&library](int row) {
        CatalogueTile t;
        t.id = library[row]->streamId;
        t.title = library[row]->name;
        t.poster = library[row]->icon;
        return t;
    });
    if (qEnvironmentVariableIsSet("VYL_BENCH_GRID_UNBOUNDED"))
        tiles->setPosterBudgetForTest(qint64(1) << 40, std::numeric_limits<int>::max());
    grid.resize(1920, 1080);
    grid.show();
    QHash<int, int> rowOf;
    for (int row = 0; row < library.size(); ++row)
        rowOf.insert(library[row]->streamId, row);
    test::ManualClock clock; // the page's TMDB turn comes when told

    // One page: open until everything is in, then closed.
    QStringList failures;
    const auto visit = [&](int i) {
        const VodItemPtr item = byId.value(test::FakeCatalogue::movieId(i));
        if (!item) {
            failures << QStringLiteral("movie %1 is not in the library").arg(i);
            return;
        }
        // The tile chosen in the grid, its poster painted.
        const QModelIndex tile = tiles->index(rowOf.value(item->streamId));
        grid.setCurrentIndex(tile);
        grid.scrollTo(tile);
        if (!runUntil([&] { return !tiles->poster(tile.row()).isNull(); }, 20000))
            failures << QStringLiteral("movie %1: no poster in the grid").arg(i);
        provider.setBody("get_vod_info", provider.catalogue().vodInfo(test::FakeCatalogue::movieId(i)), 1);
        auto *page = new VodDetailScreen(item, false, {}, *routes::players());
        page->resize(1280, 720);
        page->show();
        runUntil([page] { return page->detailsEnded(); }, 10000);
        clock.advance(DeferredTmdb::DelayMs);
        const auto posterIn = [page] {
            auto *box = page->findChild<QWidget *>(QStringLiteral("vodDetailPoster"));
            auto *poster = box ? box->findChild<QLabel *>() : nullptr;
            return poster && !poster->pixmap().isNull();
        };
        // Every card of the cast strip with its portrait (the strip's model
        // gives it as the role after the character).
        const auto portraitsIn = [page] {
            auto *cards = page->castStrip()->findChild<QAbstractItemView *>();
            QAbstractItemModel *m = cards ? cards->model() : nullptr;
            if (!m || m->rowCount() < CastPerTitle)
                return false;
            for (int row = 0; row < m->rowCount(); ++row)
                if (m->data(m->index(row, 0), Qt::UserRole + 2).value<QImage>().isNull())
                    return false;
            return true;
        };
        if (!runUntil([&] { return page->castStrip()->state() == CastStrip::State::Filled && page->trailerKey() &&
                                   posterIn() && portraitsIn(); },
                      20000))
            failures << QStringLiteral("movie %1: cast, portraits, trailer or poster missing").arg(i);
        runFor(20);
        delete page;
        // The loopback servers' own request logs are no part of the figure.
        provider.http().clearLog();
        tmdb.http().clearLog();
    };

    visit(0);
    runFor(200);
    const double first = rssMib();
    printFigures("after the first page", first, tiles);
    for (int i = 1; i < titles; ++i) {
        visit(i);
        if ((i + 1) % 50 == 0)
            printFigures(qPrintable(QStringLiteral("after %1 pages").arg(i + 1)), rssMib(), tiles);
    }
    runFor(500);
    const double last = rssMib();
    printFigures("after the last page", last, tiles);
    for (int i = 0; i < std::min(20, titles); ++i)
        visit(i);
    runFor(500);
    printFigures("after the first 20 again", rssMib(), tiles);
    std::printf("movie pages: %.0f MiB after the first, %.0f after %d distinct titles: %.1f MiB growth\n", first, last,
                titles, last - first);
    if (!failures.isEmpty())
        std::fprintf(stderr, "bench_detail_memory: %s\n", qPrintable(failures.join(QStringLiteral("; "))));
    reportRatio("movie_pages_500_growth_mib", last - first, GoalMib,
                failures.mid(0, 5).join(QStringLiteral("; ")).toStdString());
    return 0;
}
