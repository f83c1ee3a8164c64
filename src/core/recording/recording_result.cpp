#include "core/recording/recording_result.h"

#include "core/recording/recording_listing.h"
#include "l10n/app_localizations.h"

#include <QDateTime>
#include <algorithm>
#include <array>

namespace vyl {

namespace {

// What the recording holds, judged against its window.
enum class Held {
    nothing, // not a byte
    covers,  // media over the whole window, but for the slack at its ends
    short_,  // media, with gaps or an early end
};

struct Rule {
    RecordingEnding ending;
    Held held;
    RecordingOutcome outcome;
};

// One row per way to end and what it holds: a new way to end is added
// here. A recording that gave up holds less than its window by its nature.
constexpr std::array<Rule, 15> Rules{{
    {RecordingEnding::endTime, Held::nothing, RecordingOutcome::noMedia},
    {RecordingEnding::endTime, Held::covers, RecordingOutcome::complete},
    {RecordingEnding::endTime, Held::short_, RecordingOutcome::incomplete},
    {RecordingEnding::stopped, Held::nothing, RecordingOutcome::noMedia},
    {RecordingEnding::stopped, Held::covers, RecordingOutcome::complete},
    {RecordingEnding::stopped, Held::short_, RecordingOutcome::incomplete},
    {RecordingEnding::gaveUp, Held::nothing, RecordingOutcome::noMedia},
    {RecordingEnding::gaveUp, Held::covers, RecordingOutcome::incomplete},
    {RecordingEnding::gaveUp, Held::short_, RecordingOutcome::incomplete},
    {RecordingEnding::quit, Held::nothing, RecordingOutcome::noMedia},
    {RecordingEnding::quit, Held::covers, RecordingOutcome::complete},
    {RecordingEnding::quit, Held::short_, RecordingOutcome::incomplete},
    {RecordingEnding::discarded, Held::nothing, RecordingOutcome::discarded},
    {RecordingEnding::discarded, Held::covers, RecordingOutcome::discarded},
    {RecordingEnding::discarded, Held::short_, RecordingOutcome::discarded},
}};

RecordingOutcome outcomeOf(RecordingEnding ending, Held held)
{
    for (const Rule &rule : Rules)
        if (rule.ending == ending && rule.held == held)
            return rule.outcome;
    return RecordingOutcome::noMedia;
}

// The media time held: the stream's own when known, else the time from
// the first to the last arrival without the stretches of silence.
qint64 heldMsOf(const RecordingHeld &h)
{
    const DeliveryLog &d = h.delivery;
    if (h.mediaMs >= 0)
        return h.mediaMs;
    if (!d.firstMs || !d.lastMs)
        return 0;
    const qint64 from = std::max(*d.firstMs, h.startMs);
    const qint64 to = std::min(*d.lastMs, h.endMs);
    return std::max<qint64>(0, to - from - d.silentMs);
}

// With the stream's own media time: no more missing than the slack of one
// end (a stream's segments may hold time from before their arrival, so
// where they arrived says little). Measured: media from (nearly) the start
// to (nearly) the end of the window, and nothing missing in between but
// pauses shorter than a stretch of silence.
bool covers(const RecordingHeld &h, qint64 heldMs)
{
    const DeliveryLog &d = h.delivery;
    if (h.mediaMs >= 0 || !d.firstMs || !d.lastMs)
        return h.endMs - h.startMs - heldMs <= std::max(RecordingStartSlackMs, RecordingEndSlackMs);
    const qint64 first = std::max(*d.firstMs, h.startMs);
    const qint64 last = std::min(*d.lastMs, h.endMs);
    const qint64 missingBetween = std::max<qint64>(0, last - first) - heldMs;
    return first - h.startMs <= RecordingStartSlackMs && h.endMs - last <= RecordingEndSlackMs &&
           missingBetween < DeliveryLog::SilenceMs;
}

} // namespace

void DeliveryLog::arrived(qint64 ms)
{
    if (!firstMs)
        firstMs = ms;
    if (lastMs && ms - *lastMs >= SilenceMs)
        silentMs += ms - *lastMs;
    if (!lastMs || ms > *lastMs)
        lastMs = ms;
}

RecordingResult recordingResult(RecordingEnding ending, const RecordingHeld &h)
{
    const qint64 asked = std::max<qint64>(0, h.endMs - h.startMs);
    const qint64 heldMs = h.bytes > 0 ? heldMsOf(h) : 0;
    Held held = Held::nothing;
    if (h.bytes > 0)
        held = covers(h, heldMs) ? Held::covers : Held::short_;

    RecordingResult r;
    r.outcome = outcomeOf(ending, held);
    r.keepFile = r.outcome == RecordingOutcome::complete || r.outcome == RecordingOutcome::incomplete;
    r.keepEntry = r.keepFile;
    r.marked = r.outcome == RecordingOutcome::incomplete;
    if (r.marked) {
        RecordingShortfall s;
        s.askedMs = asked;
        s.heldMs = std::min(heldMs, asked);
        // Silent from its last arrival until it ended: the channel stopped
        // sending and did not come back.
        const std::optional<qint64> &last = h.delivery.lastMs;
        if (last && std::min(h.endMs, h.endedMs) - *last > RecordingEndSlackMs)
            s.silentFromMs = *last;
        r.shortfall = s;
    }
    return r;
}

QString recordingSpanText(const L &texts, qint64 ms)
{
    const qint64 seconds = std::max<qint64>(0, ms) / 1000;
    if (seconds < 60)
        return texts.libdurationSeconds(int(seconds));
    return formatDuration(texts, seconds);
}

QString recordingIncompleteText(const L &texts, const RecordingShortfall &s)
{
    const QString held = recordingSpanText(texts, s.heldMs);
    const QString asked = recordingSpanText(texts, s.askedMs);
    if (!s.silentFromMs)
        return texts.recordingIncompleteGaps(held, asked);
    const QString at = QDateTime::fromMSecsSinceEpoch(*s.silentFromMs).toString(QStringLiteral("HH:mm"));
    return texts.recordingIncompleteStopped(held, asked, l10n::leftToRight(texts, at));
}

} // namespace vyl
