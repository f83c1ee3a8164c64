#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace vyl {

class L;

// How a live recording came to its end.
enum class RecordingEnding {
    endTime,   // its end time came
    stopped,   // stopped before its end time (player, recordings page, guide)
    gaveUp,    // section after section brought nothing, and the recording gave up
    quit,      // the application ended while it ran
    discarded, // stopped and thrown away by the viewer
};

// When a stream delivered: its first and last arrival and the pauses
// between them long enough to count as a stretch without media. Fed with
// the clock's time of every arrival.
struct DeliveryLog {
    // A pause this long is a stretch without media; shorter ones are the
    // stream's own rhythm (segments, bursts, a reconnect).
    static constexpr qint64 SilenceMs = 10'000;
    std::optional<qint64> firstMs;
    std::optional<qint64> lastMs;
    qint64 silentMs = 0; // the pauses of at least SilenceMs between first and last
    void arrived(qint64 ms);
};

// What a live recording holds against what was asked of it.
struct RecordingHeld {
    qint64 startMs = 0; // when it began
    qint64 endMs = 0;   // the end of the window asked: its end time, or an earlier stop
    qint64 endedMs = 0; // when it ended (a quit or a give-up may come before endMs)
    qint64 bytes = 0;   // written to its file
    // The media time written, from the stream's own time stamps; -1 when
    // unknown (a plain stream): then what the stream delivered is measured
    // by the delivery log.
    qint64 mediaMs = -1;
    DeliveryLog delivery;
};

// What a recording is, once ended.
enum class RecordingOutcome {
    complete,   // its media covers the window: saved
    incomplete, // media with gaps or an early end: kept and marked
    noMedia,    // nothing came: no file, no index entry
    discarded,  // the viewer threw it away: no file, no index entry
};

// How much an incomplete recording holds.
struct RecordingShortfall {
    qint64 heldMs = 0;
    qint64 askedMs = 0;
    // The channel stopped sending then and did not come back before the
    // end; none when what is missing lies in between.
    std::optional<qint64> silentFromMs;
    bool operator==(const RecordingShortfall &) const = default;
};

struct RecordingResult {
    RecordingOutcome outcome = RecordingOutcome::noMedia;
    bool keepFile = false;
    bool keepEntry = false;
    bool marked = false;                         // the index entry says it is incomplete
    std::optional<RecordingShortfall> shortfall; // incomplete only
};

// The one rule of a live recording's end, whatever ended it: its media
// against its window. Complete only when the media covers the window but
// for a few seconds at its start and its end, and for pauses in between
// shorter than a stretch of silence.
RecordingResult recordingResult(RecordingEnding ending, const RecordingHeld &held);

// Allowed at the start (connecting, the first segment) and at the end
// (the last segment still on its way) of a complete recording.
constexpr qint64 RecordingStartSlackMs = 10'000;
constexpr qint64 RecordingEndSlackMs = 10'000;

// A span of a recording in words: seconds below a minute, else minutes
// (and hours).
QString recordingSpanText(const L &texts, qint64 ms);
// What an incomplete recording holds, said in full: how much of how much,
// and when the channel stopped sending (or that it paused in between).
QString recordingIncompleteText(const L &texts, const RecordingShortfall &shortfall);

} // namespace vyl
