#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace vyl {

// Ends the run the normal way when the session asks it to: SIGTERM (a
// shutdown, a service manager) and SIGHUP (a logout, a closed terminal)
// reach the event loop through a pipe, and the loop quits the application
// there, so aboutToQuit runs and the run is noted as ended cleanly, as after
// a quit from the menu. The fatal signals stay with the crash log. A second
// such signal while the first is still being handled ends the process at
// once, as the signal's default does (a run that no longer turns its loop
// can still be ended).
class QuitSignals : public QObject {
    Q_OBJECT
public:
    static QuitSignals &instance();

    // Installs the handlers (once; later calls do nothing). False when the
    // pipe cannot be made: the signals then keep their default action.
    bool install();

    // What runs on the event loop for a received signal; by default
    // QCoreApplication::quit(). Tests replace it.
    void setAction(std::function<void(int)> action);
    // Forgets a signal that is still being handled (a test's run goes on
    // after its loop quit).
    static void resetForTest();

Q_SIGNALS:
    void received(int signal);

private:
    QuitSignals() = default;
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
    std::function<void(int)> m_action;
};

} // namespace vyl
