#pragma once

#include "core/benchmark/benchmark_session.h"

#include <QPointer>

namespace vyl {

class PlayerController;
class PlayerFactory;

// The performance test's measuring player: a live player made for each run
// by players (which must outlive the engine), whose picture the page shows
// while it exists; its measurements come from the libmpv player. The probes
// are the system's own. A player still there when the engine goes is
// disposed of then.
class MpvBenchmarkEngine final : public BenchmarkEngine {
public:
    explicit MpvBenchmarkEngine(PlayerFactory &players) : m_players(players) {}
    ~MpvBenchmarkEngine() override;
    MpvBenchmarkEngine(const MpvBenchmarkEngine &) = delete;
    MpvBenchmarkEngine &operator=(const MpvBenchmarkEngine &) = delete;

    QCoro::Task<void> startPlayer(bool reliableDecode) override;
    QCoro::Task<void> open(QString url) override;
    std::optional<PlayerMessung> messung() const override;
    QCoro::Task<void> stopPlayer() override;
    bool hasPlayer() const override { return m_player != nullptr; }

    // The measuring player, or nullptr.
    PlayerController *player() const { return m_player; }

private:
    PlayerFactory &m_players;
    QPointer<PlayerController> m_player;
};

} // namespace vyl
