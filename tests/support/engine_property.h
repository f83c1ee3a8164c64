#pragma once

#include "player/mpv_player_controller.h"

#include <QString>
#include <mpv/client.h>

namespace vyl::test {

// A property of the player's engine as text (empty when it has none).
// Only for tests that link the player layer.
inline QString engineProperty(MpvPlayerController &player, const char *name)
{
    char *v = mpv_get_property_string(player.engine(), name);
    const QString s = QString::fromUtf8(v);
    mpv_free(v);
    return s;
}

} // namespace vyl::test
