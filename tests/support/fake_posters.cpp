/*
 * Paints a poster from an id, a title and a kind, and packs it as JPEG. The id is scrambled into a
 * hash that picks the main colour and the width of the ellipse, so one id gives the same shapes on
 * every call. The JPEG form calls the drawing, which takes its base colour from the same function
 * that gives it to callers.
 */
#include "support/fake_posters.h"

#include <QBuffer>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>

namespace vyl::test {

namespace {

// Mixes the bits so that neighbouring ids get unlike colours; 0 stays 0.
quint32 spread(quint32 x)
{
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

} // namespace

QRgb FakePosters::colourOf(int id)
{
    const quint32 h = spread(quint32(id));
    // Saturation stays within 140 to 219 and brightness within 110 to 199, so no poster turns grey
    // or black.
    return QColor::fromHsv(int(h % 360), 140 + int((h >> 9) % 80), 110 + int((h >> 17) % 90)).rgb();
}

QImage FakePosters::draw(int id, const QString &title, const QString &kind)
{
    QImage image(Width, Height, QImage::Format_RGB32);
    const QColor main = QColor::fromRgb(colourOf(id));
    image.fill(main);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient shade(0, 0, 0, Height);
    shade.setColorAt(0, QColor(255, 255, 255, 40));
    shade.setColorAt(1, QColor(0, 0, 0, 120));
    p.fillRect(image.rect(), shade);
    // A band in the complementary colour; series get it on top, movies below.
    const QColor band = QColor::fromHsv((main.hsvHue() + 180) % 360, 120, 200);
    const QRect bandRect =
        kind == QLatin1String("series") ? QRect(0, 40, Width, 70) : QRect(0, Height - 150, Width, 70);
    p.fillRect(bandRect, band);
    p.setPen(QPen(QColor(255, 255, 255, 160), 6));
    p.drawEllipse(QPoint(Width / 2, Height / 2 - 30), 70 + int(spread(quint32(id) + 7) % 30), 70);
    // Text needs a font database, which exists only with a GUI application.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QFont font;
        font.setPixelSize(34);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(16, Height - 230, Width - 32, 220), Qt::AlignHCenter | Qt::AlignBottom | Qt::TextWordWrap,
                   title);
    }
    // The painter must let go of the image before it is returned.
    p.end();
    return image;
}

QByteArray FakePosters::jpeg(int id, const QString &title, const QString &kind)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    draw(id, title, kind).save(&buffer, "JPEG", 85);
    return bytes;
}

} // namespace vyl::test
