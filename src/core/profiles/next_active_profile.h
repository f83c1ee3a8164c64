#pragma once

#include "core/profiles/profile.h"

#include <QList>
#include <QString>
#include <optional>

namespace vyl {

// Which profile is active once the profile list changed under the device
// (a synchronisation pull, an import, the removal of an untouched
// placeholder), and whether the device has to ask who is watching.
struct NextActive {
    QString id;                    // the profile that is active now ("" while there is none)
    bool askWhoIsWatching = false; // nobody took the place by itself: the profile picker shows
};

// activeId: the id the device had active; gone: that profile as the device
// last knew it, when it is no longer live (none when unknown); live: the
// live profiles in stored order.
//
// - The active profile is still live: it stays.
// - A live profile of the gone one's name (trimmed, ignoring case) takes its
//   place, as the merge of two equally named profiles does on the device
//   that merges them; a kids profile does so only for a kids profile.
// - Otherwise the device asks who is watching. Until someone is chosen the
//   first live profile of the gone one's kind (kids mode or not; without a
//   gone one, not) holds the place, else the first live profile: a kids
//   profile is never chosen by itself for a device that was not in kids
//   mode, nor a grown-up one for a device that was.
NextActive nextActiveProfile(const QString &activeId, const std::optional<Profile> &gone, const QList<Profile> &live);

} // namespace vyl
