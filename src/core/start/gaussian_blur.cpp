#include "core/start/gaussian_blur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace vyl {

namespace {

// Widths of three boxes whose combination approximates the given sigma.
std::array<int, 3> boxWidths(qreal sigma)
{
    const qreal ideal = std::sqrt(12 * sigma * sigma / 3 + 1);
    int wl = int(std::floor(ideal));
    if (wl % 2 == 0)
        --wl;
    const int wu = wl + 2;
    const qreal mIdeal = (12 * sigma * sigma - 3 * wl * wl - 4 * 3 * wl - 3 * 3) / (-4 * wl - 4);
    const int m = int(std::round(mIdeal));
    std::array<int, 3> out{};
    for (int i = 0; i < 3; ++i)
        out[size_t(i)] = i < m ? wl : wu;
    return out;
}

// One box pass over a line of n pixels with stride step (4 channels each).
void boxLine(const uchar *src, uchar *dst, int n, int step, int r)
{
    if (n <= 0)
        return;
    const qreal scale = 1.0 / (2 * r + 1);
    for (int c = 0; c < 4; ++c) {
        const auto at = [&](int i) { return int(src[size_t(std::clamp(i, 0, n - 1)) * size_t(step) + size_t(c)]); };
        int sum = 0;
        for (int i = -r; i <= r; ++i)
            sum += at(i);
        for (int i = 0; i < n; ++i) {
            dst[size_t(i) * size_t(step) + size_t(c)] = uchar(std::lround(sum * scale));
            sum += at(i + r + 1) - at(i - r);
        }
    }
}

} // namespace

QImage gaussianBlur(const QImage &image, qreal sigma)
{
    if (sigma <= 0 || image.isNull())
        return image;
    QImage a = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage b(a.size(), a.format());
    const int w = a.width();
    const int h = a.height();
    std::vector<uchar> lineIn, lineOut;
    for (int box : boxWidths(sigma)) {
        const int r = (box - 1) / 2;
        if (r <= 0)
            continue;
        for (int y = 0; y < h; ++y)
            boxLine(a.constScanLine(y), b.scanLine(y), w, 4, r);
        lineIn.resize(size_t(h) * 4);
        lineOut.resize(size_t(h) * 4);
        for (int x = 0; x < w; ++x) {
            for (int y = 0; y < h; ++y)
                std::copy_n(b.constScanLine(y) + size_t(x) * 4, 4, lineIn.data() + size_t(y) * 4);
            boxLine(lineIn.data(), lineOut.data(), h, 4, r);
            for (int y = 0; y < h; ++y)
                std::copy_n(lineOut.data() + size_t(y) * 4, 4, a.scanLine(y) + size_t(x) * 4);
        }
    }
    return a;
}

} // namespace vyl
