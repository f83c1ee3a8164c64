/*
 * Turns Qt's application and window signals into one current state and passes each change to
 * observers, subscribed functions and the stateChanged signal. Both sources end in report(), which
 * drops repeats, so an application signal and a window signal for the same event notify once. The
 * way to the background goes through reportBackground(), which adds the hidden step before paused.
 */
#include "core/utils/app_lifecycle.h"

#include <QGuiApplication>
#include <QWindow>

namespace vyl {

AppLifecycleObserver::~AppLifecycleObserver() = default;

const char *lifecycleStateName(AppLifecycleState s)
{
    switch (s) {
    case AppLifecycleState::resumed: return "resumed";
    case AppLifecycleState::inactive: return "inactive";
    case AppLifecycleState::hidden: return "hidden";
    case AppLifecycleState::paused: return "paused";
    case AppLifecycleState::detached: return "detached";
    }
    return "?";
}

AppLifecycle &AppLifecycle::instance()
{
    static AppLifecycle *l = new AppLifecycle();
    return *l;
}

void AppLifecycle::resetForTest()
{
    AppLifecycle &l = instance();
    l.m_observers.clear();
    // m_nextId keeps counting, so an id from before the reset cannot remove a later subscription.
    l.m_functions.clear();
    l.m_state = AppLifecycleState::resumed;
}

void AppLifecycle::attach(QGuiApplication *app)
{
    // Connecting the same application again would run each handler twice per signal.
    if (!app || m_app == app)
        return;
    m_app = app;
    connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        switch (s) {
        case Qt::ApplicationActive:
            report(AppLifecycleState::resumed);
            break;
        case Qt::ApplicationHidden:
        case Qt::ApplicationSuspended:
            reportBackground();
            break;
        case Qt::ApplicationInactive:
            // Focus went to another window; see the class comment.
            break;
        }
    });
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { report(AppLifecycleState::detached); });
}

void AppLifecycle::watchWindow(QWindow *window)
{
    if (!window)
        return;
    // A window on its way to the screen passes through states that are not
    // yet visible; only a window that was shown can go to the background.
    auto shown = std::make_shared<bool>(window->isVisible());
    connect(window, &QWindow::windowStateChanged, this, [this, window, shown] {
        if (*shown)
            windowChanged(window);
    });
    // The flag is set before it is tested, so the first show already counts, while a hide before
    // it is dropped.
    connect(window, &QWindow::visibleChanged, this, [this, window, shown](bool visible) {
        if (visible)
            *shown = true;
        if (*shown)
            windowChanged(window);
    });
}

void AppLifecycle::windowChanged(QWindow *window)
{
    // A window that closes or changes while the application ends must not move the state away from
    // detached.
    if (m_state == AppLifecycleState::detached)
        return;
    const bool away = !window->isVisible() || (window->windowStates() & Qt::WindowMinimized);
    if (away)
        reportBackground();
    else
        report(AppLifecycleState::resumed);
}

void AppLifecycle::reportBackground()
{
    // Without this, a call while paused would step back to hidden and then to paused, two false
    // changes.
    if (m_state == AppLifecycleState::paused || m_state == AppLifecycleState::detached)
        return;
    report(AppLifecycleState::hidden);
    report(AppLifecycleState::paused);
}

void AppLifecycle::addObserver(AppLifecycleObserver *observer)
{
    if (observer && !m_observers.contains(observer))
        m_observers.append(observer);
}

void AppLifecycle::removeObserver(AppLifecycleObserver *observer) { m_observers.removeAll(observer); }

int AppLifecycle::subscribe(std::function<void(AppLifecycleState)> fn)
{
    const int id = m_nextId++;
    m_functions.append({id, std::move(fn)});
    return id;
}

void AppLifecycle::unsubscribe(int id)
{
    for (qsizetype i = 0; i < m_functions.size(); ++i)
        if (m_functions[i].first == id) {
            m_functions.removeAt(i);
            return;
        }
}

void AppLifecycle::report(AppLifecycleState state)
{
    if (state == m_state)
        return;
    // Stored before anyone is called, so state() already gives the new value inside the callbacks.
    m_state = state;
    // Copies: an observer may register or unregister while being called.
    const auto observers = m_observers;
    // The live list is asked again before each call, because an observer removed earlier in this
    // round may already be destroyed.
    for (AppLifecycleObserver *o : observers)
        if (m_observers.contains(o))
            o->didChangeAppLifecycleState(state);
    const auto functions = m_functions;
    for (const auto &f : functions)
        f.second(state);
    Q_EMIT stateChanged(state);
}

} // namespace vyl
