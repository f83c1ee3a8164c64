/*
 * Maps a pixel load and a learned rate to one of three scale steps.
 */
#include "core/player/video_load_tuner.h"

#include <cmath>
#include <initializer_list>

namespace vyl {

double VideoLoadTuner::stufeFuer(double load, double learnedRate)
{
    if (!(learnedRate > 0) || !(load > 0) || load <= learnedRate)
        return 1.0;
    // The root turns a ratio of pixel counts into one of side lengths: load 200 against rate 100
    // gives about 0.707, misses 0.75 and yields 0.5.
    const double r = std::sqrt(learnedRate / load);
    for (double step : {1.0, 0.75, 0.5})
        if (r >= step)
            return step;
    return 0.5;
}

} // namespace vyl
