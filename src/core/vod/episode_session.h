#pragma once

#include "core/models/episode.h"
#include "core/models/series_item.h"
#include "core/source/catalogue_source.h"
#include "core/vod/episode_playback.h"

#include <optional>

namespace vyl {

// The episode playback of one series page, without widgets: which episode
// plays, where it starts, when its progress is stored, when it counts as
// watched and what follows it. Progress goes to the active profile
// (ProfileManager). The page turns the answers into player calls.
class EpisodeSession {
public:
    // What the page does next.
    enum class Advance {
        None,
        PlayNext, // play next() (the episode after the finished one)
        LastDone, // the series is over: tell the viewer and stop
    };

    explicit EpisodeSession(SeriesItemPtr series) : m_series(std::move(series)) {}

    void setDetails(std::optional<SeriesDetails> details) { m_details = std::move(details); }
    const std::optional<SeriesDetails> &details() const { return m_details; }

    // An episode starts: its start position (ms, 0 for the beginning);
    // the marks of the episode start afresh.
    qint64 begin(EpisodePtr episode);
    // Playback stopped: no episode is loaded.
    void end()
    {
        m_current.reset();
        m_played = false;
    }

    EpisodePtr current() const { return m_current; }
    // The episode after the current one, across seasons.
    EpisodePtr next() const;
    const episodeplay::EpisodeMarks &marks() const { return m_marks; }

    // A position report (and the save before a stop): stores progress at
    // most every 5 s; near the end the episode counts as watched; at the end
    // of the stream the page moves on.
    // The end of the stream counts only once the episode has played: the end
    // report of the previous stream that arrives after the next episode was
    // opened does not finish the new one.
    Advance onProgress(qint64 positionMs, qint64 durationMs, bool playing);
    // The player reported playing for the current episode.
    void markPlaying() { m_played = m_current != nullptr; }
    bool hasPlayed() const { return m_played; }
    // The stream of the current episode ended.
    Advance ended(qint64 durationMs);
    // The last save before a stop: progress and the watched mark as on a
    // position report, never a move to the next episode.
    void beforeStop(qint64 positionMs, qint64 durationMs);
    // The episode is finished: stored as watched once; automatic (end of
    // stream, next-episode button) also moves on, once.
    Advance finish(bool automatic, qint64 durationMs);
    // Whether the next-episode button shows.
    bool nextButton(qint64 positionMs, qint64 durationMs) const;
    // The page closes: stores the position when it counts (see
    // EpisodeMarks::saveOnClose).
    void close(qint64 positionMs, qint64 durationMs);

    // The episode after the finished one, kept for PlayNext.
    EpisodePtr pendingNext() const { return m_pendingNext; }

private:
    void save(qint64 positionMs, qint64 durationMs);

    SeriesItemPtr m_series;
    std::optional<SeriesDetails> m_details;
    EpisodePtr m_current;
    EpisodePtr m_pendingNext;
    episodeplay::EpisodeMarks m_marks;
    bool m_played = false;
};

} // namespace vyl
