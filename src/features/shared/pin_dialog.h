#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class QWidget;

namespace vyl {

class Profile;

// Asks for a four-digit PIN (with confirm, twice). None when cancelled.
QCoro::Task<std::optional<QString>> promptPin(QWidget *context, bool confirm, QString title);

// True when the profile has no PIN or the right one was entered; a wrong
// entry shows "Wrong PIN." and gives false, a cancelled one gives false.
QCoro::Task<bool> verifyProfilePin(QWidget *context, Profile profile);

} // namespace vyl
