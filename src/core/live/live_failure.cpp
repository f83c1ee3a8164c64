#include "core/live/live_failure.h"

#include "l10n/app_localizations.h"

#include <array>

namespace vyl {

namespace {

enum class Words {
    none,
    notAnswering,
    playerCouldNotStart,
};

struct Rule {
    LiveFailure kind;
    bool retried;
    Words words;
};

// One row per kind: a new kind is added here, and both places follow.
constexpr std::array<Rule, 5> Rules{{
    {LiveFailure::none, false, Words::none},
    {LiveFailure::playerFailed, false, Words::playerCouldNotStart},
    {LiveFailure::streamEnded, true, Words::none},
    // Said alike: the channel does not answer (in any quality), and the
    // player keeps trying to reach it.
    {LiveFailure::notAnswering, true, Words::notAnswering},
    {LiveFailure::noVariantAnswering, true, Words::notAnswering},
}};

const Rule &ruleOf(LiveFailure kind)
{
    for (const Rule &rule : Rules) {
        if (rule.kind == kind)
            return rule;
    }
    return Rules.front();
}

} // namespace

bool liveFailureRetried(LiveFailure failure)
{
    return ruleOf(failure).retried;
}

std::optional<QString> liveFailureText(LiveFailure failure, LivePlace place, const QString &playerWords)
{
    switch (ruleOf(failure).words) {
    case Words::none:
        return std::nullopt;
    case Words::notAnswering:
        return L::of()->liveChannelNotAnswering();
    case Words::playerCouldNotStart:
        // The full-screen page shows what the player said; the small preview
        // only that it cannot show the channel.
        if (place == LivePlace::fullScreen)
            return playerWords;
        return L::of()->livePreviewNotPossible();
    }
    return std::nullopt;
}

} // namespace vyl
