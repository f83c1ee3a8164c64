#pragma once

#include "core/models/vod_category.h"
#include "core/profiles/profile.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace vyl {

class L;

// The rules of the profile pages: what the rows say, what a delete may do
// and what the kids suggestion ticks (which PIN guards a change:
// core/profiles/profile_guard.h). Kept apart from the widgets so they are
// checked without a screen.
namespace profile_rules {

// The line under a profile card: "Active", "Kids profile", "PIN protected"
// as they apply, joined by " • "; "Adult profile" when none applies.
QString cardSubtitle(const Profile &profile, bool active, const L &tx);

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
