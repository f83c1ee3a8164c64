#pragma once

#include "core/models/vod_category.h"
#include "core/profiles/profile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vyl {

class L;

// The rules of the profile pages: what the rows say, which PIN guards a
// change, what a delete may do and what the kids suggestion ticks. Kept apart
// from the widgets so they are checked without a screen.
namespace profile_rules {

// The line under a profile card: "Active", "Kids profile", "PIN protected"
// as they apply, joined by " • "; "Adult profile" when none applies.
QString cardSubtitle(const Profile &profile, bool active, const L &tx);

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

// The live profile that a new profile of this name would be (names compared
// trimmed and ignoring case, a blank name as the "Profil <n+1>" it becomes):
// creating it would add nothing.
std::optional<Profile> sameName(const QList<Profile> &profiles, const QString &name);

// A profile may be deleted only while at least two live profiles exist.
bool canDelete(const QList<Profile> &profiles);
// After a local delete: the profile may be purged from the synchronised
// account only when no live profile with that id is left (the delete really
// removed it, or it never lived here).
bool mayPurge(const QList<Profile> &liveAfterDelete, const QString &id);

// Whether a category name looks like children's content.
bool looksLikeKids(const QString &name);
// The allowed list after the suggestion: every shown category whose name
// looks like children's content and that is not adult is added at the end
// (never twice); nothing is removed.
QStringList suggestKids(QStringList allowed, const VodCategoryList &shown);
// The list with the id added at the end (never twice) or removed.
QStringList toggled(QStringList ids, const QString &id, bool on);

// The ages offered for a kids profile, in order.
QList<int> ageLimits();

// The design row's subtitle: accent part "  ·  " glass part.
QString designSubtitle(const QString &accent, const QString &glass, const L &tx);
// The look row's subtitle.
QString lookSubtitle(const QString &optik, const L &tx);
// The language row's subtitle: the language's own name, else "Like the device".
QString languageSubtitle(const QString &language, const L &tx);

// The time windows of the start page in hours, in order.
QList<int> startWindows();
QString startWindowLabel(int hours, const L &tx);
// A show switch can be turned off only while the other one is on.
bool startSwitchEnabled(bool self, bool other);

} // namespace profile_rules

} // namespace vyl
