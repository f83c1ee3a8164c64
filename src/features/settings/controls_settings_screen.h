#pragma once

#include "core/config/key_bindings.h"
#include "features/shared/settings_widgets.h"

#include <optional>

namespace vyl {

// The controls page: the TV-mode and channel-bundling switches, and one
// learned key per full-screen player action beside its default keys.
class ControlsSettingsScreen : public SettingsPage {
    Q_OBJECT
public:
    explicit ControlsSettingsScreen(QWidget *parent = nullptr);

    // Opens the learn dialog for the action (as its row does).
    void learn(PlayerAction action);
    void resetKey(PlayerAction action);
    void resetAll();

protected:
    void storeControls(std::optional<bool> bundle, std::optional<bool> tv);
    void build(SettingsList *list) override;

private:
    void storeKeymap(KeyBindings::LearnedMap map, std::optional<QString> notice, QString fallback);

    bool m_tv = false;
    bool m_bundle = true;
};

// The learn dialog: the first key pressed (not a repeat, not a release)
// closes it with that key; cancelling gives none.
QCoro::Task<std::optional<int>> learnKeyDialog(QWidget *context, const QString &actionLabel);

} // namespace vyl
