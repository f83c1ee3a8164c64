#pragma once

#include "core/utils/clock.h"

#include <QString>
#include <functional>
#include <optional>

namespace vyl {

// The picture facts a player reports to its screens.
struct PlayerVideoInfo {
    int height = 0;
    int kbps = 0;
    int width = 0;
    bool operator==(const PlayerVideoInfo &) const = default;
};

// Engine answers that stay the same for one opened stream: read by the
// first measurement after an open and reused by the later ones.
struct EngineFacts {
    std::optional<QString> hwdecCurrent, hwdec, codec, width, height, fps, pixelFormat, primaries, gamma;
};

// Engine answers read anew by every measurement.
struct MeasureReadings {
    std::optional<QString> estimatedFps;  // "estimated-vf-fps"
    std::optional<QString> dropCount;     // "frame-drop-count"
    std::optional<QString> cacheDuration; // "demuxer-cache-duration"
};

// Engine answers come as text; these read them as numbers (none when they
// do not parse). An integer also accepts a decimal and drops its fraction.
std::optional<double> parseEngineNumber(const std::optional<QString> &text);
std::optional<qint64> parseEngineInteger(const std::optional<QString> &text);

// A scale step with at least one decimal: "1.0", "0.75".
QString formatScaleStep(double step);

// The crash-log line of one measurement ("PLAYER stufe=..."); automatic is
// true when the settings leave the step to the load.
QString measurementLine(double step, bool automatic, const EngineFacts &facts, const MeasureReadings &now);

// The step of the picture: the settings' scale when above 0, else the one
// the last load allows against the learned rate.
double scaleStep(double videoScale, double lastLoad, double learnedRate);

// Width, height and bitrate answers as picture facts; none while the
// height is unknown.
std::optional<PlayerVideoInfo> videoInfoFrom(const std::optional<QString> &width, const std::optional<QString> &height,
                                             const std::optional<QString> &bitrate);

// The rhythm of measuring while a player plays: once 5 s after playing
// began, then three passes of 60 s, then every 5 minutes. A new start
// begins with the 5 s step again.
class MeasureCycle {
public:
    explicit MeasureCycle(std::function<void()> measure);
    MeasureCycle(const MeasureCycle &) = delete;
    MeasureCycle &operator=(const MeasureCycle &) = delete;

    // Does nothing while the cycle runs.
    void start();
    void stop();
    bool isActive() const { return m_timer.isActive(); }
    int passes() const { return m_passes; }

    // The wait before the next measurement after the given passes.
    static qint64 delayAfter(int passes);

private:
    void schedule(qint64 ms);

    std::function<void()> m_measure;
    ClockTimer m_timer;
    int m_passes = 0;
};

} // namespace vyl
