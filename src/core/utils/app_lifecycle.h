#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <functional>

class QGuiApplication;
class QWindow;

namespace vyl {

// The application's foreground and background states.
//   resumed   visible and in use
//   inactive  reported by platforms that pass through it; no one acts on it
//   hidden    the window is minimised or hidden
//   paused    in the background (follows hidden on desktop systems)
//   detached  the application is ending (Qt's aboutToQuit)
enum class AppLifecycleState { resumed, inactive, hidden, paused, detached };

const char *lifecycleStateName(AppLifecycleState s);

// Receives lifecycle changes; register with AppLifecycle::addObserver.
class AppLifecycleObserver {
public:
    virtual ~AppLifecycleObserver();
    virtual void didChangeAppLifecycleState(AppLifecycleState state) = 0;
};

// The registry of lifecycle observers and the mapping of Qt's signals onto
// the states above. A window that is minimised or hidden reports hidden and
// then paused; shown again it reports resumed; aboutToQuit reports detached.
// A window that only loses the keyboard focus stays resumed: on a desktop it
// keeps playing and stays visible. Only changes are reported. UI thread only.
class AppLifecycle : public QObject {
    Q_OBJECT
public:
    static AppLifecycle &instance();

    // Follows the application's state changes and aboutToQuit.
    void attach(QGuiApplication *app);
    // Follows the main window's minimise, hide and show.
    void watchWindow(QWindow *window);

    // Observers are called in the order of registration; an observer that
    // is registered twice is called once. Observers must unregister before
    // they die.
    void addObserver(AppLifecycleObserver *observer);
    void removeObserver(AppLifecycleObserver *observer);
    // The same for a function; returns an id for unsubscribe.
    int subscribe(std::function<void(AppLifecycleState)> fn);
    void unsubscribe(int id);

    AppLifecycleState state() const { return m_state; }

    // Reports a new state (the Qt mappings call it; tests call it directly).
    // Nothing happens when the state does not change.
    void report(AppLifecycleState state);
    // Reports the way into the background: hidden, then paused.
    void reportBackground();

    // Test hook: no observers, state resumed.
    static void resetForTest();

Q_SIGNALS:
    void stateChanged(vyl::AppLifecycleState state);

private:
    AppLifecycle() = default;
    void windowChanged(QWindow *window);

    AppLifecycleState m_state = AppLifecycleState::resumed;
    QList<AppLifecycleObserver *> m_observers;
    QList<QPair<int, std::function<void(AppLifecycleState)>>> m_functions;
    int m_nextId = 1;
    QPointer<QGuiApplication> m_app;
};

} // namespace vyl
