#pragma once

#include "core/player/player_meter_readings.h"
#include "core/player/player_messung.h"

#include <QString>
#include <functional>
#include <optional>

namespace vyl {

// One player's watch over its own picture, apart from the engine: each
// measurement notes a crash-log line, decides whether the picture path (not
// the network) is the bottleneck, and learns per picture path ("copy" for
// the safe path, else "direct") how many pixels per second this device
// shows without dropping frames. Learned rates live in the settings and,
// like the process-wide last load, outlive every player.
class PlayerMeter {
public:
    // Reads one engine property as trimmed text; none when empty or failed.
    using Reader = std::function<std::optional<QString>(const char *property)>;

    explicit PlayerMeter(bool reliableDecode);
    PlayerMeter(const PlayerMeter &) = delete;
    PlayerMeter &operator=(const PlayerMeter &) = delete;

    QString bucket() const;

    // A new stream was opened: the next measurement reads the facts again.
    void forgetFacts() { m_facts = {}; }
    const EngineFacts &facts() const { return m_facts; }

    // One measurement: reads the facts once per stream and the changing
    // answers every time, notes the line and learns from it.
    void measure(const Reader &read);
    // One learning step (all reads done).
    void learnFrom(std::optional<int> width, std::optional<int> height, std::optional<double> fps,
                   std::optional<qint64> dropCount, std::optional<double> bufferedSecs, double step);

    // The scale step of the picture for the current load.
    double currentStep() const;
    // Frames are dropped while more than 2 s are buffered.
    bool videoBottleneck() const { return m_videoBottleneck; }
    // The last measurement with a drop rate.
    std::optional<PlayerMessung> messung() const { return m_messung; }

    // The pixel load (w × h × fps) of the last measurement of any player.
    static double lastLoad();
    static void setLastLoad(double load);

    // The rate one drop rate teaches against the old one (0: none learned):
    // a higher rate when under 1 % of the frames drop, a lower one when over
    // 10 % drop, else none.
    static std::optional<double> learnedRate(int width, int height, double fps, double droppedPerSecond, double step,
                                             double old);

private:
    bool m_reliableDecode;
    EngineFacts m_facts;
    std::optional<qint64> m_prevDrops;
    std::optional<qint64> m_prevDropAt;
    std::optional<double> m_bufferedSecs;
    bool m_videoBottleneck = false;
    std::optional<PlayerMessung> m_messung;
};

} // namespace vyl
