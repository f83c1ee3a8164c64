#include "core/diagnostics/crash_log.h"
#include "core/player/buffer_tuner.h"
#include "core/vod/film_player_session.h"
#include "features/recordings/file_player_screen.h"
#include "features/shared/busy_spinner.h"
#include "features/shared/routes.h"
#include "l10n/locale_controller.h"
#include "player/mpv_player_controller.h"
#include "player/mpv_video_surface.h"
#include "support/pixels.h"
#include "support/await.h"
#include "support/fake_provider.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSemaphore>
#include <QScreen>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <memory>

using namespace vyl;

namespace {

QString labelText(QWidget *page, const char *name)
{
    return page->findChild<QLabel *>(name)->text();
}

} // namespace

class TestFilePlayerScreenGl : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;

private Q_SLOTS:
    void initTestCase()
    {
        m_folder = std::make_unique<test::TempAppFolder>();
        test::await(CrashLog::init());
        test::resetUiServices();
        MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"hwdec", "no"}});
        QString error;
        QVERIFY2(test::FakeProvider::prepareMedia(&error), qPrintable(error));
    }

    // A finished recording plays to its first frame; the title is the
    // file's name, the times and the slider follow playback.
    void playsARecording()
    {
        const QString folder = QDir(m_folder->root()).filePath("downloads/IPTV-Aufnahmen");
        QVERIFY(QDir().mkpath(folder));
        const QString file = QDir(folder).filePath("Das Erste - Tatort_2024-05-01_20-05.ts");
        QVERIFY(QFile::copy(test::FakeProvider::clipPath(), file));

        FilePlayerScreen page(file, std::nullopt, *routes::players());
        // The clip lasts 3 s and then stays paused on its last frame: on a
        // busy machine it may have played through before a wait first looks,
        // so the session's reports say whether it played.
        QSignalSpy playingReports(page.session(), &FilmPlayerSession::playingChanged);
        const auto played = [&] {
            return page.playing()
                   || std::any_of(playingReports.cbegin(), playingReports.cend(),
                                  [](const QList<QVariant> &report) { return report.at(0).toBool(); });
        };
        QCOMPARE(page.displayTitle(), "Das Erste - Tatort_2024-05-01_20-05.ts");
        QCOMPARE(labelText(&page, "filePlayerTitle"), page.displayTitle());
        QCOMPARE(labelText(&page, "filePlayerPosition"), "00:00");
        page.resize(640, 480);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, 30000));
        auto *surface = page.findChild<MpvVideoSurface *>();
        QVERIFY(surface);
        QTRY_VERIFY2_WITH_TIMEOUT(played(),
                                  qPrintable(QStringLiteral("the recording did not start playing (%1)")
                                                 .arg(page.error().value_or(QStringLiteral("no error")))),
                                  60000);
        // The page's control bar is the only one: the picture shows none of
        // its own over it.
        QVERIFY(!surface->findChild<QWidget *>("playerControls")->isVisible());
        QTRY_VERIFY2_WITH_TIMEOUT(test::litShare(surface->grabFramebuffer()) > 0.5,
                                  qPrintable(QStringLiteral("no picture: %1 frames drawn, lit share %2")
                                                 .arg(surface->framesDrawn())
                                                 .arg(test::litShare(surface->grabFramebuffer()))),
                                  60000);
        QTRY_COMPARE(labelText(&page, "filePlayerDuration"), "00:03");
        QTRY_VERIFY(page.positionMs() > 0);
        QVERIFY(page.findChild<QSlider *>("filePlayerSlider")->value() > 0);
        QVERIFY(page.tunerIfCreated());
        QVERIFY(!page.tunerIfCreated()->live());
        QVERIFY(!page.error());
    }

    // A busy box makes the picture output late: the recording waits for it
    // with the spinner turning and its clock at 0, then plays from its start
    // with its picture, instead of running unseen (a short clip would end
    // before anything was seen).
    void waitsForItsPictureOutput()
    {
        // The frame thread may outlive this function: the gate lives as long.
        auto gate = std::make_shared<QSemaphore>();
        const QString file = QDir(m_folder->root()).filePath("Spaet_2024-05-01_20-05.ts");
        QVERIFY(QFile::copy(test::FakeProvider::clipPath(), file));
        MpvVideoSurface::setFrameThreadEntryForTest([gate] { gate->acquire(); });
        FilePlayerScreen page(file, std::nullopt, *routes::players());
        // Opened before the page goes, whatever happens (its frame thread
        // would hold the page's end).
        auto opened = qScopeGuard([gate] {
            gate->release(8);
            MpvVideoSurface::setFrameThreadEntryForTest({});
        });
        QSignalSpy playingReports(page.session(), &FilmPlayerSession::playingChanged);
        const auto played = [&] {
            return page.playing()
                   || std::any_of(playingReports.cbegin(), playingReports.cend(),
                                  [](const QList<QVariant> &report) { return report.at(0).toBool(); });
        };
        page.resize(640, 480);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page, 30000));
        auto *surface = page.findChild<MpvVideoSurface *>();
        QVERIFY(surface);
        QTRY_VERIFY_WITH_TIMEOUT(surface->frameThread() || surface->pictureAttached(), 30000);
        if (!surface->drawsOffThread())
            QSKIP("this platform has no OpenGL on other threads");
        auto *spinner = page.findChild<BusySpinner *>("filePlayerSpinner");
        QVERIFY(spinner);
        QTRY_VERIFY2(spinner->isVisible(), "no spinner while the picture output is on its way");
        // Time enough for the engine to begin the 3 s clip without a picture.
        QTest::qWaitFor([&] { return played() || page.positionMs() > 0; }, 3000);
        QVERIFY2(!played() && page.positionMs() == 0,
                 qPrintable(QStringLiteral("played before its picture output was there (at %1 ms)")
                                .arg(page.positionMs())));
        QVERIFY(spinner->isVisible());

        gate->release(8);
        QTRY_VERIFY2_WITH_TIMEOUT(played(), "the recording did not play once its picture output was there", 60000);
        QTRY_VERIFY2_WITH_TIMEOUT(test::litShare(surface->grabFramebuffer()) > 0.5, "no picture", 60000);
        QTRY_VERIFY(!spinner->isVisible() || !page.buffering());
        QVERIFY2(!page.error(), qPrintable(page.error().value_or(QString())));
    }

    // A sound output that cannot open costs the sound, never the picture:
    // the recording plays without an error line.
    void playsWithoutASoundDevice()
    {
        MpvPlayerController::setEngineOverrides(
            {{"ao", "alsa"}, {"audio-device", "alsa/vyl-no-such-device"}, {"hwdec", "no"}});
        auto restore = qScopeGuard([] { MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"hwdec", "no"}}); });
        const QString file = QDir(m_folder->root()).filePath("Ohne Ton_2024-05-01_20-05.ts");
        QVERIFY(QFile::copy(test::FakeProvider::clipPath(), file));
        FilePlayerScreen page(file, std::nullopt, *routes::players());
        page.resize(640, 480);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        auto *surface = page.findChild<MpvVideoSurface *>();
        QVERIFY(surface);
        QTRY_VERIFY2_WITH_TIMEOUT(page.playing(), qPrintable(page.error().value_or("not playing")), 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(test::litShare(surface->grabFramebuffer()) > 0.5, "no picture", 20000);
        QTRY_VERIFY2_WITH_TIMEOUT(page.positionMs() > 0, "the position stays at 0", 20000);
        QTest::qWait(1500); // longer than the engine's error grace
        QVERIFY2(!page.error(), qPrintable(page.error().value_or(QString())));
    }

    // Caller headers reach the server with every request of the stream.
    void sendsCallerHeaders()
    {
        test::FakeProvider provider;
        QVERIFY(provider.listen());
        const QString url = provider.baseUrl() + "/movie/anna/geheim/9.ts";
        FilePlayerScreen page(std::nullopt, url, *routes::players(), QString("Vom NAS"),
                              FilePlayerScreen::Headers{{"X-Share-Token", "s3cr3t"}, {"User-Agent", "NasBox/1"}});
        QCOMPARE(labelText(&page, "filePlayerTitle"), "Vom NAS");
        page.resize(480, 360);
        page.show();
        QTRY_VERIFY_WITH_TIMEOUT(provider.requestCount("movie") > 0, 15000);
        QCOMPARE(provider.lastHeader("/movie/", "X-Share-Token"), QByteArray("s3cr3t"));
        QCOMPARE(provider.lastHeader("/movie/", "User-Agent"), QByteArray("NasBox/1"));
        QTRY_VERIFY_WITH_TIMEOUT(page.playing(), 15000);
    }

    // A fatal error shows over the picture until playback runs again; with
    // no duration the slider does not seek.
    void errorLineAndIdleSlider()
    {
        FilePlayerScreen page(QDir(m_folder->root()).filePath("fehlt.ts"), std::nullopt, *routes::players());
        page.resize(480, 360);
        page.show();
        auto *error = page.findChild<QLabel *>("filePlayerError");
        QTRY_VERIFY_WITH_TIMEOUT(page.error().has_value(), 15000);
        QVERIFY(error->isVisible());
        QVERIFY(error->text().startsWith("Player error: "));
        auto *slider = page.findChild<QSlider *>("filePlayerSlider");
        slider->setValue(5000);
        QCOMPARE(slider->value(), 0);
        Q_EMIT page.player()->playingChanged(true);
        QVERIFY(!page.error());
        QVERIFY(!error->isVisible());
    }

    // A paused recording shows the pause mark over its picture; playing,
    // waiting or failing, it shows none.
    void pauseMarkWhilePaused()
    {
        FilePlayerScreen page(QDir(m_folder->root()).filePath("fehlt.ts"), std::nullopt, *routes::players());
        auto *mark = page.findChild<QLabel *>("filePlayerPauseMark");
        QVERIFY(mark);
        QVERIFY(mark->isHidden());
        PlayerController *player = page.player();
        Q_EMIT player->durationChanged(3000);
        Q_EMIT player->bufferingChanged(false);
        Q_EMIT player->playingChanged(true);
        QTRY_VERIFY(page.playing());
        QVERIFY(mark->isHidden());
        Q_EMIT player->playingChanged(false);
        QTRY_VERIFY(!page.playing());
        QVERIFY2(!mark->isHidden(), "no pause mark on the paused picture");
        Q_EMIT player->bufferingChanged(true);
        QTRY_VERIFY(page.buffering());
        QVERIFY(mark->isHidden());
    }

    // The play button's tooltip is in the interface language.
    void playButtonTooltipInTheLanguage()
    {
        LocaleController::instance().setValue(QStringLiteral("de"));
        auto restore = qScopeGuard([] { LocaleController::instance().setValue(std::nullopt); });
        FilePlayerScreen page(QDir(m_folder->root()).filePath("fehlt.ts"), std::nullopt, *routes::players());
        auto *button = page.findChild<QToolButton *>("filePlayerPlayPause");
        QVERIFY(button);
        QCOMPARE(button->toolTip(), QStringLiteral("Abspielen"));
        Q_EMIT page.player()->playingChanged(true);
        QTRY_COMPARE(button->toolTip(), QStringLiteral("Pause"));
        Q_EMIT page.player()->playingChanged(false);
        QTRY_COMPARE(button->toolTip(), QStringLiteral("Abspielen"));
    }
};

QTEST_MAIN(TestFilePlayerScreenGl)
#include "tst_file_player_screen_gl.moc"
