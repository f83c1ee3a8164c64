// The home shell's back chain, the exit question and the application
// lifecycle.

#include "features/home/home_shell.h"

#include "core/shell/active_section.h"
#include "core/update/update_service.h"
#include "core/utils/clock.h"
#include "features/home/home_shell_parts.h"
#include "features/home/shell_context.h"
#include "features/shared/page_navigator.h"
#include "features/shared/routes.h"
#include "features/shared/section_page.h"
#include "features/shared/snack_bar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

namespace vyl {

// Carries the back key one step at a time: the visible page may use it up first, and otherwise a
// snapshot of section, look, mode and focus goes to backActionFor, which names the move. Ending
// the application needs m_exitGate to accept the request, and steps to the rail or to the Weitere
// page make that gate forget earlier ones. When the active profile disappears, m_leaving holds
// back rebuilds from settings changes until the picker has replaced the shell.
std::function<void()> &HomeShell::quitHandler()
{
    static std::function<void()> fn;
    return fn;
}

void HomeShell::keyPressEvent(QKeyEvent *e)
{
    // Repeats from a held key fall through to QWidget, so one long press can't run through several
    // back steps.
    if ((e->key() == Qt::Key_Escape || e->key() == Qt::Key_Back) && !e->isAutoRepeat()) {
        handleBack();
        e->accept();
        return;
    }
    QWidget::keyPressEvent(e);
}

bool HomeShell::handleBack()
{
    // The visible page first: it may close something of its own.
    if (SectionPage *page = sectionPage(m_section); page && page->handleBack())
        return true;
    BackSituation s;
    s.section = m_section;
    s.tileLook = shellctx::tileLook();
    s.startLeft = !m_startOffer.offered();
    s.tvMode = m_tvMode;
    QWidget *f = QApplication::focusWidget();
    // A focused entry counts only while the rail is visible, and no focus at all gives false.
    s.focusInRail = f && m_railScope->isVisible() && m_railScope->isAncestorOf(f);
    switch (backActionFor(s)) {
    case BackAction::LeaveStart:
        leaveStart();
        break;
    case BackAction::ToTileStart:
        select(Section::Start);
        break;
    case BackAction::ToMorePage:
        select(Section::Weitere);
        enterContentSoon(Section::Weitere);
        m_exitGate.forget();
        break;
    case BackAction::ShowRail:
        showAndFocusRail();
        m_exitGate.forget();
        break;
    case BackAction::AskExit:
        beendenFragen();
        break;
    }
    return true;
}

void HomeShell::beendenFragen()
{
    if (!m_exitGate.request(Clock::instance().nowMs())) {
        SnackBar::clear(this);
        SnackBar::show(this, shellparts::tx()->liveExitHint(), 2000);
        return;
    }
    shellctx::stopAllPlayers();
    // An installed handler replaces both the window close and the quit below it.
    if (quitHandler()) {
        quitHandler()();
        return;
    }
    if (QWidget *w = window())
        w->close();
    QCoreApplication::quit();
}

void HomeShell::askWhoIsWatching()
{
    if (m_leaving || !PageNavigator::of(this))
        return;
    // Nothing is built any more for the profile that went away; the change
    // happens once the reload that removed it has ended.
    m_leaving = true;
    // With the shell as context, the call is dropped if the shell is destroyed first.
    QTimer::singleShot(0, this, [this] {
        PageNavigator *navigator = PageNavigator::of(this);
        if (!navigator)
            return;
        // Stops at the shell, at an empty stack, or when pop() returns false, which would
        // otherwise keep the loop spinning on the same page.
        while (navigator->top() && navigator->top() != this && navigator->pop()) {
        }
        routes::replace(this, routes::profilePicker());
    });
}

void HomeShell::didChangeAppLifecycleState(AppLifecycleState state)
{
    switch (state) {
    case AppLifecycleState::resumed:
        // Puts back the section number that going to the background had overwritten.
        ActiveSection::set(sectionIndex(m_section));
        UpdateService::instance().check();
        break;
    case AppLifecycleState::paused:
    case AppLifecycleState::hidden:
        shellctx::flushViewingData();
        ActiveSection::set(ActiveSection::Background);
        break;
    case AppLifecycleState::inactive:
    case AppLifecycleState::detached:
        break;
    }
}

} // namespace vyl
