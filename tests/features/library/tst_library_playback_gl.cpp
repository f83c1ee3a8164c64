/*
 * Plays a three-second clip from an HTTP share and from an FTP server in the file player and
 * checks that a picture shows and the clock runs. initTestCase builds the clip once and keeps its
 * bytes in m_clip. Each test serves those bytes, scans the source with LibraryScanner and hands
 * the single hit to expectPlays. The library is reset before each test function and data row,
 * while the temporary app folder lasts for the whole run and must outlive them.
 */
#include "core/diagnostics/crash_log.h"
#include "core/library/library_scanner.h"
#include "core/library/private_library.h"
#include "features/recordings/file_player_screen.h"
#include "features/shared/routes.h"
#include "player/mpv_player_controller.h"
#include "player/mpv_video_surface.h"
#include "support/await.h"
#include "support/fake_ftp_server.h"
#include "support/fake_library_share.h"
#include "support/fake_provider.h"
#include "support/pixels.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace vyl;

// Library videos from network shares play in the file player, as the
// category screen opens them.
class TestLibraryPlaybackGl : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;
    QByteArray m_clip; // a Matroska clip of 3 s

    // Plays the entry as the category screen does: a picture shows and the
    // clock runs. The file opens once the page's picture output is there.
    void expectPlays(const MediaEntry &entry)
    {
        FilePlayerScreen page(std::nullopt, PrivateLibrary::instance().engineAddress(entry), *routes::players(),
                              entry.name, entry.headers);
        page.resize(480, 360);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, 30000));
        auto *surface = page.findChild<MpvVideoSurface *>();
        QVERIFY(surface);
        // The waits follow the stages of opening a file, so the message of the one that fails
        // tells how far playback came: length known, playing, clock moving, picture lit.
        QTRY_VERIFY2_WITH_TIMEOUT(page.durationMs() > 0, qPrintable(page.error().value_or("never opens")), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(page.playing(), qPrintable(page.error().value_or("never plays")), 20000);
        // A clock past 500 ms rules out a player that says it plays but stands at the start; the
        // clip lasts 3 s, so the mark lies well inside it.
        QTRY_VERIFY2_WITH_TIMEOUT(page.positionMs() > 500,
                                  qPrintable(QString("the clock stays at %1 ms").arg(page.positionMs())), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(test::litShare(surface->grabFramebuffer()) > 0.5, "black picture", 10000);
        QVERIFY2(!page.error(), qPrintable(page.error().value_or(QString())));
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_folder = std::make_unique<test::TempAppFolder>();
        test::await(CrashLog::init());
        test::resetUiServices();
        // The null audio output and software decoding let the test run on a machine without a
        // sound device or a hardware decoder.
        MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"hwdec", "no"}});
        QString error;
        QVERIFY2(test::FakeProvider::prepareMedia(&error), qPrintable(error));
        const QString mkv = QDir(m_folder->root()).filePath("clip.mkv");
        QProcess ffmpeg;
        // Copying the streams changes the container without encoding again, so this step is quick.
        ffmpeg.start("ffmpeg", {"-v", "error", "-y", "-i", test::FakeProvider::clipPath(), "-c", "copy", mkv});
        // waitForFinished is also false when ffmpeg could not be started, so a missing program
        // fails here and not later at an empty clip.
        QVERIFY(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
        QFile f(mkv);
        QVERIFY(f.open(QIODevice::ReadOnly));
        m_clip = f.readAll();
    }
    void init() { PrivateLibrary::instance().resetForTest(); }

    void shareVideoPlays_data()
    {
        QTest::addColumn<bool>("ranges");
        QTest::newRow("server answers ranges") << true;
        QTest::newRow("server ignores ranges") << false;
    }
    void shareVideoPlays()
    {
        QFETCH(bool, ranges);
        test::FakeLibraryShare share;
        QVERIFY(share.listen());
        share.setRanges(ranges);
        share.setLogin("anna", "geheim");
        share.addFile("filme/Der Berg (2019).mkv", m_clip);
        const LibrarySource source{"s", SourceType::Http, share.folderUrl("filme"), "anna", "geheim"};
        const QList<MediaEntry> found = test::await(LibraryScanner::instance().scanSource(source, PrivateKind::Video));
        QCOMPARE(found.size(), 1);
        expectPlays(found.at(0));
    }

    void ftpVideoWithBracketsPlays()
    {
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath("filme")));
        QFile f(root.filePath("filme/Mein Film [x] (2019).mkv"));
        // The brackets in the file name and the space in the password below are characters that
        // URLs must escape. A short write fails here and not as a playback error.
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(m_clip) == m_clip.size());
        f.close();
        test::FakeFtpServer ftp;
        QVERIFY2(ftp.start(root.path(), "anna", "pa ss"), qPrintable(ftp.error()));
        PrivateLibrary &lib = PrivateLibrary::instance();
        const PrivateCategory c = test::await(lib.addCategory(false, PrivateKind::Video, "Filme"));
        test::await(lib.addNetworkSource(c.id, ftp.baseUrl() + "/filme/", "anna", "pa ss"));
        const QList<MediaEntry> found =
            test::await(LibraryScanner::instance().scanSource(lib.category(c.id)->sources.at(0), PrivateKind::Video));
        QCOMPARE(found.size(), 1);
        expectPlays(found.at(0));
    }

    void cleanupTestCase()
    {
        // The library lets go of its state while the app folder still exists; the folder is
        // removed after that.
        PrivateLibrary::instance().resetForTest();
        m_folder.reset();
    }
};

QTEST_MAIN(TestLibraryPlaybackGl)
#include "tst_library_playback_gl.moc"
