#include "core/ui_rules/full_screen_hold.h"

namespace vyl {

namespace {

bool isFull(Qt::WindowStates state)
{
    return state.testFlag(Qt::WindowFullScreen);
}

} // namespace

FullScreenHold::FullScreenHold(WindowStatePort &port) : m_port(port) {}

void FullScreenHold::hold()
{
    if (m_phase == Phase::holding)
        return;
    const Qt::WindowStates now = m_port.windowState();
    // While the window is still on its way back to the state found before,
    // what it shows now may be a late answer to the last hold: the state
    // found stays the one to return to.
    if (m_phase == Phase::idle)
        m_foundFull = isFull(now);
    m_phase = Phase::holding;
    ask(now);
}

void FullScreenHold::release()
{
    if (m_phase != Phase::holding)
        return;
    m_phase = Phase::restoring;
    ask(m_port.windowState());
    if (!m_waiting)
        m_phase = Phase::idle;
}

void FullScreenHold::reported(Qt::WindowStates state)
{
    if (m_phase == Phase::idle)
        return;
    if (isFull(state) == wish()) {
        m_waiting = false;
        if (m_phase == Phase::restoring)
            m_phase = Phase::idle;
        return;
    }
    // Answered before: the user or the window manager switched since.
    if (!m_waiting)
        return;
    ask(state);
}

void FullScreenHold::ask(Qt::WindowStates now)
{
    const bool full = wish();
    if (isFull(now) == full)
        return; // an earlier wish may still wait for its answer
    m_waiting = true;
    m_port.requestWindowState(full ? now | Qt::WindowFullScreen : now & ~Qt::WindowFullScreen);
}

} // namespace vyl
