// The live player screen against the fake provider's streams: the picture
// of the right channel, zapping by keys, the overlay, leaving by Escape, and
// a dead variant that the screen leaves by itself.
#include "app/navigation_stack.h"
#include "core/config/app_settings.h"
#include "core/config/settings_fixture.h"
#include "core/live/live_player_session.h"
#include "core/metadata/workload_gate.h"
#include "features/live/epg_guide_screen.h"
#include "features/live/live_player_screen.h"
#include "features/shared/app_dialog.h"
#include "features/shared/routes.h"
#include "l10n/app_localizations.h"
#include "player/mpv_player_controller.h"
#include "player/mpv_video_surface.h"
#include "player/player_registry.h"
#include "support/pixels.h"
#include "support/await.h"
#include "support/fake_provider.h"
#include "support/manual_clock.h"
#include "support/ui_reset.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QScreen>
#include <QSlider>
#include <QToolButton>
#include <QTest>
#include <memory>

using namespace vyl;

namespace {

// What the viewer sees of a widget: the screen's own pixels where it
// stands, not a frame the surface draws on request (which shows the
// picture even when the window never composes it).
QImage onScreen(const QWidget *w)
{
    const QPoint at = w->mapToGlobal(QPoint(0, 0));
    return w->screen()->grabWindow(0, at.x(), at.y(), w->width(), w->height()).toImage();
}

} // namespace

class TestLivePlayerScreenGl : public QObject {
    Q_OBJECT
    std::unique_ptr<test::SettingsFixture> m_settings;
    std::unique_ptr<test::FakeProvider> m_provider;

    LiveChannelPtr channel(int id, const QString &name)
    {
        return LiveChannel::make({id, name,
                                  QStringLiteral("%1/live/%2/%3/%4.ts")
                                      .arg(m_provider->baseUrl(), m_provider->username(), m_provider->password())
                                      .arg(id),
                                  {}, {}, false});
    }

    // A navigator with a page under the player, shown in a window.
    struct Stage {
        NavigationStack stack;
        LivePlayerScreen *screen = nullptr;
        explicit Stage(LivePlayerScreen *s) : screen(s)
        {
            stack.push(new QWidget);
            stack.push(s);
            stack.resize(640, 360);
            stack.show();
            stack.activateWindow();
        }
        MpvVideoSurface *surface() const { return qobject_cast<MpvVideoSurface *>(screen->videoSurface()); }
    };

    bool showsColourOf(Stage &stage, int id, int timeoutMs = 15000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            if (stage.surface() && stage.surface()->framesDrawn() > 0 &&
                test::nearColour(test::middleColour(stage.surface()->grabFramebuffer()), test::FakeProvider::channelColour(id)))
                return true;
            QTest::qWait(100);
        }
        // What the picture showed instead, for the failure message.
        qWarning() << "expected the colour of" << id << "; channel" << stage.screen->session()->_channel()->id << "playing" << stage.screen->session()->playing()
                   << "frames" << (stage.surface() ? stage.surface()->framesDrawn() : -1) << "colour"
                   << (stage.surface() ? test::middleColour(stage.surface()->grabFramebuffer()).name() : QString())
                   << "visible" << (stage.surface() ? stage.surface()->isVisible() : false);
        return false;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_settings = std::make_unique<test::SettingsFixture>();
        test::await(CrashLog::init());
        QString error;
        QVERIFY2(test::FakeProvider::prepareMedia(&error), qPrintable(error));
        MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"hwdec", "no"}});
        m_provider = std::make_unique<test::FakeProvider>();
        QVERIFY(m_provider->listen());
        m_provider->setColouredChannels(true);
        test::await(m_settings->s.saveAccess(m_provider->baseUrl(), m_provider->password(), m_provider->username()));
    }
    void cleanupTestCase()
    {
        m_provider.reset();
        test::resetUiServices();
        m_settings.reset();
    }

    void playsZapsAndLeavesByKeys()
    {
        const LiveChannelList list{channel(1, QStringLiteral("Eins")), channel(2, QStringLiteral("Zwei")),
                                   channel(3, QStringLiteral("Drei"))};
        Stage stage(new LivePlayerScreen(list, 1, list, *routes::players()));
        QVERIFY(QTest::qWaitForWindowActive(&stage.stack, 30000));
        LivePlayerScreen *screen = stage.screen;
        QCOMPARE(screen->titleText(), QStringLiteral("2 / 3  \u2022  Zwei"));
        QVERIFY(showsColourOf(stage, 2));
        QTRY_VERIFY(screen->session()->playing());
        // One player, one running playback at the workload gate.
        QCOMPARE(WorkloadGate::activityLabel(), QStringLiteral("Wiedergabe(1)"));
        // The guide lines come from the provider's short guide.
        QTRY_VERIFY_WITH_TIMEOUT(screen->epgLines().size() == 2, 10000);
        QVERIFY(screen->epgLines().first().startsWith(L::of()->liveEpgNowLine(QString(), QString()).left(4)));

        QTRY_VERIFY(screen->videoNode()->hasFocus());
        QTest::keyClick(screen->videoNode(), Qt::Key_Up);
        QCOMPARE(screen->titleText(), QStringLiteral("3 / 3  \u2022  Drei")); // at once, before tuning
        // The old picture is held until the new channel's first frame.
        QCOMPARE(stage.surface()->pictureHeld(), stage.surface()->drawsOffThread());
        QVERIFY(showsColourOf(stage, 3));
        QTRY_VERIFY(!stage.surface()->pictureHeld());
        QTest::keyClick(screen->videoNode(), Qt::Key_Up); // wraps to the first
        QCOMPARE(screen->session()->index(), 0);
        QVERIFY(showsColourOf(stage, 1));
        QTest::keyClick(screen->videoNode(), Qt::Key_Down);
        QVERIFY(showsColourOf(stage, 3));

        // The overlay goes after 5 s; Enter brings it back with the pause
        // button focused; Escape returns to the picture, a second one leaves.
        QTRY_VERIFY_WITH_TIMEOUT(!screen->overlayVisible(), 8000);
        QTest::keyClick(screen->videoNode(), Qt::Key_Return);
        QVERIFY(screen->overlayVisible());
        QTRY_VERIFY(screen->pauseButton()->hasFocus());
        QTest::keyClick(screen->pauseButton(), Qt::Key_Escape);
        QVERIFY(screen->videoNode()->hasFocus());
        QCOMPARE(stage.stack.depth(), 2);
        QTest::keyClick(screen->videoNode(), Qt::Key_Escape);
        QCOMPARE(stage.stack.depth(), 1);
        QTRY_COMPARE(WorkloadGate::playing(), 0);
    }

    // The picture output comes late (a busy box): the channel waits for it
    // with the spinner turning over the black page, instead of playing
    // unseen and loading again once the picture is there; the first frame
    // ends the spinner.
    void waitsForItsPictureWithTheSpinner()
    {
        auto gate = std::make_shared<QSemaphore>(); // may outlive this function, as the frame thread
        MpvVideoSurface::setFrameThreadEntryForTest([gate] { gate->acquire(); });
        const LiveChannelList list{channel(1, QStringLiteral("Eins")), channel(2, QStringLiteral("Zwei"))};
        QElapsedTimer sinceOpen;
        sinceOpen.start();
        Stage stage(new LivePlayerScreen(list, 0, list, *routes::players()));
        // Opened before the page goes, whatever happens (its frame thread
        // would hold the page's end).
        auto opened = qScopeGuard([gate] {
            gate->release(8);
            MpvVideoSurface::setFrameThreadEntryForTest({});
        });
        QVERIFY(QTest::qWaitForWindowActive(&stage.stack, 30000));
        LivePlayerScreen *screen = stage.screen;
        QTRY_VERIFY_WITH_TIMEOUT(stage.surface()->frameThread() || stage.surface()->pictureAttached(), 30000);
        if (!stage.surface()->drawsOffThread())
            QSKIP("this platform has no OpenGL on other threads");
        auto *spinner = screen->findChild<QWidget *>("liveSpinner");
        QVERIFY(spinner);
        // The spinner shows while the picture is on its way; on a busy
        // machine this test can take longer than the watchdog waits, which
        // then rightly says that nothing arrives instead.
        const auto waitingShown = [&] {
            return spinner->isVisible()
                   || (sinceOpen.elapsed() >= LivePlayerSession::WatchdogMs && !screen->errorLine().isEmpty());
        };
        QTRY_VERIFY2(waitingShown(), "a black page without the spinner while the picture is on its way");
        // Time enough for the engine to begin the channel without a picture.
        (void)QTest::qWaitFor([&] { return screen->session()->playing(); }, 3000);
        QVERIFY2(!screen->session()->playing(), "the channel played before its picture output was there");
        QVERIFY2(waitingShown(), "a black page without the spinner while the picture is on its way");

        gate->release(8);
        QVERIFY(showsColourOf(stage, 1));
        QTRY_VERIFY2(!spinner->isVisible(), "the spinner stayed over the picture");
        QVERIFY2(screen->errorLine().isEmpty(), qPrintable(screen->errorLine()));
    }

    // A sheet opened from a control of the bars: when the bars hide while it
    // is open, the hidden control does not keep the keys after it closes, so
    // OK shows the controls again instead of reopening the sheet.
    void controlsAfterASheetFromTheBars()
    {
        const LiveChannelList list{channel(1, QStringLiteral("Eins")), channel(2, QStringLiteral("Zwei"))};
        Stage stage(new LivePlayerScreen(list, 0, list, *routes::players()));
        QVERIFY(QTest::qWaitForWindowActive(&stage.stack, 30000));
        LivePlayerScreen *screen = stage.screen;
        QTRY_VERIFY(screen->videoNode()->hasFocus());
        QTest::keyClick(screen->videoNode(), Qt::Key_Return);
        QTRY_VERIFY(screen->pauseButton()->hasFocus());
        screen->qualityChip()->setFocus(Qt::OtherFocusReason);
        screen->_showVariantPicker();
        QTRY_VERIFY(!AppDialog::openDialogs().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!screen->overlayVisible(), 8000);
        test::closeOpenDialogs();
        QTRY_COMPARE(QApplication::focusWidget(), screen->videoNode());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(screen->overlayVisible());
        QTRY_VERIFY(screen->pauseButton()->hasFocus());
        QVERIFY(AppDialog::openDialogs().isEmpty());
    }

    // A remote user walks through the bar's controls, a press every four
    // seconds: the overlay stays, also while the volume slider uses Up and
    // Down itself, and as long as the remote is in the controls; back on the
    // picture, five quiet seconds hide it. A paused picture carries a pause
    // mark, also once the overlay has gone.
    void keysKeepTheOverlayAndPauseShowsAMark()
    {
        test::ManualClock clock(QDateTime::currentMSecsSinceEpoch());
        AppSettings::instance().playerVolume = 50;
        const LiveChannelList list{channel(1, QStringLiteral("Eins")), channel(2, QStringLiteral("Zwei"))};
        Stage stage(new LivePlayerScreen(list, 0, list, *routes::players()));
        QVERIFY(QTest::qWaitForWindowActive(&stage.stack, 30000));
        LivePlayerScreen *screen = stage.screen;
        QTRY_VERIFY_WITH_TIMEOUT(screen->session()->playing(), 15000);
        QTRY_VERIFY(screen->videoNode()->hasFocus());
        QTest::keyClick(screen->videoNode(), Qt::Key_Return);
        QTRY_VERIFY(screen->pauseButton()->hasFocus());
        // The test's clock runs ahead of the player's: its picture moves on
        // in every step, as it does while it plays.
        auto playOn = [&](qint64 ms) {
            screen->session()->onPicture();
            clock.advance(ms);
        };
        for (int press = 1; press <= 4; ++press) {
            playOn(4000);
            QVERIFY2(screen->overlayVisible(), qPrintable(QStringLiteral("the overlay hid before press %1").arg(press)));
            QTest::keyClick(QApplication::focusWidget(), press <= 2 ? Qt::Key_Right : Qt::Key_Up);
        }
        QVERIFY2(qobject_cast<QSlider *>(QApplication::focusWidget()), "the walk did not reach the volume slider");
        for (qint64 waited = 0; waited < 2 * LivePlayerScreen::OverlayMs; waited += 1000)
            playOn(1000);
        QVERIFY2(screen->overlayVisible(), "the overlay hid with the remote in the controls");
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        playOn(4000);
        QVERIFY(screen->overlayVisible());
        playOn(1000);
        QVERIFY(!screen->overlayVisible());

        QVERIFY(!screen->pauseMark()->isVisible());
        screen->pauseButton()->click();
        QVERIFY(screen->session()->paused());
        QVERIFY(screen->overlayVisible());
        QVERIFY(screen->pauseMark()->isVisible());
        clock.advance(LivePlayerScreen::OverlayMs);
        QVERIFY(!screen->overlayVisible());
        QVERIFY2(screen->pauseMark()->isVisible(), "nothing says the picture is paused");
        screen->pauseButton()->click();
        QVERIFY(!screen->session()->paused());
        QVERIFY(!screen->pauseMark()->isVisible());
    }

    // On a busy box the keys after OK wait in the queue behind it: they go
    // to the controls OK brought up, not to the picture, where Right would
    // open the guide over an overlay the viewer never got to see.
    void keysQueuedBehindOkGoToTheControls()
    {
        test::ManualClock clock(QDateTime::currentMSecsSinceEpoch());
        const LiveChannelList list{channel(1, QStringLiteral("Eins")), channel(2, QStringLiteral("Zwei"))};
        Stage stage(new LivePlayerScreen(list, 0, list, *routes::players()));
        QVERIFY(QTest::qWaitForWindowActive(&stage.stack, 30000));
        LivePlayerScreen *screen = stage.screen;
        QTRY_VERIFY(screen->videoNode()->hasFocus());
        clock.advance(LivePlayerScreen::OverlayMs);
        QVERIFY(!screen->overlayVisible());
        // Both keys before the event loop turns again, each to the focus.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QVERIFY2(stage.stack.depth() == 2, "Right after OK opened the guide");
        QVERIFY(screen->overlayVisible());
        QWidget *focus = QApplication::focusWidget();
        QVERIFY2(focus && focus != screen->pauseButton() && screen->barsNode()->isAncestorOf(focus),
                 "Right after OK did not move on from the pause button");

        // Back on the picture, once the controls have gone, Right opens the
        // guide; back from it, Right again before the event loop turns: the
        // guide opened anew keeps the focus, the picture under it does not
        // claim it afterwards.
        QTest::keyClick(focus, Qt::Key_Escape);
        QTRY_VERIFY(screen->videoNode()->hasFocus());
        clock.advance(LivePlayerScreen::OverlayMs);
        QVERIFY(!screen->overlayVisible());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QTRY_VERIFY(qobject_cast<EpgGuideScreen *>(stage.stack.top()));
        stage.stack.pop();
        clock.advance(LivePlayerScreen::OverlayMs);
        QVERIFY(!screen->overlayVisible());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        auto *guide = qobject_cast<EpgGuideScreen *>(stage.stack.top());
        QVERIFY2(guide, "Right on the picture opened no guide");
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QVERIFY2(guide->isAncestorOf(QApplication::focusWidget()), "the guide lost the focus to the player under it");
    }

    // Right opens the guide over the player; "Watch channel" there comes
    // back to the same player on the chosen channel, so going to the guide
    // and back again and again never piles up players.
    void guideHandsTheChannelBack()
    {
        const LiveChannelList list{channel(1, QStringLiteral("Eins")), channel(2, QStringLiteral("Zwei")),
                                   channel(3, QStringLiteral("Drei"))};
        Stage stage(new LivePlayerScreen(list, 0, list, *routes::players()));
        QVERIFY(QTest::qWaitForWindowActive(&stage.stack, 30000));
        LivePlayerScreen *screen = stage.screen;
        QTRY_VERIFY(screen->videoNode()->hasFocus());
        QTRY_VERIFY_WITH_TIMEOUT(!screen->overlayVisible(), 8000);
        // The guide lists the playing channel first: its second row is the
        // next channel, wrapping at the end of the list.
        for (const int expected : {2, 3, 1}) {
            // Right with the controls in view would go into them.
            QTRY_VERIFY_WITH_TIMEOUT(!screen->overlayVisible(), 8000);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
            auto *guide = qobject_cast<EpgGuideScreen *>(stage.stack.top());
            QVERIFY2(guide, "Right opened no guide over the player");
            QCOMPARE(stage.stack.depth(), 3);
            EpgEntry ended;
            ended.title = QStringLiteral("Earlier");
            ended.start = QDateTime::currentDateTime().addSecs(-7200);
            ended.stop = ended.start.addSecs(3600);
            guide->_openProgramme(1, EpgEntry::make(ended));
            QTRY_VERIFY(!AppDialog::openDialogs().isEmpty());
            AppDialog *sheet = AppDialog::openDialogs().constLast();
            QCOMPARE(sheet->objectName(), QStringLiteral("epg-programme-sheet"));
            sheet->findChild<QPushButton *>(QStringLiteral("epg-watch"))->click();
            QTRY_COMPARE(stage.stack.top(), static_cast<QWidget *>(screen));
            QCOMPARE(stage.stack.depth(), 2);
            QCOMPARE(screen->session()->_channel()->id, expected);
            QVERIFY(showsColourOf(stage, expected));
            QTRY_VERIFY(screen->videoNode()->hasFocus());
        }
    }

    void deadVariantFallsBackToAnotherQuality()
    {
        m_provider->setStreamTrouble(12, test::FakeProvider::StreamTrouble::Dead);
        const LiveChannelList all{channel(11, QStringLiteral("Sport FHD")), channel(12, QStringLiteral("Sport HD")),
                                  channel(1, QStringLiteral("Eins"))};
        // Of two variants the second (HD) is tuned first; it is dead.
        Stage stage(new LivePlayerScreen({all.at(0), all.at(2)}, 0, all, *routes::players()));
        QVERIFY(QTest::qWaitForWindowExposed(&stage.stack, 30000));
        LivePlayerScreen *screen = stage.screen;
        QVERIFY(showsColourOf(stage, 11, 20000));
        QCOMPARE(screen->session()->_channel()->id, 11);
        QVERIFY(screen->session()->autoSwitched());
        QVERIFY(screen->qualityChip()->isVisibleTo(screen->barsNode())); // the bars may have faded by now
        QCOMPARE(screen->qualityChip()->text(), QStringLiteral("FHD"));
        QVERIFY(screen->errorLine().isEmpty());
        m_provider->clearStreamTroubles();
    }

    // A page built ahead inside the window (as the channel list does while
    // its preview stops): its engine and picture output exist while it is
    // hidden, nothing plays and nothing counts as playing; opened, it shows
    // its channel on the screen, also when it opens at the size it was
    // built for. One that is never opened takes its engine with it. Told
    // that it is about to be shown while its picture output is still on
    // its way (a busy box), it starts at once, and its engine opens the
    // channel as soon as the output is there, while the page is still
    // hidden.
    void aPageBuiltAheadPlaysOnlyOnceOpened_data()
    {
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("startedBeforeShow");
        QTest::newRow("opened") << true << false;
        QTest::newRow("started before its show") << true << true;
        QTest::newRow("never opened") << false << false;
    }
    void aPageBuiltAheadPlaysOnlyOnceOpened()
    {
        QFETCH(bool, opened);
        QFETCH(bool, startedBeforeShow);
        const LiveChannelList list{channel(6, QStringLiteral("Sechs")), channel(7, QStringLiteral("Sieben"))};
        NavigationStack stack;
        auto *listPage = new QWidget;
        auto *listFocus = new QWidget(listPage);
        listFocus->setFocusPolicy(Qt::StrongFocus);
        stack.push(listPage);
        MpvVideoSurface::prepareWindow(&stack);
        stack.resize(640, 360);
        stack.show();
        stack.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&stack, 30000));
        listFocus->setFocus();
        QTRY_VERIFY(listFocus->hasFocus());

        // The frame thread makes the picture output only once the gate opens.
        auto gate = std::make_shared<QSemaphore>(); // may outlive this function, as the frame thread
        if (startedBeforeShow)
            MpvVideoSurface::setFrameThreadEntryForTest([gate] { gate->acquire(); });
        auto openGate = qScopeGuard([gate] {
            gate->release(8);
            MpvVideoSurface::setFrameThreadEntryForTest({});
        });
        QPointer<LivePlayerScreen> page = LivePlayerScreen::prepare(list, 1, list, *routes::players(), listPage);
        QPointer<MpvPlayerController> player = qobject_cast<MpvPlayerController *>(page->player());
        auto *surface = qobject_cast<MpvVideoSurface *>(page->videoSurface());
        QVERIFY(surface);
        QVERIFY(!page->isVisible());
        QVERIFY(page->startsOnShow());
        QVERIFY(player->hasEngine());
        QVERIFY(surface->hasRenderContext()); // made while hidden
        QCOMPARE(surface->size(), listPage->size());
        QVERIFY2(listFocus->hasFocus(), QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none"); // the list keeps the keys meanwhile
        QTest::qWait(300);
        QVERIFY(!page->session()->playing());
        QCOMPARE(WorkloadGate::playing(), 0);
        QCOMPARE(PlayerRegistry::count(), 0);

        if (!opened) {
            delete page.data(); // as when the list goes during its wait
            QVERIFY(listPage->isVisible());
            QVERIFY(!player);
            QCOMPARE(WorkloadGate::playing(), 0);
            return;
        }
        if (startedBeforeShow) {
            const auto streamRequests = [this] {
                int n = 0;
                for (const auto &r : m_provider->requests())
                    n += r.path.endsWith(QLatin1String("/7.ts")) ? 1 : 0;
                return n;
            };
            const int before = streamRequests();
            QVERIFY(!surface->pictureAttached());
            page->startBeforeShow();
            QVERIFY2(!page->startsOnShow(), "the channel waits for the page's show, not for its picture output");
            QCOMPARE(PlayerRegistry::count(), 1);
            QCOMPARE(streamRequests(), before); // the stream's load waits for the output
            gate->release(8);
            QTRY_VERIFY_WITH_TIMEOUT(surface->pictureAttached(), 30000);
            QTRY_VERIFY2_WITH_TIMEOUT(streamRequests() > before,
                                      "the engine did not ask for the channel before the page was shown", 20000);
            QVERIFY(!page->isVisible());
        }
        stack.push(page);
        QVERIFY(!page->startsOnShow());
        QTRY_VERIFY_WITH_TIMEOUT(page->session()->playing(), 20000);
        QTRY_VERIFY(surface->framesShown() > 0);
        QTRY_VERIFY(test::nearColour(test::middleColour(surface->grabFramebuffer()),
                                     test::FakeProvider::channelColour(7)));
        QCOMPARE(surface->size(), listPage->size()); // opened at the size it was built for
        QTRY_VERIFY2_WITH_TIMEOUT(test::showsColour(onScreen(surface), test::FakeProvider::channelColour(7)),
                                  qPrintable(QStringLiteral("the screen shows %1 where the picture stands")
                                                 .arg(test::middleColour(onScreen(surface)).name())),
                                  10000);
        QCOMPARE(surface, page->videoSurface()); // the same picture output, not a new one
        QCOMPARE(WorkloadGate::playing(), 1);
        QTRY_VERIFY(page->videoNode()->hasFocus());
        QTest::keyClick(page->videoNode(), Qt::Key_Escape);
        QCOMPARE(stack.depth(), 1);
        QTRY_COMPARE(WorkloadGate::playing(), 0);
    }

    // With a sound output that cannot open the channel still shows its
    // picture, and no error line.
    void showsThePictureWithoutASoundDevice()
    {
        MpvPlayerController::setEngineOverrides(
            {{"ao", "alsa"}, {"audio-device", "alsa/vyl-no-such-device"}, {"hwdec", "no"}});
        auto restore = qScopeGuard([] { MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"hwdec", "no"}}); });
        const LiveChannelList list{channel(4, QStringLiteral("Vier")), channel(5, QStringLiteral("Fünf"))};
        Stage stage(new LivePlayerScreen(list, 0, list, *routes::players()));
        QVERIFY(QTest::qWaitForWindowExposed(&stage.stack));
        QVERIFY2(showsColourOf(stage, 4, 20000), qPrintable(stage.screen->errorLine()));
        QTRY_VERIFY(stage.screen->session()->playing());
        QCOMPARE(stage.screen->session()->_channel()->id, 4);
        QTest::keyClick(stage.screen->videoNode(), Qt::Key_Up);
        QVERIFY2(showsColourOf(stage, 5, 20000), qPrintable(stage.screen->errorLine()));
        QTest::qWait(1500); // longer than the engine's error grace
        QVERIFY2(stage.screen->errorLine().isEmpty(), qPrintable(stage.screen->errorLine()));
    }
};

QTEST_MAIN(TestLivePlayerScreenGl)
#include "tst_live_player_screen_gl.moc"
