#pragma once

#include <QColor>
#include <QList>
#include <QPair>
#include <optional>

namespace vyl::look {

// Poster grids: the largest tile width. Outside TV mode 180; in TV mode the
// screen height x 0.42 x factor, clamped to 110..200.
double posterExtent(bool tvMode, double screenHeight, double factor);
// Width / height of a grid tile: 20/41 in TV mode, else 5/9.
double posterAspect(bool tvMode);
inline constexpr double PosterSpacing = 12;

// The age rating badge's colours: background and number.
struct FskColours {
    QColor background;
    QColor number;
};
FskColours fskColours(int fsk);

// The glass frame's gradient at sweep value v (0..1): the x of its start
// (top) and end (bottom) in units of the frame's width, and its stops.
inline double sweepStartX(double v)
{
    return 4 * v - 1;
}
inline double sweepEndX(double v)
{
    return 4 * v + 1;
}
QList<QPair<double, QColor>> glassFrameStops(const QColor &primary, const QColor &secondary);

} // namespace vyl::look
