#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/utils/app_lifecycle.h"
#include "media_fixture.h"
#include "player/mpv_player_controller.h"
#include "player/mpv_video_surface.h"
#include "support/pixels.h"
#include "support/await.h"
#include "support/temp_app_folder.h"

#include <QImage>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <atomic>
#include <thread>
#include <mpv/client.h>
#include <QTest>

using namespace vyl;

namespace {

// The player's surface shown at 320 x 240, with its render context.
// Shows p's surface and plays the colour bars on it; surface stays null
// when that failed or when this platform draws on the UI thread only (the
// test is then skipped): the caller returns.
void playOffThread(MpvPlayerController &p, std::unique_ptr<QWidget> &owner, const QString &media,
                   MpvVideoSurface *&surface)
{
    surface = nullptr;
    test::await(p.init());
    owner.reset(p.buildVideo(false));
    auto *shown = static_cast<MpvVideoSurface *>(owner.get());
    shown->resize(320, 240);
    shown->show();
    QVERIFY(QTest::qWaitForWindowExposed(shown, 30000));
    QTRY_VERIFY_WITH_TIMEOUT(shown->pictureAttached(), 30000);
    if (!shown->drawsOffThread())
        QSKIP("this platform has no OpenGL on other threads");
    test::await(p.open(media));
    QTRY_VERIFY_WITH_TIMEOUT(p.isPlaying(), 15000);
    surface = shown;
}

} // namespace

class TestVideoSurfaceGl : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;
    test::TestMedia m_media;

private Q_SLOTS:
    void initTestCase()
    {
        m_folder = std::make_unique<test::TempAppFolder>();
        test::await(CrashLog::init());
        AppSettings::resetForTest();
        MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"hwdec", "no"}});
    }

    void colourBarsReachTheSurface()
    {
        MpvPlayerController p;
        test::await(p.init());
        auto *surface = qobject_cast<MpvVideoSurface *>(p.buildVideo(false));
        QVERIFY(surface);
        QCOMPARE(p.buildVideo(false), surface); // one surface per player
        std::unique_ptr<QWidget> owner(surface);
        surface->resize(320, 240);
        surface->show();
        QVERIFY(QTest::qWaitForWindowExposed(surface, 30000));
        QTRY_VERIFY(surface->hasRenderContext());

        test::await(p.open(m_media.bars()));
        QTRY_VERIFY_WITH_TIMEOUT(p.isPlaying(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(surface->framesDrawn() > 5, 5000);
        QImage frame;
        QTRY_VERIFY_WITH_TIMEOUT((frame = surface->grabFramebuffer(), test::litShare(frame) > 0.5), 5000);
        auto info = test::await(p.videoInfo());
        QVERIFY(info && info->width == 320 && info->height == 240);

        // The application goes to the background: the picture pauses and
        // stays paused when it returns.
        AppLifecycle::instance().report(AppLifecycleState::paused);
        QTRY_VERIFY(!p.isPlaying());
        AppLifecycle::instance().report(AppLifecycleState::resumed);
        QTest::qWait(200);
        QVERIFY(!p.isPlaying());

        // Disposing frees the picture path first; the widget stays usable
        // and shows black.
        test::await(p.dispose());
        QVERIFY(!surface->hasRenderContext());
        frame = surface->grabFramebuffer();
        QVERIFY(test::litShare(frame) < 0.05);
    }

    // The engine goes on while the UI thread is busy: its frames are taken
    // at once, so neither its first-frame report nor its clock waits for the
    // UI thread. Only one of them is drawn while nobody shows it (frames
    // nobody sees would take the processor from the window's composition);
    // once the UI thread is back, the engine's picture is shown and drawing
    // goes on.
    void framesAreTakenWhileTheUiThreadIsBusy()
    {
        MpvPlayerController p;
        std::unique_ptr<QWidget> owner;
        MpvVideoSurface *surface = nullptr;
        playOffThread(p, owner, m_media.bars(), surface);
        if (!surface)
            return;
        QTRY_VERIFY_WITH_TIMEOUT(surface->framesShown() > 0, 15000);
        const int drawn = surface->framesDrawn();
        const int taken = surface->framesDrawn() + surface->framesTakenUndrawn();
        QThread::msleep(1500); // the UI thread handles no events meanwhile
        const int drawnAfter = surface->framesDrawn();
        const int takenAfter = surface->framesDrawn() + surface->framesTakenUndrawn();
        QVERIFY2(takenAfter > taken + 5,
                 qPrintable(QStringLiteral("the engine's frames: %1 taken before, %2 after").arg(taken).arg(takenAfter)));
        QVERIFY2(drawnAfter <= drawn + 1,
                 qPrintable(QStringLiteral("%1 frames drawn that nobody saw").arg(drawnAfter - drawn)));
        const int shown = surface->framesShown();
        QTRY_VERIFY_WITH_TIMEOUT(surface->framesShown() > shown + 3, 5000);
        QVERIFY(surface->framesDrawn() > drawnAfter + 2);
        QTRY_VERIFY_WITH_TIMEOUT(test::litShare(surface->grabFramebuffer()) > 0.5, 5000);
        test::await(p.dispose());
        QVERIFY(!surface->hasRenderContext());
        QVERIFY(test::litShare(surface->grabFramebuffer()) < 0.05);
    }

    // A film starts with its first frame on screen: however long the frame
    // thread takes for that frame, the engine waits paused, its clock at
    // the start, until the window shows it; the first frame the viewer sees
    // is the start's (counted in the film's picture), and the clock then
    // starts with it.
    void filmStartsWithItsFirstFrameOnScreen_data()
    {
        QTest::addColumn<qint64>("startMs");
        QTest::newRow("from the beginning") << qint64(0);
        QTest::newRow("resumed") << qint64(1500);
    }
    void filmStartsWithItsFirstFrameOnScreen()
    {
        QFETCH(qint64, startMs);
        MpvPlayerController p({.startsWithShownFrame = true});
        test::await(p.init());
        std::unique_ptr<QWidget> owner(p.buildVideo(false));
        auto *surface = static_cast<MpvVideoSurface *>(owner.get());
        surface->resize(320, 240);
        surface->show();
        QVERIFY(QTest::qWaitForWindowExposed(surface, 30000));
        QTRY_VERIFY_WITH_TIMEOUT(surface->pictureAttached(), 30000);
        if (!surface->drawsOffThread())
            QSKIP("this platform has no OpenGL on other threads");
        qint64 clock = -1;
        connect(&p, &PlayerController::positionChanged, this, [&clock](qint64 ms) { clock = ms; });
        // What the first painted frame of the film shows (the black before
        // it is no frame of it), and the clock at that moment.
        std::optional<int> firstCounter;
        qint64 clockAtFirst = -1;
        MpvVideoSurface::setFramePaintedHookForTest([&](MpvVideoSurface *s) {
            const qreal dpr = s->devicePixelRatioF();
            uchar px[4] = {};
            QOpenGLContext::currentContext()->functions()->glReadPixels(
                int(s->width() * dpr / 2), int(s->height() * dpr / 2), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px);
            if (firstCounter || px[1] < 20)
                return;
            firstCounter = test::TestMedia::counterOf(px[1]);
            clockAtFirst = clock;
        });
        auto noHook = qScopeGuard([] { MpvVideoSurface::setFramePaintedHookForTest({}); });
        // The frame thread is held busy until the test lets it go.
        QSemaphore gate;
        auto *busy = new QObject;
        busy->moveToThread(surface->frameThread());
        QMetaObject::invokeMethod(busy, [&gate, busy] {
            gate.acquire();
            delete busy;
        });
        auto letGo = qScopeGuard([&gate] { gate.release(); });

        const QString film = m_media.counter();
        test::await(p.open(film, std::nullopt,
                           startMs > 0 ? std::optional(std::chrono::microseconds(startMs * 1000)) : std::nullopt));
        QTRY_VERIFY_WITH_TIMEOUT(p.firstFrameReady(), 15000);
        QVERIFY2(!p.isPlaying(), "the film plays before its first frame is on screen");
        QVERIFY(p.isBuffering());
        QVERIFY(!firstCounter);
        letGo.dismiss();
        gate.release();

        QTRY_VERIFY_WITH_TIMEOUT(p.isPlaying(), 15000);
        QVERIFY(firstCounter);
        QCOMPARE(*firstCounter, int(startMs / 100));
        QVERIFY2(std::abs(clockAtFirst - startMs) < 100,
                 qPrintable(QStringLiteral("the clock read %1 ms when the first frame showed").arg(clockAtFirst)));
        test::await(p.dispose());
    }

    // A film without a picture (sound only) has no frame to wait for: it
    // plays at once.
    void soundWithoutPictureIsNotHeld()
    {
        MpvPlayerController p({.startsWithShownFrame = true});
        test::await(p.init());
        std::unique_ptr<QWidget> owner(p.buildVideo(false));
        auto *surface = static_cast<MpvVideoSurface *>(owner.get());
        surface->resize(320, 240);
        surface->show();
        QVERIFY(QTest::qWaitForWindowExposed(surface, 30000));
        QTRY_VERIFY_WITH_TIMEOUT(surface->pictureAttached(), 30000);
        test::await(p.open(m_media.aac()));
        QTRY_VERIFY_WITH_TIMEOUT(p.isPlaying(), 15000);
        QVERIFY(!p.waitsForShownFrame());
        test::await(p.dispose());
    }

    // Disposing never waits for the frame thread: an engine that is busy
    // closing a live stream holds the end of its render context for a
    // while, and the UI thread goes on meanwhile. The frame thread frees the
    // render context, lets the engine end and goes by itself.
    void disposeDoesNotWaitForTheFrameThread()
    {
        MpvPlayerController p;
        std::unique_ptr<QWidget> owner;
        MpvVideoSurface *surface = nullptr;
        playOffThread(p, owner, m_media.bars(), surface);
        if (!surface)
            return;
        QPointer<QThread> thread = surface->frameThread();
        QVERIFY(thread);
        // The frame thread is held busy until another thread lets it go.
        QSemaphore hold;
        std::atomic<bool> letGo{false};
        auto *busy = new QObject;
        busy->moveToThread(thread);
        QMetaObject::invokeMethod(busy, [&hold, busy] {
            hold.acquire();
            delete busy;
        });
        // Let go when the test's step is done; only a UI thread that waits
        // for the frame thread makes the releaser let it go on its own.
        QSemaphore stepDone;
        std::thread releaser([&hold, &stepDone, &letGo] {
            if (!stepDone.tryAcquire(1, 120000))
                letGo = true;
            hold.release();
        });
        test::await(p.dispose());
        const bool waited = letGo.load();
        stepDone.release();
        releaser.join();
        QVERIFY2(!waited, "dispose waited until the frame thread was free");
        QVERIFY(!surface->hasRenderContext());
        QTRY_VERIFY_WITH_TIMEOUT(!thread, 15000);
    }

    // Making the picture output ahead, while the surface is hidden (as a
    // page built ahead does), never waits for the frame thread: making the
    // engine's render context there takes a while with a software renderer,
    // and the UI thread goes on meanwhile. The engine gets its picture
    // output once the render context is there, and plays into it.
    void preparingDoesNotWaitForTheRenderContext()
    {
        if (!QOpenGLContext::supportsThreadedOpenGL())
            QSKIP("this platform has no OpenGL on other threads");
        QWidget window;
        MpvVideoSurface::prepareWindow(&window);
        window.resize(320, 240);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        MpvPlayerController p;
        p.prepare();
        auto *surface = static_cast<MpvVideoSurface *>(p.buildVideo(false));
        surface->setParent(&window);
        surface->hide();
        // The frame thread is held in its set-up until another thread lets
        // it go.
        QSemaphore hold;
        std::atomic<bool> letGo{false};
        MpvVideoSurface::setFrameThreadEntryForTest([&hold] { hold.acquire(); });
        auto noHook = qScopeGuard([] { MpvVideoSurface::setFrameThreadEntryForTest({}); });
        // Let go when the test's step is done; only a UI thread that waits
        // for the frame thread makes the releaser let it go on its own.
        QSemaphore stepDone;
        std::thread releaser([&hold, &stepDone, &letGo] {
            if (!stepDone.tryAcquire(1, 120000))
                letGo = true;
            hold.release();
        });
        surface->prepare(QSize(320, 240));
        const bool waited = letGo.load();
        const bool attachedAtOnce = surface->pictureAttached();
        stepDone.release();
        releaser.join();
        QVERIFY2(!waited, "preparing waited until the frame thread had made the render context");
        QVERIFY(!attachedAtOnce);
        QTRY_VERIFY_WITH_TIMEOUT(surface->pictureAttached(), 30000);
        QVERIFY(surface->drawsOffThread());

        surface->show();
        test::await(p.init());
        test::await(p.open(m_media.bars()));
        QTRY_VERIFY_WITH_TIMEOUT(p.isPlaying(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(test::litShare(surface->grabFramebuffer()) > 0.5, 5000);
        test::await(p.dispose());
        QVERIFY(!surface->hasRenderContext());
    }

    // Showing a surface never waits for its frame thread's set-up (an
    // OpenGL context of its own and the engine's render context, which cost
    // a software renderer and a busy engine a while): the UI thread goes
    // on, and the picture comes once the frame thread is ready.
    void showingDoesNotWaitForTheFrameThread()
    {
        if (!QOpenGLContext::supportsThreadedOpenGL())
            QSKIP("this platform has no OpenGL on other threads");
        // The frame thread is held until the test has shown and resized the
        // surface; only a UI thread that waits for it (and so never gets
        // there) makes the releaser let it go on its own, after a long while.
        QSemaphore hold;
        QSemaphore stepsDone;
        std::atomic<bool> letGo{false};
        MpvVideoSurface::setFrameThreadEntryForTest([&hold] { hold.acquire(); });
        std::thread releaser([&hold, &stepsDone, &letGo] {
            if (!stepsDone.tryAcquire(1, 120000))
                letGo = true;
            hold.release();
        });
        MpvPlayerController p;
        test::await(p.init());
        std::unique_ptr<QWidget> owner(p.buildVideo(false));
        auto *surface = static_cast<MpvVideoSurface *>(owner.get());
        surface->resize(320, 240);
        surface->show();
        QTRY_VERIFY_WITH_TIMEOUT(surface->frameThread() != nullptr, 30000);
        // The surface changes its size meanwhile (as a page being laid out).
        surface->resize(400, 300);
        QCoreApplication::processEvents();
        const bool waited = letGo.load();
        stepsDone.release();
        MpvVideoSurface::setFrameThreadEntryForTest({});
        releaser.join();
        QVERIFY2(!waited, "showing the surface waited until its frame thread had set up its OpenGL side");
        test::await(p.open(m_media.bars()));
        QTRY_VERIFY_WITH_TIMEOUT(p.isPlaying(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(test::litShare(surface->grabFramebuffer()) > 0.5, 8000);
        QVERIFY(surface->drawsOffThread());
        test::await(p.dispose());
        QVERIFY(!surface->hasRenderContext());
    }

    // The chosen video scale: a live player on the safe picture path draws
    // its picture at that share of the surface and scales it up to fill it;
    // a film player draws at full size whatever the choice.
    void videoScaleDrawsASmallerPicture_data()
    {
        QTest::addColumn<bool>("live");
        QTest::addColumn<double>("scale");
        QTest::addColumn<QSize>("drawn");
        QTest::newRow("live at 50 %") << true << 0.5 << QSize(160, 120);
        QTest::newRow("live at 75 %") << true << 0.75 << QSize(240, 180);
        QTest::newRow("live at full size") << true << 1.0 << QSize(320, 240);
        QTest::newRow("film at 50 %") << false << 0.5 << QSize(320, 240);
    }
    void videoScaleDrawsASmallerPicture()
    {
        QFETCH(bool, live);
        QFETCH(double, scale);
        QFETCH(QSize, drawn);
        test::await(AppSettings::instance().saveVideoScale(scale));
        MpvPlayerController p({.live = live, .reliableDecode = true});
        test::await(p.init());
        std::unique_ptr<QWidget> owner(p.buildVideo(false));
        auto *surface = static_cast<MpvVideoSurface *>(owner.get());
        surface->resize(320, 240);
        surface->show();
        QVERIFY(QTest::qWaitForWindowExposed(surface, 30000));
        QTRY_VERIFY(surface->hasRenderContext());
        test::await(p.open(m_media.bars()));
        QTRY_VERIFY_WITH_TIMEOUT(p.isPlaying(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(surface->framesDrawn() > 3, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(surface->drawnSize(), drawn * surface->devicePixelRatioF(), 10000);
        // Scaled up: the picture still fills the surface.
        QImage frame;
        QTRY_VERIFY_WITH_TIMEOUT((frame = surface->grabFramebuffer(), test::litShare(frame) > 0.5), 10000);
        test::await(p.dispose());
        test::await(AppSettings::instance().saveVideoScale(0));
    }

    // A held picture stays as it is while the engine goes on drawing: the
    // window is not composed for those frames; the release shows the newest.
    void heldPictureIsShownAgainOnRelease()
    {
        MpvPlayerController p;
        std::unique_ptr<QWidget> owner;
        MpvVideoSurface *surface = nullptr;
        playOffThread(p, owner, m_media.bars(), surface);
        if (!surface)
            return;
        QTRY_VERIFY_WITH_TIMEOUT(surface->framesShown() > 2, 15000);
        surface->holdPicture(true);
        const int shown = surface->framesShown();
        const int drawn = surface->framesDrawn();
        QTRY_VERIFY_WITH_TIMEOUT(surface->framesDrawn() > drawn + 10, 15000);
        QVERIFY2(surface->framesShown() <= shown + 1,
                 qPrintable(QStringLiteral("%1 compositions while held").arg(surface->framesShown() - shown)));
        surface->holdPicture(false);
        QTRY_VERIFY_WITH_TIMEOUT(surface->framesShown() > shown + 1, 15000);
        test::await(p.dispose());
    }

    // The frame thread keeps one picture, drawn and copied onto the window
    // in turn: at every size the window takes the engine's picture is
    // shown, and only one picture's memory is kept beside the window's own
    // framebuffer (a second one costs 8 MiB at 1080p, 32 MiB at 4K).
    void onePictureIsKeptBesideTheWindow()
    {
        MpvPlayerController p;
        std::unique_ptr<QWidget> owner;
        MpvVideoSurface *surface = nullptr;
        playOffThread(p, owner, m_media.bars(), surface);
        if (!surface)
            return;
        const qreal dpr = surface->devicePixelRatioF();
        for (const QSize size : {QSize(400, 300), QSize(200, 150), QSize(320, 240)}) {
            surface->resize(size);
            const QSize device = size * dpr;
            QTRY_COMPARE_WITH_TIMEOUT(surface->drawnSize(), device, 10000);
            const int drawn = surface->framesDrawn();
            QTRY_VERIFY_WITH_TIMEOUT(surface->framesDrawn() > drawn + 3, 10000);
            QTRY_VERIFY_WITH_TIMEOUT(test::litShare(surface->grabFramebuffer()) > 0.5, 10000);
            QCOMPARE(surface->pictureBytes(), qint64(device.width()) * device.height() * 4);
        }
        test::await(p.dispose());
    }

    // The engine draws its paused picture again while the picture is held
    // (an option changed): the release shows it as it is now, not as it was
    // drawn before.
    void releaseShowsTheEnginesPictureAsItIsNow()
    {
        MpvPlayerController p;
        std::unique_ptr<QWidget> owner;
        MpvVideoSurface *surface = nullptr;
        playOffThread(p, owner, m_media.bars(), surface);
        if (!surface)
            return;
        test::await(p.pause());
        QTRY_VERIFY_WITH_TIMEOUT(!p.isPlaying(), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(test::litShare(surface->grabFramebuffer()) > 0.5, 15000);
        surface->holdPicture(true);
        // A first redraw left out: frames still on their way when the pause
        // came are drawn before it, so nothing but redraws follows.
        const int settling = surface->redrawsLeftOut();
        QCOMPARE(mpv_set_property_string(p.engine(), "brightness", "-1"), 0);
        QTRY_VERIFY_WITH_TIMEOUT(surface->redrawsLeftOut() > settling, 15000);
        const int drawn = surface->framesDrawn();
        const int leftOut = surface->redrawsLeftOut();
        QCOMPARE(mpv_set_property_string(p.engine(), "brightness", "-100"), 0);
        QTRY_VERIFY_WITH_TIMEOUT(surface->redrawsLeftOut() > leftOut, 15000);
        QCOMPARE(surface->framesDrawn(), drawn);
        surface->holdPicture(false);
        QTRY_VERIFY_WITH_TIMEOUT(test::litShare(surface->grabFramebuffer()) < 0.05, 15000);
        test::await(p.dispose());
    }

    // A window prepared before it is shown keeps its platform window when
    // the first video surface appears inside it; an unprepared one is made
    // anew (what the picture-less moment and the lost focus came from).
    void preparedWindowIsNotRecreated_data()
    {
        QTest::addColumn<bool>("prepared");
        QTest::newRow("prepared") << true;
        QTest::newRow("unprepared") << false;
    }
    void preparedWindowIsNotRecreated()
    {
        QFETCH(bool, prepared);
        QWidget window;
        window.resize(320, 240);
        if (prepared)
            MpvVideoSurface::prepareWindow(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        const WId before = window.winId();
        MpvPlayerController p;
        test::await(p.init());
        QWidget *surface = p.buildVideo(false);
        surface->setParent(&window);
        surface->setGeometry(0, 0, 320, 240);
        surface->show();
        QTRY_VERIFY(qobject_cast<MpvVideoSurface *>(surface)->hasRenderContext());
        QCOMPARE(window.winId() == before, prepared);
        test::await(p.dispose());
    }

    void surfaceClosedBeforeThePlayer()
    {
        MpvPlayerController p;
        test::await(p.init());
        {
            std::unique_ptr<QWidget> surface(p.buildVideo(true));
            surface->resize(320, 240);
            surface->show();
            QVERIFY(QTest::qWaitForWindowExposed(surface.get(), 30000));
            QVERIFY(surface->findChild<QWidget *>("playerControls")->isVisible());
            test::await(p.open(m_media.bars()));
            QTRY_VERIFY_WITH_TIMEOUT(p.isPlaying(), 15000);
        }
        // Without a surface the engine goes on (sound only) and a new
        // surface can be attached.
        QTest::qWait(200);
        QVERIFY(p.hasEngine());
        std::unique_ptr<QWidget> again(p.buildVideo(false));
        again->resize(320, 240);
        again->show();
        QVERIFY(QTest::qWaitForWindowExposed(again.get(), 30000));
        auto *surface = static_cast<MpvVideoSurface *>(again.get());
        QTRY_VERIFY_WITH_TIMEOUT(test::litShare(surface->grabFramebuffer()) > 0.5, 8000);
        test::await(p.dispose());
    }
};

QTEST_MAIN(TestVideoSurfaceGl)
#include "tst_video_surface_gl.moc"
