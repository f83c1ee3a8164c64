#include "core/config/app_settings.h"
#include "core/library/library_listing.h"
#include "core/library/library_pictures.h"
#include "core/library/library_scanner.h"
#include "l10n/app_localizations.h"
#include "core/library/private_library.h"
#include "support/await.h"
#include "support/fake_ftp_server.h"
#include "support/fake_library_share.h"
#include "support/library_entries.h"
#include "support/temp_app_folder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QTcpServer>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

using namespace vyl;

Q_DECLARE_METATYPE(vyl::PrivateKind)

namespace {

using test::namesOf;
using test::source;
using test::touch;

// A port on which nothing listens.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

class TestLibraryScanner : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;
    LibraryScanner &scanner = LibraryScanner::instance();

    QList<MediaEntry> scan(const LibrarySource &s, PrivateKind kind = PrivateKind::Video)
    {
        return test::await(scanner.scanSource(s, kind));
    }
    std::optional<QString> check(const LibrarySource &s) { return test::await(scanner.testSource(s)); }

private Q_SLOTS:
    void init()
    {
        m_folder.reset();
        m_folder = std::make_unique<test::TempAppFolder>();
        AppSettings::resetForTest();
        scanner.setLimits({});
    }
    void cleanupTestCase() { m_folder.reset(); }

    // --- listing rules ---------------------------------------------------------------

    void indexPageKeepsOnlyRelativeFiles()
    {
        const QString html = "<a href=\"../\">up</a> <A HREF='/icons/blank.png'>i</A> "
                             "<a href=\"http://127.0.0.1:9/x.mkv\">abs</a> <a class=\"d\" href=\"sub/\">sub</a> "
                             "<a href=\"?C=N\">sort</a> <a href=\"Film%20A.mkv\">Film A</a>";
        QCOMPARE(liblisting::indexNames(html), QStringList{"Film%20A.mkv"});
        const auto entries =
            liblisting::httpEntries("http://nas/f/", liblisting::indexNames(html), PrivateKind::Video, {}, "s");
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.at(0).name, QString("Film A.mkv"));
        QCOMPARE(*entries.at(0).url, QString("http://nas/f/Film%20A.mkv"));
        QVERIFY(!entries.at(0).headers && !entries.at(0).size && entries.at(0).folder.isEmpty());
    }

    // No link of an index leads an entry (and the login sent with it) out
    // of the listed folder or to another server; entities are decoded.
    void indexLinksStayInsideTheFolder_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<QString>("name"); // empty: no entry
        QTest::addColumn<QString>("url");
        QTest::newRow("up twice") << "a/../../x.mp4" << "" << "";
        QTest::newRow("escaped dots") << "%2e%2e/x.mp4" << "" << "";
        QTest::newRow("escaped dots and slash") << "%2E%2E%2Fx.mp4" << "" << "";
        QTest::newRow("escaped slash inside") << "sub%2F..%2F..%2Fx.mp4" << "" << "";
        QTest::newRow("backslash") << "..\\x.mp4" << "" << "";
        QTest::newRow("entity dots") << "&#46;&#x2E;/x.mp4" << "" << "";
        QTest::newRow("other scheme") << "HTTPS://other/x.mp4" << "" << "";
        QTest::newRow("colon in the name") << "Teil:%202.mkv" << "Teil: 2.mkv" << "http://nas/f/Teil:%202.mkv";
        QTest::newRow("down and up") << "sub/../Film.mkv" << "Film.mkv" << "http://nas/f/Film.mkv";
        QTest::newRow("ampersand") << "Tom%20&amp;%20Jerry.mp4" << "Tom & Jerry.mp4" << "http://nas/f/Tom%20&%20Jerry.mp4";
        QTest::newRow("apostrophe") << "Bob&#39;s.mkv" << "Bob's.mkv" << "http://nas/f/Bob's.mkv";
        QTest::newRow("hash in the name") << "./a%23b.mkv" << "a#b.mkv" << "http://nas/f/a%23b.mkv";
        QTest::newRow("fragment") << "c.mkv#t=5" << "c.mkv" << "http://nas/f/c.mkv";
    }
    void indexLinksStayInsideTheFolder()
    {
        QFETCH(QString, href);
        QFETCH(QString, name);
        QFETCH(QString, url);
        const QString html = "<tr><td><a href=\"" + href + "\">x</a></td></tr>";
        const auto entries =
            liblisting::httpEntries("http://nas/f/", liblisting::indexNames(html), PrivateKind::Video, "Basic eDp5", "s");
        if (name.isEmpty()) {
            QVERIFY2(entries.isEmpty(), qPrintable(entries.value(0).url.value_or(QString())));
            return;
        }
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.at(0).name, name);
        QCOMPARE(*entries.at(0).url, url);
    }

    // The readers take one pass over a body: hostile pages of a few hundred
    // KB cost no more than ordinary ones.
    void readersStayLinearOnHostileBodies()
    {
        const QString anchors = QString("<a ").repeated(100000) + "href=";
        const QString tags = QString("<x href").repeated(60000) + ">";
        const QString valid = QString("<a href=\"f.mkv\"").repeated(40000);
        // The thread's own CPU time: a busy machine that keeps the test
        // waiting for a core does not count, a quadratic reader does (it
        // would take minutes on these bodies).
        const auto cpuMs = [] {
            timespec ts{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
            return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
        };
        const qint64 start = cpuMs();
        QVERIFY(liblisting::indexNames(anchors).isEmpty());
        QVERIFY(liblisting::webDavNames(tags).isEmpty());
        QCOMPARE(liblisting::indexNames(valid).size(), 40000);
        const qint64 took = cpuMs() - start;
        QVERIFY2(took < 3000, qPrintable(QString("took %1 ms of CPU time").arg(took)));
    }

    void webDavNamesSkipFolders()
    {
        const QString xml = "<D:multistatus><D:response><D:href>/dav/filme/</D:href></D:response>"
                            "<D:response><D:href> /dav/filme/Ein%20Film.mkv </D:href></D:response>"
                            "<d:response><d:href>/dav/filme/sub/</d:href></d:response>"
                            "<d:response><d:href>http://nas/dav/filme/b.jpg</d:href></d:response>"
                            "<D:response><D:href>/dav/filme/Tom &amp; Jerry.mkv</D:href></D:response>"
                            "<D:response><D:href>/dav/filme/%2e%2e</D:href></D:response>"
                            "<D:response><D:href>/dav/filme/Film:%20Teil%202.mkv</D:href></D:response></D:multistatus>";
        QCOMPARE(liblisting::webDavNames(xml),
                 (QStringList{"Ein%20Film.mkv", "b.jpg", "Tom & Jerry.mkv", "%2e%2e", "Film:%20Teil%202.mkv"}));
        const auto entries = liblisting::httpEntries("http://nas/dav/filme/", liblisting::webDavNames(xml),
                                                     PrivateKind::Video, {}, "s");
        QCOMPARE(namesOf(entries), (QStringList{"Ein Film.mkv", "Tom & Jerry.mkv", "Film: Teil 2.mkv"}));
        QCOMPARE(*entries.at(1).url, QString("http://nas/dav/filme/Tom%20&%20Jerry.mkv"));

        // Lengths come from each file's own response.
        const QString sized = "<D:response><D:href>/d/a.mkv</D:href><D:propstat><D:prop><D:getcontentlength>"
                              "1234</D:getcontentlength></D:prop></D:propstat></D:response>"
                              "<D:response><D:href>/d/b.mkv</D:href></D:response>"
                              "<D:response><D:href>/d/sub/</D:href><D:getcontentlength>9</D:getcontentlength>"
                              "</D:response><D:response><D:href>/d/c.mkv</D:href>"
                              "<D:getcontentlength>12x</D:getcontentlength></D:response>";
        const QList<liblisting::DavItem> items = liblisting::webDavItems(sized);
        QCOMPARE(items.size(), 3);
        QCOMPARE(items.at(0).size, std::optional<qint64>(1234));
        QCOMPARE(items.at(1).size, std::nullopt);
        QCOMPARE(items.at(2).size, std::nullopt);
    }

    void brokenEscapeSkipsOnlyThatName()
    {
        QCOMPARE(liblisting::decodeName("a%2Bb+c%C3%A4.mkv"), std::optional<QString>("a+b+cä.mkv"));
        QCOMPARE(liblisting::decodeName("bad%zz.mkv"), std::nullopt);
        QCOMPARE(liblisting::decodeName("cut%4"), std::nullopt);
        QCOMPARE(liblisting::decodeName("notutf8%FF.mkv"), std::nullopt);
        const auto entries = liblisting::httpEntries("http://nas/", {"bad%zz.mkv", "good.mkv", "good.mkv"},
                                                     PrivateKind::Video, {}, "s");
        QCOMPARE(namesOf(entries), (QStringList{"good.mkv", "good.mkv"}));
    }

    void ftpListingsOfBothForms()
    {
        const QByteArray unixListing = "drwxr-xr-x 2 ftp ftp 4096 Jan 01 10:00 Serie\r\n"
                                       "-rw-r--r-- 1 ftp ftp 1234 Jan 01 2023 Mein Film.mkv\r\n"
                                       "lrwxrwxrwx 1 ftp ftp 9 Feb 3 09:00 neu.mkv -> Mein Film.mkv\r\n"
                                       "total 12\r\n";
        const QList<liblisting::FtpItem> u = liblisting::parseList(unixListing);
        QCOMPARE(u.size(), 3);
        QCOMPARE(u.at(0), (liblisting::FtpItem{"Serie", true, std::nullopt}));
        QCOMPARE(u.at(1), (liblisting::FtpItem{"Mein Film.mkv", false, 1234}));
        QCOMPARE(u.at(2).name, QString("neu.mkv"));
        const QList<liblisting::FtpItem> dos =
            liblisting::parseList("01-02-24  10:00AM       <DIR>          Fotos\r\n01-02-24  11:30PM     77 a b.jpg\r\n");
        QCOMPARE(dos, (QList<liblisting::FtpItem>{{"Fotos", true, std::nullopt}, {"a b.jpg", false, 77}}));
        const QList<liblisting::FtpItem> mlsd =
            liblisting::parseMlsd("type=cdir;perm=el; .\r\ntype=file;size=5;modify=20240101; x y.mp4\r\nType=dir; Sub\r\n");
        QCOMPARE(mlsd, (QList<liblisting::FtpItem>{{".", true, std::nullopt}, {"x y.mp4", false, 5}, {"Sub", true, std::nullopt}}));
    }

    // A server may list names that reach outside the listed folder; they
    // are dropped in both listing forms, as web listings drop them.
    void ftpNamesWithSeparatorsAreDropped()
    {
        const QList<liblisting::FtpItem> mlsd = liblisting::parseMlsd(
            "type=file;size=5; ../geheim.mkv\r\ntype=file;size=5; a\\..\\b.mkv\r\ntype=dir; ../oben\r\n"
            "type=file;size=5; gut.mkv\r\n");
        QCOMPARE(mlsd, (QList<liblisting::FtpItem>{{"gut.mkv", false, 5}}));
        const QList<liblisting::FtpItem> classic =
            liblisting::parseList("-rw-r--r-- 1 ftp ftp 12 Jan 01 2023 ../../geheim.mkv\r\n"
                                  "01-02-24  11:30PM     77 ..\\b.jpg\r\n"
                                  "-rw-r--r-- 1 ftp ftp 12 Jan 01 2023 gut.mkv\r\n");
        QCOMPARE(classic, (QList<liblisting::FtpItem>{{"gut.mkv", false, 12}}));
    }

    // --- local folders ------------------------------------------------------------------

    void localWalkReadsFourLevelsAndSkipsLinks()
    {
        QTemporaryDir root;
        touch(root.filePath("top.mkv"));
        touch(root.filePath("bild.JPG"));
        touch(root.filePath("a/b/c/d/tief.mkv"), "12345");
        touch(root.filePath("a/b/c/d/e/zu-tief.mkv"));
        touch(root.filePath("Serie/S01E01.mp4"));
        touch(root.filePath("Serie/notes.txt"));
        QTemporaryDir outside;
        touch(outside.filePath("fremd.mkv"));
        QVERIFY(QFile::link(outside.path(), root.filePath("link")));
        QVERIFY(QFile::link(root.filePath("top.mkv"), root.filePath("link.mkv")));

        QList<MediaEntry> videos = scan(source(SourceType::Local, root.path()));
        liblisting::sortByName(videos);
        QCOMPARE(namesOf(videos), (QStringList{"S01E01.mp4", "tief.mkv", "top.mkv"}));
        QCOMPARE(videos.at(0).folder, QString("Serie"));
        QCOMPARE(videos.at(1).folder, QString("a/b/c/d"));
        QCOMPARE(videos.at(1).size, std::optional<qint64>(5));
        QCOMPARE(*videos.at(1).file, root.filePath("a/b/c/d/tief.mkv"));
        QVERIFY(videos.at(2).folder.isEmpty() && !videos.at(2).url);

        const QList<MediaEntry> images = scan(source(SourceType::Local, root.path() + "/"), PrivateKind::Image);
        QCOMPARE(namesOf(images), QStringList{"bild.JPG"});
        QVERIFY(images.at(0).isImage);

        QVERIFY(scan(source(SourceType::Local, root.filePath("fehlt"))).isEmpty());
        QCOMPARE(check(source(SourceType::Local, root.path())), std::nullopt);
        QCOMPARE(check(source(SourceType::Local, root.filePath("fehlt"))),
                 std::optional<QString>("Ordner nicht gefunden oder kein Zugriff."));
    }

    // A local folder is usable only when it holds media: an empty one (the
    // mount point of a drive that is not connected) or one of other files
    // is reachable, but the test says that it found nothing.
    void connectionTestOfALocalFolderLooksForMedia_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("usable");
        QTest::newRow("empty") << QStringList{} << false;
        QTest::newRow("no media") << QStringList{"notes.txt", "sub/readme.md"} << false;
        QTest::newRow("a photo") << QStringList{"bild.jpg"} << true;
        QTest::newRow("a movie below") << QStringList{"Serie/Staffel 1/S01E01.mkv"} << true;
    }
    void connectionTestOfALocalFolderLooksForMedia()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, usable);
        QTemporaryDir root;
        for (const QString &f : files)
            touch(root.filePath(f));
        const std::optional<QString> got = check(source(SourceType::Local, root.path()));
        if (usable)
            QCOMPARE(got, std::nullopt);
        else
            QCOMPARE(got, std::optional<QString>(L::of()->libsourceNoMediaHere()));
    }

    void localWalkStopsEnteringFoldersPastTheCap()
    {
        QTemporaryDir one;
        for (int i = 0; i < 6000; ++i)
            touch(one.filePath(QString("f%1.mkv").arg(i)));
        QCOMPARE(scan(source(SourceType::Local, one.path())).size(), 6000);

        // Three folders of 2600: the second takes the count past 5000, the
        // third is not entered.
        QTemporaryDir spread;
        for (const char *folder : {"a", "b", "c"})
            for (int i = 0; i < 2600; ++i)
                touch(spread.filePath(QString("%1/f%2.mkv").arg(folder).arg(i)));
        QCOMPARE(scan(source(SourceType::Local, spread.path())).size(), 5200);
    }

    // --- HTTP and WebDAV ---------------------------------------------------------------------

    void webDavListingWithLogin()
    {
        test::FakeLibraryShare share;
        QVERIFY(share.listen());
        share.setLogin("anna", "");
        share.addFile("filme/Ein Film.mkv", "x");
        share.addFile("filme/Bild 1.jpg", "x");
        share.addFolder("filme/Serie");
        const LibrarySource s = source(SourceType::Http, share.folderUrl("filme").chopped(1), "anna", "");
        const QList<MediaEntry> entries = scan(s);
        QCOMPARE(namesOf(entries), QStringList{"Ein Film.mkv"});
        const MediaEntry &e = entries.at(0);
        QCOMPARE(*e.url, share.folderUrl("filme") + "Ein%20Film.mkv");
        QCOMPARE(e.headers->value("Authorization"), QString("Basic ") + QByteArray("anna:").toBase64());
        QCOMPARE(e.size, std::optional<qint64>(1)); // the length the WebDAV answer gives
        QVERIFY(e.folder.isEmpty() && !e.isImage);
        QCOMPARE(e.sourceId, s.id);
        QCOMPARE(share.count("GET"), 0);
        const auto propfind = share.requests().at(0);
        QCOMPARE(propfind.header("Depth"), QByteArray("1"));
        QVERIFY(propfind.header("User-Agent").isEmpty() || !propfind.header("User-Agent").startsWith("Vyl"));
        QCOMPARE(check(s), std::nullopt);
    }

    void loginInTheAddressBecomesTheHeader()
    {
        test::FakeLibraryShare share;
        QVERIFY(share.listen());
        share.setLogin("anna", "ge heim");
        share.addFile("f/a.mkv");
        const QString address = share.folderUrl("f").replace("http://", "http://anna:ge%20heim@");
        const QList<MediaEntry> entries = scan(source(SourceType::Http, address));
        QCOMPARE(namesOf(entries), QStringList{"a.mkv"});
        QCOMPARE(*entries.at(0).url, share.folderUrl("f") + "a.mkv");
        QCOMPARE(entries.at(0).headers->value("Authorization"),
                 QString("Basic ") + QByteArray("anna:ge heim").toBase64());
    }

    void webDavFallsThroughToTheIndex_data()
    {
        QTest::addColumn<int>("dav"); // FakeLibraryShare::Dav
        QTest::addColumn<bool>("onlyFolders");
        QTest::addColumn<PrivateKind>("kind");
        QTest::addColumn<int>("gets");
        QTest::addColumn<QStringList>("names");
        const int multi = int(test::FakeLibraryShare::Dav::Multistatus);
        QTest::newRow("405 plain web server") << int(test::FakeLibraryShare::Dav::MethodNotAllowed) << false
                                              << PrivateKind::Video << 1 << QStringList{"a.mkv"};
        QTest::newRow("500 on PROPFIND") << int(test::FakeLibraryShare::Dav::ServerError) << false
                                         << PrivateKind::Video << 1 << QStringList{"a.mkv"};
        QTest::newRow("207 with folders only") << multi << true << PrivateKind::Video << 1 << QStringList{};
        QTest::newRow("207 files of the other kind") << multi << false << PrivateKind::Image << 0 << QStringList{};
    }
    void webDavFallsThroughToTheIndex()
    {
        QFETCH(int, dav);
        QFETCH(bool, onlyFolders);
        QFETCH(PrivateKind, kind);
        QFETCH(int, gets);
        QFETCH(QStringList, names);
        test::FakeLibraryShare share;
        QVERIFY(share.listen());
        share.setDav(test::FakeLibraryShare::Dav(dav));
        share.addFolder("f/sub");
        if (!onlyFolders)
            share.addFile("f/a.mkv");
        QCOMPARE(namesOf(scan(source(SourceType::Http, share.folderUrl("f")), kind)), names);
        QCOMPARE(share.count("GET"), gets);
    }

    // A series category over a share reads the folders directly inside the
    // source's folder, one per series; a movie category reads only the
    // folder itself.
    void seriesFoldersOfAShare_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("WebDAV") << "dav";
        QTest::newRow("directory index (no WebDAV)") << "index";
        QTest::newRow("FTP") << "ftp";
    }
    void seriesFoldersOfAShare()
    {
        QFETCH(QString, how);
        test::FakeLibraryShare share;
        QVERIFY(share.listen());
        share.addFile("serien/Die Küste/Die Küste S01E01.mkv", "12");
        share.addFile("serien/Die Küste/Die Küste S01E02.mkv");
        share.addFile("serien/Die Küste/folder.jpg");
        share.addFile("serien/Die Küste/Extras/tief.mkv"); // two levels down: not read
        share.addFile("serien/Nachtschicht/N S01E01.mkv");
        share.addFile("serien/lose.mkv");
        share.addFile("anderswo/fremd.mkv");
        QTemporaryDir root;
        test::FakeFtpServer ftp;
        QString folder;
        if (how == "ftp") {
            QVERIFY(share.writeTo(root.path()));
            QVERIFY2(ftp.start(root.path()), qPrintable(ftp.error()));
            folder = ftp.baseUrl() + "/serien/";
        } else {
            if (how == "index")
                share.setDav(test::FakeLibraryShare::Dav::MethodNotAllowed);
            folder = share.folderUrl("serien");
        }
        PrivateCategory c{"c", "Serien", PrivateKind::Series, false,
                          {source(how == "ftp" ? SourceType::Ftp : SourceType::Http, folder)}};
        QStringList got;
        for (const MediaFolder &g : test::await(scanner.scanCategoryGrouped(c)))
            got << g.name + ":" + namesOf(g.entries).join(",");
        QCOMPARE(got, (QStringList{"Die Küste:Die Küste S01E01.mkv,Die Küste S01E02.mkv",
                                   "Nachtschicht:N S01E01.mkv", "Einzeldateien:lose.mkv"}));
        const QList<MediaEntry> all = test::await(scanner.scanCategory(c));
        QCOMPARE(*all.at(0).url, folder + "Die%20K%C3%BCste/Die%20K%C3%BCste%20S01E01.mkv");
        c.kind = PrivateKind::Video;
        QCOMPARE(namesOf(test::await(scanner.scanCategory(c))), QStringList{"lose.mkv"});
    }

    // The connection test reads a series share as the scan does: episodes
    // in the series folders count as media; for a movie category they do not.
    void connectionTestOfASeriesShare_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("WebDAV") << "dav";
        QTest::newRow("directory index (no WebDAV)") << "index";
        QTest::newRow("FTP") << "ftp";
    }
    void connectionTestOfASeriesShare()
    {
        QFETCH(QString, how);
        test::FakeLibraryShare share;
        QVERIFY(share.listen());
        share.addFile("serien/Die Küste/Die Küste S01E01.mkv");
        share.addFile("serien/Nachtschicht/N S01E01.mkv");
        QTemporaryDir root;
        test::FakeFtpServer ftp;
        QString folder = share.folderUrl("serien");
        if (how == "ftp") {
            QVERIFY(share.writeTo(root.path()));
            QVERIFY2(ftp.start(root.path()), qPrintable(ftp.error()));
            folder = ftp.baseUrl() + "/serien/";
        } else if (how == "index") {
            share.setDav(test::FakeLibraryShare::Dav::MethodNotAllowed);
        }
        const LibrarySource s = source(how == "ftp" ? SourceType::Ftp : SourceType::Http, folder);
        const std::optional<QString> series = test::await(scanner.testSource(s, PrivateKind::Series));
        QVERIFY2(!series, qPrintable(series.value_or(QString())));
        const std::optional<QString> movies = test::await(scanner.testSource(s, PrivateKind::Video));
        QVERIFY(movies);
        QVERIFY2(movies->startsWith(how == "ftp" ? "FTP nicht erreichbar" : "Verbindung ok, aber keine Medien"),
                 qPrintable(*movies));
    }

    // A share whose series folders never answer: the scan reads a few at a
    // time, reports its progress, and ends at its own deadline saying how
    // far it got, long before the requests' own limits.
    void seriesScanEndsAtItsDeadline()
    {
        test::FakeLibraryShare share;
        QVERIFY(share.listen());
        for (int i = 1; i <= 10; ++i)
            share.addFile(QString("serien/Serie %1/E%1.mkv").arg(i));
        share.addFile("serien/lose.mkv");
        share.holdFoldersInside("serien");
        LibraryScanner::Limits limits;
        limits.scanDeadlineMs = 3000;
        scanner.setLimits(limits);
        PrivateCategory c{"c", "Serien", PrivateKind::Series, false, {source(SourceType::Http, share.folderUrl("serien"))}};
        QList<std::pair<int, int>> progress;
        LibraryScanner::ScanControl control;
        control.progress = [&progress](int done, int total) { progress.append({done, total}); };
        QElapsedTimer clock;
        clock.start();
        const LibraryScanner::CategoryScan got = test::await(scanner.scanCategoryWith(c, control), 30000);
        QVERIFY2(clock.elapsed() < limits.requestDeadlineMs, qPrintable(QString("took %1 ms").arg(clock.elapsed())));
        QVERIFY(got.timedOut);
        QCOMPARE(got.foldersTotal, 10);
        QVERIFY2(got.foldersRead <= limits.foldersAtOnce, qPrintable(QString::number(got.foldersRead)));
        QCOMPARE(namesOf(got.entries), QStringList{"lose.mkv"});
        QVERIFY(!progress.isEmpty());
        QCOMPARE(progress.first(), std::make_pair(0, 10));
        // One request for each folder in flight, at most four at a time
        // (seriesScanEndsWithItsPage waits for all four); the rest never
        // asked.
        int folderRequests = 0;
        for (const auto &r : share.requests())
            folderRequests += r.path.contains("Serie");
        QVERIFY2(folderRequests >= 1 && folderRequests <= limits.foldersAtOnce, qPrintable(QString::number(folderRequests)));
    }

    // Closing the page ends the scan: its held requests are aborted and no
    // further folder is asked for.
    void seriesScanEndsWithItsPage()
    {
        test::FakeLibraryShare share;
        QVERIFY(share.listen());
        for (int i = 1; i <= 10; ++i)
            share.addFile(QString("serien/Serie %1/E%1.mkv").arg(i));
        share.holdFoldersInside("serien");
        PrivateCategory c{"c", "Serien", PrivateKind::Series, false, {source(SourceType::Http, share.folderUrl("serien"))}};
        auto page = std::make_unique<QObject>();
        std::optional<LibraryScanner::CategoryScan> got;
        auto run = [&]() -> QCoro::Task<void> {
            got = co_await scanner.scanCategoryWith(c, {page.get(), true, {}, {}});
        };
        auto task = run();
        auto folderRequests = [&share] {
            int n = 0;
            for (const auto &r : share.requests())
                n += r.path.contains("Serie");
            return n;
        };
        QTRY_COMPARE_WITH_TIMEOUT(folderRequests(), 4, 20000);
        page.reset();
        QTRY_VERIFY2_WITH_TIMEOUT(got.has_value(), "the scan ran on after its page closed", 20000);
        QVERIFY(!got->timedOut);
        QCOMPARE(folderRequests(), 4);
    }

    // Which folder hrefs of a listing name a series folder of base.
    void childFoldersOfAListing_data()
    {
        QTest::addColumn<QString>("href");
        QTest::addColumn<QString>("segment"); // empty: none
        QTest::newRow("relative") << "Die%20K%C3%BCste/" << "Die%20K%C3%BCste";
        QTest::newRow("absolute path") << "/dav/serien/A/" << "A";
        QTest::newRow("whole address") << "http://nas:8080/dav/serien/A/" << "A";
        QTest::newRow("raw blank and umlaut") << "/dav/serien/Die Küste/" << "Die%20K%C3%BCste";
        QTest::newRow("the folder itself") << "/dav/serien/" << "";
        QTest::newRow("two levels down") << "/dav/serien/A/B/" << "";
        QTest::newRow("the parent") << "/dav/" << "";
        QTest::newRow("beside it") << "/dav/filme/" << "";
        QTest::newRow("another server") << "http://other:8080/dav/serien/A/" << "";
        QTest::newRow("another port") << "http://nas/dav/serien/A/" << "";
        QTest::newRow("escaped separator") << "/dav/serien/A%2FB/" << "";
        QTest::newRow("dot segments") << "/dav/serien/../filme/" << "";
    }
    void childFoldersOfAListing()
    {
        QFETCH(QString, href);
        QFETCH(QString, segment);
        const auto got = liblisting::childFolder("http://nas:8080/dav/serien/", href);
        QCOMPARE(got.value_or(QString()), segment);
    }

    void connectionTestMessages_data()
    {
        QTest::addColumn<int>("case_");
        QTest::addColumn<QString>("message");
        QTest::newRow("401") << 0 << "Zugang verweigert — Benutzername/Passwort prüfen.";
        QTest::newRow("403") << 1 << "Zugang verweigert — Benutzername/Passwort prüfen.";
        QTest::newRow("500") << 2 << "Nicht erreichbar: HTTP 500";
        QTest::newRow("nobody listens") << 3 << "Nicht erreichbar: ";
        QTest::newRow("empty share") << 4
                                     << "Verbindung ok, aber keine Medien gefunden. Ist der Ordner als "
                                        "Verzeichnis-Index oder WebDAV freigegeben?";
        QTest::newRow("smb") << 5
                             << "SMB-Adressen (smb://) funktionieren nicht. Nutze am PC den Netzwerkpfad "
                                "\\\\SERVER\\Freigabe — den liest Vyl direkt.";
    }
    void connectionTestMessages()
    {
        QFETCH(int, case_);
        QFETCH(QString, message);
        test::FakeLibraryShare share;
        QVERIFY(share.listen());
        share.addFile("f/notes.txt");
        QString address = share.folderUrl("f");
        if (case_ == 0)
            share.setLogin("anna", "richtig", 401);
        if (case_ == 1)
            share.setLogin("anna", "richtig", 403);
        if (case_ == 2)
            share.setFailAll(true);
        if (case_ == 3)
            address = QString("http://127.0.0.1:%1/f/").arg(closedPort());
        const LibrarySource s =
            case_ == 5 ? source(SourceType::Smb, "smb://nas/f") : source(SourceType::Http, address, "anna", "falsch");
        const std::optional<QString> got = check(s);
        QVERIFY(got);
        QVERIFY2(got->startsWith(message), qPrintable(*got));
        if (case_ == 3)
            QVERIFY(got->size() > message.size());
        QVERIFY(scan(s).isEmpty());
    }

    void redirectToAnotherServerDropsTheLogin()
    {
        test::FakeLibraryShare other;
        QVERIFY(other.listen());
        other.addFile("ziel/Film.mkv");
        test::FakeLibraryShare share;
        QVERIFY(share.listen());
        share.setLogin("anna", "geheim");
        share.addFolder("f");
        share.redirectFolder("f", other.folderUrl("ziel"));
        const QList<MediaEntry> entries = scan(source(SourceType::Http, share.folderUrl("f"), "anna", "geheim"));
        QCOMPARE(namesOf(entries), QStringList{"Film.mkv"});
        QVERIFY(!other.requests().isEmpty());
        for (const auto &r : other.requests())
            QVERIFY2(r.header("Authorization").isEmpty(), r.method.constData());
        // On the same server the login goes along.
        share.redirectFolder("f", share.folderUrl("g"));
        share.addFile("g/Zwei.mkv");
        QCOMPARE(namesOf(scan(source(SourceType::Http, share.folderUrl("f"), "anna", "geheim"))),
                 QStringList{"Zwei.mkv"});
    }

    // Each request ends at its deadline however slowly the server trickles
    // (3 bytes a second here), and says so like every other time-out.
    void slowShareEndsAtTheDeadline()
    {
        test::FakeLibraryShare share;
        QVERIFY(share.listen());
        share.setTrickle(3);
        LibraryScanner::Limits limits;
        limits.requestDeadlineMs = 1500;
        scanner.setLimits(limits);
        QElapsedTimer clock;
        clock.start();
        const std::optional<QString> got = check(source(SourceType::Http, share.folderUrl("f")));
        QVERIFY(got);
        QVERIFY2(got->startsWith("Nicht erreichbar: Zeitüberschreitung beim Empfangen"), qPrintable(*got));
        // PROPFIND and GET, each ending at its own deadline.
        QVERIFY2(clock.elapsed() < 2 * 1500 + 3000, qPrintable(QString("took %1 ms").arg(clock.elapsed())));
    }

    // --- FTP ---------------------------------------------------------------------------------

    void slowFtpListingEndsAtTheDeadline()
    {
        QTemporaryDir root;
        for (int i = 0; i < 5; ++i)
            touch(root.filePath(QString("Film %1.mkv").arg(i)));
        test::FakeFtpServer ftp;
        ftp.setBytesPerSecond(3);
        QVERIFY2(ftp.start(root.path()), qPrintable(ftp.error()));
        LibraryScanner::Limits limits;
        limits.ftp.deadlineMs = 2000;
        scanner.setLimits(limits);
        QElapsedTimer clock;
        clock.start();
        const std::optional<QString> got = check(source(SourceType::Ftp, ftp.baseUrl()));
        QVERIFY2(got && got->startsWith("Nicht erreichbar: "), qPrintable(got.value_or("(none)")));
        QVERIFY2(clock.elapsed() < 2000 + 3000, qPrintable(QString("took %1 ms").arg(clock.elapsed())));
    }

    // A share that keeps its answer holds a thread of the FTP transfers'
    // own, never one of the application's shared pool, and closing the page
    // ends the held listing.
    void heldFtpListingLeavesTheSharedPoolFreeAndEndsWithItsPage()
    {
        QTcpServer silent; // accepts and never greets, as a stuck share does
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        const QString address = QString("ftp://127.0.0.1:%1/serien/").arg(silent.serverPort());
        PrivateCategory c{"c", "Serien", PrivateKind::Series, false, {source(SourceType::Ftp, address)}};
        QThreadPool *shared = QThreadPool::globalInstance();
        const int sharedThreads = shared->maxThreadCount();
        shared->setMaxThreadCount(1); // a small device, with the held listing running
        const auto restore = qScopeGuard([&] { shared->setMaxThreadCount(sharedThreads); });

        auto page = std::make_unique<QObject>();
        std::optional<LibraryScanner::CategoryScan> got;
        auto run = [&]() -> QCoro::Task<void> {
            got = co_await scanner.scanCategoryWith(c, {page.get(), true, {}, {}});
        };
        auto task = run();
        QTRY_VERIFY2_WITH_TIMEOUT(silent.hasPendingConnections(), "the listing never reached the share", 20000);

        QFuture<int> other = QtConcurrent::run([] { return 1; });
        QTRY_VERIFY2_WITH_TIMEOUT(other.isFinished(), "other work waited behind the held FTP listing", 5000);
        QVERIFY(!got.has_value());

        page.reset();
        QTRY_VERIFY2_WITH_TIMEOUT(got.has_value(), "the FTP listing ran on after its page closed", 10000);
        QVERIFY(got->entries.isEmpty());
    }

    // A listing past the cap is refused whole; reading it never holds up
    // the UI thread.
    void oversizedFtpListingIsRefusedOffTheUiThread()
    {
        QTemporaryDir root;
        test::FakeFtpServer ftp;
        ftp.setListedFiles(260000); // about 19 MB of machine listing
        QVERIFY2(ftp.start(root.path()), qPrintable(ftp.error()));
        QElapsedTimer gap;
        qint64 worst = 0;
        QTimer probe;
        probe.setInterval(10);
        connect(&probe, &QTimer::timeout, this, [&] { worst = std::max(worst, gap.restart()); });
        QElapsedTimer took;
        gap.start();
        took.start();
        probe.start();
        const QList<MediaEntry> entries = scan(source(SourceType::Ftp, ftp.baseUrl()));
        probe.stop();
        const qint64 scanMs = took.elapsed();
        QCOMPARE(entries.size(), 0);
        // Read and parsed on the UI thread, the listing would hold it for
        // most of the scan; elsewhere the probe sees only the short gaps a
        // busy machine leaves between two turns of the UI thread.
        QVERIFY2(worst * 3 < scanMs,
                 qPrintable(QString("the UI thread stalled %1 ms of the %2 ms the scan took").arg(worst).arg(scanMs)));

        test::FakeFtpServer small;
        small.setListedFiles(3000);
        QVERIFY2(small.start(root.path()), qPrintable(small.error()));
        QCOMPARE(scan(source(SourceType::Ftp, small.baseUrl())).size(), 3000);
    }

    // Names with blanks, brackets and percent signs reach the engine as the
    // server listed them (the engine sends the path unchanged).
    void ftpFileAddressesForTheEngineAreTheListedPaths()
    {
        QTemporaryDir root;
        touch(root.filePath("filme/Mein Film [x] 100%.mkv"), "1234");
        test::FakeFtpServer ftp;
        QVERIFY2(ftp.start(root.path(), "anna", "pa ss@:w"), qPrintable(ftp.error()));
        const PrivateCategory c = test::await(PrivateLibrary::instance().addCategory(false, PrivateKind::Video, "F"));
        test::await(PrivateLibrary::instance().addNetworkSource(c.id, ftp.baseUrl() + "/filme/", "anna", "pa ss@:w"));
        const LibrarySource own = PrivateLibrary::instance().category(c.id)->sources.at(0);
        const QList<MediaEntry> found = scan(own);
        QCOMPARE(namesOf(found), QStringList{"Mein Film [x] 100%.mkv"});
        QCOMPARE(PrivateLibrary::instance().engineAddress(found.at(0)),
                 QString("ftp://anna:pa%20ss%40%3Aw@127.0.0.1:%1/filme/Mein Film [x] 100%.mkv").arg(ftp.port()));
    }

    // Photos of an FTP share come through the listing's FTP engine with the
    // source's login; a file that does not decode gives no picture.
    void ftpPhotoLoadsWithItsLogin()
    {
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath("fotos")));
        QImage red(64, 48, QImage::Format_RGB32);
        red.fill(Qt::red);
        QVERIFY(red.save(root.filePath("fotos/Urlaub [1] 100%.jpg")));
        touch(root.filePath("fotos/kaputt.heic"), "no picture");
        test::FakeFtpServer ftp;
        QVERIFY2(ftp.start(root.path(), "anna", "ge heim", false), qPrintable(ftp.error()));
        PrivateLibrary &lib = PrivateLibrary::instance();
        const PrivateCategory c = test::await(lib.addCategory(false, PrivateKind::Image, "Fotos"));
        test::await(lib.addNetworkSource(c.id, ftp.baseUrl() + "/fotos", "anna", "ge heim"));
        QList<MediaEntry> photos = scan(lib.category(c.id)->sources.at(0), PrivateKind::Image);
        liblisting::sortByName(photos);
        QCOMPARE(namesOf(photos), (QStringList{"kaputt.heic", "Urlaub [1] 100%.jpg"}));

        const QImage got = test::await(LibraryPictures::load(LibImage::fromEntry(photos.at(1)), QSize(32, 4096)));
        QCOMPARE(got.size(), QSize(32, 24));
        QCOMPARE(QColor(got.pixel(16, 12)).red() > 200 && QColor(got.pixel(16, 12)).green() < 60, true);
        QVERIFY(test::await(LibraryPictures::load(LibImage::fromEntry(photos.at(0)), QSize(32, 4096))).isNull());
        for (const QString &login : ftp.logins())
            QCOMPARE(login, QString("anna ge heim"));
    }

    // A login typed into an FTP address logs in (it used to be ignored).
    void ftpLoginFromTheAddress()
    {
        QTemporaryDir root;
        touch(root.filePath("a.mkv"));
        test::FakeFtpServer ftp;
        QVERIFY2(ftp.start(root.path(), "bob", "g e@heim", false), qPrintable(ftp.error()));
        const PrivateCategory c = test::await(PrivateLibrary::instance().addCategory(false, PrivateKind::Video, "F"));
        const QString typed = ftp.baseUrl().replace("ftp://", "ftp://bob:g%20e%40heim@") + "/";
        test::await(PrivateLibrary::instance().addNetworkSource(c.id, typed, "", ""));
        const LibrarySource s = PrivateLibrary::instance().category(c.id)->sources.at(0);
        QCOMPARE(namesOf(scan(s)), QStringList{"a.mkv"});
        QCOMPARE(ftp.logins().last(), QString("bob g e@heim"));
    }

    void ftpListsOneFolderWithAndWithoutLogin()
    {
        QTemporaryDir root;
        touch(root.filePath("Film A.mkv"), "1234567");
        touch(root.filePath("foto.jpg"), "12");
        touch(root.filePath("Unterordner/tief.mkv"));
        touch(root.filePath("filme/B%C.mp4"), "123");
        test::FakeFtpServer ftp;
        QVERIFY2(ftp.start(root.path(), "anna", "pa ss@:w"), qPrintable(ftp.error()));

        // No user: the anonymous login, no path lists "/".
        const LibrarySource anon = source(SourceType::Ftp, ftp.baseUrl());
        const QList<MediaEntry> videos = scan(anon);
        QCOMPARE(namesOf(videos), QStringList{"Film A.mkv"});
        QCOMPARE(*videos.at(0).url, QString("ftp://127.0.0.1:%1/Film%20A.mkv").arg(ftp.port()));
        QCOMPARE(videos.at(0).size, std::optional<qint64>(7));
        QVERIFY(videos.at(0).folder.isEmpty() && !videos.at(0).file);
        QCOMPARE(ftp.logins().last(), QString("anonymous ftpguest1@"));
        QCOMPARE(namesOf(scan(anon, PrivateKind::Image)), QStringList{"foto.jpg"});

        // A user of its own: the addresses still carry no login; only the
        // address handed to the playback engine does.
        const PrivateCategory c = test::await(PrivateLibrary::instance().addCategory(false, PrivateKind::Video, "F"));
        test::await(PrivateLibrary::instance().addNetworkSource(c.id, ftp.baseUrl() + "/filme", "anna", "pa ss@:w"));
        const LibrarySource own = PrivateLibrary::instance().category(c.id)->sources.at(0);
        const QList<MediaEntry> mine = scan(own);
        QCOMPARE(namesOf(mine), QStringList{"B%C.mp4"});
        QCOMPARE(*mine.at(0).url, QString("ftp://127.0.0.1:%1/filme/B%25C.mp4").arg(ftp.port()));
        QCOMPARE(ftp.logins().last(), QString("anna pa ss@:w"));
        QCOMPARE(PrivateLibrary::instance().engineAddress(mine.at(0)),
                 QString("ftp://anna:pa%20ss%40%3Aw@127.0.0.1:%1/filme/B%C.mp4").arg(ftp.port()));
        QCOMPARE(check(own), std::nullopt);

        const LibrarySource wrong = source(SourceType::Ftp, ftp.baseUrl() + "/filme/", "anna", "falsch");
        QVERIFY(scan(wrong).isEmpty());
        QCOMPARE(check(wrong), std::optional<QString>("Zugang verweigert — Benutzername/Passwort prüfen."));
        QVERIFY(scan(source(SourceType::Ftp, ftp.baseUrl() + "/fehlt/")).isEmpty());
        QVERIFY(scan(source(SourceType::Ftp, "ftp:///ohne-host/")).isEmpty());
    }

    void anonymousLoginIsASetting()
    {
        QTemporaryDir root;
        touch(root.filePath("a.mkv"));
        test::FakeFtpServer ftp;
        QVERIFY2(ftp.start(root.path()), qPrintable(ftp.error()));
        AppSettings::instance().libraryFtpAnonymousPassword = "gast@example.org";
        QCOMPARE(scan(source(SourceType::Ftp, ftp.baseUrl())).size(), 1);
        QCOMPARE(ftp.logins().last(), QString("anonymous gast@example.org"));
    }

    // --- categories ------------------------------------------------------------------------------

    void categoryScanSortsAndGroups()
    {
        QTemporaryDir root;
        touch(root.filePath("zebra.mkv"));
        touch(root.filePath("Serie B/b2.mkv"));
        touch(root.filePath("serie a/A1.mkv"));
        test::FakeLibraryShare share;
        QVERIFY(share.listen());
        share.addFile("f/Mitte.mkv");
        PrivateCategory c{"c", "Serien", PrivateKind::Series, false,
                          {source(SourceType::Local, root.path()), source(SourceType::Smb, "smb://nas/x"),
                           source(SourceType::Http, QString("http://127.0.0.1:%1/").arg(closedPort())),
                           source(SourceType::Http, share.folderUrl("f"))}};
        QCOMPARE(namesOf(test::await(scanner.scanCategory(c))),
                 (QStringList{"A1.mkv", "b2.mkv", "Mitte.mkv", "zebra.mkv"}));
        const QList<MediaFolder> groups = test::await(scanner.scanCategoryGrouped(c));
        QStringList got;
        for (const MediaFolder &g : groups)
            got << g.name + ":" + namesOf(g.entries).join(",");
        QCOMPARE(got, (QStringList{"serie a:A1.mkv", "Serie B:b2.mkv", "Einzeldateien:Mitte.mkv,zebra.mkv"}));
        c.sources.clear();
        QVERIFY(test::await(scanner.scanCategory(c)).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLibraryScanner)
#include "tst_library_scanner.moc"
