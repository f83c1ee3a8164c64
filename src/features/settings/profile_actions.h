#pragma once

#include "core/models/vod_category.h"
#include "core/profiles/profile.h"

#include <QString>
#include <qcoro/qcorotask.h>

class QObject;
class QWidget;

namespace vyl {

// Steps the profile pages share.
namespace profile_actions {

// Deletes a profile on this device and from the synchronised account, after
// asking: first the profile's PIN when it has one (the local record's, else
// the given one's), then the confirmation (withBody: the text of what is
// lost above the note that every device loses it). The last live profile is
// never deleted, and the account is purged only when no live profile with
// that id is left here. True when the profile is gone.
QCoro::Task<bool> deleteAsked(QWidget *context, Profile profile, bool withBody);

// Asks for the PIN of the adult profile that guards a kids profile's limits;
// true at once when no adult profile has a PIN.
QCoro::Task<bool> adultPinGranted(QWidget *context);

// The provider categories of a section ("live", "vod", "series") through a
// new client of the current source; requests end with owner.
QCoro::Task<VodCategoryList> loadSection(QString section, QObject *owner);

} // namespace profile_actions

} // namespace vyl
