#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace vyl {

// The pickers of a profile's look. Each writes through
// ProfileManager::saveProfileLook or returns the choice.
namespace profile_look_sheets {

// Colour world and glass design of the profile with this id; stays open
// while the user chooses, every choice is stored at once. onChange runs
// after each stored choice.
QCoro::Task<void> design(QWidget *context, QString profileId, std::function<void()> onChange);
// "", "klassisch" or "kacheln"; none when closed without a choice.
QCoro::Task<std::optional<QString>> look(QWidget *context, QString current);
// "" (like the device) or one of the 24 language codes; none when closed.
QCoro::Task<std::optional<QString>> language(QWidget *context, QString current);

} // namespace profile_look_sheets

} // namespace vyl
