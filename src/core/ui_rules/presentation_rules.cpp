/*
 * Computes the look of poster tiles, age badges and the glass frame from plain arguments, with no
 * state kept between calls.
 */
#include "core/ui_rules/presentation_rules.h"

#include <algorithm>

namespace vyl::look {

double posterExtent(bool tvMode, double screenHeight, double factor)
{
    if (!tvMode)
        return 180;
    // At factor 1 a height of 400 gives 168, while 1080 gives 453.6 and is cut to 200.
    return std::clamp(screenHeight * 0.42 * factor, 110.0, 200.0);
}

double posterAspect(bool tvMode)
{
    return tvMode ? 20.0 / 41.0 : 5.0 / 9.0;
}

FskColours fskColours(int fsk)
{
    const QColor white(Qt::white);
    switch (fsk) {
    case 0:
        return {QColor(0xF5, 0xF5, 0xF5), QColor(0x21, 0x21, 0x21)};
    case 6:
        return {QColor(0xFF, 0xD4, 0x00), white};
    case 12:
        return {QColor(0x66, 0xBB, 0x44), white};
    case 16:
        return {QColor(0x2E, 0x9B, 0xD6), white};
    // Every value without a case of its own, 18 included, gets the red badge.
    default:
        return {QColor(0xE5, 0x39, 0x35), white};
    }
}

QList<QPair<double, QColor>> glassFrameStops(const QColor &primary, const QColor &secondary)
{
    QColor faint = primary;
    faint.setAlphaF(0.25);
    QColor light(Qt::white);
    light.setAlphaF(0.85);
    // Both ends share one colour.
    return {{0.0, faint}, {0.32, secondary}, {0.45, light}, {0.62, primary}, {1.0, faint}};
}

} // namespace vyl::look
