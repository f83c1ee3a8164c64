#pragma once

#include "core/profiles/viewing_data.h"

#include <QString>
#include <optional>

namespace vyl::filmplayback {

// A stored position of at most this much starts from the beginning.
inline constexpr qint64 ResumeMinMs = 30'000;
// Ordinary progress is saved at most once per this much position change.
inline constexpr qint64 SaveStepMs = 5'000;
// Seeking forwards never goes closer to the end than this.
inline constexpr qint64 EndMarginMs = 3'000;
// "To the end" lands this far before the end.
inline constexpr qint64 ToEndMarginMs = 5'000;
// The controls hide this long after they were last shown (while playing).
inline constexpr qint64 ControlsHideMs = 5'000;
// The controls fade in and out over this time.
inline constexpr int ControlsFadeMs = 250;
// Stepped seek: a tick every second, seek mode ends this long after the
// last press; a jump's text lives for JumpTextMs.
inline constexpr qint64 SeekTickMs = 1'000;
inline constexpr qint64 SeekIdleMs = 3'000;
inline constexpr qint64 JumpTextMs = 1'200;
inline constexpr qint64 DefaultJumpMs = 60'000;
// Position reports repaint the controls at most this often.
inline constexpr qint64 RepaintStepMs = 500;

// The step sizes of stepped seek, by step index.
qint64 seekStepMs(int step);

// Where a start resumes: the stored position when it is above 30 s and the
// entry is not finished; else from the beginning (none).
std::optional<qint64> resumePosition(const std::optional<MediaProgress> &progress);

// Whether a position counts as watched: 92 % of the length, or at most
// 2 minutes left of a film longer than 20 minutes. Never without a length.
bool nearEnd(qint64 positionMs, qint64 durationMs);

// Whether leaving the player saves the position at all (above 30 s of a
// known length), without the near-end and 5 s rules.
bool worthKeeping(qint64 positionMs, qint64 durationMs);

// One progress save: position and length; finished saves put the position
// at the length.
struct ProgressSave {
    qint64 positionMs = 0;
    qint64 durationMs = 0;
    bool operator==(const ProgressSave &) const = default;
};

// When the position of a playing film is saved. One per player; restart()
// at every start (the 5 s reference is kept for the player's life).
class ProgressRule {
public:
    void restart() { m_markedFinished = false; }
    // A position report while started: a save, or none.
    std::optional<ProgressSave> onPosition(qint64 positionMs, qint64 durationMs);
    // The film ended: the finished save unless one was made in this start.
    std::optional<ProgressSave> onEnd(qint64 durationMs);
    bool markedFinished() const { return m_markedFinished; }
    qint64 lastSavedMs() const { return m_lastSaved; }

private:
    qint64 m_lastSaved = 0;
    bool m_markedFinished = false;
};

// Stepped seek: the first press in a direction starts 1 s steps, the second
// 10 s, the third 60 s, the fourth ends seek mode; a press the other way
// starts again at 1 s.
class SteppedSeek {
public:
    enum class Press { Started, Faster, Ended };
    Press press(int direction);
    void stop() { m_running = false; }
    bool running() const { return m_running; }
    int direction() const { return m_dir; }
    int step() const { return m_step; }
    qint64 stepMs() const { return seekStepMs(m_step); }

    // One tick from the last reported position: the target and whether seek
    // mode ends there (at 0, or 3 s before the end going forwards).
    struct Tick {
        qint64 targetMs = 0;
        bool ends = false;
        bool operator==(const Tick &) const = default;
    };
    Tick tick(qint64 positionMs, qint64 durationMs) const;

private:
    bool m_running = false;
    int m_dir = 0;
    int m_step = 0;
};

// A jump of jumpMs × direction, kept within 0 and 3 s before the end (no
// upper bound while the length is unknown).
qint64 jumpTarget(qint64 positionMs, qint64 durationMs, int direction, qint64 jumpMs = DefaultJumpMs);

// "To the end": 5 s before the end; none for a length of 5 s or less.
std::optional<qint64> toEndTarget(qint64 durationMs);

// After the first length report of an open with a resume position: true
// when that position is at or beyond the length (the player goes to 0).
bool resumeBeyondEnd(qint64 startAtMs, qint64 durationMs);

// The big text of stepped seek ("⏩ 10 s/step") and of a jump ("⏪ 60 s").
QString seekArrow(int direction);

} // namespace vyl::filmplayback
