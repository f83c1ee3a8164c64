/*
 * Encodes the text's UTF-8 bytes with libqrencode and copies the resulting square of modules into
 * an image.
 */
#include "features/shared/qr_image.h"

#include <qrencode.h>

namespace vyl {

QImage qrImage(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    QRcode *code = QRcode_encodeString(bytes.constData(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code)
        return {};
    QImage img(code->width, code->width, QImage::Format_RGB32);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            img.setPixel(x, y, (code->data[y * code->width + x] & 1) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    QRcode_free(code);
    return img;
}

} // namespace vyl
