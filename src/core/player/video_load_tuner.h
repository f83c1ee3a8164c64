#pragma once

namespace vyl {

// Picks the picture scale step for a pixel load (pixels per second) against
// the rate this device has shown it manages for the same picture path.
class VideoLoadTuner {
public:
    // 1.0 when nothing is learned, the load is unknown or within the learned
    // rate; else the first of 1.0, 0.75, 0.5 that sqrt(learned / load)
    // reaches, and 0.5 when none does.
    static double stufeFuer(double load, double learnedRate);

private:
    VideoLoadTuner() = delete;
};

} // namespace vyl
