/*
 * Passes the preview session's calls on to one shared player and routes that player's signals
 * back, tagged with the engine they came from. The picture is built lazily by video() and given up
 * in dispose(), whether or not the player's own disposal succeeds.
 */
#include "player/player_preview_engine.h"

#include "player/player_controller.h"

#include <QWidget>

namespace vyl {

PlayerPreviewEngine::PlayerPreviewEngine(std::shared_ptr<PlayerController> player) : m_player(std::move(player)) {}

QWidget *PlayerPreviewEngine::video()
{
    // The QPointer also turns null when a parent widget deletes the picture, so a later call
    // builds a new one.
    if (!m_video)
        m_video = m_player->buildVideo(false);
    return m_video;
}

QCoro::Task<void> PlayerPreviewEngine::init()
{
    co_await m_player->init();
}

QCoro::Task<void> PlayerPreviewEngine::setBufferSecs(int seconds)
{
    co_await m_player->setBufferSecs(seconds);
}

QCoro::Task<void> PlayerPreviewEngine::open(QString url)
{
    co_await m_player->open(std::move(url));
}

QCoro::Task<void> PlayerPreviewEngine::stop()
{
    co_await m_player->stop();
}

QCoro::Task<void> PlayerPreviewEngine::dispose()
{
    // Local copies keep the player alive and the picture reachable across the await, even if this
    // engine is destroyed meanwhile.
    const std::shared_ptr<PlayerController> player = m_player;
    const QPointer<QWidget> video = m_video;
    try {
        co_await player->dispose();
    } catch (...) {
        if (video)
            video->deleteLater();
        throw;
    }
    if (video)
        video->deleteLater();
}

void connectPreviewSession(const std::shared_ptr<PlayerPreviewEngine> &engine, LivePreviewSession *session)
{
    // The handlers capture a raw pointer as the sender's identity; a shared_ptr would let the
    // player's own connections keep its engine, and so the player, alive.
    const LivePreviewEngine *from = engine.get();
    QObject::connect(engine->player(), &PlayerController::errorOccurred, session,
                     [session, from](const QString &text) { session->onLoadFailed(from, text); });
    QObject::connect(engine->player(), &PlayerController::playingChanged, session,
                     [session, from](bool playing) { session->onPlaying(from, playing); });
    QObject::connect(engine->player(), &PlayerController::completedChanged, session, [session, from](bool completed) {
        if (completed)
            session->onEnded(from);
    });
    QObject::connect(engine->player(), &PlayerController::positionChanged, session,
                     [session, from](qint64) { session->onPicture(from); });
}

} // namespace vyl
