// The side controls of a playing page against a real player (ffmpeg-made
// media, no audio device), the process-wide counts, and a fake screen saver
// on a private session bus.

#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/player/player_controls_rules.h"
#include "features/shared/directional_focus.h"
#include "features/shared/player_controls.h"
#include "features/shared/snack_bar.h"
#include "player/externer_player.h"
#include "player/media_fixture.h"
#include "player/mpv_player_controller.h"
#include "player/platform_counts.h"
#include "player/player_registry.h"
#include "support/engine_property.h"
#include "support/await.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QScreen>
#include <QSlider>
#include <QToolButton>
#include <QTest>
#include <QSignalSpy>
#include <csignal>
#include <cstdio>
#include <cstdlib>

using namespace vyl;
using namespace std::chrono_literals;

namespace {

// The address of the private session bus started by main (empty: none).
QString &privateBus()
{
    // Made on the first call, which comes from main, and filled there before the test object
    // exists; keepAwakeCountAndScreenSaver reads it and skips itself when it is empty.
    static QString address;
    return address;
}

// A screen saver service that counts its inhibitions.
class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    // Cookies handed out and not yet given back, so the size is the number of inhibitions in force
    // at this moment.
    QSet<uint> held;
    uint next = 7;
    // Counts every request and never falls, unlike held: one hold that was kept can so be told
    // from one that was released and requested again.
    int inhibitCalls = 0;

public Q_SLOTS:
    // Exported as a D-Bus method by its slot name and signature, so renaming it or changing a type
    // hides it from callers. The cookies run 7, 8, ... and each is in held before the caller
    // learns of it.
    uint Inhibit(const QString &, const QString &)
    {
        ++inhibitCalls;
        held.insert(next);
        return next++;
    }
    // A cookie that is not held is ignored, as removing an absent value from a QSet does nothing.
    void UnInhibit(uint cookie) { held.remove(cookie); }
};

// One string per action in menu order, with its state appended, so a single list comparison covers
// order, text, check mark and enabled state: a checked "Off" becomes "Off [x]", a disabled entry
// ends in " (off)".
QStringList menuTexts(QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions())
        out << a->text() + (a->isChecked() ? QStringLiteral(" [x]") : QString()) +
                   (a->isEnabled() ? QString() : QStringLiteral(" (off)"));
    return out;
}

// Compares the bare action text, without the marks that menuTexts appends; the first match wins,
// and null means that no entry has this text.
QAction *actionNamed(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

// The volume in settings.json (-1: none yet).
double storedVolume(const test::TempAppFolder &folder)
{
    // Text that does not parse, a missing key and a value that is no number all end at the default
    // -1, which cannot be mistaken for a stored volume of 0.
    return QJsonDocument::fromJson(folder.read("settings.json")).object().value("playerVolume").toDouble(-1);
}

// The key goes to the focused widget, not to the window, so that control has the first say: the
// slider can use Left and Right itself before they move the focus.
void pressKey(int key)
{
    QWidget *target = QApplication::focusWidget();
    QVERIFY(target);
    QTest::keyClick(target, Qt::Key(key));
}

} // namespace

// All tests share one player, opened once in initTestCase, and run in the order of their
// declaration. A test that switches tracks or sets a process-wide hook therefore puts it back
// before it ends.
class TestPlayerControls : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;
    // Declared before the player, so it is destroyed after it and the media outlives its user.
    test::TestMedia m_media;
    std::unique_ptr<MpvPlayerController> m_player;

private Q_SLOTS:
    void initTestCase()
    {
        m_folder = std::make_unique<test::TempAppFolder>();
        test::await(CrashLog::init());
        test::resetUiServices();
        // Set before the controller is constructed. The null outputs let playback run without a
        // sound device or a window, and decoding stays in software.
        MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"vo", "null"}, {"hwdec", "no"}});
        // Media that could not be made fails here at once, not later as a 15 second wait for
        // tracks.
        QVERIFY(QFileInfo::exists(m_media.mkv()));
        m_player = std::make_unique<MpvPlayerController>();
        test::await(m_player->init());
        test::await(m_player->open(m_media.mkv()));
        QTRY_COMPARE_WITH_TIMEOUT(m_player->tracks().audio.size(), 2, 15000);
        // The engine lists the tracks before it reports the selection.
        QTRY_COMPARE_WITH_TIMEOUT(m_player->tracks().currentAudio, QStringLiteral("1"), 15000);
    }

    void cleanupTestCase()
    {
        // Null when initTestCase failed before it made the player; cleanupTestCase runs even then.
        // The disposal is awaited before the object is deleted.
        if (m_player)
            test::await(m_player->dispose());
        m_player.reset();
        PlayerRegistry::resetForTest();
    }

    void trackMenusSwitchTracksInThePlayingStream()
    {
        TrackMenus menus(m_player.get());
        QCOMPARE(menuTexts(menus.audioMenu()),
                 (QStringList{"Deutsch · Dolby Digital 5.1 [x]", "English · AAC Stereo · Kommentar"}));
        QCOMPARE(menuTexts(menus.subtitleMenu()), (QStringList{"Off [x]", "English"}));
        QCOMPARE(menus.audioButton()->toolTip(), QStringLiteral("Audio track"));
        QCOMPARE(menus.subtitleButton()->toolTip(), QStringLiteral("Subtitles"));

        // Triggering the action stands for the user's choice. The switch is reported later, so the
        // controller's state is polled first and then the check mark that follows it.
        actionNamed(menus.audioMenu(), "English · AAC Stereo · Kommentar")->trigger();
        QTRY_COMPARE(m_player->tracks().currentAudio, QStringLiteral("2"));
        QTRY_COMPARE(menuTexts(menus.audioMenu()),
                     (QStringList{"Deutsch · Dolby Digital 5.1", "English · AAC Stereo · Kommentar [x]"}));

        actionNamed(menus.subtitleMenu(), "English")->trigger();
        QTRY_COMPARE(m_player->tracks().currentSubtitle, QStringLiteral("1"));
        QTRY_COMPARE(menuTexts(menus.subtitleMenu()), (QStringList{"Off", "English [x]"}));
        // Asks the engine itself, so a controller that merely noted the choice without passing it
        // on would fail here.
        QCOMPARE(test::engineProperty(*m_player, "sid"), QStringLiteral("1"));

        // "Off" switches subtitles off; its value is no track id.
        actionNamed(menus.subtitleMenu(), "Off")->trigger();
        QTRY_VERIFY(!m_player->tracks().currentSubtitle);
        QCOMPARE(test::engineProperty(*m_player, "sid"), QStringLiteral("no"));
        QTRY_COMPARE(menuTexts(menus.subtitleMenu()), (QStringList{"Off [x]", "English"}));

        // Back to the first track for the other tests.
        actionNamed(menus.audioMenu(), "Deutsch · Dolby Digital 5.1")->trigger();
        QTRY_COMPARE(m_player->tracks().currentAudio, QStringLiteral("1"));
    }

    void trackMenusWithNothingToChoose()
    {
        // Without a player each menu holds one disabled entry that says so, instead of being
        // empty.
        TrackMenus menus(nullptr);
        QCOMPARE(menuTexts(menus.audioMenu()), QStringList{"Keine weiteren Tonspuren vorhanden. (off)"});
        QCOMPARE(menuTexts(menus.subtitleMenu()), QStringList{"Keine Untertitel vorhanden. (off)"});
    }

    // Follows one volume through control, engine, settings object and settings.json. The engine is
    // compared directly after each action, while the file is polled because it is written later.
    void volumeIsAppliedStoredAndRestored()
    {
        AppSettings::resetForTest();
        test::await(AppSettings::instance().load());
        test::await(AppSettings::instance().savePlayerVolume(40));
        {
            VolumeControl control(m_player.get());
            QCOMPARE(control.volume(), 40.0);
            // The slider counts tenths of a percent: volume 40.0 is position 400, and position 650
            // further down is volume 65.0.
            QCOMPARE(control.slider()->value(), 400);
            QCOMPARE(control.muteButton()->toolTip(), QStringLiteral("Mute"));
            control.muteButton()->click();
            QCOMPARE(control.volume(), 0.0);
            QCOMPARE(control.muteButton()->toolTip(), QStringLiteral("Sound on"));
            // Muting sets the engine's volume to 0, and the control remembers the 40 that the next
            // click brings back.
            QCOMPARE(test::engineProperty(*m_player, "volume").toDouble(), 0.0);
            QTRY_COMPARE(storedVolume(*m_folder), 0.0);
            control.muteButton()->click();
            QCOMPARE(control.volume(), 40.0);
            QCOMPARE(test::engineProperty(*m_player, "volume").toDouble(), 40.0);
            QTRY_COMPARE(storedVolume(*m_folder), 40.0);

            // A drag applies every step and stores only its end.
            control.slider()->setSliderDown(true);
            control.slider()->setValue(700);
            QCOMPARE(test::engineProperty(*m_player, "volume").toDouble(), 70.0);
            // In mid-drag the engine is already at 70 while the settings still hold 40; they take
            // the 65 when the slider is released.
            QCOMPARE(AppSettings::instance().playerVolume, 40.0);
            control.slider()->setValue(650);
            control.slider()->setSliderDown(false);
            QCOMPARE(AppSettings::instance().playerVolume, 65.0);
            // Muted as the last act before the control is destroyed: the 0 must still reach the
            // file, which the poll after the block checks.
            control.muteButton()->click();
        }
        QTRY_COMPARE(storedVolume(*m_folder), 0.0);
        // A control created at volume 0 unmutes to 100.
        AppSettings::resetForTest();
        test::await(AppSettings::instance().load());
        QCOMPARE(AppSettings::instance().playerVolume, 0.0);
        VolumeControl again(m_player.get());
        QCOMPARE(again.volume(), 0.0);
        // The 65 from before the muting was known only to the destroyed control; the new one has
        // just the stored 0 and falls back to 100.
        again.muteButton()->click();
        QCOMPARE(again.volume(), 100.0);
        QCOMPARE(AppSettings::instance().playerVolume, 100.0);
    }

    void dpadPathThroughTheControls()
    {
        ExternerPlayer::setOpenerForTest([](const QString &) { return true; });
        // One step of 5 below the top: the first Right on the slider reaches 100, and a Right
        // pressed at 100 has nothing left to change.
        test::await(AppSettings::instance().savePlayerVolume(95));
        QWidget window;
        window.resize(900, 200);
        auto *row = new QHBoxLayout(&window);
        auto *menus = new TrackMenus(m_player.get(), &window);
        auto *volume = new VolumeControl(m_player.get(), &window);
        auto *external = new ExternerPlayerKnopf(false, "http://127.0.0.1:9/film.mkv", "Film", 0ms, &window);
        row->addWidget(menus);
        row->addWidget(volume);
        row->addWidget(external);
        row->addStretch(1);
        DirectionalFocus::installDefaultTraversal();
        window.show();
        // Keyboard focus needs an active window; one that is merely exposed may leave
        // focusWidget() null.
        QVERIFY(QTest::qWaitForWindowActive(&window, 30000));
        QVERIFY(external->button());
        menus->audioButton()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), menus->audioButton());
        pressKey(Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), menus->subtitleButton());
        pressKey(Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), volume->muteButton());
        pressKey(Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), volume->slider());
        // On the slider Left and Right change the volume ...
        pressKey(Qt::Key_Right);
        QCOMPARE(volume->volume(), 100.0);
        QCOMPARE(QApplication::focusWidget(), volume->slider());
        pressKey(Qt::Key_Left);
        QCOMPARE(volume->volume(), 95.0);
        QCOMPARE(AppSettings::instance().playerVolume, 95.0);
        // Back up from 95 to 100, so that the next Right meets the end of the range.
        pressKey(Qt::Key_Right);
        // ... and at the end of the range the focus moves on.
        pressKey(Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), external->button());
        pressKey(Qt::Key_Left);
        QCOMPARE(QApplication::focusWidget(), volume->slider());
        // The opener is process-wide and would otherwise stay in place for the tests that follow.
        ExternerPlayer::setOpenerForTest(nullptr);
    }

    void fullScreenFollowsTheCountOfControls()
    {
        QWidget window;
        window.resize(640, 360);
        auto *box = new QVBoxLayout(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        // The count belongs to the process, so a control left over from an earlier test would show
        // up here.
        QCOMPARE(FullScreenCount::count(), 0);
        auto *first = new Vollbild(new QWidget, &window);
        box->addWidget(first);
        first->show();
        QTRY_VERIFY(window.windowState() & Qt::WindowFullScreen);
        auto *second = new Vollbild(new QWidget, &window);
        box->addWidget(second);
        second->show();
        QCOMPARE(FullScreenCount::count(), 2);
        // The count goes from 2 to 1, and the window leaves full screen only when it reaches 0.
        delete first;
        QCOMPARE(FullScreenCount::count(), 1);
        QVERIFY(window.windowState() & Qt::WindowFullScreen);
        // A page rebuilt: a new control replaces the old one.
        auto *third = new Vollbild(new QWidget, &window);
        box->addWidget(third);
        third->show();
        // The new control is shown before the old one goes, so the count runs 1, 2, 1 and never
        // touches 0; in the other order the window would drop out of full screen in between.
        delete second;
        QVERIFY(window.windowState() & Qt::WindowFullScreen);
        delete third;
        QCOMPARE(FullScreenCount::count(), 0);
        QVERIFY(!(window.windowState() & Qt::WindowFullScreen));
    }

    void keepAwakeCountAndScreenSaver()
    {
        if (privateBus().isEmpty())
            QSKIP("no dbus-daemon for a private session bus");
        FakeScreenSaver saver;
        // A named connection of its own makes the fake service a separate peer on the bus, apart
        // from the process's session bus connection.
        QDBusConnection fake = QDBusConnection::connectToBus(privateBus(), QStringLiteral("fake-screensaver"));
        QVERIFY(fake.isConnected());
        // The object is registered before the service name, so whoever sees the name can already
        // call it.
        QVERIFY(fake.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver,
                                    QDBusConnection::ExportAllSlots));
        QVERIFY(fake.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        QVERIFY(QDBusConnection::sessionBus().isConnected());

        QCOMPARE(KeepAwakeCount::count(), 0);
        // The count changes at once, but the inhibition travels over the bus and needs the event
        // loop, hence the polling of held and inhibited().
        auto *a = new BildschirmWach(true, new QWidget);
        QCOMPARE(KeepAwakeCount::count(), 1);
        QTRY_COMPARE(saver.held.size(), 1);
        QTRY_VERIFY(KeepAwakeCount::inhibited());
        auto *b = new BildschirmWach(false, new QWidget);
        QCOMPARE(KeepAwakeCount::count(), 1);
        // Rebuilds with the same wish change nothing; each change counts once.
        a->setActive(true);
        QCOMPARE(KeepAwakeCount::count(), 1);
        b->setActive(true);
        QCOMPARE(KeepAwakeCount::count(), 2);
        a->setActive(false);
        // The repeated false must not count down again: the count goes from 2 to 1 and stays
        // there.
        a->setActive(false);
        QCOMPARE(KeepAwakeCount::count(), 1);
        delete a; // inactive: the count stays
        QCOMPARE(KeepAwakeCount::count(), 1);
        QCOMPARE(saver.held.size(), 1);
        // The count ran 1, 2, 1 with a single request: the service is called when the count leaves
        // 0, not for each control.
        QCOMPARE(saver.inhibitCalls, 1);
        delete b;
        QCOMPARE(KeepAwakeCount::count(), 0);
        QTRY_COMPARE(saver.held.size(), 0);
        QVERIFY(!KeepAwakeCount::inhibited());

        // Raised and dropped again before the service answered: the late
        // answer is released at once.
        {
            BildschirmWach quick(true, nullptr);
        }
        // The second request is awaited first: held is still empty before it arrives, so checking
        // held alone would pass without testing the release.
        QTRY_COMPARE(saver.inhibitCalls, 2);
        QTRY_COMPARE(saver.held.size(), 0);
        fake.unregisterService(QStringLiteral("org.freedesktop.ScreenSaver"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-screensaver"));
    }

    void externalPlayerButton()
    {
        QString opened;
        bool accept = true;
        // Captures the locals by reference: the test reads the address from opened and steers the
        // answer through accept. The opener must be removed before they go out of scope.
        ExternerPlayer::setOpenerForTest([&](const QString &url) {
            opened = url;
            return accept;
        });
        QWidget window;
        window.resize(400, 200);
        auto *box = new QVBoxLayout(&window);
        auto *none = new ExternerPlayerKnopf(true, QString(), "Film", 0ms, &window);
        auto *compact = new ExternerPlayerKnopf(true, "http://127.0.0.1:9/a.mkv", "Film", 12s, &window);
        auto *full = new ExternerPlayerKnopf(false, "rtsp://127.0.0.1:9/b", "Kanal", 0ms, &window);
        box->addWidget(none);
        box->addWidget(compact);
        box->addWidget(full);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, 30000));
        QTRY_COMPARE(compact->playerCount(), 1);
        QVERIFY(!none->button()); // an empty address shows nothing
        QVERIFY(compact->button());
        // The compact form carries its label as a tooltip, the full form as button text.
        QCOMPARE(compact->button()->toolTip(), QStringLiteral("Ext. player"));
        QCOMPARE(full->button()->text(), QStringLiteral("Ext. player"));

        QSignalSpy handled(compact, &ExternerPlayerKnopf::pressHandled);
        compact->button()->click();
        QTRY_COMPARE(handled.size(), 1);
        QCOMPARE(opened, QStringLiteral("http://127.0.0.1:9/a.mkv"));
        QCOMPARE(SnackBar::current(&window), QString());

        // The installed opener reads this at its next call, so from here on it refuses, and the
        // refusal has to end in a notice.
        accept = false;
        QSignalSpy refused(full, &ExternerPlayerKnopf::pressHandled);
        full->button()->click();
        QTRY_COMPARE(refused.size(), 1);
        QCOMPARE(opened, QStringLiteral("rtsp://127.0.0.1:9/b"));
        QCOMPARE(SnackBar::current(&window), QStringLiteral("No other player found. Install VLC, for example."));
        ExternerPlayer::setOpenerForTest(nullptr);
    }
};

// A private session bus for the screen saver test: the process's session
// bus is fixed at its first use, so it is chosen before anything starts.
int main(int argc, char **argv)
{
    long daemon = 0;
    // With --fork the command returns while the daemon runs on; it prints the address on the first
    // line and the process id on the second. If the program is missing, nothing can be read and
    // the address stays empty.
    if (FILE *p = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r")) {
        char line[512] = {};
        if (fgets(line, sizeof line, p))
            privateBus() = QString::fromLocal8Bit(line).trimmed();
        if (fgets(line, sizeof line, p))
            daemon = std::atol(line);
        pclose(p);
    }
    if (!privateBus().isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", privateBus().toLocal8Bit());
    int rc = 0;
    // As the application's main: OpenGL contexts are shared.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    {
        // The inner block destroys the test object and then the application while the bus still
        // runs; the daemon is ended only afterwards.
        QApplication app(argc, argv);
        TestPlayerControls t;
        rc = QTest::qExec(&t, argc, argv);
    }
    // The check matters beyond "none started": kill with process id 0 would signal this process's
    // own group.
    if (daemon > 0)
        ::kill(pid_t(daemon), SIGTERM);
    return rc;
}

#include "tst_player_controls.moc"
