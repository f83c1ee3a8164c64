#pragma once

// Reading the playback engine's demuxer cache state, for the benchmarks that
// tell where a player's memory sits.

#include "player/mpv_player_controller.h"

#include <cstring>
#include <mpv/client.h>

namespace vyl::bench {

// One figure of the engine's demuxer cache state ("total-bytes": the bytes
// of packets forward and back; "fw-bytes": forward only), in MiB; -1 when it
// has none.
inline double demuxerMib(MpvPlayerController *player, const char *key)
{
    mpv_node node{};
    if (!player || !player->engine() ||
        mpv_get_property(player->engine(), "demuxer-cache-state", MPV_FORMAT_NODE, &node) < 0)
        return -1;
    double bytes = -1;
    if (node.format == MPV_FORMAT_NODE_MAP)
        for (int i = 0; i < node.u.list->num; ++i)
            if (std::strcmp(node.u.list->keys[i], key) == 0 && node.u.list->values[i].format == MPV_FORMAT_INT64)
                bytes = double(node.u.list->values[i].u.int64) / 1048576.0;
    mpv_free_node_contents(&node);
    return bytes;
}

} // namespace vyl::bench
