#pragma once

#include "core/shell/section.h"

#include <QSet>
#include <QString>
#include <optional>

namespace vyl {

// What the back key does in the home shell.
enum class BackAction {
    LeaveStart,     // leave the showcase start page for live TV
    ToTileStart,    // back to the tile start page
    ToMorePage,     // back from a page of the more list to the more page
    ShowRail,       // show and focus the rail
    AskExit,        // the exit question
};

struct BackSituation {
    Section section = Section::Start; // visible section
    bool tileLook = false;
    bool startLeft = false;
    bool tvMode = false;
    bool focusInRail = false;
};
BackAction backActionFor(const BackSituation &s);

// The exit question: the first request shows a notice, a second one within
// two seconds ends the application.
class ExitGate {
public:
    static constexpr qint64 WindowMs = 2000;
    // true: end the application now; false: show the notice (and remember).
    bool request(qint64 nowMs);
    void forget() { m_lastBackAt.reset(); }
    std::optional<qint64> lastBackAt() const { return m_lastBackAt; }

private:
    std::optional<qint64> m_lastBackAt;
};

// When the update prompt is shown: a newer version code at once, the same
// one again only after 24 hours.
class UpdatePromptGate {
public:
    static constexpr qint64 RepeatAfterMs = 86400LL * 1000;
    // true: prompt now (and the gate records it).
    bool shouldPrompt(int versionCode, qint64 nowMs);
    qint64 lastPromptAt() const { return m_lastPromptAt; }
    int lastPromptCode() const { return m_lastPromptCode; }

private:
    qint64 m_lastPromptAt = 0;
    int m_lastPromptCode = 0;
};

// The staged-rollout notice, once per version code.
class PendingNoticeGate {
public:
    bool firstTime(int versionCode)
    {
        if (m_announced.contains(versionCode))
            return false;
        m_announced.insert(versionCode);
        return true;
    }

private:
    QSet<int> m_announced;
};

// The expiry banner for the days left on the provider account.
enum class ExpiryBanner { None, Expired, Today, InDays };
ExpiryBanner expiryBannerFor(std::optional<int> daysLeft, bool dismissed);

} // namespace vyl
