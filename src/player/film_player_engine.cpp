/*
 * Connects a film session with a player in both directions. Session calls go down through the
 * engine, which forwards each one to the player and finishes when the player's own task does.
 * Player signals go back up through the connections made at the end, without passing through the
 * engine. The engine does not own the player: its QPointer turns null when the player is
 * destroyed, hence the test before each call.
 */
#include "player/film_player_engine.h"

#include "player/player_controller.h"

#include <chrono>

namespace vyl {

ControllerFilmEngine::ControllerFilmEngine(PlayerController *player) : m_player(player) {}

QCoro::Task<void> ControllerFilmEngine::init()
{
    if (m_player)
        co_await m_player->init();
}

QCoro::Task<void> ControllerFilmEngine::open(QString url, std::optional<Headers> headers,
                                             std::optional<qint64> startAtMs)
{
    // Stays empty without a start position, which differs from a given 0. A given 1500 ms becomes
    // 1500000 microseconds, converted implicitly by chrono without loss.
    std::optional<std::chrono::microseconds> at;
    if (startAtMs)
        at = std::chrono::milliseconds(*startAtMs);
    if (m_player)
        co_await m_player->open(std::move(url), std::move(headers), at);
}

QCoro::Task<void> ControllerFilmEngine::stop()
{
    if (m_player)
        co_await m_player->stop();
}

QCoro::Task<void> ControllerFilmEngine::seek(qint64 positionMs)
{
    if (m_player)
        co_await m_player->seek(std::chrono::milliseconds(positionMs));
}

QCoro::Task<void> ControllerFilmEngine::playOrPause()
{
    if (m_player)
        co_await m_player->playOrPause();
}

QCoro::Task<void> ControllerFilmEngine::setVolume(double volume)
{
    if (m_player)
        co_await m_player->setVolume(volume);
}

QCoro::Task<void> ControllerFilmEngine::setBufferSecs(int seconds)
{
    if (m_player)
        co_await m_player->setBufferSecs(seconds);
}

// Qt drops these connections when either object is destroyed. Call it once per pair: a second call
// would connect everything again and deliver each report twice.
void connectFilmSession(PlayerController *player, FilmPlayerSession *session)
{
    QObject::connect(player, &PlayerController::playingChanged, session, &FilmPlayerSession::onPlaying);
    QObject::connect(player, &PlayerController::bufferingChanged, session, &FilmPlayerSession::onBuffering);
    QObject::connect(player, &PlayerController::positionChanged, session, &FilmPlayerSession::onPosition);
    QObject::connect(player, &PlayerController::durationChanged, session, &FilmPlayerSession::onDuration);
    QObject::connect(player, &PlayerController::completedChanged, session, &FilmPlayerSession::onCompleted);
    QObject::connect(player, &PlayerController::errorOccurred, session, &FilmPlayerSession::onError);
}

} // namespace vyl
