#pragma once

#include <QString>
#include <optional>

namespace vyl {

// The last video measurement of a player.
struct PlayerMessung {
    int width = 0;
    int height = 0;
    double fps = 0;               // frames per second of the stream
    double droppedPerSecond = 0;  // measured over at least 5 s
    std::optional<QString> hwdecCurrent; // the decoder path in use

    bool operator==(const PlayerMessung &) const = default;
};

} // namespace vyl
