#pragma once

#include "core/metadata/stream_quality.h"
#include "core/models/epg_entry.h"
#include "core/models/live_channel.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <optional>

namespace vyl::liveplayer {

// The list position after a step of +1 or -1, wrapping at both ends
// (always 0 <= result < count; count must be positive).
int wrapIndex(int index, int step, int count);

// The quality variants of a channel within the full channel list: the
// channels with the same base key, as the first bundle (best first), or the
// plain matches when bundling gives nothing; the channel alone when it has
// no sisters.
LiveChannelList variantsOf(const LiveChannelPtr &channel, const LiveChannelList &allChannels);

// The variant a tuning starts with: of n >= 2 the one at n / 2 (of two the
// second, of three the middle); none for fewer than two.
LiveChannelPtr middleVariant(const LiveChannelList &variants);

// A variant with its rank (picture height, name level, -1 for raw).
struct RankedVariant {
    int id = 0;
    int rank = 0;
};

// The down-switch target among the variants (best first), as position:
// the next lower quality, else the nearest higher one, else a raw one;
// the current channel and the tried ids are never chosen.
std::optional<int> downSwitchChoice(const QList<RankedVariant> &variants, int currentId, int currentRank,
                                    const QSet<int> &tried);

// The upgrade target: one step up, the lowest of the variants ranked above
// the current one (as position); none when nothing ranks higher.
std::optional<int> upgradeChoice(const QList<RankedVariant> &variants, int currentRank);

// The first variant, best first, that was not tried (as position).
std::optional<int> failoverChoice(const QList<RankedVariant> &variants, const QSet<int> &tried);

// The variant (as position) that the next attempt opens when no variant of
// a bundle answered: round after round the chosen one first, then the others
// in their order (best first); lastId is the one the previous attempt
// opened, none before the first attempt.
std::optional<int> bundleRetryChoice(const QList<int> &variantIds, int chosenId, std::optional<int> lastId);

// The programme to show as now (the first running one, else the first) and
// the first one starting after it.
struct NowAndNext {
    EpgEntryPtr now;
    EpgEntryPtr next;
};
NowAndNext nowAndNext(const EpgEntryList &programmes, const QDateTime &at);

// "20:15–21:45" in local time.
QString timeRange(const EpgEntry &entry);

// The label of the quality chip for a name's level: "4K", "FHD", "HD", "SD"
// or "Standard".
QString chipLabel(int level);

// The stored measurement of a variant for the quality menu: resolution and
// rate label joined by " · " (empty parts left out); empty without one.
QString measurementText(const std::optional<StreamQuality> &quality);

// What a key does on the live picture.
enum class KeyAction { none, zapNext, zapPrevious, back, guide, showControls, togglePause };

// Learned player keys (action name -> key, as KeyBindings keeps them) come
// first; then Up, Page Up and Channel Up zap on, Down, Page Down and Channel
// Down back, Left and Escape leave, Right opens the guide, Select, Enter and
// Space show the controls.
KeyAction keyAction(int key, const QMap<QString, int> &learned);

// The zap step of a horizontal swipe by touch or stylus (dx logical pixels
// in ms): towards the right -1, towards the left +1, 0 below 100 px/s.
int swipeStep(double dx, qint64 ms);

} // namespace vyl::liveplayer
