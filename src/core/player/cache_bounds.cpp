/*
 * Derives a player's packet cache limits from its buffer seconds and from whether it plays live.
 */
#include "core/player/cache_bounds.h"

#include <algorithm>

namespace vyl {

CacheBounds CacheBounds::forBuffer(int bufferSecs, bool live)
{
    CacheBounds b;
    // Live with 80 s gives 80 MiB forward and 10 MiB back; 4 s is lifted to 16 MiB forward.
    b.forwardBytes = std::clamp<qint64>(qint64(bufferSecs) * MiB, MinForwardBytes, MaxForwardBytes);
    b.backBytes = live ? b.forwardBytes / LiveBackShare : b.forwardBytes;
    b.lendForward = !live;
    return b;
}

} // namespace vyl
