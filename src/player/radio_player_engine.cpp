#include "player/radio_player_engine.h"

#include "player/mpv_player_controller.h"

namespace vyl {

MpvRadioEngine::MpvRadioEngine(MpvPlayerController *player) : m_player(player) {}

QCoro::Task<void> MpvRadioEngine::init()
{
    if (m_player)
        co_await m_player->init();
}

QCoro::Task<void> MpvRadioEngine::setVolume(double volume)
{
    if (m_player)
        co_await m_player->setVolume(volume);
}

QCoro::Task<void> MpvRadioEngine::open(QString url)
{
    if (m_player)
        co_await m_player->open(std::move(url));
}

void connectRadioSession(MpvPlayerController *player, RadioPlayerSession *session)
{
    QObject::connect(player, &PlayerController::nowPlayingChanged, session, &RadioPlayerSession::onNowPlaying);
    QObject::connect(player, &PlayerController::bufferingChanged, session, &RadioPlayerSession::onBuffering);
    QObject::connect(player, &PlayerController::playingChanged, session, &RadioPlayerSession::onPlaying);
    QObject::connect(player, &PlayerController::errorOccurred, session, &RadioPlayerSession::onError);
}

} // namespace vyl
