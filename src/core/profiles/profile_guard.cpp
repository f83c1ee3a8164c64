#include "core/profiles/profile_guard.h"

namespace vyl::profile_guard {

std::optional<Profile> adultGuard(const QList<Profile> &profiles)
{
    // A profile whose stored PIN is blank opens without one: it must not
    // stand in front of an adult profile that has a real PIN.
    for (const Profile &p : profiles)
        if (!p.isKids && p.hasPin())
            return p;
    return std::nullopt;
}

std::optional<Profile> pinBeforeOpening(PageHolds holds, const Profile &active, const QList<Profile> &profiles,
                                        bool openedBehindPin)
{
    if (holds == PageHolds::Nothing || !active.isKids || openedBehindPin)
        return std::nullopt;
    return adultGuard(profiles);
}

bool closesGuardedPages(const Profile &before, const Profile &after, const QList<Profile> &profiles)
{
    if (!after.isKids || (before.isKids && before.id == after.id))
        return false;
    return adultGuard(profiles).has_value();
}

namespace {

// A change that relaxes a kids profile's limits.
bool relaxesKidsLimits(ProfileChange change)
{
    return change == ProfileChange::KidsOff || change == ProfileChange::AgeLimit ||
           change == ProfileChange::AllowedCategories;
}

// A change that the target's own PIN guards.
bool asksOwnPin(ProfileChange change)
{
    return change == ProfileChange::SetPin || change == ProfileChange::RemovePin || change == ProfileChange::Delete;
}

} // namespace

QList<Profile> pinsForChange(ProfileChange change, const std::optional<Profile> &target, const Profile &active,
                             const QList<Profile> &profiles)
{
    QList<Profile> asked;
    const auto ask = [&asked](const Profile &p) {
        for (const Profile &already : std::as_const(asked))
            if (already.id == p.id)
                return;
        asked << p;
    };
    const std::optional<Profile> guard = adultGuard(profiles);
    if (guard && (active.isKids || relaxesKidsLimits(change)))
        ask(*guard);
    if (guard && target && change == ProfileChange::KidsOn && target->id == guard->id)
        ask(*guard);
    if (target && asksOwnPin(change) && target->hasPin())
        ask(*target);
    return asked;
}

} // namespace vyl::profile_guard
