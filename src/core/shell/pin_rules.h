#pragma once

#include <QString>
#include <optional>

namespace vyl {

// Why the PIN dialog refuses to close.
enum class PinError { FourDigits, Mismatch };

// Submit of the PIN dialog: exactly four characters, and with confirm the
// repeat must equal the PIN (the repeat is only compared, not measured).
std::optional<PinError> checkPinEntry(const QString &pin, const QString &repeat, bool confirm);

// The avatar shown for any stored avatar number: the non-negative remainder
// modulo 12 (-1 gives 11).
int avatarSlot(int avatarIndex);
// The fixed colour of an avatar slot (ARGB).
unsigned avatarColour(int slot);

// Whether a stored PIN asks for the dialog: none or empty does not.
inline bool pinRequired(const std::optional<QString> &pin) { return pin && !pin->isEmpty(); }

} // namespace vyl
