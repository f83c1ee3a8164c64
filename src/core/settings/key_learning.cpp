/*
 * Edits the map from action names to learned keys and turns it into the rows of the page. learn()
 * and reset() work on a copy of the map, so a change counts only once the caller takes over the
 * returned one. keyRows() reads the result and shows learned keys in place of the defaults.
 */
#include "core/settings/key_learning.h"

#include "l10n/app_localizations.h"

namespace vyl::key_learning {

QList<PlayerAction> actionsInOrder()
{
    return {PlayerAction::playPause, PlayerAction::seekBack, PlayerAction::seekForward, PlayerAction::showControls,
            PlayerAction::exitFullscreen};
}

QString actionLabel(PlayerAction action, const L &tx)
{
    switch (action) {
    case PlayerAction::playPause:
        return tx.setActionPlayPause();
    case PlayerAction::seekBack:
        return tx.setActionSeekBack();
    case PlayerAction::seekForward:
        return tx.setActionSeekForward();
    case PlayerAction::showControls:
        return tx.setActionShowControls();
    case PlayerAction::exitFullscreen:
        return tx.setActionExitFullscreen();
    }
    return {};
}

LearnedMap learn(LearnedMap map, PlayerAction action, int keyId)
{
    // erase() already returns the next entry, so the iterator advances only when nothing was
    // erased. The action's own entry may go here too; the insert below puts it back.
    for (auto it = map.begin(); it != map.end();) {
        if (it.value() == keyId)
            it = map.erase(it);
        else
            ++it;
    }
    map.insert(KeyBindings::nameOf(action), keyId);
    return map;
}

LearnedMap reset(LearnedMap map, PlayerAction action)
{
    map.remove(KeyBindings::nameOf(action));
    return map;
}

QList<KeyRow> keyRows(const LearnedMap &map, const L &tx)
{
    QList<KeyRow> rows;
    for (PlayerAction a : actionsInOrder()) {
        KeyRow r{a, actionLabel(a, tx), {}, false};
        // An action without a learned label falls back to its default keys.
        if (const std::optional<QString> learned = KeyBindings::customLabelFor(a, map)) {
            r.learned = true;
            r.subtitle = tx.setKeyLearned(*learned);
        } else {
            r.subtitle = tx.setKeyDefault(KeyBindings::defaultLabelFor(a));
        }
        rows.append(r);
    }
    return rows;
}

} // namespace vyl::key_learning
