#pragma once

#include <QColor>
#include <QImage>

namespace vyl::test {

// Checks of what a picture shows, for tests that grab a video surface or a
// widget.

// Share (0..1) of the pixels in the middle half of img that are clearly not
// black; 0 for a null image.
double litShare(const QImage &img);

// The mean colour of the middle third of img (invalid for a null image).
QColor middleColour(const QImage &img);

// Whether each channel of a and b differs by less than tolerance.
bool nearColour(const QColor &a, const QColor &b, int tolerance = 40);

// A picture that is not black and near want (middleColour of a frame).
bool showsColour(const QImage &img, const QColor &want, int tolerance = 40);

} // namespace vyl::test
