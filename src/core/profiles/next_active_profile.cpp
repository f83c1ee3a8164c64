#include "core/profiles/next_active_profile.h"

namespace vyl {

namespace {

QString nameKey(const QString &name)
{
    return name.trimmed().toLower();
}

} // namespace

NextActive nextActiveProfile(const QString &activeId, const std::optional<Profile> &gone, const QList<Profile> &live)
{
    for (const Profile &p : live)
        if (p.id == activeId)
            return {activeId, false};

    if (gone && !nameKey(gone->name).isEmpty()) {
        for (const Profile &p : live) {
            if (nameKey(p.name) != nameKey(gone->name))
                continue;
            if (p.isKids && !gone->isKids)
                break;
            return {p.id, false};
        }
    }

    // The place holder keeps the device's kids mode as it was.
    const bool wasKids = gone && gone->isKids;
    for (const Profile &p : live)
        if (p.isKids == wasKids)
            return {p.id, true};
    return {live.isEmpty() ? QString() : live.first().id, true};
}

} // namespace vyl
