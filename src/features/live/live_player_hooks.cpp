// Actions of the live player that other parts of the screen provide: the
// programme guide and the way back to live (pause, programme restart and
// recording live in the timeshift part).
#include "core/live/live_player_session.h"
#include "features/live/epg_guide_screen.h"
#include "features/live/live_player_screen.h"
#include "features/shared/snack_bar.h"
#include "l10n/app_localizations.h"

namespace vyl {

namespace {

// The programme guide over the player, with the player's list and the
// playing channel first.
void openEpgGuide(QWidget *from, const LiveChannelList &channels, int focusChannelId)
{
    if (PageNavigator *navigator = PageNavigator::of(from))
        navigator->pushForResult(new EpgGuideScreen(channels, focusChannelId));
}

} // namespace

void LivePlayerScreen::_openEpgGuide()
{
    const LiveChannelPtr channel = m_session->_channel();
    if (!channel)
        return;
    openEpgGuide(this, m_session->channels(), channel->id);
}

// Back to the live picture (the shifted stream ends there).
void LivePlayerScreen::_backToLive()
{
    m_session->_goLive();
}

} // namespace vyl
