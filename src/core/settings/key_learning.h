#pragma once

#include "core/config/key_bindings.h"

#include <QList>
#include <QString>

namespace vyl {

class L;

// The rules of the controls page's key learning.
namespace key_learning {

using LearnedMap = KeyBindings::LearnedMap;

// The five actions in the order the page lists them.
QList<PlayerAction> actionsInOrder();
QString actionLabel(PlayerAction action, const L &tx);

// Puts keyId on the action: the key leaves every other action first (a key
// serves one action), then the action's entry holds it.
LearnedMap learn(LearnedMap map, PlayerAction action, int keyId);
// Removes only the action's entry.
LearnedMap reset(LearnedMap map, PlayerAction action);

// One row of the page.
struct KeyRow {
    PlayerAction action;
    QString title;
    QString subtitle; // "Learned: <key>" or "Default: <keys>"
    bool learned = false;
};
QList<KeyRow> keyRows(const LearnedMap &map, const L &tx);

} // namespace key_learning

} // namespace vyl
