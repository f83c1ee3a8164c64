// Actions of the live player that other parts of the screen provide: the
// programme guide, pause with timeshift, programme restart and recording.
// Until those exist, the buttons and keys tell the viewer so.
#include "core/live/live_player_session.h"
#include "features/live/live_player_screen.h"
#include "features/shared/snack_bar.h"
#include "l10n/app_localizations.h"

namespace vyl {

namespace {

// PLACEHOLDER: the programme guide screen is not part of the application
// yet; this is the one place that opens it.
void openEpgGuidePlaceholder(QWidget *from, const LiveChannelList &channels, int focusChannelId)
{
    Q_UNUSED(channels);
    Q_UNUSED(focusChannelId);
    SnackBar::show(from, L::of(from)->liveTvGuide(), 2000);
}

} // namespace

void LivePlayerScreen::_openEpgGuide()
{
    const LiveChannelPtr channel = m_session->_channel();
    if (!channel)
        return;
    openEpgGuidePlaceholder(this, m_session->channels(), channel->id);
}

// PLACEHOLDER: pause with timeshift.
void LivePlayerScreen::_togglePause()
{
    _showOverlay();
}

// PLACEHOLDER: restart of the running programme from the archive.
void LivePlayerScreen::_restartProgramme()
{
    _showOverlay();
}

// Back to the live picture (the shifted stream ends there).
void LivePlayerScreen::_backToLive()
{
    m_session->_goLive();
}

// PLACEHOLDER: recording of the channel.
void LivePlayerScreen::_toggleRecording()
{
    _showOverlay();
}

} // namespace vyl
