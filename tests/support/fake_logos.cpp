/*
 * Paints square channel logos that depend only on the channel id and size, so a test can expect
 * the same picture each time. The id sets the colour and the height of a lighter band, and its
 * last digits are drawn from segments, without any font. fakeLogoPng encodes the same image.
 */
#include "support/fake_logos.h"

#include <QBuffer>
#include <QColor>
#include <QPainter>
#include <QPainterPath>

namespace vyl::test {

namespace {

// Segments a..g of the digits 0..9 (bit 0 = a).
constexpr quint8 Segments[10] = {0x3f, 0x06, 0x5b, 0x4f, 0x66, 0x6d, 0x7d, 0x07, 0x7f, 0x6f};

// Bit s of the digit's mask switches seg[s], so both tables must keep the same order. The digit
// indexes Segments directly and must be 0 to 9.
void drawDigit(QPainter &p, int digit, QRectF box)
{
    const qreal w = box.width(), h = box.height(), t = w * 0.22;
    const qreal x = box.x(), y = box.y();
    const QRectF seg[7] = {
        {x + t * 0.5, y, w - t, t},                   // a
        {x + w - t, y + t * 0.5, t, h / 2 - t * 0.5}, // b
        {x + w - t, y + h / 2, t, h / 2 - t * 0.5},   // c
        {x + t * 0.5, y + h - t, w - t, t},           // d
        {x, y + h / 2, t, h / 2 - t * 0.5},           // e
        {x, y + t * 0.5, t, h / 2 - t * 0.5},         // f
        {x + t * 0.5, y + h / 2 - t / 2, w - t, t},   // g
    };
    for (int s = 0; s < 7; ++s)
        if (Segments[digit] & (1 << s))
            p.drawRoundedRect(seg[s], t * 0.3, t * 0.3);
}

} // namespace

QImage fakeLogo(int channelId, int size)
{
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The unsigned product wraps, which spreads neighbouring ids over different hues. Saturation
    // and value both stay between their base and 229.
    const quint32 h = quint32(channelId) * 2654435761U;
    const QColor base = QColor::fromHsv(int(h % 360), 170 + int((h >> 9) % 60), 150 + int((h >> 17) % 80));
    p.setPen(Qt::NoPen);
    p.setBrush(base);
    const qreal r = size * 0.18;
    p.drawRoundedRect(QRectF(0, 0, size, size), r, r);
    // A lighter band, its angle told by the id.
    QPainterPath band;
    // Only k depends on the id: it runs from 0.30 to 0.69 of the size.
    const qreal k = size * (0.3 + ((h >> 5) % 40) / 100.0);
    band.moveTo(0, k);
    band.lineTo(size, k - size * 0.35);
    band.lineTo(size, k - size * 0.1);
    band.lineTo(0, k + size * 0.25);
    band.closeSubpath();
    p.setClipRect(QRectF(0, 0, size, size));
    p.setBrush(base.lighter(135));
    p.drawPath(band);
    // The number (the last three digits of the id).
    const QString digits = QString::number(channelId % 1000);
    const qreal dh = size * 0.42, dw = dh * 0.55, gap = dw * 0.3;
    // At size 100 three digits take 83.16, so the first starts at 8.42.
    const qreal total = digits.size() * dw + (digits.size() - 1) * gap;
    qreal x = (size - total) / 2;
    p.setBrush(QColor(255, 255, 255, 235));
    for (QChar c : digits) {
        drawDigit(p, c.digitValue(), QRectF(x, size * 0.5 - dh / 2 + size * 0.05, dw, dh));
        x += dw + gap;
    }
    p.end();
    return img;
}

QByteArray fakeLogoPng(int channelId, int size)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    fakeLogo(channelId, size).save(&buffer, "PNG");
    return bytes;
}

} // namespace vyl::test
