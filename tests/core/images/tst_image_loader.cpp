/*
 * Checks the image cache with its limits and the loader that downloads, scales and stores
 * pictures. The cache tests fill ImageCache directly with images of known size, while the loader
 * tests serve PNG files from a local FakeHttpServer and count its requests. Closing a gate on that
 * server keeps downloads open until the loads under test have all begun. Cache and loader are
 * shared instances and are both reset before each test.
 */
#include "core/images/image_cache.h"
#include "core/images/image_loader.h"
#include "support/await.h"
#include "support/fake_http_server.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

using namespace vyl;

namespace {
QImage solid(int w, int h, QColor c = Qt::red)
{
    // Format_RGB32 takes four bytes per pixel, which makes the byte sums in the cache tests
    // predictable: 100 x 100 x 4 = 40,000.
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(c);
    return img;
}

QByteArray png(int w, int h)
{
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    solid(w, h, Qt::blue).save(&buf, "PNG");
    return bytes;
}

// Starts both loads before awaiting the first, otherwise the second would find the finished image
// in the cache. The parameters are taken by value because the coroutine outlives the call that
// created it.
QCoro::Task<QList<QImage>> loadBoth(QUrl url, QSize size)
{
    auto a = ImageLoader::instance().load(url, size);
    auto b = ImageLoader::instance().load(url, size);
    QList<QImage> out;
    out << co_await std::move(a);
    out << co_await std::move(b);
    co_return out;
}
} // namespace

class TestImageLoader : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Resetting the cache alone would not do: the loader remembers failed addresses itself and has
    // a deadline that a test can change.
    void init()
    {
        ImageCache::resetForTest();
        ImageLoader::resetForTest();
    }

    void cacheEvictsByCount()
    {
        ImageCache &c = ImageCache::instance();
        // The byte limit of 1 GiB is far above these small images, so only the count of three can
        // push one out.
        c.setLimits(1 << 30, 3);
        for (int i = 0; i < 4; ++i)
            c.put(QString::number(i), solid(10, 10));
        QCOMPARE(c.count(), 3);
        QVERIFY(!c.contains("0"));
        // Using "1" makes "2" the oldest.
        QVERIFY(c.get("1"));
        // After "1" was used, the order from oldest to newest is 2, 3, 1, so this fourth image
        // pushes out "2".
        c.put("4", solid(10, 10));
        QVERIFY(c.contains("1"));
        QVERIFY(!c.contains("2"));
    }

    void cacheEvictsByBytes()
    {
        ImageCache &c = ImageCache::instance();
        const qint64 one = solid(100, 100).sizeInBytes(); // 40,000 bytes
        // Room for two images and ten bytes, 80,010 in all. The third image would make 120,000, so
        // the oldest one has to go.
        c.setLimits(one * 2 + 10, 400);
        c.put("a", solid(100, 100));
        c.put("b", solid(100, 100));
        QCOMPARE(c.currentBytes(), one * 2);
        c.put("c", solid(100, 100));
        QCOMPARE(c.count(), 2);
        QVERIFY(!c.contains("a"));
        // An image larger than the whole limit is not kept and evicts nothing.
        c.put("huge", solid(400, 400));
        QVERIFY(!c.contains("huge"));
        QCOMPARE(c.count(), 2);
        // Shrinking the limits evicts at once; replacing a key counts once.
        c.put("c", solid(100, 100));
        QCOMPARE(c.currentBytes(), one * 2);
        // The limit now fits exactly one image. "c" stays because it was stored last, and a total
        // equal to the limit is still allowed.
        c.setLimits(one, 400);
        QCOMPARE(c.count(), 1);
        QVERIFY(c.contains("c"));
        c.clear();
        QCOMPARE(c.currentBytes(), 0);
    }

    void defaultsAreTheStartLimits()
    {
        // 125829120 bytes are 120 x 1024 x 1024. The values hold here because init resets the
        // cache, even after other tests have changed its limits.
        QCOMPARE(ImageCache::instance().maxBytes(), qint64(125829120));
        QCOMPARE(ImageCache::instance().maxImages(), 400);
    }

    void decodeScalesIntoBounds()
    {
        const QImage img = ImageLoader::decodeScaled(png(400, 200), QSize(100, 100));
        // The proportions are kept: the width needs a factor of 1/4 and the height 1/2, and the
        // smaller one wins, giving 100 x 50.
        QCOMPARE(img.size(), QSize(100, 50));
        // Never enlarged; no bounds keeps the size.
        QCOMPARE(ImageLoader::decodeScaled(png(40, 20), QSize(100, 100)).size(), QSize(40, 20));
        QCOMPARE(ImageLoader::decodeScaled(png(40, 20), QSize()).size(), QSize(40, 20));
        QVERIFY(ImageLoader::decodeScaled("not an image", QSize(10, 10)).isNull());
    }

    void downloadsOnceAndCaches()
    {
        test::FakeHttpServer server;
        QVERIFY(server.listen());
        server.route("/poster.png", [](const auto &) {
            return test::FakeHttpServer::Reply::text(png(300, 450), 200, "image/png");
        });
        // Closed before the loads begin, so the first download cannot finish before the second
        // load has joined it.
        server.closeGate("poster", [](const auto &req) { return req.path == "/poster.png"; });
        const QUrl url(server.baseUrl() + "/poster.png");
        auto loads = loadBoth(url, QSize(185, 278));
        QTRY_COMPARE(server.held("poster"), 1); // both wait for one download
        server.openGate("poster");
        const QList<QImage> both = test::await(std::move(loads));
        // 300 x 450 scaled to a width of 185 has a height of 277.5, rounded to 278, so the picture
        // fills the requested box exactly.
        QCOMPARE(both[0].size(), QSize(185, 278));
        QCOMPARE(both[1].size(), QSize(185, 278));
        QCOMPARE(server.count("/poster.png"), 1); // shared download
        QVERIFY(ImageLoader::instance().cached(url, QSize(185, 278)));
        // From the cache now: no further request.
        QVERIFY(!test::await(ImageLoader::instance().load(url, QSize(185, 278))).isNull());
        QCOMPARE(server.count("/poster.png"), 1);
        QCOMPARE(server.requests().first().header("User-Agent"), QByteArray("Vyl/" VYL_VERSION));
    }

    void waitersThatNobodyAwaitsGetTheImageToo()
    {
        // Lists start loads and only take the result in a callback; the
        // waiters end while the first load hands its image over.
        test::FakeHttpServer server;
        QVERIFY(server.listen());
        server.route("/logo.png", [](const auto &) {
            return test::FakeHttpServer::Reply::text(png(120, 120), 200, "image/png");
        });
        server.closeGate("logo", [](const auto &req) { return req.path == "/logo.png"; });
        const QUrl url(server.baseUrl() + "/logo.png");
        QObject context;
        QList<QSize> sizes;
        // Two sizes of the same logo load at once, each with waiters.
        for (const QSize size : {QSize(96, 96), QSize(48, 48)}) {
            // The returned task is handed to connect and not kept. The context object ties the
            // callback to its lifetime: once it is gone, the callback is no longer called.
            for (int i = 0; i < 3; ++i)
                QCoro::connect(ImageLoader::instance().load(url, size), &context,
                               [&sizes](const QImage &image) { sizes << image.size(); });
        }
        QTRY_COMPARE(server.held("logo"), 2); // one download per size
        server.openGate("logo");
        QTRY_COMPARE(sizes.size(), 6);
        // Either download may finish first, so the sizes are sorted before the comparison; their
        // order of arrival is not part of the promise.
        std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
        QCOMPARE(sizes, QList<QSize>({QSize(48, 48), QSize(48, 48), QSize(48, 48), QSize(96, 96), QSize(96, 96),
                                      QSize(96, 96)}));
        QCOMPARE(server.count("/logo.png"), 2);
    }

    void failuresGiveNullAndAreNotRepeated()
    {
        test::FakeHttpServer server;
        QVERIFY(server.listen());
        server.route("/missing.png", [](const auto &) { return test::FakeHttpServer::Reply::text("no", 404); });
        server.route("/garbage.png", [](const auto &) { return test::FakeHttpServer::Reply::text("garbage"); });
        const QUrl missing(server.baseUrl() + "/missing.png");
        QVERIFY(test::await(ImageLoader::instance().load(missing)).isNull());
        QVERIFY(test::await(ImageLoader::instance().load(missing)).isNull());
        // One request for two loads: the failure itself is remembered, and the second null comes
        // without asking the server.
        QCOMPARE(server.count("/missing.png"), 1);
        // Covers the other ways to fail: a body that is no picture, an empty address and a port
        // where the connection fails. A caller sees the same null image for each of them.
        QVERIFY(test::await(ImageLoader::instance().load(QUrl(server.baseUrl() + "/garbage.png"))).isNull());
        QVERIFY(test::await(ImageLoader::instance().load(QUrl())).isNull());
        QVERIFY(test::await(ImageLoader::instance().load(QUrl("http://127.0.0.1:1/x.png"))).isNull());
        // Failed loads take no place in the image cache, so the memory of the missing picture is
        // kept apart from it.
        QCOMPARE(ImageCache::instance().count(), 0);
    }

    // A server that sends a byte now and then never lets the receive
    // time-out strike; the download's overall limit ends it as a failure.
    void tricklingPictureRunsIntoTheDeadline()
    {
        test::FakeHttpServer server;
        QVERIFY(server.listen());
        server.route("/slow.png", [](const auto &) {
            return test::FakeHttpServer::Reply::streamed(std::make_shared<test::FakeHttpServer::Reply::Stream>(), -1,
                                                         -1, 200, 1);
        });
        // Shortens the overall limit to 1.5 s, and the await below gets 20 s, so it is the
        // loader's own limit that ends the wait.
        ImageLoader::setDeadlineForTest(1500);
        const QUrl slow(server.baseUrl() + "/slow.png");
        QElapsedTimer took;
        took.start();
        const QImage image = test::await(ImageLoader::instance().load(slow), 20000);
        const qint64 elapsed = took.elapsed();
        // Set back before the checks, because a failed check leaves the function at once and would
        // skip this line.
        ImageLoader::setDeadlineForTest(0);
        QVERIFY(image.isNull());
        // The lower bound shows that the limit ended the download and not an early error; 100 ms
        // are allowed for timer inaccuracy.
        QVERIFY2(elapsed >= 1400, qPrintable(QString::number(elapsed)));
        QVERIFY(test::await(ImageLoader::instance().load(slow)).isNull());
        // Running into the deadline is remembered like any other failure, so the second load sends
        // no request.
        QCOMPARE(server.count("/slow.png"), 1);
        QCOMPARE(ImageLoader::DeadlineMs, 60000);
    }

    // File addresses pass through the same load() and are scaled alike: 64 x 32 fitted into 32 x
    // 32 gives 32 x 16. A missing file ends as a null image, as a failed download does.
    void localFiles()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("logo.png");
        QVERIFY(solid(64, 32).save(path));
        const QImage img = test::await(ImageLoader::instance().load(QUrl::fromLocalFile(path), QSize(32, 32)));
        QCOMPARE(img.size(), QSize(32, 16));
        QVERIFY(test::await(ImageLoader::instance().load(QUrl::fromLocalFile(dir.filePath("none.png")))).isNull());
    }
};

QTEST_MAIN(TestImageLoader)
#include "tst_image_loader.moc"
