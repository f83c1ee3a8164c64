#pragma once

#include <QImage>

namespace vyl {

// A Gaussian blur of the given sigma (in the image's pixels), approximated by
// three box blurs per direction; edges repeat their outermost pixel. Pure and
// thread-safe, meant to run on a worker. sigma <= 0 returns the image as is.
QImage gaussianBlur(const QImage &image, qreal sigma);

} // namespace vyl
