// Memory over many movie pages: the movie detail page of 500 distinct
// titles, one after the other, each open until its details, poster, cast
// and TMDB lookups (age rating, trailer) are in, then closed, with a TMDB
// key set; against a loopback provider and a loopback TMDB. Then the first
// 20 titles again, which should cost nothing more.
//
// "movie_pages_500_growth_mib" is the resident memory after the 500th page
// less the resident memory after the first. Beside it the image cache's
// bytes and the allocator's figures tell where it sits.
//
// VYL_BENCH_TITLES sets the number of titles (default 500).

#include "core/catalogue/vod_library.h"
#include "core/config/app_settings.h"
#include "core/diagnostics/resident_memory.h"
#include "core/images/image_cache.h"
#include "core/metadata/deferred_tmdb.h"
#include "core/metadata/tmdb_client.h"
#include "features/shared/cast_strip.h"
#include "features/vod/vod_detail_screen.h"
#include "ratio.h"
#include "support/await.h"
#include "support/fake_provider.h"
#include "support/fake_tmdb.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QTimer>
#include <malloc.h>
#include <unistd.h>

using namespace vyl;

namespace {

constexpr double GoalMib = 80;

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

bool runUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        runFor(5);
    return done();
}

double rssMib()
{
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> parts = f.readAll().split(' ');
    return parts.size() > 1 ? parts[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / 1048576.0 : -1;
}

void printFigures(const char *when, double rss)
{
    const struct mallinfo2 m = mallinfo2();
    const ImageCache &c = ImageCache::instance();
    std::printf("%s: resident %.0f MiB; image cache %d images, %.0f MiB (at most %d, %.0f MiB); allocator %.0f MiB in use, %.0f freed "
                "and kept\n",
                when, rss, c.count(), double(c.currentBytes()) / 1048576.0, c.maxImages(),
                double(c.maxBytes()) / 1048576.0, double(m.uordblks + m.hblkhd) / 1048576.0,
                double(m.fordblks) / 1048576.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    // The page holds an OpenGL picture area: it needs a display (scripts/bench
    // gives it an X server of its own).
    ResidentMemory::keepLittleFreed(); // as the application's main does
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
    for (const VodItemPtr &m : library)
        byId.insert(m->streamId, m);
    test::ManualClock clock; // the page's TMDB turn comes when told

    // One page: open until everything is in, then closed.
    QStringList failures;
    const auto visit = [&](int i) {
        const VodItemPtr item = byId.value(test::FakeCatalogue::movieId(i));
        if (!item) {
            failures << QStringLiteral("movie %1 is not in the library").arg(i);
            return;
        }
        provider.setBody("get_vod_info", provider.catalogue().vodInfo(test::FakeCatalogue::movieId(i)), 1);
        auto *page = new VodDetailScreen(item, false, {});
        page->resize(1280, 720);
        page->show();
        runUntil([page] { return page->detailsEnded(); }, 10000);
        clock.advance(DeferredTmdb::DelayMs);
        const auto posterIn = [page] {
            auto *box = page->findChild<QWidget *>(QStringLiteral("vodDetailPoster"));
            auto *poster = box ? box->findChild<QLabel *>() : nullptr;
            return poster && !poster->pixmap().isNull();
        };
        if (!runUntil([&] { return page->castStrip()->state() == CastStrip::State::Filled && page->trailerKey() &&
                                   posterIn(); },
                      10000))
            failures << QStringLiteral("movie %1: cast, trailer or poster missing").arg(i);
        runFor(20);
        delete page;
    };

    visit(0);
    runFor(200);
    const double first = rssMib();
    printFigures("after the first page", first);
    for (int i = 1; i < titles; ++i) {
        visit(i);
        if ((i + 1) % 50 == 0)
            printFigures(qPrintable(QStringLiteral("after %1 pages").arg(i + 1)), rssMib());
    }
    runFor(500);
    const double last = rssMib();
    printFigures("after the last page", last);
    for (int i = 0; i < std::min(20, titles); ++i)
        visit(i);
    runFor(500);
    printFigures("after the first 20 again", rssMib());
    std::printf("movie pages: %.0f MiB after the first, %.0f after %d distinct titles: %.1f MiB growth\n", first, last,
                titles, last - first);
    if (!failures.isEmpty())
        std::fprintf(stderr, "bench_detail_memory: %s\n", qPrintable(failures.join(QStringLiteral("; "))));
    reportRatio("movie_pages_500_growth_mib", last - first, GoalMib,
                failures.mid(0, 5).join(QStringLiteral("; ")).toStdString());
    return 0;
}
