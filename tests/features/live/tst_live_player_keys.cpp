// The full-screen live player by keys alone, on the desktop and in TV mode:
// from OK, Right walks along the bar's controls to the quality button
// without touching the volume and without opening the guide; the controls
// stay while the remote is in them; the quality menu takes HD by keys; the
// volume slider changes the volume with Up and Down.
#include "app/navigation_stack.h"
#include "core/config/app_settings.h"
#include "core/live/live_player_session.h"
#include "features/live/live_player_screen.h"
#include "features/shared/app_dialog.h"
#include "features/shared/directional_focus.h"
#include "features/shared/player_controls.h"
#include "live_fixture.h"
#include "player/live_player_engine.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QApplication>
#include <QListView>
#include <QTest>
#include <QToolButton>
#include <memory>

using namespace vyl;

namespace {

// The application's players with the full-screen live player's replaced by
// one without an engine.
class KeyPlayers final : public PlayerFactory {
public:
    std::unique_ptr<PlayerController> livePlayer() override
    {
        return std::make_unique<test::PreviewPlayer>(log);
    }
    std::shared_ptr<test::PreviewPlayer::Log> log = std::make_shared<test::PreviewPlayer::Log>();
};

LiveChannelPtr channel(int id, const QString &name)
{
    return LiveChannel::make({id, name, QStringLiteral("http://127.0.0.1:9/live/u/p/%1.ts").arg(id), {}, {}, false});
}

void key(int k)
{
    QWidget *focus = QApplication::focusWidget();
    QVERIFY2(focus, "no control has the keys");
    QTest::keyClick(focus, Qt::Key(k));
}

} // namespace

class TestLivePlayerKeys : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;
    std::unique_ptr<test::ManualClock> m_clock;
    KeyPlayers m_players;
    std::unique_ptr<NavigationStack> m_stack;
    LivePlayerScreen *m_screen = nullptr;

    // One station in three qualities: bundled, the middle one (FHD) plays
    // first.
    void open(bool tv)
    {
        test::resetUiServices(tv);
        DirectionalFocus::installDefaultTraversal(); // as the shell does
        AppSettings::instance().playerVolume = 50;
        const LiveChannelList all{channel(11, QStringLiteral("Sport 4K")), channel(12, QStringLiteral("Sport FHD")),
                                  channel(13, QStringLiteral("Sport HD")), channel(1, QStringLiteral("Eins"))};
        m_stack = std::make_unique<NavigationStack>();
        m_stack->push(new QWidget);
        m_screen = new LivePlayerScreen({all.at(0), all.at(3)}, 0, all, m_players);
        m_stack->push(m_screen);
        m_stack->resize(1280, 720);
        m_stack->show();
        QApplication::setActiveWindow(m_stack.get());
        QVERIFY(QTest::qWaitForWindowActive(m_stack.get(), 30000));
        QTRY_VERIFY(m_screen->videoNode()->hasFocus());
        QTRY_COMPARE(m_screen->session()->_channel()->id, 12);
    }

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<test::TempAppFolder>();
        m_clock = std::make_unique<test::ManualClock>(QDateTime::currentMSecsSinceEpoch());
    }
    void cleanup()
    {
        test::closeOpenDialogs();
        m_stack.reset();
        m_clock.reset();
        m_folder.reset();
    }

    void qualityByKeysAlone_data()
    {
        QTest::addColumn<bool>("tv");
        QTest::newRow("desktop") << false;
        QTest::newRow("tv") << true;
    }
    void qualityByKeysAlone()
    {
        QFETCH(bool, tv);
        open(tv);
        auto *slider = m_screen->findChild<VolumeSlider *>();
        QVERIFY(slider);
        const int volume = slider->value();

        // The controls went; OK brings them back with the pause button.
        m_clock->advance(LivePlayerScreen::OverlayMs);
        QVERIFY(!m_screen->overlayVisible());
        key(Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), m_screen->pauseButton());

        // Right alone, a press every four seconds, reaches the quality button.
        QStringList walked;
        for (int press = 0; press < 10 && QApplication::focusWidget() != m_screen->qualityChip(); ++press) {
            m_clock->advance(4000);
            key(Qt::Key_Right);
            walked << focusName();
            QVERIFY2(m_stack->depth() == 2, "Right on the controls opened the guide");
            QVERIFY2(m_screen->overlayVisible(), qPrintable("the controls went at " + walked.join(" > ")));
        }
        QVERIFY2(QApplication::focusWidget() == m_screen->qualityChip(),
                 qPrintable("Right did not reach the quality button: " + walked.join(" > ")));
        QCOMPARE(slider->value(), volume);

        // The controls stay while the remote is in them.
        m_clock->advance(3 * LivePlayerScreen::OverlayMs);
        QVERIFY2(m_screen->overlayVisible(), "the controls went with the focus in them");
        QCOMPARE(QApplication::focusWidget(), m_screen->qualityChip());

        // OK opens the menu on the playing quality; Down and OK take HD.
        key(Qt::Key_Return);
        QTRY_VERIFY(!AppDialog::openDialogs().isEmpty());
        auto *list = AppDialog::openDialogs().constLast()->findChild<QListView *>(QStringLiteral("liveQualityList"));
        QVERIFY(list);
        QTRY_COMPARE(QApplication::focusWidget(), list);
        // (The automatics may have moved up a quality meanwhile.)
        const QList<int> ids{11, 12, 13};
        QCOMPARE(list->currentIndex().row(), ids.indexOf(m_screen->session()->_channel()->id));
        while (list->currentIndex().row() < 2) {
            const int row = list->currentIndex().row();
            key(Qt::Key_Down);
            QVERIFY2(list->currentIndex().row() == row + 1, "Down did not go to the next quality");
        }
        key(Qt::Key_Return);
        QTRY_COMPARE(m_screen->session()->_channel()->id, 13);
        QVERIFY(m_screen->session()->autoSwitched());
        QTRY_VERIFY(AppDialog::openDialogs().isEmpty());
        QCOMPARE(m_screen->qualityChip()->text(), QStringLiteral("HD"));
    }

    // On the slider Up and Down change the volume and Left and Right walk on;
    // after OK on it, Left and Right change the volume too, until OK again.
    void theVolumeSliderInTheBar()
    {
        open(false);
        auto *slider = m_screen->findChild<VolumeSlider *>();
        QVERIFY(slider);
        key(Qt::Key_Return);
        for (int press = 0; press < 6 && QApplication::focusWidget() != slider; ++press)
            key(Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), slider);
        const int start = slider->value();
        key(Qt::Key_Up);
        QVERIFY2(slider->value() > start, "Up did not raise the volume");
        QCOMPARE(AppSettings::instance().playerVolume, 100.0 * slider->value() / VolumeControl::kSliderSteps);
        key(Qt::Key_Down);
        key(Qt::Key_Down);
        QVERIFY2(slider->value() < start, "Down did not lower the volume");
        const int lowered = slider->value();

        key(Qt::Key_Return);
        QVERIFY(slider->adjusting());
        key(Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), slider);
        QVERIFY2(slider->value() > lowered, "Right after OK did not raise the volume");
        key(Qt::Key_Return);
        QVERIFY(!slider->adjusting());
        const int adjusted = slider->value();
        key(Qt::Key_Right);
        QVERIFY(QApplication::focusWidget() != slider);
        QCOMPARE(slider->value(), adjusted);
        QCOMPARE(m_stack->depth(), 2);
    }

    // With the controls in view (a zap shows them), Right goes into them;
    // once they have gone, Right opens the guide.
    void rightWithTheControlsShownGoesIntoThem()
    {
        open(true);
        m_clock->advance(LivePlayerScreen::OverlayMs);
        QVERIFY(!m_screen->overlayVisible());
        key(Qt::Key_Up); // zap: the controls show the new channel
        m_clock->advance(LivePlayerSession::ZapDebounceMs);
        QVERIFY(m_screen->overlayVisible());
        QCOMPARE(QApplication::focusWidget(), m_screen->videoNode());
        key(Qt::Key_Right);
        QCOMPARE(m_stack->depth(), 2);
        QCOMPARE(QApplication::focusWidget(), m_screen->pauseButton());

        key(Qt::Key_Escape); // back to the picture
        QCOMPARE(QApplication::focusWidget(), m_screen->videoNode());
        m_clock->advance(LivePlayerScreen::OverlayMs);
        QVERIFY(!m_screen->overlayVisible());
        key(Qt::Key_Right);
        QTRY_COMPARE(m_stack->depth(), 3);
    }

private:
    static QString focusName()
    {
        QWidget *f = QApplication::focusWidget();
        return f ? (f->objectName().isEmpty() ? QString::fromLatin1(f->metaObject()->className()) : f->objectName())
                 : QStringLiteral("<none>");
    }
};

QTEST_MAIN(TestLivePlayerKeys)
#include "tst_live_player_keys.moc"
