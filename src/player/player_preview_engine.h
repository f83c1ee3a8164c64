#pragma once

#include "core/live/live_preview_session.h"

#include <QPointer>
#include <memory>

class QWidget;

namespace vyl {

class PlayerController;

// The preview session's engine calls, served by one player. Its picture
// (without controls) is made on first use and deleted once the player is
// disposed of.
class PlayerPreviewEngine final : public LivePreviewEngine {
public:
    explicit PlayerPreviewEngine(std::shared_ptr<PlayerController> player);

    PlayerController *player() const { return m_player.get(); }
    QWidget *video();

    QCoro::Task<void> init() override;
    QCoro::Task<void> setBufferSecs(int seconds) override;
    QCoro::Task<void> open(QString url) override;
    QCoro::Task<void> stop() override;
    QCoro::Task<void> dispose() override;

private:
    std::shared_ptr<PlayerController> m_player;
    QPointer<QWidget> m_video;
};

// Feeds the player's reports into the session as those of this engine: its
// fatal errors as failed loads, its picture (its start, and each step of its
// position as the picture moving on), and the end of its stream.
void connectPreviewSession(const std::shared_ptr<PlayerPreviewEngine> &engine, LivePreviewSession *session);

} // namespace vyl
