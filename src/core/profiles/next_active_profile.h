#pragma once

#include "core/profiles/profile.h"

#include <QList>
#include <QString>
#include <optional>

namespace vyl {

// Which profile is active once the profile list changed under the device
// (a synchronisation pull, an import, the removal of an untouched
// placeholder, the deletion of the active profile), and whether the device
// has to ask who is watching.
struct NextActive {
    QString id;                    // the profile that is active now ("" while there is none)
    bool askWhoIsWatching = false; // nobody took the place by itself: the profile picker shows
};

// activeId: the id the list has active now (the merge of two equally named
// profiles moves it to the one it keeps); before: the active profile as the
// device knew it before the change (none when unknown); live: the live
// profiles in stored order; replaced: the merge kept activeId but gave it
// the values of a namesake.
//
// A device that was not in kids mode:
// - The active profile is still live: it stays.
// - A live profile of the gone one's name (trimmed, ignoring case) takes its
//   place, as the merge of two equally named profiles does on the device
//   that merges them; a kids profile does not.
// - Otherwise the device asks who is watching, and the first grown-up
//   profile (else the first live one) holds the place until someone is
//   chosen: a kids profile is never chosen by itself for it.
//
// A device in kids mode never leaves it by itself:
// - A kids profile is active now: it stays.
// - Its own profile had kids mode switched off elsewhere: the device follows
//   while no grown-up profile has a PIN (anyone could have done so here);
//   with one, it asks who is watching, and the grown-up's own choice, with
//   the PIN, is the way out.
// - Its profile was removed or replaced by a grown-up namesake: a kids
//   profile of its name takes its place; otherwise the device asks who is
//   watching.
// While it asks, the first kids profile holds the place, else the profile
// now active, else the first live one.
NextActive nextActiveProfile(const QString &activeId, const std::optional<Profile> &before, const QList<Profile> &live,
                             bool replaced = false);

} // namespace vyl
