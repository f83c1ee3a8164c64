/*
 * Chooses the active profile after the list has changed. The kind of the profile active before the
 * change, not of the one active now, selects the kids or the grown-up path; an unknown earlier
 * profile takes the grown-up path. Both paths look for a natural successor first and otherwise
 * return a placeholder together with the request to ask. Nothing is stored or switched here: the
 * caller has to act on the result.
 */
#include "core/profiles/next_active_profile.h"

#include "core/profiles/profile_guard.h"

namespace vyl {

namespace {

QString nameKey(const QString &name)
{
    return name.trimmed().toLower();
}

// The pointer leads into the caller's list and holds only while that list is unchanged.
const Profile *byId(const QList<Profile> &live, const QString &id)
{
    for (const Profile &p : live)
        if (p.id == id)
            return &p;
    return nullptr;
}

// The first live profile of this name; none for a blank name.
const Profile *namesake(const QList<Profile> &live, const QString &name)
{
    if (nameKey(name).isEmpty())
        return nullptr;
    for (const Profile &p : live)
        if (nameKey(p.name) == nameKey(name))
            return &p;
    return nullptr;
}

// The first live profile of this kind, else fallback, else the first.
QString holder(const QList<Profile> &live, bool kids, const QString &fallback = {})
{
    for (const Profile &p : live)
        if (p.isKids == kids)
            return p.id;
    if (!fallback.isEmpty())
        return fallback;
    return live.isEmpty() ? QString() : live.first().id;
}

NextActive forGrownUp(const Profile *now, const std::optional<Profile> &before, const QList<Profile> &live)
{
    if (now)
        return {now->id, false};
    // Only the first namesake is looked at: if that one is a kids profile, a later grown-up of the
    // same name is not considered and the device asks.
    if (before)
        if (const Profile *same = namesake(live, before->name); same && !same->isKids)
            return {same->id, false};
    return {holder(live, false), true};
}

NextActive forKids(const Profile *now, const Profile &before, const QList<Profile> &live, bool replaced)
{
    if (now && now->isKids)
        return {now->id, false};
    // Reached only when the profile now active is not a kids profile. The same id without a
    // replacement means the profile itself lost its kids mode.
    if (now && now->id == before.id && !replaced) {
        if (!profile_guard::adultGuard(live))
            return {now->id, false};
        return {holder(live, true, now->id), true};
    }
    // If kids profile "Mia" is gone and the first live namesake is a kids profile " mia ", that
    // one takes over without asking.
    if (const Profile *same = namesake(live, before.name); same && same->isKids)
        return {same->id, false};
    // now may be null here; the empty fallback then lets holder() take the first live profile, or
    // return an empty id for an empty list.
    return {holder(live, true, now ? now->id : QString()), true};
}

} // namespace

NextActive nextActiveProfile(const QString &activeId, const std::optional<Profile> &before, const QList<Profile> &live,
                             bool replaced)
{
    const Profile *now = byId(live, activeId);
    if (before && before->isKids)
        return forKids(now, *before, live, replaced);
    return forGrownUp(now, before, live);
}

} // namespace vyl
