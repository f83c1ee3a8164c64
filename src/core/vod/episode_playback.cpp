#include "core/vod/episode_playback.h"

#include <cstdlib>

namespace vyl::episodeplay {

bool nearEnd(qint64 positionMs, qint64 durationMs)
{
    if (durationMs <= 0)
        return false;
    return double(positionMs) / double(durationMs) >= NearEndRatio || durationMs - positionMs <= NearEndLeftMs;
}

bool showNextButton(bool episodeLoaded, qint64 positionMs, qint64 durationMs, bool hasNext)
{
    if (!episodeLoaded || durationMs <= 0 || !hasNext)
        return false;
    const qint64 left = durationMs - positionMs;
    return left > 0 && left <= NextButtonMs;
}

void EpisodeMarks::reset()
{
    *this = EpisodeMarks();
}

EpisodeMarks::Step EpisodeMarks::onProgress(qint64 positionMs, qint64 durationMs, bool playing)
{
    if (durationMs <= 0 || positionMs < LeastSaveMs)
        return Step::Nothing;
    if (durationMs - positionMs <= EndGapMs && !playing)
        return Step::FinishAuto;
    if (nearEnd(positionMs, durationMs))
        return Step::FinishQuiet;
    if (std::llabs(positionMs - m_lastSaved) < SaveStepMs)
        return Step::Nothing;
    m_lastSaved = positionMs;
    return Step::Save;
}

EpisodeMarks::Finish EpisodeMarks::finish(bool automatic)
{
    Finish f;
    if (!m_completed) {
        m_completed = true;
        f.complete = true;
    }
    if (automatic && !m_advanced) {
        m_advanced = true;
        f.advance = true;
    }
    return f;
}

bool EpisodeMarks::saveOnClose(qint64 positionMs, qint64 durationMs) const
{
    if (durationMs <= 0 || positionMs <= LeastSaveMs)
        return false;
    return !(m_completed && nearEnd(positionMs, durationMs));
}

} // namespace vyl::episodeplay
