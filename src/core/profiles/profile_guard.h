#pragma once

#include "core/profiles/profile.h"

#include <QList>
#include <optional>

namespace vyl {

// Which PIN stands between a profile and what it may open or change: the
// other half of the kids rules beside KidsFilter (what a kids profile sees)
// and nextActiveProfile (where a device falls back). Used by the route
// guard (`guarded` in features/shared/route_guard.h), the profile pages'
// gate (`profile_actions::changeGranted`) and `GuardedPagesLock`, which
// closes the guarded pages when a kids profile becomes active.
namespace profile_guard {

// The profile whose PIN relaxes a kids profile's limits (switching kids mode
// off, the age limit, the allowed categories): the first profile that is
// not a kids profile and has a PIN. None: nothing is asked.
std::optional<Profile> adultGuard(const QList<Profile> &profiles);

// What a page opened through the route table holds, as far as a kids profile
// is kept from it.
enum class PageHolds {
    Nothing,
    AccessData, // provider access data and the playlists (also moving them to or from a device)
    Profiles,   // the profile list and its details
    Vpn,        // the VPN accounts
    Backend,    // the account's exchange with the service backend (support chat)
    Categories, // which provider categories the lists show, and in which order
};

// The profile whose PIN is asked before such a page opens. While a kids
// profile is active, every page that holds something is guarded by the
// adult guard (above); none when the page holds nothing, an adult profile is
// active, no adult profile has a PIN, or the page is opened from a page that
// the PIN opened already.
std::optional<Profile> pinBeforeOpening(PageHolds holds, const Profile &active, const QList<Profile> &profiles,
                                        bool openedBehindPin);

// Whether the pages that hold something, and every page opened over them,
// close because the active profile went from `before` to `after`: a kids
// profile became active, or the active profile became one, while an adult
// profile has a PIN. Pages the PIN opened close as well; a change that
// keeps the same kids profile active closes nothing.
bool closesGuardedPages(const Profile &before, const Profile &after, const QList<Profile> &profiles);

// A change made on the profile pages.
enum class ProfileChange {
    Create,            // "New profile"
    Import,            // taking profiles over from the synchronised accounts
    Rename,
    Avatar,
    Look,              // design, look, language and the start page
    KidsOn,
    KidsOff,
    AgeLimit,
    AllowedCategories,
    SetPin,            // set or change
    RemovePin,
    Delete,
};

// The profiles whose PIN a change asks, in this order, each profile once;
// empty: nothing is asked.
// - While a kids profile is active, every change asks the adult guard's PIN
//   first.
// - Kids mode off, the age limit and the allowed categories relax a kids
//   profile's limits: the adult guard's PIN, whoever is active.
// - Kids mode on for the adult guard itself (the profile whose PIN keeps
//   the kids profiles in their limits): its own PIN.
// - Changing or removing a PIN and deleting: the target's own PIN when it
//   has one.
// Without any adult PIN only the target's own PIN is ever asked.
QList<Profile> pinsForChange(ProfileChange change, const std::optional<Profile> &target, const Profile &active,
                             const QList<Profile> &profiles);

} // namespace profile_guard

} // namespace vyl
