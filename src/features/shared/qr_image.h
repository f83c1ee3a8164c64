#pragma once

#include <QImage>
#include <QString>

namespace vyl {

// The QR code of text, one module per pixel on white with black modules
// (null when the text cannot be encoded).
QImage qrImage(const QString &text);

} // namespace vyl
