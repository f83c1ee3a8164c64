#pragma once

#include "core/radio/radio_player_session.h"

#include <QPointer>

namespace vyl {

class PlayerController;

// The radio session's engine calls, served by the page's player. Calls
// after the player is gone do nothing.
class ControllerRadioEngine final : public RadioPlayerEngine {
public:
    explicit ControllerRadioEngine(PlayerController *player);

    QCoro::Task<void> init() override;
    QCoro::Task<void> setVolume(double volume) override;
    QCoro::Task<void> open(QString url) override;

private:
    QPointer<PlayerController> m_player;
};

// Feeds the player's title, buffering and error reports into the session.
void connectRadioSession(PlayerController *player, RadioPlayerSession *session);

} // namespace vyl
