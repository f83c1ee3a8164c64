#include "core/ui_rules/full_screen_hold.h"

#include <QList>
#include <QTest>

using namespace vyl;

namespace {

// A top-level window as the toolkit keeps it under an X11 window manager.
// A request changes the window's state at once and goes to the manager only
// when it differs from that state. The manager applies the requests in
// order, when the test lets it; the toolkit reads the manager's state
// afterwards and reports it when it differs from the last report, which then
// becomes the window's state (as late as that may be).
class HeldBackWindow : public WindowStatePort {
public:
    explicit HeldBackWindow(Qt::WindowStates initial) : m_state(initial), m_manager(initial), m_reported(initial) {}

    FullScreenHold *hold = nullptr;

    Qt::WindowStates windowState() const override { return m_state; }
    void requestWindowState(Qt::WindowStates state) override
    {
        if (state == m_state)
            return;
        m_state = state;
        m_waiting.append(state);
    }

    // The manager applies the next request.
    void apply()
    {
        if (!m_waiting.isEmpty())
            m_manager = m_waiting.takeFirst();
    }
    // The toolkit reads the manager's state.
    void read()
    {
        if (m_manager == m_reported)
            return;
        m_reported = m_manager;
        m_state = m_manager;
        hold->reported(m_manager);
    }
    // Everything the manager holds back, each answer read on its own.
    void drain()
    {
        while (!m_waiting.isEmpty()) {
            apply();
            read();
        }
    }
    // The user switches full screen through the manager.
    void userToggles()
    {
        m_manager ^= Qt::WindowFullScreen;
        read();
    }

    bool settledAt(bool full) const
    {
        return m_waiting.isEmpty() && m_state == m_manager && m_manager.testFlag(Qt::WindowFullScreen) == full;
    }
    Qt::WindowStates managerState() const { return m_manager; }

private:
    Qt::WindowStates m_state;
    Qt::WindowStates m_manager;
    Qt::WindowStates m_reported;
    QList<Qt::WindowStates> m_waiting;
};

} // namespace

class TestFullScreenHold : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Steps: H a player page opens (hold), R the last one closes (release);
    // a the manager applies the next request, r the toolkit reads its state,
    // d everything held back is answered, u the user switches full screen
    // through the manager; F and N: the window has settled full screen, or
    // not full screen.
    void windowEndsInTheStateFound_data()
    {
        QTest::addColumn<int>("initial");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<int>("final");
        const int normal = Qt::WindowNoState;
        const int maximised = Qt::WindowMaximized;
        const int full = Qt::WindowFullScreen;
        QTest::newRow("answered at once") << normal << "HarFRarN" << normal;
        QTest::newRow("left before any answer") << normal << "HRdN" << normal;
        QTest::newRow("full-screen answer read after leaving") << normal << "HRardN" << normal;
        // The late answer is read on the list; the next player opens before
        // the window's way back is answered, which is then read in the player.
        QTest::newRow("opened again while the way back is unanswered") << normal << "HRarHardFRdN" << normal;
        // The way back is answered while the next player is open; leaving it
        // must not return to the full screen the late answer showed.
        QTest::newRow("way back answered in the next player") << normal << "HRarHarRdNHdFRdN" << normal;
        QTest::newRow("opened again before any answer") << normal << "HRHdFRdN" << normal;
        QTest::newRow("cycles faster than the manager") << normal << "HRHRaHRarHRardN" << normal;
        QTest::newRow("maximised stays maximised") << maximised << "HRardHdFRdN" << maximised;
        QTest::newRow("found full screen stays full screen") << full << "HdFRdF" << full;
        // After its answer the hold leaves the user's own switch alone.
        QTest::newRow("user leaves full screen in the player") << normal << "HdFuNRdN" << normal;
    }
    void windowEndsInTheStateFound()
    {
        QFETCH(int, initial);
        QFETCH(QString, steps);
        QFETCH(int, final);
        HeldBackWindow window{Qt::WindowStates(initial)};
        FullScreenHold hold(window);
        window.hold = &hold;
        for (qsizetype i = 0; i < steps.size(); ++i) {
            const QByteArray where = "after step " + QByteArray::number(i + 1) + " of " + steps.toLatin1();
            switch (steps.at(i).toLatin1()) {
            case 'H': hold.hold(); break;
            case 'R': hold.release(); break;
            case 'a': window.apply(); break;
            case 'r': window.read(); break;
            case 'd': window.drain(); break;
            case 'u': window.userToggles(); break;
            case 'F': QVERIFY2(window.settledAt(true), "the window is not full screen " + where); break;
            case 'N': QVERIFY2(window.settledAt(false), "the window is still full screen " + where); break;
            default: QFAIL("unknown step");
            }
        }
        QCOMPARE(window.managerState(), Qt::WindowStates(final));
        QVERIFY2(!hold.waiting(), "the hold still waits for an answer");
    }
};

QTEST_GUILESS_MAIN(TestFullScreenHold)
#include "tst_full_screen_hold.moc"
