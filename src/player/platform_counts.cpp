#include "player/platform_counts.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace vyl {

namespace {

struct FullScreenState {
    int count = 0;
    QPointer<QWidget> window;
    Qt::WindowStates before;
    bool held = false;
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
    return fullScreen().held && fullScreen().window;
}

void FullScreenCount::apply(QWidget *window)
{
    FullScreenState &s = fullScreen();
    if (s.count > 0) {
        if (!window || (s.held && s.window == window))
            return;
        if (s.held && s.window)
            s.window->setWindowState(s.before);
        s.window = window;
        s.before = window->windowState();
        s.held = true;
        window->setWindowState(s.before | Qt::WindowFullScreen);
        return;
    }
    if (s.held && s.window)
        s.window->setWindowState(s.before);
    s.held = false;
    s.window = nullptr;
}

void FullScreenCount::resetForTest()
{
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
    if (keepAwake().count > 0)
        --keepAwake().count;
    apply();
}

bool KeepAwakeCount::inhibited()
{
    return keepAwake().cookie.has_value();
}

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
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(m), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher] {
        watcher->deleteLater();
        KeepAwakeState &st = keepAwake();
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
    s = KeepAwakeState{};
}

} // namespace vyl
