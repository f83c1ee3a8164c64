#pragma once

#include "core/live/live_player_session.h"

#include <QPointer>

namespace vyl {

class PlayerController;

// The live session's engine calls, served by the screen's player. Calls
// after the player is gone do nothing.
class ControllerLiveEngine final : public LivePlayerEngine {
public:
    explicit ControllerLiveEngine(PlayerController *player);

    QCoro::Task<void> init() override;
    QCoro::Task<void> open(QString url) override;
    QCoro::Task<void> setVolume(double volume) override;
    QCoro::Task<void> setBufferSecs(int seconds) override;
    QCoro::Task<void> setDeinterlace(bool on) override;
    QCoro::Task<std::optional<bool>> isInterlaced() override;
    QCoro::Task<std::optional<PlayerVideoInfo>> videoInfo() override;
    bool videoBottleneck() const override;
    int bufferSecs() override;

private:
    QPointer<PlayerController> m_player;
};

} // namespace vyl
