#include "app/navigation_stack.h"
#include "core/config/service_config.h"
#include "core/metadata/workload_gate.h"
#include "core/diagnostics/crash_log.h"
#include "core/radio/radio_browser.h"
#include "core/radio/radio_player_session.h"
#include "features/radio/radio_player_screen.h"
#include "features/shared/fake_film_controller.h"
#include "features/shared/focus_ring.h"
#include "features/shared/routes.h"
#include "l10n/app_localizations.h"
#include "player/mpv_player_controller.h"
#include "player/player_factory.h"
#include "support/await.h"
#include "support/fake_radio.h"
#include "support/temp_app_folder.h"
#include "support/ui_reset.h"

#include <QApplication>
#include <QPushButton>
#include <QLabel>
#include <QToolButton>
#include <QTest>

using namespace vyl;

namespace {

RadioStation station(int n, const QString &url)
{
    RadioStation s;
    s.stationuuid = QStringLiteral("uuid-%1").arg(n);
    s.name = QStringLiteral("<b>Station %1</b>").arg(n);
    s.url = url;
    s.bitrate = 128;
    s.codec = QStringLiteral("mp3");
    return s;
}

void press(Qt::Key k, bool repeat = false)
{
    QWidget *w = QApplication::focusWidget();
    QVERIFY2(w, "a widget has the focus");
    QKeyEvent down(QEvent::KeyPress, k, Qt::NoModifier, QString(), repeat);
    QApplication::sendEvent(w, &down);
}

} // namespace

class TestRadioPlayerScreenGl : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;
    std::unique_ptr<test::FakeIcyStreams> m_streams;
    std::unique_ptr<test::FakeRadioDirectory> m_directory;

private Q_SLOTS:
    void initTestCase()
    {
        m_folder = std::make_unique<test::TempAppFolder>();
        test::await(CrashLog::init());
        test::resetUiServices();
        MpvPlayerController::setEngineOverrides({{"ao", "null"}, {"hwdec", "no"}});
        QString error;
        QVERIFY2(test::FakeIcyStreams::prepareMedia(&error), qPrintable(error));
        m_streams = std::make_unique<test::FakeIcyStreams>();
        QVERIFY(m_streams->listen());
    }
    void cleanupTestCase()
    {
        test::resetUiServices();
    }

    // A directory for each test: a play report a page sends as the test
    // before this one ends (not awaited) reaches that test's directory, not
    // the count of this one.
    void init()
    {
        m_directory = std::make_unique<test::FakeRadioDirectory>(m_streams->baseUrl());
        QVERIFY(m_directory->listen());
        ServiceConfig c = ServiceConfig::current();
        c.radioDirectory = m_directory->bases();
        ServiceConfig::setForTest(c);
    }
    void cleanup() { m_directory.reset(); }

    // The page plays on the player the factory hands out, whatever player
    // that is: a stand-in gets the station and its title shows.
    void playsOnThePlayerOfTheFactory()
    {
        struct StandInPlayers final : PlayerFactory {
            std::unique_ptr<PlayerController> radioPlayer() override
            {
                return std::make_unique<test::FakeFilmController>();
            }
        } players;
        RadioStationList list{station(9, m_streams->stationUrl(1))};
        RadioPlayerScreen page(list, 0, players);
        page.resize(800, 600);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        QPointer<test::FakeFilmController> player = test::FakeFilmController::latest();
        QVERIFY(player);
        QTRY_VERIFY(player->initialised && !player->opens.isEmpty());
        player->setPlaying(true);
        Q_EMIT player->nowPlayingChanged(QStringLiteral("Ein Lied"));
        QTRY_COMPARE(page.statusText(), QStringLiteral("Ein Lied"));
    }

    // The song title of the stream shows; Down steps once per press (not per
    // repeat) to a station without titles, then to one that is gone; the
    // buttons follow the ends of the list.
    void showsTheTitleAndStepsByKeys()
    {
        RadioStationList list{station(1, m_streams->stationUrl(1)), station(2, m_streams->noTitleUrl(2)),
                              station(3, m_streams->missingUrl())};
        RadioPlayerScreen page(list, 0, *routes::players());
        page.resize(1280, 720);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.activateWindow();
        QTRY_VERIFY(QApplication::activeWindow() == &page);
        QTRY_COMPARE(page.statusText(), test::FakeIcyStreams::firstTitle(1));
        QCOMPARE(page.findChild<QLabel *>("radioPlayerName")->textFormat(), Qt::PlainText);
        QCOMPARE(page.findChild<QLabel *>("radioPlayerTitle")->textFormat(), Qt::PlainText);
        QVERIFY(!page.previousButton()->isEnabled());
        QVERIFY(page.nextButton()->isEnabled());
        QTRY_COMPARE(m_directory->count(1, "/json/url/uuid-1"), 1); // the play report

        page.nextButton()->setFocus();
        press(Qt::Key_Down);
        press(Qt::Key_Down, true);
        QCOMPARE(page.session()->index(), 1);
        QVERIFY(page.previousButton()->isEnabled());
        QTRY_COMPARE(page.statusText(), L::of()->radioNoTitleInfo());

        press(Qt::Key_Down);
        QCOMPARE(page.session()->index(), 2);
        QVERIFY(!page.nextButton()->isEnabled());
        QVERIFY2(QApplication::focusWidget() == page.previousButton(), "the focus left the disabled button");
        QTRY_COMPARE(page.statusText(), L::of()->radioStationUnreachable());
        press(Qt::Key_Down);
        QCOMPARE(page.session()->index(), 2);

        press(Qt::Key_Up);
        QCOMPARE(page.session()->index(), 1);
    }

    // Opened over another page as the app opens it, the player has the focus
    // on its station buttons, not on the list action: the first Down steps
    // to the next station and the select key never removes the station.
    // Background work does not wait while the radio plays.
    void opensWithTheFocusOnTheStationsAndLeavesTheGateFree()
    {
        WorkloadGate::resetForTest();
        NavigationStack stack;
        auto *below = new QPushButton(QStringLiteral("below"));
        stack.push(below);
        stack.resize(1280, 720);
        stack.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stack));
        stack.activateWindow();
        QTRY_VERIFY(QApplication::activeWindow() == &stack);
        below->setFocus();
        QTRY_VERIFY(below->hasFocus());

        RadioStationList list{station(1, m_streams->stationUrl(1)), station(2, m_streams->stationUrl(2))};
        auto *page = new RadioPlayerScreen(list, 0, *routes::players());
        stack.push(page);
        QTRY_VERIFY2(QApplication::focusWidget() == page->nextButton(),
                     qPrintable(QStringLiteral("the focus is on %1")
                                    .arg(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                                     : QStringLiteral("nothing"))));
        QTRY_COMPARE(page->statusText(), test::FakeIcyStreams::firstTitle(1));
        QCOMPARE(WorkloadGate::playing(), 0);

        press(Qt::Key_Down);
        QCOMPARE(page->session()->index(), 1);
        QVERIFY(QApplication::focusWidget() == page->previousButton());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QCOMPARE(page->session()->index(), 0);
        QCOMPARE(WorkloadGate::playing(), 0);
    }

    // On the desktop a click on the page leaves the focus on its body, where
    // nothing shows it: the next arrow key brings it back onto the station
    // buttons, where its ring shows (Up and Down still step a station). A
    // list of one, whose station buttons are both disabled, opens with the
    // focus on the body: an arrow key brings it to the list action.
    void arrowsAfterAClickShowTheFocusOnTheButtons_data()
    {
        QTest::addColumn<int>("stations");
        QTest::addColumn<int>("key");
        QTest::newRow("right") << 3 << int(Qt::Key_Right);
        QTest::newRow("down") << 3 << int(Qt::Key_Down);
        QTest::newRow("up") << 3 << int(Qt::Key_Up);
        QTest::newRow("one station, right") << 1 << int(Qt::Key_Right);
        QTest::newRow("one station, down") << 1 << int(Qt::Key_Down);
        QTest::newRow("one station, up") << 1 << int(Qt::Key_Up);
    }
    void arrowsAfterAClickShowTheFocusOnTheButtons()
    {
        QFETCH(int, stations);
        QFETCH(int, key);
        NavigationStack stack;
        stack.push(new QPushButton(QStringLiteral("below")));
        stack.resize(1280, 720);
        stack.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stack));
        stack.activateWindow();
        QTRY_VERIFY(QApplication::activeWindow() == &stack);
        RadioStationList list;
        for (int n = 1; n <= stations; ++n)
            list.append(station(n, m_streams->stationUrl(n)));
        const int start = stations > 1 ? 1 : 0;
        auto *page = new RadioPlayerScreen(list, start, *routes::players());
        stack.push(page);
        QWidget *body = page->findChild<QWidget *>(QStringLiteral("radioPlayerBody"));
        QVERIFY(body);
        QTRY_VERIFY(QApplication::focusWidget() == (stations > 1 ? page->nextButton() : body));
        QTest::mouseClick(body, Qt::LeftButton, {}, QPoint(10, 10));
        QTRY_VERIFY(QApplication::focusWidget() == body);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QWidget *focus = QApplication::focusWidget();
        const QString where = focus ? focus->objectName() : QStringLiteral("nothing");
        if (stations > 1)
            QVERIFY2(focus == page->nextButton() || focus == page->previousButton(), qPrintable(where));
        else
            QVERIFY2(focus == page->listButton(), qPrintable(where));
        FocusRing *ring = nullptr;
        for (QWidget *w = focus; w && !ring; w = w->parentWidget())
            ring = qobject_cast<FocusRing *>(w);
        QVERIFY2(ring && ring->isVisible() && ring->isFocusInside(), qPrintable(where));
        const int stepped = key == Qt::Key_Down ? 1 : key == Qt::Key_Up ? -1 : 0;
        QCOMPARE(page->session()->index(), stations > 1 ? start + stepped : 0);
    }
};

QTEST_MAIN(TestRadioPlayerScreenGl)
#include "tst_radio_player_screen_gl.moc"
