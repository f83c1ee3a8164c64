/*
 * Judges PIN entries and maps avatar numbers to colours; length is tested first, so "123" with a
 * differing repeat gives FourDigits.
 */
#include "core/shell/pin_rules.h"

namespace vyl {

std::optional<PinError> checkPinEntry(const QString &pin, const QString &repeat, bool confirm)
{
    if (pin.size() != 4)
        return PinError::FourDigits;
    if (confirm && repeat != pin)
        return PinError::Mismatch;
    return std::nullopt;
}

int avatarSlot(int avatarIndex)
{
    // The remainder keeps the dividend's sign: -13 % 12 is -1, and adding 12 gives 11.
    const int r = avatarIndex % 12;
    return r < 0 ? r + 12 : r;
}

unsigned avatarColour(int slot)
{
    static const unsigned colours[12] = {0xFF5C6BC0, 0xFF26A69A, 0xFFEF5350, 0xFFFFA726, 0xFFAB47BC, 0xFF66BB6A,
                                         0xFF29B6F6, 0xFFFFCA28, 0xFFEC407A, 0xFF8D6E63, 0xFF78909C, 0xFF9CCC65};
    return colours[avatarSlot(slot)];
}

} // namespace vyl
