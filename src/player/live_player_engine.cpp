/*
 * Passes each call on to the player through a QPointer, which turns null by itself when the player
 * is destroyed, so every method tests it before use.
 */
#include "player/live_player_engine.h"

#include "player/player_controller.h"

namespace vyl {

ControllerLiveEngine::ControllerLiveEngine(PlayerController *player) : m_player(player) {}

QCoro::Task<void> ControllerLiveEngine::init()
{
    // No member is read after the await, so this adapter need not outlive the suspended call.
    if (m_player)
        co_await m_player->init();
}

QCoro::Task<void> ControllerLiveEngine::open(QString url)
{
    if (m_player)
        co_await m_player->open(std::move(url));
}

QCoro::Task<void> ControllerLiveEngine::setVolume(double volume)
{
    if (m_player)
        co_await m_player->setVolume(volume);
}

QCoro::Task<void> ControllerLiveEngine::setBufferSecs(int seconds)
{
    if (m_player)
        co_await m_player->setBufferSecs(seconds);
}

QCoro::Task<void> ControllerLiveEngine::setDeinterlace(bool on)
{
    if (m_player)
        co_await m_player->setDeinterlace(on);
}

QCoro::Task<std::optional<bool>> ControllerLiveEngine::isInterlaced()
{
    // An empty answer can also come from a living player that cannot tell yet, so callers must not
    // read it as "progressive".
    if (!m_player)
        co_return std::nullopt;
    co_return co_await m_player->isInterlaced();
}

QCoro::Task<std::optional<PlayerVideoInfo>> ControllerLiveEngine::videoInfo()
{
    if (!m_player)
        co_return std::nullopt;
    co_return co_await m_player->videoInfo();
}

bool ControllerLiveEngine::videoBottleneck() const
{
    return m_player && m_player->videoBottleneck();
}

int ControllerLiveEngine::bufferSecs()
{
    // Without a player this gives 0, not the configured length.
    return m_player ? m_player->bufferSecs() : 0;
}

} // namespace vyl
