#pragma once

class QWidget;

namespace vyl {

// Poster grids of the movie and series lists: the largest tile width for a
// widget's screen (its height in logical pixels) and the tile's
// width-to-height ratio, both following the TV mode setting. Tiles lie
// look::PosterSpacing apart.
double posterExtent(const QWidget *context, double factor);
double posterAspect();

} // namespace vyl
