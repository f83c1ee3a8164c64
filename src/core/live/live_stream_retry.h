#pragma once

#include "core/live/live_failure.h"
#include "core/utils/clock.h"

#include <QtGlobal>
#include <functional>
#include <optional>

namespace vyl {

// Brings a live stream that does not answer back: while its owner wants it
// (wanted()), the stream is opened again (attempt()), one open at a time,
// GapMs after the last open when that one failed, or PictureWaitMs after it
// when it reported nothing (it had the time a picture is given to come).
// The owner tells the retry what its opens do; the full-screen player and
// the list's preview keep their channels coming back through this one rule.
class LiveStreamRetry {
public:
    static constexpr qint64 GapMs = 3000;
    static constexpr qint64 PictureWaitMs = 5000;

    LiveStreamRetry(std::function<bool()> wanted, std::function<void()> attempt);

    // An open of the stream begins; it counts as under way until
    // openEnded(), and no attempt is made meanwhile.
    void openStarted();
    // The open reached the player (a portal's address is resolved): the
    // picture's time counts from here.
    void openReached();
    void openEnded();
    // The last open is known to have failed (refused, or the player said
    // so): the next attempt need not wait for a picture.
    void openFailed();

    // Looks at wanted() now: (re)starts the wait for the next attempt, or
    // ends it. Restarted, never stacked.
    void arm();
    void stop();

private:
    // How long the next attempt still waits.
    qint64 delay() const;
    void tick();
    static qint64 now() { return Clock::instance().nowMs(); }

    std::function<bool()> m_wanted;
    std::function<void()> m_attempt;
    ClockTimer m_timer;
    qint64 m_openedAt = 0;
    bool m_openFailed = false;
    int m_opensUnderWay = 0;
};

// A picture that stops coming is a failure like one that never came: while
// its owner watches a stream that should play (it played, and it is neither
// paused nor shifted), every new picture (re)starts the wait, and when none
// came for the time a picture is given (LiveStreamRetry::PictureWaitMs)
// stalled() runs, once; the owner then says that the channel does not
// answer and tries it again (or another of its variants) by the live retry
// rule. The wait counts from the last picture alone, and it begins with the
// first picture reported while watching (a player that reports none is
// never taken for a stalled one).
class LivePictureWatch {
public:
    static constexpr qint64 StallMs = LiveStreamRetry::PictureWaitMs;

    explicit LivePictureWatch(std::function<void()> stalled);

    // Watches from the next picture on, or stops watching.
    void setWatching(bool on);
    bool watching() const { return m_watching; }
    // A new picture came: while watching, the wait starts again.
    void pictureCame();
    // The pictures have kept coming, without a gap of StallMs, for StallMs
    // since the first one of this watch: a stream that stalled before is
    // back for good, not only replaying what it still had.
    bool steady() const;

private:
    void arm();

    std::function<void()> m_stalled;
    ClockTimer m_timer;
    bool m_watching = false;
    std::optional<qint64> m_firstAt; // the first picture of this watch
};

} // namespace vyl
