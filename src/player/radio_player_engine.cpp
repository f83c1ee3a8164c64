/*
 * Forwards the radio session's calls to a player it does not own, and connects that player's
 * signals to the session. The QPointer is checked on each call, so without a player the task
 * finishes at once.
 */
#include "player/radio_player_engine.h"

#include "player/player_controller.h"

namespace vyl {

ControllerRadioEngine::ControllerRadioEngine(PlayerController *player) : m_player(player) {}

QCoro::Task<void> ControllerRadioEngine::init()
{
    if (m_player)
        co_await m_player->init();
}

QCoro::Task<void> ControllerRadioEngine::setVolume(double volume)
{
    if (m_player)
        co_await m_player->setVolume(volume);
}

QCoro::Task<void> ControllerRadioEngine::open(QString url)
{
    if (m_player)
        co_await m_player->open(std::move(url));
}

void connectRadioSession(PlayerController *player, RadioPlayerSession *session)
{
    // The session is the receiver, so Qt drops these connections when either side is destroyed.
    QObject::connect(player, &PlayerController::nowPlayingChanged, session, &RadioPlayerSession::onNowPlaying);
    QObject::connect(player, &PlayerController::bufferingChanged, session, &RadioPlayerSession::onBuffering);
    QObject::connect(player, &PlayerController::playingChanged, session, &RadioPlayerSession::onPlaying);
    QObject::connect(player, &PlayerController::errorOccurred, session, &RadioPlayerSession::onError);
}

} // namespace vyl
