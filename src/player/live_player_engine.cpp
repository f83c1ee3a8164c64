#include "player/live_player_engine.h"

#include "player/mpv_player_controller.h"

namespace vyl {

MpvLiveEngine::MpvLiveEngine(MpvPlayerController *player) : m_player(player) {}

QCoro::Task<void> MpvLiveEngine::init()
{
    if (m_player)
        co_await m_player->init();
}

QCoro::Task<void> MpvLiveEngine::open(QString url)
{
    if (m_player)
        co_await m_player->open(std::move(url));
}

QCoro::Task<void> MpvLiveEngine::setVolume(double volume)
{
    if (m_player)
        co_await m_player->setVolume(volume);
}

QCoro::Task<void> MpvLiveEngine::setBufferSecs(int seconds)
{
    if (m_player)
        co_await m_player->setBufferSecs(seconds);
}

QCoro::Task<void> MpvLiveEngine::setDeinterlace(bool on)
{
    if (m_player)
        co_await m_player->setDeinterlace(on);
}

QCoro::Task<std::optional<bool>> MpvLiveEngine::isInterlaced()
{
    if (!m_player)
        co_return std::nullopt;
    co_return co_await m_player->isInterlaced();
}

QCoro::Task<std::optional<PlayerVideoInfo>> MpvLiveEngine::videoInfo()
{
    if (!m_player)
        co_return std::nullopt;
    co_return co_await m_player->videoInfo();
}

bool MpvLiveEngine::videoBottleneck() const
{
    return m_player && m_player->videoBottleneck();
}

int MpvLiveEngine::bufferSecs()
{
    return m_player ? m_player->bufferSecs() : 0;
}

} // namespace vyl
