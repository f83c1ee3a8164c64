#include "core/metadata/workload_gate.h"
#include "player/player_controller.h"
#include "player/player_registry.h"

#include <QTest>
#include <memory>

using namespace vyl;

namespace {

// A player without an engine: only its place in the registry matters here.
class SilentPlayer final : public PlayerController {
public:
    QCoro::Task<void> init() override { co_return; }
    QCoro::Task<void> open(QString, std::optional<Headers>, std::optional<std::chrono::microseconds>) override
    {
        co_return;
    }
    QCoro::Task<void> play() override { co_return; }
    QCoro::Task<void> pause() override { co_return; }
    QCoro::Task<void> playOrPause() override { co_return; }
    QCoro::Task<void> stop() override { co_return; }
    QCoro::Task<void> seek(std::chrono::microseconds) override { co_return; }
    QCoro::Task<void> setVolume(double) override { co_return; }
    QCoro::Task<void> setAudioTrack(QString) override { co_return; }
    QCoro::Task<void> setSubtitleTrack(std::optional<QString>) override { co_return; }
    QCoro::Task<void> setBufferSecs(int) override { co_return; }
    QCoro::Task<void> setDeinterlace(bool) override { co_return; }
    QCoro::Task<std::optional<bool>> isInterlaced() override { co_return std::nullopt; }
    QCoro::Task<std::optional<VideoInfo>> videoInfo() override { co_return std::nullopt; }
    QWidget *buildVideo(bool) override { return nullptr; }
    QCoro::Task<void> dispose() override { co_return; }
    bool isLive() const override { return false; }
    PlayerTracks tracks() const override { return {}; }
};

} // namespace

// Background work waits while a player is open: the registry reports the
// players it knows to the workload gate.
class TestPlayerRegistryGate : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        PlayerRegistry::resetForTest();
        WorkloadGate::resetForTest();
    }
    void cleanup()
    {
        PlayerRegistry::resetForTest();
        WorkloadGate::resetForTest();
    }

    void openPlayersHoldTheGate()
    {
        auto a = std::make_unique<SilentPlayer>();
        auto b = std::make_unique<SilentPlayer>();
        PlayerRegistry::anmelden(a.get());
        PlayerRegistry::anmelden(a.get()); // twice: still one playback
        PlayerRegistry::anmelden(b.get());
        QCOMPARE(WorkloadGate::playing(), 2);
        QCOMPARE(WorkloadGate::activityLabel(), QStringLiteral("Wiedergabe(2)"));

        PlayerRegistry::abmelden(a.get());
        PlayerRegistry::abmelden(a.get()); // twice: counted once
        QCOMPARE(WorkloadGate::playing(), 1);
        // A destroyed player signs off and frees the gate.
        b.reset();
        QCOMPARE(WorkloadGate::playing(), 0);
        QCOMPARE(WorkloadGate::activityLabel(), QStringLiteral("Menue"));
    }

    // The radio's player is known (it is stopped with the others) but does
    // not hold the gate: neither signing on nor off, nor going away without
    // signing off, changes what the gate counts.
    void aPlayerThatDoesNotHoldTheGate()
    {
        auto film = std::make_unique<SilentPlayer>();
        auto radio = std::make_unique<SilentPlayer>();
        PlayerRegistry::anmelden(radio.get(), false);
        QCOMPARE(PlayerRegistry::count(), 1);
        QCOMPARE(WorkloadGate::playing(), 0);
        PlayerRegistry::anmelden(film.get());
        QCOMPARE(WorkloadGate::playing(), 1);
        PlayerRegistry::abmelden(radio.get());
        QCOMPARE(WorkloadGate::playing(), 1);
        PlayerRegistry::anmelden(radio.get(), false);
        radio.reset();
        PlayerRegistry::anmelden(film.get());
        QCOMPARE(WorkloadGate::playing(), 1);
        QCOMPARE(PlayerRegistry::count(), 1);
        film.reset();
        QCOMPARE(WorkloadGate::playing(), 0);
    }
};

QTEST_GUILESS_MAIN(TestPlayerRegistryGate)
#include "tst_player_registry_gate.moc"
