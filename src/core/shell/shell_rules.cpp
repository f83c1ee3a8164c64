/*
 * Answers the home shell's questions about the back key, the exit and update prompts and the
 * expiry banner from the values and clock times passed in.
 */
#include "core/shell/shell_rules.h"

namespace vyl {

BackAction backActionFor(const BackSituation &s)
{
    if (s.section == Section::Start && !s.tileLook && !s.startLeft)
        return BackAction::LeaveStart;
    if (s.tileLook && s.section != Section::Start)
        return BackAction::ToTileStart;
    if (reachedThroughMore(s.section))
        return BackAction::ToMorePage;
    // The tile look has no rail: there the exit question follows at once.
    if (s.tvMode && !s.tileLook && !s.focusInRail)
        return BackAction::ShowRail;
    return BackAction::AskExit;
}

bool ExitGate::request(qint64 nowMs)
{
    // With a back at 0 ms, one at 1999 ms exits; one at 2000 ms shows the notice again and starts
    // a new window.
    if (!m_lastBackAt || nowMs - *m_lastBackAt >= WindowMs) {
        m_lastBackAt = nowMs;
        return false;
    }
    return true;
}

bool UpdatePromptGate::shouldPrompt(int versionCode, qint64 nowMs)
{
    // A code no higher than the last one waits until more than 86400000 ms have passed, then
    // replaces the recorded code.
    if (versionCode > m_lastPromptCode || nowMs - m_lastPromptAt > RepeatAfterMs) {
        m_lastPromptAt = nowMs;
        m_lastPromptCode = versionCode;
        return true;
    }
    return false;
}

ExpiryBanner expiryBannerFor(std::optional<int> daysLeft, bool dismissed)
{
    if (dismissed || !daysLeft || *daysLeft > 7)
        return ExpiryBanner::None;
    if (*daysLeft < 0)
        return ExpiryBanner::Expired;
    if (*daysLeft == 0)
        return ExpiryBanner::Today;
    return ExpiryBanner::InDays;
}

} // namespace vyl
