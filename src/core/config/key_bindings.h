#pragma once

#include <QMap>
#include <QString>
#include <optional>

namespace vyl {

// The five actions of full-screen playback that keys trigger. The learned
// key map stores them by these names.
enum class PlayerAction { playPause, seekBack, seekForward, showControls, exitFullscreen };

// Maps a pressed key (a Qt::Key code) to its player action: first through
// the keys the user taught (AppSettings::keymap), then through the default
// table. A learned key adds to its action's defaults and wins over another
// action's default key with the same id.
class KeyBindings {
public:
    using LearnedMap = QMap<QString, int>; // action name -> key id

    static std::optional<PlayerAction> actionFor(int key);
    static std::optional<PlayerAction> actionFor(int key, const LearnedMap &learned);

    // The labels of the action's default keys, joined by ", ".
    static QString defaultLabelFor(PlayerAction action);
    // The label of the action's learned key, or none.
    static std::optional<QString> customLabelFor(PlayerAction action);
    static std::optional<QString> customLabelFor(PlayerAction action, const LearnedMap &learned);
    // The key's name, or "Taste 0x<hex id>" for an id without a name.
    static QString labelForKeyId(int keyId);

    static QString nameOf(PlayerAction action);
    static std::optional<PlayerAction> actionNamed(const QString &name);
    static QList<int> _defaults(PlayerAction action);

private:
    KeyBindings() = delete;
};

} // namespace vyl
