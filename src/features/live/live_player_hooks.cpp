// Actions of the live player that other parts of the screen provide: the
// programme guide and the way back to live (pause, programme restart and
// recording live in the timeshift part).
#include "core/live/live_player_session.h"
#include "features/live/epg_guide_screen.h"
#include "features/live/live_player_screen.h"
#include "features/shared/routes.h"
#include "features/shared/snack_bar.h"
#include "l10n/app_localizations.h"

namespace vyl {

namespace {

// Waits for the guide opened over a player to close; the channel watched
// from it plays in that player (the guide lists the player's own channels).
QCoro::Task<void> watchFromGuide(QWidget *player, QPointer<LivePlayerSession> session, QWidget *guide)
{
    const std::optional<QVariant> chosen = co_await routes::openAndWait(player, guide);
    if (!session || session->leaving() || !chosen)
        co_return;
    const int id = chosen->toInt();
    const LiveChannelList &list = session->channels();
    for (int i = 0; i < list.size(); ++i) {
        if (list[i]->id != id)
            continue;
        if (i != session->index())
            session->_zap(i - session->index());
        co_return;
    }
}

} // namespace

void LivePlayerScreen::_openEpgGuide()
{
    const LiveChannelPtr channel = m_session->_channel();
    if (!channel)
        return;
    // The programme guide over the player, with the player's list and the
    // playing channel first; "Watch channel" there comes back here.
    QWidget *guide = routes::guide(m_session->channels(), channel->id);
    if (auto *page = qobject_cast<EpgGuideScreen *>(guide))
        page->setWatchReturnsChannel(true);
    watchFromGuide(this, m_session.get(), guide);
}

// Back to the live picture (the shifted stream ends there).
void LivePlayerScreen::_backToLive()
{
    m_session->_goLive();
}

} // namespace vyl
