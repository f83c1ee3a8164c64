#pragma once

#include "core/live/live_player_session.h"

#include <QPointer>

namespace vyl {

class MpvPlayerController;

// The live session's engine calls, served by the screen's libmpv player.
// Calls after the player is gone do nothing.
class MpvLiveEngine final : public LivePlayerEngine {
public:
    explicit MpvLiveEngine(MpvPlayerController *player);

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
    QPointer<MpvPlayerController> m_player;
};

} // namespace vyl
