#pragma once

#include <QtGlobal>

namespace vyl::episodeplay {

// Progress is saved from 30 s on, at most once per 5 s of position change.
inline constexpr qint64 LeastSaveMs = 30'000;
inline constexpr qint64 SaveStepMs = 5'000;
// The stream ended: at most 2 s left while the player does not play.
inline constexpr qint64 EndGapMs = 2'000;
// Near the end: 92 % played or at most 2 minutes left.
inline constexpr double NearEndRatio = 0.92;
inline constexpr qint64 NearEndLeftMs = 120'000;
// The next-episode button shows in the last 30 s.
inline constexpr qint64 NextButtonMs = 30'000;

// Near the end of an episode of any length.
bool nearEnd(qint64 positionMs, qint64 durationMs);
// Whether the next-episode button shows.
bool showNextButton(bool episodeLoaded, qint64 positionMs, qint64 durationMs, bool hasNext);

// The marks of one played episode: the last saved position, whether the
// episode was completed and whether the page already moved on. Completion
// and the move to the next episode happen at most once per episode.
class EpisodeMarks {
public:
    enum class Step {
        Nothing,
        Save,        // an ordinary progress save of the position
        FinishAuto,  // the stream ended: complete and move on
        FinishQuiet, // near the end: complete, keep playing
    };
    struct Finish {
        bool complete = false; // store the episode as watched now
        bool advance = false;  // move on to the next episode (or end)
    };

    // A new episode starts.
    void reset();
    // What a position report (or a stop) does; a Save is taken as done.
    Step onProgress(qint64 positionMs, qint64 durationMs, bool playing);
    // Finishing the episode, automatic (end of stream, next button) or not.
    Finish finish(bool automatic);
    // Whether closing the page saves the position. A completed episode still
    // in its near-end zone is not saved: an ordinary save there would turn
    // it back into an unfinished one.
    bool saveOnClose(qint64 positionMs, qint64 durationMs) const;

    bool completed() const { return m_completed; }
    bool advanced() const { return m_advanced; }
    qint64 lastSavedMs() const { return m_lastSaved; }

private:
    qint64 m_lastSaved = 0;
    bool m_completed = false;
    bool m_advanced = false;
};

// The seek keys in full screen jump 30 s on an episode page.
inline constexpr qint64 JumpMs = 30'000;

} // namespace vyl::episodeplay
