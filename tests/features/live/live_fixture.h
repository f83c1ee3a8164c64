#pragma once

#include "core/utils/clock.h"
#include "features/live/live_preview_pane.h"
#include "features/shared/routes.h"
#include "player/player_controller.h"
#include "player/player_factory.h"
#include "player/player_preview_engine.h"
#include "player/player_registry.h"

#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <stdexcept>

namespace vyl::test {

// A player without an engine for the preview: it logs what it is asked,
// takes the given time (on the application clock) for init and open, and
// signs in with the player registry like a real player, so the workload
// gate counts it.
class PreviewPlayer final : public PlayerController {
public:
    struct Log {
        int created = 0;
        int inits = 0;
        int stops = 0;
        int disposes = 0;
        QStringList opened;
        QList<int> bufferSecs;
        qint64 initMs = 0;
        qint64 openMs = 0;
        bool failOpen = false;
        bool failInit = false;
        // Runs inside stop(), as a real engine's stop takes its time.
        std::function<void()> whileStopping;
    };

    explicit PreviewPlayer(std::shared_ptr<Log> log) : m_log(std::move(log)) { ++m_log->created; }

    QCoro::Task<void> init() override
    {
        ++m_log->inits;
        co_await Clock::instance().sleep(m_log->initMs);
        if (m_log->failInit)
            throw std::runtime_error("engine refused");
        PlayerRegistry::anmelden(this);
    }
    QCoro::Task<void> open(QString url, std::optional<Headers>, std::optional<std::chrono::microseconds>) override
    {
        if (m_disposed)
            throw PlayerStateError();
        co_await Clock::instance().sleep(m_log->openMs);
        if (m_log->failOpen)
            throw std::runtime_error("stream refused");
        m_log->opened << url;
    }
    QCoro::Task<void> play() override { co_return; }
    QCoro::Task<void> pause() override { co_return; }
    QCoro::Task<void> playOrPause() override { co_return; }
    QCoro::Task<void> stop() override
    {
        if (m_disposed)
            throw PlayerStateError();
        ++m_log->stops;
        if (m_log->whileStopping)
            m_log->whileStopping();
        co_return;
    }
    QCoro::Task<void> seek(std::chrono::microseconds) override { co_return; }
    QCoro::Task<void> setVolume(double) override { co_return; }
    QCoro::Task<void> setAudioTrack(QString) override { co_return; }
    QCoro::Task<void> setSubtitleTrack(std::optional<QString>) override { co_return; }
    QCoro::Task<void> setBufferSecs(int s) override
    {
        m_log->bufferSecs << s;
        co_return;
    }
    QCoro::Task<void> setDeinterlace(bool) override { co_return; }
    QCoro::Task<std::optional<bool>> isInterlaced() override { co_return std::nullopt; }
    QCoro::Task<std::optional<VideoInfo>> videoInfo() override { co_return std::nullopt; }
    QWidget *buildVideo(bool) override
    {
        if (!m_surface)
            m_surface = new QWidget;
        return m_surface;
    }
    QCoro::Task<void> dispose() override
    {
        if (m_disposed)
            throw PlayerStateError();
        m_disposed = true;
        ++m_log->disposes;
        PlayerRegistry::abmelden(this);
        co_return;
    }
    bool isLive() const override { return false; }
    PlayerTracks tracks() const override { return {}; }
    // The engine's word that the opened stream did not load after all.
    void failLoad(const QString &text) { Q_EMIT errorOccurred(text); }

private:
    std::shared_ptr<Log> m_log;
    QWidget *m_surface = nullptr;
    bool m_disposed = false;
};

// The application's players with the preview's replaced by PreviewPlayer.
class PreviewPlayers final : public PlayerFactory {
public:
    explicit PreviewPlayers(std::shared_ptr<PreviewPlayer::Log> log) : m_log(std::move(log)) {}
    std::shared_ptr<PlayerPreviewEngine> previewEngine() override
    {
        std::shared_ptr<PlayerController> player(new PreviewPlayer(m_log), [](PlayerController *p) { p->deleteLater(); });
        return std::make_shared<PlayerPreviewEngine>(std::move(player));
    }

private:
    std::shared_ptr<PreviewPlayer::Log> m_log;
};

// Installs PreviewPlayers for the pages made from now on
// (routes::setPlayers(nullptr) restores the application's).
inline std::shared_ptr<PreviewPlayer::Log> installPreviewPlayers()
{
    auto log = std::make_shared<PreviewPlayer::Log>();
    routes::setPlayers(std::make_shared<PreviewPlayers>(log));
    return log;
}

} // namespace vyl::test
