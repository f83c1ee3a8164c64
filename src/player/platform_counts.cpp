/*
 * Keeps two process-wide counts and turns them into a full-screen window and a screen saver
 * inhibition. For full screen, raise and lower change only the number, and a separate apply call
 * acts on the window through a port that passes requests to the widget and window manager reports
 * to the hold. For keep-awake, each raise or lower applies itself and talks to the session bus
 * without waiting. The answer arrives later and is judged by the count at that moment.
 */
#include "player/platform_counts.h"

#include "core/ui_rules/full_screen_hold.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QWindow>

namespace vyl {

namespace {

// The held window seen through the hold's port: requests go to the widget,
// the window manager's reports come as state-change events of its native
// window (every report, also one that repeats the state the widget has).
// It lives as long as its window.
class WidgetStatePort : public QObject, public WindowStatePort {
public:
    // The widget is the parent, so the port dies with it and the QPointer in FullScreenState turns
    // null. The native window must already exist, or no filter is installed and the hold gets no
    // reports; FullScreenCount::apply checks this first.
    explicit WidgetStatePort(QWidget *window) : QObject(window), m_window(window), m_hold(*this)
    {
        m_native = window->windowHandle();
        if (m_native)
            m_native->installEventFilter(this);
    }
    ~WidgetStatePort() override
    {
        if (m_native)
            m_native->removeEventFilter(this);
    }

    QWidget *window() const { return m_window; }
    FullScreenHold &hold() { return m_hold; }

    Qt::WindowStates windowState() const override
    {
        // Focus is not part of the held state, so the active bit is masked out here and
        // requestWindowState puts the current one back.
        return m_window ? m_window->windowState() & ~Qt::WindowActive : Qt::WindowStates();
    }
    void requestWindowState(Qt::WindowStates state) override
    {
        if (m_window)
            m_window->setWindowState(state | (m_window->windowState() & Qt::WindowActive));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_native && event->type() == QEvent::WindowStateChange)
            m_hold.reported(m_native->windowStates());
        // Only listens: the event goes on to the window as usual.
        return false;
    }

private:
    QPointer<QWidget> m_window;
    QPointer<QWindow> m_native;
    FullScreenHold m_hold;
};

struct FullScreenState {
    int count = 0;
    // The window the count holds, or the last one it held while it may
    // still be on its way back.
    QPointer<WidgetStatePort> window;
};

FullScreenState &fullScreen()
{
    static FullScreenState s;
    return s;
}

constexpr const char *ScreenSaverService = "org.freedesktop.ScreenSaver";
constexpr const char *ScreenSaverPath = "/org/freedesktop/ScreenSaver";
constexpr const char *ScreenSaverInterface = "org.freedesktop.ScreenSaver";

struct KeepAwakeState {
    int count = 0;
    std::optional<uint> cookie;
    bool asking = false; // an Inhibit call is on its way
};

KeepAwakeState &keepAwake()
{
    static KeepAwakeState s;
    return s;
}

void releaseCookie(uint cookie)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage m =
        QDBusMessage::createMethodCall(QString::fromLatin1(ScreenSaverService), QString::fromLatin1(ScreenSaverPath),
                                       QString::fromLatin1(ScreenSaverInterface), QStringLiteral("UnInhibit"));
    m << cookie;
    bus.asyncCall(m); // an error changes nothing
}

} // namespace

// --- full screen ------------------------------------------------------------

int FullScreenCount::count()
{
    return fullScreen().count;
}

void FullScreenCount::raise()
{
    ++fullScreen().count;
}

void FullScreenCount::lower()
{
    if (fullScreen().count > 0)
        --fullScreen().count;
}

bool FullScreenCount::holdsWindow()
{
    const FullScreenState &s = fullScreen();
    return s.window && s.window->window() && s.window->hold().holding();
}

// With A held and a call for B, A is released and its port deleted before B gets a port of its
// own. A repeated call for the same window reuses the port. While the count is above zero, a null
// window or one without a native window changes nothing.
void FullScreenCount::apply(QWidget *window)
{
    FullScreenState &s = fullScreen();
    if (s.count <= 0) {
        // The port stays after the release, so later state reports still reach the hold.
        if (s.window)
            s.window->hold().release();
        return;
    }
    if (!window || !window->windowHandle())
        return;
    if (!s.window || s.window->window() != window) {
        if (s.window) {
            s.window->hold().release();
            delete s.window.data();
        }
        s.window = new WidgetStatePort(window);
    }
    s.window->hold().hold();
}

void FullScreenCount::resetForTest()
{
    // Deletes the port without asking the hold to release, so no release call is made here for the
    // window.
    delete fullScreen().window.data();
    fullScreen() = FullScreenState{};
}

// --- keep awake -------------------------------------------------------------

int KeepAwakeCount::count()
{
    return keepAwake().count;
}

void KeepAwakeCount::raise()
{
    ++keepAwake().count;
    apply();
}

void KeepAwakeCount::lower()
{
    // A surplus lower leaves the count at zero, so the next raise still counts as one.
    if (keepAwake().count > 0)
        --keepAwake().count;
    apply();
}

bool KeepAwakeCount::inhibited()
{
    return keepAwake().cookie.has_value();
}

// At most one Inhibit call is under way. Raise, lower, raise before the answer sends one call, and
// its cookie is kept because the count is 1 again; raise, lower alone ends with the cookie given
// back on arrival.
void KeepAwakeCount::apply()
{
    KeepAwakeState &s = keepAwake();
    if (s.count <= 0) {
        if (s.cookie) {
            releaseCookie(*s.cookie);
            s.cookie.reset();
        }
        return; // an answer still on its way is released when it arrives
    }
    if (s.cookie || s.asking)
        return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage m =
        QDBusMessage::createMethodCall(QString::fromLatin1(ScreenSaverService), QString::fromLatin1(ScreenSaverPath),
                                       QString::fromLatin1(ScreenSaverInterface), QStringLiteral("Inhibit"));
    m << QCoreApplication::applicationName() << QStringLiteral("Wiedergabe");
    s.asking = true;
    // The application owns the watcher until it deletes itself after the answer, since no counting
    // object exists to own it.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(m), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher] {
        watcher->deleteLater();
        KeepAwakeState &st = keepAwake();
        // Cleared before the error check, so that after a failed call the next raise can ask
        // again.
        st.asking = false;
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError())
            return; // no screen saver service: nothing to keep off
        if (st.count > 0 && !st.cookie)
            st.cookie = reply.value();
        else
            releaseCookie(reply.value());
    });
}

void KeepAwakeCount::resetForTest()
{
    KeepAwakeState &s = keepAwake();
    if (s.cookie)
        releaseCookie(*s.cookie);
    // Also forgets a call under way; its answer then finds a zero count, unless raised again, and
    // is released.
    s = KeepAwakeState{};
}

} // namespace vyl
