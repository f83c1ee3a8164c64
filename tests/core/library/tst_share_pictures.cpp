#include "core/config/app_settings.h"
#include "core/images/image_loader.h"
#include "core/library/library_pictures.h"
#include "core/library/library_scanner.h"
#include "support/await.h"
#include "support/fake_ftp_server.h"
#include "support/fake_library_share.h"
#include "support/library_entries.h"
#include "support/temp_app_folder.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace vyl;

namespace {

using test::source;

// A small photo of one colour.
QByteArray photo(QColor colour = Qt::red)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes;
}

// The share's photo at path as the grid and the viewer get it.
LibImage shared(test::FakeLibraryShare &share, const QString &path)
{
    LibImage image;
    image.name = path.section('/', -1);
    image.url = share.baseUrl() + "/" + path;
    return image;
}

// A load a test starts and may leave running when it fails: its result
// goes to a shared place that outlives the test function.
using Result = std::shared_ptr<std::optional<LibraryPictures::Loaded>>;

Result fetchInto(LibImage image, QSize bounds, QObject *owner, bool first = false)
{
    auto out = std::make_shared<std::optional<LibraryPictures::Loaded>>();
    [](LibImage image, QSize bounds, QPointer<QObject> owner, bool first, Result out) -> QCoro::Task<void> {
        *out = co_await LibraryPictures::fetch(image, bounds, owner, first);
    }(std::move(image), bounds, owner, first, out);
    return out;
}

bool shows(const Result &r)
{
    return r->has_value() && !(*r)->image.isNull();
}

// GET requests of one file of the share.
int getsOf(test::FakeLibraryShare &share, const QString &path)
{
    int n = 0;
    for (const test::FakeHttpServer::Request &r : share.requests())
        n += r.method == "GET" && r.path == "/" + path;
    return n;
}

const QSize GridBounds(320, 4096);
const QSize ViewerBounds(1920, 16384);

} // namespace

// The pictures of the library's shares, whatever kind the share is: the
// grid and the viewer share one transfer of a file, the viewer's picture
// goes first on its server, a picture waiting in line is never failed for
// its wait, and a failed picture is asked for again.
class TestSharePictures : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;

private Q_SLOTS:
    void init()
    {
        m_folder.reset();
        m_folder = std::make_unique<test::TempAppFolder>();
        AppSettings::resetForTest();
        LibraryScanner::instance().setLimits({});
        LibraryPictures::forgetForTest();
        ImageLoader::resetForTest();
    }
    void cleanup()
    {
        LibraryScanner::instance().setLimits({});
        ImageLoader::setDeadlineForTest(0);
    }
    void cleanupTestCase() { m_folder.reset(); }

    // A photo of a WebDAV share and of a plain directory index, as the
    // scan lists it: the grid's tile (asked twice) and the viewer, each at
    // its own size, get it from one request, and the viewer opened again
    // once the grid has it shows it without another.
    void gridAndViewerShareOneTransfer_data()
    {
        QTest::addColumn<bool>("webDav");
        QTest::newRow("WebDAV") << true;
        QTest::newRow("directory index") << false;
    }
    void gridAndViewerShareOneTransfer()
    {
        QFETCH(bool, webDav);
        test::FakeLibraryShare share;
        QVERIFY(share.listen());
        share.addFile("fotos/bild.jpg", photo());
        if (!webDav)
            share.setDav(test::FakeLibraryShare::Dav::MethodNotAllowed);
        const QList<MediaEntry> photos = test::await(
            LibraryScanner::instance().scanSource(source(SourceType::Http, share.folderUrl("fotos")), PrivateKind::Image));
        QCOMPARE(test::namesOf(photos), QStringList{"bild.jpg"});
        share.http().closeGate("photo", [](const test::FakeHttpServer::Request &r) { return r.method == "GET"; });
        auto opened = qScopeGuard([&share] { share.http().openGate("photo"); });

        auto grid = std::make_unique<QObject>();
        auto viewer = std::make_unique<QObject>();
        const LibImage image = LibImage::fromEntry(photos.at(0));
        const QList<Result> loads{fetchInto(image, GridBounds, grid.get()), fetchInto(image, GridBounds, grid.get()),
                                  fetchInto(image, ViewerBounds, viewer.get(), true)};
        QTRY_COMPARE(share.http().held("photo"), 1);
        share.http().openGate("photo");
        for (const Result &load : loads)
            QTRY_VERIFY2(shows(load), "a load of the shared transfer showed nothing");
        QCOMPARE(getsOf(share, "fotos/bild.jpg"), 1);

        viewer = std::make_unique<QObject>();
        const Result again = fetchInto(image, ViewerBounds, viewer.get(), true);
        QTRY_VERIFY2(shows(again), "the viewer opened again showed nothing");
        QCOMPARE(getsOf(share, "fotos/bild.jpg"), 1);
    }

    // The grid's photos hold every connection a web share gives pictures,
    // and more wait in line: the viewer's photo is fetched at once, and a
    // photo of the grid the viewer now shows goes ahead of those waiting,
    // while the grid's keep waiting.
    void viewerPictureGoesFirstOnItsServer()
    {
        test::FakeLibraryShare share;
        QVERIFY(share.listen());
        for (int i = 0; i < 8; ++i)
            share.addFile(QString("fotos/p%1.jpg").arg(i), photo());
        const QSet<QString> held{"/fotos/p1.jpg", "/fotos/p2.jpg", "/fotos/p3.jpg", "/fotos/p4.jpg",
                                 "/fotos/p5.jpg", "/fotos/p6.jpg"};
        share.http().closeGate("grid", [held](const test::FakeHttpServer::Request &r) { return held.contains(r.path); });
        auto opened = qScopeGuard([&share] { share.http().openGate("grid"); });

        auto grid = std::make_unique<QObject>();
        QList<Result> tiles;
        for (int i = 1; i <= 6; ++i)
            tiles << fetchInto(shared(share, QString("fotos/p%1.jpg").arg(i)), GridBounds, grid.get());
        const Result queued = fetchInto(shared(share, "fotos/p0.jpg"), GridBounds, grid.get());
        QTRY_COMPARE(share.http().held("grid"), LibraryPictures::HttpPerServer);

        auto viewer = std::make_unique<QObject>();
        const Result shown = fetchInto(shared(share, "fotos/p7.jpg"), ViewerBounds, viewer.get(), true);
        QTRY_VERIFY2(shows(shown), "the viewer's photo waited behind the grid's");
        QVERIFY(!queued->has_value());

        const Result next = fetchInto(shared(share, "fotos/p0.jpg"), ViewerBounds, viewer.get(), true);
        QTRY_VERIFY2(shows(next), "the photo the viewer turned to waited behind the grid's");
        QTRY_VERIFY2(shows(queued), "the grid's tile of the same photo did not get it");
        QCOMPARE(getsOf(share, "fotos/p0.jpg"), 1);
        QCOMPARE(share.http().held("grid"), LibraryPictures::HttpPerServer);
        for (const Result &tile : tiles)
            QVERIFY(!tile->has_value());

        share.http().openGate("grid");
        for (const Result &tile : tiles)
            QTRY_VERIFY2(shows(tile), "a held tile did not come once the share answered");
    }

    // A slow share trickles the grid's photos for longer than a picture
    // may take: a photo waiting in line behind them the whole time is not
    // failed for its wait, and comes once its own transfer runs; the cut
    // ones are worth asking for again.
    void pictureWaitingInLineIsNotFailed()
    {
        test::FakeLibraryShare share;
        QVERIFY(share.listen());
        share.addFile("fotos/p0.jpg", photo());
        constexpr int Trickled = 6;
        for (int i = 1; i <= Trickled; ++i)
            share.http().route(QString("/fotos/t%1.jpg").arg(i), [](const test::FakeHttpServer::Request &) {
                return test::FakeHttpServer::Reply::streamed(std::make_shared<test::FakeHttpServer::Reply::Stream>(),
                                                             -1, -1, 100, 1);
            });
        constexpr int PictureMs = 4000;
        LibraryScanner::Limits limits;
        limits.ftp.deadlineMs = PictureMs;
        limits.ftp.silenceMs = 2000; // the trickle sends ten times a second
        LibraryScanner::instance().setLimits(limits);
        ImageLoader::setDeadlineForTest(PictureMs);

        auto grid = std::make_unique<QObject>();
        QElapsedTimer clock;
        clock.start();
        QList<Result> trickled;
        for (int i = 1; i <= Trickled; ++i)
            trickled << fetchInto(shared(share, QString("fotos/t%1.jpg").arg(i)), GridBounds, grid.get());
        const Result waiting = fetchInto(shared(share, "fotos/p0.jpg"), GridBounds, grid.get());
        QTRY_VERIFY_WITH_TIMEOUT(waiting->has_value(), 30000);
        QVERIFY2(!(*waiting)->image.isNull(), qPrintable(QString("failed after %1 ms").arg(clock.elapsed())));
        QVERIFY2(clock.elapsed() >= PictureMs, "the photo did not wait behind the trickling ones");
        for (const Result &t : trickled) {
            QTRY_VERIFY_WITH_TIMEOUT(t->has_value(), 30000);
            QVERIFY((*t)->image.isNull());
            QVERIFY2((*t)->again, "a photo cut while it still came was taken as broken");
        }
    }

    // A picture that could not be loaded (the server failed, the file was
    // not there yet) is asked for again by the next load, and shows once
    // it can be had.
    void failedPictureLoadsAgainWhenAskedAgain_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("web share") << "http";
        QTest::newRow("FTP share") << "ftp";
        QTest::newRow("local folder") << "local";
    }
    void failedPictureLoadsAgainWhenAskedAgain()
    {
        QFETCH(QString, kind);
        QTemporaryDir root;
        test::FakeLibraryShare share;
        QVERIFY(share.listen());
        test::FakeFtpServer ftp;
        LibImage image;
        image.name = "bild.jpg";
        if (kind == "http") {
            share.addFile("fotos/bild.jpg", photo());
            share.setFailAll(true);
            image = shared(share, "fotos/bild.jpg");
        } else if (kind == "ftp") {
            QVERIFY2(ftp.start(root.path()), qPrintable(ftp.error()));
            image.url = ftp.baseUrl() + "/bild.jpg";
        } else {
            image.file = root.filePath("bild.jpg");
        }
        QVERIFY(test::await(LibraryPictures::load(image, GridBounds)).isNull());

        if (kind == "http") {
            share.setFailAll(false);
        } else {
            QFile file(root.filePath("bild.jpg"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(photo());
        }
        QVERIFY2(!test::await(LibraryPictures::load(image, GridBounds)).isNull(), "the failure was kept");
    }
};

QTEST_GUILESS_MAIN(TestSharePictures)
#include "tst_share_pictures.moc"
