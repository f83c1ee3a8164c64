#include "player/mpv_benchmark_engine.h"

#include "player/mpv_player_controller.h"
#include "player/player_factory.h"

namespace vyl {

namespace {

QCoro::Task<void> disposeLater(QPointer<PlayerController> player)
{
    try {
        if (player)
            co_await player->dispose();
    } catch (...) {
        // A player that fails to stop or dispose still goes.
    }
    if (player)
        player->deleteLater();
}

} // namespace

MpvBenchmarkEngine::~MpvBenchmarkEngine()
{
    if (m_player)
        disposeLater(m_player);
}

QCoro::Task<void> MpvBenchmarkEngine::startPlayer(bool reliableDecode)
{
    PlayerController *player = m_players.benchmarkPlayer(reliableDecode).release();
    m_player = player;
    QPointer<PlayerController> guard(player);
    co_await guard->init(); // the engine may be gone afterwards: no member access
}

QCoro::Task<void> MpvBenchmarkEngine::open(QString url)
{
    if (QPointer<PlayerController> player = m_player)
        co_await player->open(std::move(url));
}

std::optional<PlayerMessung> MpvBenchmarkEngine::messung() const
{
    const auto *mpv = qobject_cast<const MpvPlayerController *>(m_player.data());
    return mpv ? mpv->messung() : std::nullopt;
}

QCoro::Task<void> MpvBenchmarkEngine::stopPlayer()
{
    // The player leaves the engine at once; its stop and disposal finish
    // also when the engine goes meanwhile.
    QPointer<PlayerController> player = m_player;
    m_player = nullptr;
    std::exception_ptr failure;
    try {
        if (player)
            co_await player->stop();
        if (player)
            co_await player->dispose();
    } catch (...) {
        failure = std::current_exception();
    }
    if (player)
        player->deleteLater();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace vyl
