/*
 * Judges a picture by a grid that takes one pixel in four each way from a central region, so edges
 * do not count and large frames stay cheap. litShare() counts bright samples; showsColour() takes
 * the mean from middleColour() and compares it through nearColour().
 */
#include "support/pixels.h"

#include <cstdlib>

namespace vyl::test {

double litShare(const QImage &img)
{
    if (img.isNull())
        return 0;
    int lit = 0, total = 0;
    for (int y = img.height() / 4; y < img.height() * 3 / 4; y += 4)
        for (int x = img.width() / 4; x < img.width() * 3 / 4; x += 4) {
            const QColor c = img.pixelColor(x, y);
            // The channel sum must exceed 90: grey 30,30,30 is still dark, 31,31,31 is lit.
            lit += (c.red() + c.green() + c.blue()) > 90 ? 1 : 0;
            ++total;
        }
    return total ? double(lit) / total : 0;
}

QColor middleColour(const QImage &img)
{
    if (img.isNull())
        return {};
    const QRect box(img.width() / 3, img.height() / 3, img.width() / 3, img.height() / 3);
    qint64 r = 0, g = 0, b = 0, n = 0;
    for (int y = box.top(); y < box.bottom(); y += 4) {
        for (int x = box.left(); x < box.right(); x += 4) {
            const QColor c = img.pixelColor(x, y);
            r += c.red();
            g += c.green();
            b += c.blue();
            ++n;
        }
    }
    return n ? QColor(int(r / n), int(g / n), int(b / n)) : QColor();
}

bool nearColour(const QColor &a, const QColor &b, int tolerance)
{
    return std::abs(a.red() - b.red()) < tolerance && std::abs(a.green() - b.green()) < tolerance &&
           std::abs(a.blue() - b.blue()) < tolerance;
}

bool showsColour(const QImage &img, const QColor &want, int tolerance)
{
    const QColor c = middleColour(img);
    // A mean of 9,9,9 (sum 27) fails here even when want is black itself.
    if (!c.isValid() || c.red() + c.green() + c.blue() < 30)
        return false;
    return nearColour(c, want, tolerance);
}

} // namespace vyl::test
