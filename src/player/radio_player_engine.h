#pragma once

#include "core/radio/radio_player_session.h"

#include <QPointer>

namespace vyl {

class MpvPlayerController;

// The radio session's engine calls, served by the page's libmpv player.
// Calls after the player is gone do nothing.
class MpvRadioEngine final : public RadioPlayerEngine {
public:
    explicit MpvRadioEngine(MpvPlayerController *player);

    QCoro::Task<void> init() override;
    QCoro::Task<void> setVolume(double volume) override;
    QCoro::Task<void> open(QString url) override;

private:
    QPointer<MpvPlayerController> m_player;
};

// Feeds the player's title, buffering and error reports into the session.
void connectRadioSession(MpvPlayerController *player, RadioPlayerSession *session);

} // namespace vyl
