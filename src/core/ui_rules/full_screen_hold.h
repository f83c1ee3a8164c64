#pragma once

#include <qnamespace.h>

namespace vyl {

// A window's state as the hold sees it and changes it.
class WindowStatePort {
public:
    virtual ~WindowStatePort() = default;
    // The state the window has now: the last one asked for, or the last
    // one the window manager reported when that came later.
    virtual Qt::WindowStates windowState() const = 0;
    virtual void requestWindowState(Qt::WindowStates state) = 0;
};

// Holds one window full screen while a player page is open and gives it
// back in the state the page found. Only the full-screen flag is the
// hold's; maximised or minimised stay with the user and the window manager.
//
// The window manager answers a request late, and an answer to an older
// request can arrive after a newer request went out (the window reports
// full screen just after the page asked for the state it found). While a
// wish of the hold is unanswered, a report that says otherwise is such a
// late answer: the hold asks again. A window found full screen or a
// report after the answer (the user's own switch) is taken as it is.
class FullScreenHold {
public:
    explicit FullScreenHold(WindowStatePort &port);

    // A player page asks for full screen.
    void hold();
    // The last player page went: back to the state found at hold().
    void release();
    // The window manager reported the window's state.
    void reported(Qt::WindowStates state);

    bool holding() const { return m_phase == Phase::holding; }
    // Whether a wish of the hold still waits for its answer.
    bool waiting() const { return m_waiting; }

private:
    enum class Phase { idle, holding, restoring };
    bool wish() const { return m_phase == Phase::holding || m_foundFull; }
    void ask(Qt::WindowStates now);

    WindowStatePort &m_port;
    Phase m_phase = Phase::idle;
    bool m_foundFull = false;
    bool m_waiting = false;
};

} // namespace vyl
