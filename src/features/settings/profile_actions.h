#pragma once

#include "core/models/vod_category.h"
#include "core/profiles/profile.h"
#include "core/profiles/profile_guard.h"

#include <QString>
#include <qcoro/qcorotask.h>

class QObject;
class QWidget;

namespace vyl {

// Steps the profile pages share.
namespace profile_actions {

// Deletes a profile on this device and from the synchronised account, after
// asking: first the PINs of a delete (profile_guard::pinsForChange: the
// adult PIN while a kids profile is active, the profile's own when it has
// one; the local record's, else the given one's), then the confirmation
// (withBody: the text of what is lost above the note that every device
// loses it). The last live profile is
// never deleted, and the account is purged only when no live profile with
// that id is left here. True when the profile is gone.
QCoro::Task<bool> deleteAsked(QWidget *context, Profile profile, bool withBody);

// Asks, one after the other, the PINs a change on the profile pages needs
// (profile_guard::pinsForChange for the active profile and the stored
// profiles); true when each was given, at once when none is asked.
QCoro::Task<bool> changeGranted(QWidget *context, profile_guard::ProfileChange change,
                                std::optional<Profile> target = std::nullopt);
// Whether that change asks any PIN now.
bool changeAsksPin(profile_guard::ProfileChange change, const std::optional<Profile> &target);

// The provider categories of a section ("live", "vod", "series") through a
// new client of the current source; requests end with owner.
QCoro::Task<VodCategoryList> loadSection(QString section, QObject *owner);

} // namespace profile_actions

} // namespace vyl
