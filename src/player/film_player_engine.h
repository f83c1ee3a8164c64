#pragma once

#include "core/vod/film_player_session.h"

#include <QPointer>

namespace vyl {

class PlayerController;

// The film session's engine calls, served by a page's player. Calls after
// the player is gone do nothing.
class ControllerFilmEngine final : public FilmPlayerEngine {
public:
    explicit ControllerFilmEngine(PlayerController *player);

    QCoro::Task<void> init() override;
    QCoro::Task<void> open(QString url, std::optional<Headers> headers, std::optional<qint64> startAtMs) override;
    QCoro::Task<void> stop() override;
    QCoro::Task<void> seek(qint64 positionMs) override;
    QCoro::Task<void> playOrPause() override;
    QCoro::Task<void> setVolume(double volume) override;
    QCoro::Task<void> setBufferSecs(int seconds) override;

private:
    QPointer<PlayerController> m_player;
};

// Feeds the player's reports into the session while both live.
void connectFilmSession(PlayerController *player, FilmPlayerSession *session);

} // namespace vyl
