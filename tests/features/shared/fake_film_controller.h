#pragma once

// A scripted player for film page tests: it records what the page asks of it
// and reports whatever the test tells it to (header-only; tests of screens
// link the player layer). FakeFilmPlayers hands it to the pages.

#include "features/shared/routes.h"
#include "player/player_controller.h"
#include "player/player_factory.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

namespace vyl::test {

class FakeFilmController final : public PlayerController {
public:
    struct Open {
        QString url;
        std::optional<qint64> startAtMs;
    };

    // The newest fake created (the page's player).
    static QPointer<FakeFilmController> &latest()
    {
        static QPointer<FakeFilmController> last;
        return last;
    }

    FakeFilmController() { latest() = this; }

    QList<Open> opens;
    QList<qint64> seeks; // ms
    int stops = 0;
    int toggles = 0;
    bool failOpen = false;
    bool initialised = false;

    // Reports as the engine would.
    void report(qint64 positionMs, qint64 durationMs)
    {
        Q_EMIT durationChanged(durationMs);
        Q_EMIT positionChanged(positionMs);
    }
    void setPlaying(bool on) { Q_EMIT playingChanged(on); }
    void complete() { Q_EMIT completedChanged(true); }

    QCoro::Task<void> init() override
    {
        initialised = true;
        co_return;
    }
    QCoro::Task<void> open(QString url, std::optional<Headers>, std::optional<std::chrono::microseconds> at) override
    {
        std::optional<qint64> ms;
        if (at)
            ms = std::chrono::duration_cast<std::chrono::milliseconds>(*at).count();
        opens.append({url, ms});
        if (failOpen)
            throw std::runtime_error("Stream nicht abspielbar");
        co_return;
    }
    QCoro::Task<void> play() override { co_return; }
    QCoro::Task<void> pause() override { co_return; }
    QCoro::Task<void> playOrPause() override
    {
        ++toggles;
        co_return;
    }
    QCoro::Task<void> stop() override
    {
        ++stops;
        co_return;
    }
    QCoro::Task<void> seek(std::chrono::microseconds position) override
    {
        seeks.append(std::chrono::duration_cast<std::chrono::milliseconds>(position).count());
        co_return;
    }
    QCoro::Task<void> setVolume(double) override { co_return; }
    QCoro::Task<void> setAudioTrack(QString) override { co_return; }
    QCoro::Task<void> setSubtitleTrack(std::optional<QString>) override { co_return; }
    QCoro::Task<void> setBufferSecs(int) override { co_return; }
    QCoro::Task<void> setDeinterlace(bool) override { co_return; }
    QCoro::Task<std::optional<bool>> isInterlaced() override { co_return std::nullopt; }
    QCoro::Task<std::optional<VideoInfo>> videoInfo() override { co_return std::nullopt; }
    QWidget *buildVideo(bool) override
    {
        if (!m_video)
            m_video = new QWidget;
        return m_video;
    }
    QCoro::Task<void> dispose() override { co_return; }
    bool isLive() const override { return false; }
    PlayerTracks tracks() const override { return {}; }

private:
    QPointer<QWidget> m_video;
};

// The application's players with the film player replaced by a
// FakeFilmController; counts the film players the pages asked for.
class FakeFilmPlayers final : public PlayerFactory {
public:
    int filmPlayers = 0;
    std::unique_ptr<PlayerController> filmPlayer() override
    {
        ++filmPlayers;
        return std::make_unique<FakeFilmController>();
    }
};

// Installs FakeFilmPlayers for the pages made from now on
// (routes::setPlayers(nullptr) restores the application's).
inline std::shared_ptr<FakeFilmPlayers> installFakeFilmPlayers()
{
    auto players = std::make_shared<FakeFilmPlayers>();
    routes::setPlayers(players);
    return players;
}

} // namespace vyl::test
