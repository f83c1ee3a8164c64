#include "features/series/series_detail_screen.h"

#include "core/config/app_settings.h"
#include "core/profiles/profile_manager.h"
#include "core/vod/series_detail_rules.h"
#include "features/series/series_detail_episodes.h"
#include "features/shared/cast_strip.h"
#include "features/shared/directional_focus.h"
#include "features/shared/film_player_view.h"
#include "features/shared/snack_bar.h"
#include "features/shared/tv_detail_navigation.h"
#include "l10n/app_localizations.h"
#include "player/player_controller.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QToolButton>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

// SeriesDetailScreen: the playing half (episodes, progress, the next-episode
// offer, full screen) and the page's keys and focus.

namespace vyl {

// ---- playback --------------------------------------------------------------

void SeriesDetailScreen::onPlayerReady()
{
    // Connected after the view's own handler, so the view's position and
    // length are current when the page reads them.
    if (PlayerController *controller = m_player->controller())
        connect(controller, &PlayerController::positionChanged, this, &SeriesDetailScreen::onPosition);
    m_playerReady = true;
    rebuild();
}

void SeriesDetailScreen::playEpisode(EpisodePtr episode)
{
    if (!m_playerReady || !episode)
        return;
    m_player->stopSeekMode(false);
    const qint64 start = m_session.begin(episode);
    m_error.reset();
    m_nextShown = false;
    rebuild();
    m_player->start(episode->url, start > 0 ? std::optional<qint64>(start) : std::nullopt);
    // Episodes play embedded on the desktop and full screen in TV mode.
    m_player->setFullscreen(AppSettings::instance().tvMode);
    if (!m_fullscreen) {
        QPointer<SeriesDetailScreen> self = this;
        QTimer::singleShot(0, this, [self] {
            if (self && !self->m_fullscreen)
                self->m_scroll->ensureWidgetVisible(self->m_player, 0, 0);
        });
    }
}

EpisodePtr SeriesDetailScreen::nextEpisode() const
{
    return m_session.next();
}

void SeriesDetailScreen::onPosition(qint64)
{
    maybeSaveProgress();
    updateNextButton();
}

void SeriesDetailScreen::maybeSaveProgress()
{
    if (!m_session.current() || !m_player)
        return;
    const bool completedBefore = m_session.marks().completed();
    const auto advance = m_session.onProgress(m_player->positionMs(), m_player->durationMs(), m_player->isPlaying());
    if (m_session.marks().completed() != completedBefore)
        rebuild();
    follow(advance);
}

void SeriesDetailScreen::onPlaybackEnded()
{
    const auto advance = m_session.ended(m_player->durationMs());
    rebuild();
    follow(advance);
}

QCoro::Task<void> SeriesDetailScreen::finishEpisode(bool automatic)
{
    if (!m_session.current())
        co_return;
    const auto advance = m_session.finish(automatic, m_player->durationMs());
    rebuild();
    co_await follow(advance);
}

QCoro::Task<void> SeriesDetailScreen::follow(EpisodeSession::Advance advance)
{
    switch (advance) {
    case EpisodeSession::Advance::None:
        break;
    case EpisodeSession::Advance::PlayNext:
        playEpisode(m_session.pendingNext());
        break;
    case EpisodeSession::Advance::LastDone:
        SnackBar::show(this, L::of(this)->vsLastEpisodeDone());
        co_await stopPlayback();
        break;
    }
}

QCoro::Task<void> SeriesDetailScreen::stopPlayback()
{
    QPointer<SeriesDetailScreen> self = this;
    m_session.beforeStop(m_player->positionMs(), m_player->durationMs());
    const int stoppedId = m_session.current() ? m_session.current()->id : 0;
    // Ended before the stop, so the view's stop report does not repeat it.
    m_session.end();
    co_await m_player->stop();
    if (!self)
        co_return;
    m_player->setFullscreen(false);
    layoutForFullscreen(false);
    rebuild();
    if (stoppedId)
        focusEpisodeRow(stoppedId);
}

void SeriesDetailScreen::updateNextButton()
{
    const bool show = m_session.nextButton(m_player->positionMs(), m_player->durationMs());
    if (show == m_nextShown && m_nextButton->isVisible() == show)
        return;
    m_nextShown = show;
    m_nextButton->setVisible(show);
    if (show) {
        placeNextButton();
        m_nextButton->raise();
        m_nextButton->setFocus(Qt::OtherFocusReason);
    }
}

void SeriesDetailScreen::placeNextButton()
{
    m_nextButton->adjustSize();
    const QSize s = m_nextButton->sizeHint();
    // Above the control bar, which shares the bottom edge.
    const int bottom = m_player->height() - 28 - m_player->controlsHeight();
    m_nextButton->setGeometry(m_player->width() - s.width() - 20, bottom - s.height(), s.width(), s.height());
}

void SeriesDetailScreen::layoutForFullscreen(bool on)
{
    m_fullscreen = on;
    m_appBar->setVisible(!on);
    m_cover->setVisible(!on);
    m_descriptionBlock->setVisible(!on);
    m_castStrip->setVisible(!on);
    m_errorLabel->setVisible(!on && m_error.has_value());
    m_nav->setKeysEnabled(!on);
    m_scroll->setVerticalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    if (on) {
        // The player alone fills the page.
        m_scroll->verticalScrollBar()->setValue(0);
        m_player->setFixedSize(size());
    }
    rebuild();
}

void SeriesDetailScreen::focusEpisodeRow(int episodeId)
{
    QPointer<SeriesDetailScreen> self = this;
    QTimer::singleShot(0, this, [this, self, episodeId] {
        if (!self)
            return;
        int row = m_episodes->rowOf(episodeId);
        if (row < 0 && m_details) {
            // Auto-advance went on into a season that is not shown: the
            // list turns to the episode's season, so its row is there.
            for (const EpisodePtr &ep : seriesdetail::allEpisodes(*m_details)) {
                if (ep->id == episodeId) {
                    chooseSeason(ep->season);
                    row = m_episodes->rowOf(episodeId);
                    break;
                }
            }
        }
        if (row < 0)
            return;
        m_episodeList->setCurrentIndex(m_episodes->index(row));
        m_episodeList->setFocus(Qt::OtherFocusReason);
        m_scroll->ensureWidgetVisible(m_episodeList);
    });
}

// The page's first control from the top: the trailer, the resume row, the
// season chooser, the episodes, the cast (controls side by side count from
// the left, whatever their heights).
bool SeriesDetailScreen::enterFirstControl()
{
    if (m_fullscreen)
        return false;
    std::vector<QWidget *> order;
    order.push_back(m_trailer);
    for (QWidget *w : DirectionalFocus::focusableDescendants(m_resumeRow))
        order.push_back(w);
    order.push_back(m_seasonBox);
    order.push_back(m_downloadMenu);
    order.push_back(m_episodeList);
    for (QWidget *w : DirectionalFocus::focusableDescendants(m_castStrip))
        order.push_back(w);
    for (QWidget *w : order) {
        if (!DirectionalFocus::canTakeFocus(w))
            continue;
        if (w == m_episodeList && !m_episodeList->currentIndex().isValid() && m_episodes->rowCount() > 0)
            m_episodeList->setCurrentIndex(m_episodes->index(0));
        w->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

// The list is as tall as its rows and scrolls with the page: the page
// brings the current row (or the list's top) into view.
void SeriesDetailScreen::revealEpisodeRow()
{
    scrollToEpisodeRow();
    // A layout of the body still pending (rows just loaded, a part just
    // rebuilt) leaves the scroll range short, which cuts the move above;
    // once the layout has run the row is brought into view for good.
    if (!m_revealQueued) {
        m_revealQueued = true;
        QTimer::singleShot(0, this, [this] {
            m_revealQueued = false;
            if (m_episodeList->hasFocus())
                scrollToEpisodeRow();
        });
    }
}

void SeriesDetailScreen::scrollToEpisodeRow()
{
    QRect row = m_episodeList->visualRect(m_episodeList->currentIndex());
    if (!row.isValid())
        row = QRect(0, 0, m_episodeList->width(), SeriesEpisodeDelegate::RowHeight);
    const QPoint centre = m_episodeList->viewport()->mapTo(m_body, row.center());
    m_scroll->ensureVisible(centre.x(), centre.y(), 0, row.height() / 2 + 24);
}

void SeriesDetailScreen::activateRow(int row)
{
    if (!m_playerReady)
        return;
    if (EpisodePtr ep = m_episodes->episodeAt(row))
        playEpisode(ep);
}

bool SeriesDetailScreen::handleBack()
{
    if (m_fullscreen) {
        m_player->leaveFullscreen();
        return true;
    }
    return false;
}

bool SeriesDetailScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_player && event->type() == QEvent::Resize && m_nextButton->isVisible())
        placeNextButton();
    if (watched == m_seasonBox && event->type() == QEvent::KeyPress) {
        // Up and Down move on to the next control, as everywhere on the page;
        // OK opens the list of seasons.
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            QCoreApplication::sendEvent(m_nav, event);
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Select) {
            m_seasonBox->showPopup();
            return true;
        }
    }
    if (watched == m_episodeList && event->type() == QEvent::Resize) {
        // The rows and their buttons take the list's new width (the list
        // itself skips that while a layout of its rows is pending).
        QTimer::singleShot(0, m_episodeList, [list = m_episodeList] { list->doItemsLayout(); });
    }
    if (watched == m_episodeList && event->type() == QEvent::FocusIn)
        revealEpisodeRow();
    if (watched == m_episodeList && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Select) {
            activateRow(m_episodeList->currentIndex().row());
            return true;
        }
    }
    return SectionPage::eventFilter(watched, event);
}

} // namespace vyl
