// Actions of the live player that other parts of the screen provide: the
// programme guide and the way back to live (pause, programme restart and
// recording live in the timeshift part).
#include "core/live/live_player_session.h"
#include "features/live/live_player_screen.h"
#include "features/shared/routes.h"
#include "features/shared/snack_bar.h"
#include "l10n/app_localizations.h"

namespace vyl {

void LivePlayerScreen::_openEpgGuide()
{
    const LiveChannelPtr channel = m_session->_channel();
    if (!channel)
        return;
    // The programme guide over the player, with the player's list and the
    // playing channel first.
    routes::open(this, routes::guide(m_session->channels(), channel->id));
}

// Back to the live picture (the shifted stream ends there).
void LivePlayerScreen::_backToLive()
{
    m_session->_goLive();
}

} // namespace vyl
