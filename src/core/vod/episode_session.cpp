#include "core/vod/episode_session.h"

#include "core/profiles/profile_manager.h"
#include "core/vod/series_detail_rules.h"

#include <chrono>

namespace vyl {

using std::chrono::milliseconds;

qint64 EpisodeSession::begin(EpisodePtr episode)
{
    const ProfileManager &pm = ProfileManager::instance();
    const qint64 start =
        seriesdetail::startPositionMs(*episode, pm.episodeProgressFor(episode->id),
                                      pm.seriesResumeFor(m_series->seriesId, m_series->name, m_series->year));
    m_marks.reset();
    m_played = false;
    m_current = std::move(episode);
    m_pendingNext.reset();
    return start;
}

EpisodePtr EpisodeSession::next() const
{
    if (!m_current || !m_details)
        return nullptr;
    return seriesdetail::nextEpisode(*m_details, *m_current);
}

EpisodeSession::Advance EpisodeSession::onProgress(qint64 positionMs, qint64 durationMs, bool playing)
{
    if (!m_current)
        return Advance::None;
    switch (m_marks.onProgress(positionMs, durationMs, playing)) {
    case episodeplay::EpisodeMarks::Step::Nothing:
        return Advance::None;
    case episodeplay::EpisodeMarks::Step::Save:
        save(positionMs, durationMs);
        return Advance::None;
    case episodeplay::EpisodeMarks::Step::FinishAuto:
        return m_played ? finish(true, durationMs) : Advance::None;
    case episodeplay::EpisodeMarks::Step::FinishQuiet:
        return finish(false, durationMs);
    }
    return Advance::None;
}

EpisodeSession::Advance EpisodeSession::finish(bool automatic, qint64 durationMs)
{
    if (!m_current)
        return Advance::None;
    const EpisodePtr following = next();
    const auto step = m_marks.finish(automatic);
    if (step.complete)
        ProfileManager::instance().completeEpisode(m_series->seriesId, *m_current, milliseconds(durationMs),
                                                   following.get(), m_series->name, m_series->year);
    if (!step.advance)
        return Advance::None;
    m_pendingNext = following;
    return following ? Advance::PlayNext : Advance::LastDone;
}

EpisodeSession::Advance EpisodeSession::ended(qint64 durationMs)
{
    return m_current && m_played ? finish(true, durationMs) : Advance::None;
}

void EpisodeSession::beforeStop(qint64 positionMs, qint64 durationMs)
{
    if (m_current)
        onProgress(positionMs, durationMs, true);
}

bool EpisodeSession::nextButton(qint64 positionMs, qint64 durationMs) const
{
    return episodeplay::showNextButton(m_current != nullptr, positionMs, durationMs, next() != nullptr);
}

void EpisodeSession::close(qint64 positionMs, qint64 durationMs)
{
    if (m_current && m_marks.saveOnClose(positionMs, durationMs))
        save(positionMs, durationMs);
}

void EpisodeSession::save(qint64 positionMs, qint64 durationMs)
{
    ProfileManager::instance().saveEpisodeProgress(m_series->seriesId, *m_current, milliseconds(positionMs),
                                                   milliseconds(durationMs), m_series->name, m_series->year);
}

} // namespace vyl
