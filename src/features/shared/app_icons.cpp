#include "features/shared/app_icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace vyl {

namespace {

// All shapes are drawn on a 24 × 24 grid.
void strokeWidth(QPainter *p, const QColor &c, qreal w)
{
    QPen pen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p->setPen(pen);
    p->setBrush(Qt::NoBrush);
}

void fill(QPainter *p, const QColor &c)
{
    p->setPen(Qt::NoPen);
    p->setBrush(c);
}

QPainterPath star(QPointF c, qreal outer, qreal inner)
{
    QPainterPath path;
    for (int i = 0; i < 10; ++i) {
        const qreal r = (i % 2) ? inner : outer;
        const qreal a = -M_PI / 2 + i * M_PI / 5;
        const QPointF pt(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
        if (i == 0)
            path.moveTo(pt);
        else
            path.lineTo(pt);
    }
    path.closeSubpath();
    return path;
}

void faceFeatures(QPainter *p, const QColor &c, int variant)
{
    strokeWidth(p, c, 2);
    p->drawEllipse(QPointF(12, 12), 9, 9);
    fill(p, c);
    p->drawEllipse(QPointF(9, 10), 1.3, 1.3);
    p->drawEllipse(QPointF(15, 10), 1.3, 1.3);
    strokeWidth(p, c, 1.8);
    QPainterPath smile;
    if (variant == 1) {
        smile.moveTo(8.5, 14.5);
        smile.lineTo(15.5, 14.5);
    } else {
        smile.moveTo(8, 14);
        smile.quadTo(12, variant == 2 ? 19 : 17.5, 16, 14);
    }
    p->drawPath(smile);
    if (variant == 3) { // a curl of hair
        QPainterPath curl;
        curl.moveTo(12, 3);
        curl.quadTo(14.5, 5, 12, 6.5);
        p->drawPath(curl);
    }
}

void gear(QPainter *p, const QColor &c, bool filled)
{
    QPainterPath path;
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i) {
        const qreal r = (i % 2) ? 8.0 : 10.5;
        const qreal a0 = (i - 0.5) * M_PI / teeth;
        const qreal a1 = (i + 0.5) * M_PI / teeth;
        const QPointF p0(12 + r * std::cos(a0), 12 + r * std::sin(a0));
        const QPointF p1(12 + r * std::cos(a1), 12 + r * std::sin(a1));
        if (i == 0)
            path.moveTo(p0);
        else
            path.lineTo(p0);
        path.lineTo(p1);
    }
    path.closeSubpath();
    QPainterPath hole;
    hole.addEllipse(QPointF(12, 12), 3.2, 3.2);
    if (filled) {
        fill(p, c);
        p->drawPath(path.subtracted(hole));
    } else {
        strokeWidth(p, c, 1.8);
        p->drawPath(path);
        p->drawPath(hole);
    }
}

} // namespace

void paintAppIcon(QPainter *p, AppIcon icon, const QRectF &rect, const QColor &c)
{
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->translate(rect.topLeft());
    p->scale(rect.width() / 24.0, rect.height() / 24.0);
    switch (icon) {
    case AppIcon::Home:
    case AppIcon::HomeFilled: {
        QPainterPath path;
        path.moveTo(3, 11.5);
        path.lineTo(12, 3.5);
        path.lineTo(21, 11.5);
        path.moveTo(5.5, 9.5);
        path.lineTo(5.5, 20);
        path.lineTo(10, 20);
        path.lineTo(10, 14.5);
        path.lineTo(14, 14.5);
        path.lineTo(14, 20);
        path.lineTo(18.5, 20);
        path.lineTo(18.5, 9.5);
        if (icon == AppIcon::HomeFilled) {
            QPainterPath body;
            body.moveTo(12, 3.5);
            body.lineTo(20, 10.6);
            body.lineTo(18.5, 10.6);
            body.lineTo(18.5, 20);
            body.lineTo(14, 20);
            body.lineTo(14, 14.5);
            body.lineTo(10, 14.5);
            body.lineTo(10, 20);
            body.lineTo(5.5, 20);
            body.lineTo(5.5, 10.6);
            body.lineTo(4, 10.6);
            body.closeSubpath();
            fill(p, c);
            p->drawPath(body);
        }
        strokeWidth(p, c, 2);
        p->drawPath(path);
        break;
    }
    case AppIcon::Search:
        strokeWidth(p, c, 2.2);
        p->drawEllipse(QPointF(10, 10), 6, 6);
        p->drawLine(QPointF(14.5, 14.5), QPointF(20.5, 20.5));
        break;
    case AppIcon::LiveTv:
    case AppIcon::LiveTvFilled:
        strokeWidth(p, c, 2);
        p->drawRoundedRect(QRectF(2.5, 7, 19, 13), 2, 2);
        p->drawLine(QPointF(8, 2.5), QPointF(12, 6.5));
        p->drawLine(QPointF(16, 2.5), QPointF(12, 6.5));
        if (icon == AppIcon::LiveTvFilled) {
            fill(p, c);
            p->drawRoundedRect(QRectF(2.5, 7, 19, 13), 2, 2);
            p->setBrush(Qt::transparent);
            p->setCompositionMode(QPainter::CompositionMode_Clear);
        } else {
            fill(p, c);
        }
        {
            QPolygonF tri{QPointF(10, 10.5), QPointF(15, 13.5), QPointF(10, 16.5)};
            p->drawPolygon(tri);
        }
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    case AppIcon::Movie:
    case AppIcon::MovieFilled:
        strokeWidth(p, c, 2);
        if (icon == AppIcon::MovieFilled)
            p->setBrush(c);
        p->drawRect(QRectF(3, 8, 18, 12));
        fill(p, c);
        for (int i = 0; i < 4; ++i) {
            QPolygonF stripe{QPointF(3 + i * 4.5, 8), QPointF(5.5 + i * 4.5, 4), QPointF(8 + i * 4.5, 4),
                             QPointF(5.5 + i * 4.5, 8)};
            p->drawPolygon(stripe);
        }
        break;
    case AppIcon::VideoLibrary:
    case AppIcon::VideoLibraryFilled:
        strokeWidth(p, c, 2);
        p->drawPolyline(QPolygonF{QPointF(3, 7), QPointF(3, 21), QPointF(17, 21)});
        if (icon == AppIcon::VideoLibraryFilled)
            p->setBrush(c);
        p->drawRoundedRect(QRectF(7, 3, 14, 14), 1.5, 1.5);
        if (icon == AppIcon::VideoLibraryFilled)
            p->setCompositionMode(QPainter::CompositionMode_Clear);
        fill(p, c);
        p->drawPolygon(QPolygonF{QPointF(12, 7), QPointF(17, 10), QPointF(12, 13)});
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    case AppIcon::Apps:
        fill(p, c);
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 3; ++y)
                p->drawRoundedRect(QRectF(4 + x * 6.2, 4 + y * 6.2, 3.8, 3.8), 0.8, 0.8);
        break;
    case AppIcon::Settings:
        gear(p, c, false);
        break;
    case AppIcon::SettingsFilled:
        gear(p, c, true);
        break;
    case AppIcon::Public:
        strokeWidth(p, c, 1.8);
        p->drawEllipse(QPointF(12, 12), 9, 9);
        p->drawEllipse(QPointF(12, 12), 4, 9);
        p->drawLine(QPointF(3, 12), QPointF(21, 12));
        p->drawLine(QPointF(4.5, 7.5), QPointF(19.5, 7.5));
        p->drawLine(QPointF(4.5, 16.5), QPointF(19.5, 16.5));
        break;
    case AppIcon::FolderSpecial: {
        strokeWidth(p, c, 2);
        QPainterPath f;
        f.moveTo(2.5, 6);
        f.lineTo(9, 6);
        f.lineTo(11, 8);
        f.lineTo(21.5, 8);
        f.lineTo(21.5, 19.5);
        f.lineTo(2.5, 19.5);
        f.closeSubpath();
        p->drawPath(f);
        fill(p, c);
        p->drawPath(star(QPointF(12, 14), 4, 1.8));
        break;
    }
    case AppIcon::RecordDot:
        strokeWidth(p, c, 2);
        p->drawEllipse(QPointF(12, 12), 9, 9);
        fill(p, c);
        p->drawEllipse(QPointF(12, 12), 4.5, 4.5);
        break;
    case AppIcon::Radio:
        strokeWidth(p, c, 2);
        p->drawRoundedRect(QRectF(2.5, 8, 19, 13), 2, 2);
        p->drawLine(QPointF(5, 7.5), QPointF(17, 2.5));
        p->drawEllipse(QPointF(8.5, 14.5), 3, 3);
        p->drawLine(QPointF(14, 12), QPointF(19, 12));
        p->drawLine(QPointF(14, 15.5), QPointF(19, 15.5));
        break;
    case AppIcon::WifiOff:
        strokeWidth(p, c, 2);
        p->drawArc(QRectF(2, 5, 20, 20), 45 * 16, 90 * 16);
        p->drawArc(QRectF(5.5, 9, 13, 13), 45 * 16, 90 * 16);
        fill(p, c);
        p->drawEllipse(QPointF(12, 18.5), 1.8, 1.8);
        strokeWidth(p, c, 2.2);
        p->drawLine(QPointF(3.5, 3.5), QPointF(20.5, 20.5));
        break;
    case AppIcon::ErrorCircle:
        strokeWidth(p, c, 2);
        p->drawEllipse(QPointF(12, 12), 9, 9);
        p->drawLine(QPointF(12, 7), QPointF(12, 13));
        fill(p, c);
        p->drawEllipse(QPointF(12, 16.5), 1.3, 1.3);
        break;
    case AppIcon::Warning:
        fill(p, c);
        p->drawPolygon(QPolygonF{QPointF(12, 2.5), QPointF(22.5, 20.5), QPointF(1.5, 20.5)});
        p->setCompositionMode(QPainter::CompositionMode_Clear);
        p->drawRect(QRectF(11, 8.5, 2, 6.5));
        p->drawEllipse(QPointF(12, 17.5), 1.2, 1.2);
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    case AppIcon::Close:
        strokeWidth(p, c, 2.2);
        p->drawLine(QPointF(6, 6), QPointF(18, 18));
        p->drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    case AppIcon::SupportAgent:
        strokeWidth(p, c, 2);
        p->drawArc(QRectF(4, 3, 16, 16), 0, 180 * 16);
        p->drawEllipse(QPointF(12, 12), 5, 6);
        fill(p, c);
        p->drawRoundedRect(QRectF(2.5, 10, 3.5, 6), 1, 1);
        p->drawRoundedRect(QRectF(18, 10, 3.5, 6), 1, 1);
        strokeWidth(p, c, 1.6);
        p->drawPolyline(QPolygonF{QPointF(20, 16), QPointF(20, 19), QPointF(14, 20.5)});
        break;
    case AppIcon::Flask: {
        strokeWidth(p, c, 2);
        QPainterPath f;
        f.moveTo(9, 3);
        f.lineTo(9, 9);
        f.lineTo(4, 19);
        f.quadTo(3.5, 21, 5.5, 21);
        f.lineTo(18.5, 21);
        f.quadTo(20.5, 21, 20, 19);
        f.lineTo(15, 9);
        f.lineTo(15, 3);
        p->drawPath(f);
        p->drawLine(QPointF(7.5, 3), QPointF(16.5, 3));
        fill(p, c);
        p->drawPolygon(QPolygonF{QPointF(7, 15), QPointF(17, 15), QPointF(19, 19.5), QPointF(5, 19.5)});
        break;
    }
    case AppIcon::Eye:
    case AppIcon::EyeOff: {
        strokeWidth(p, c, 2);
        QPainterPath e;
        e.moveTo(2, 12);
        e.quadTo(12, 2, 22, 12);
        e.quadTo(12, 22, 2, 12);
        p->drawPath(e);
        p->drawEllipse(QPointF(12, 12), 3, 3);
        if (icon == AppIcon::EyeOff)
            p->drawLine(QPointF(4, 4), QPointF(20, 20));
        break;
    }
    case AppIcon::QrCode:
        strokeWidth(p, c, 2);
        p->drawRect(QRectF(3.5, 3.5, 6.5, 6.5));
        p->drawRect(QRectF(14, 3.5, 6.5, 6.5));
        p->drawRect(QRectF(3.5, 14, 6.5, 6.5));
        fill(p, c);
        p->drawRect(QRectF(14, 14, 2.5, 2.5));
        p->drawRect(QRectF(18, 18, 2.5, 2.5));
        p->drawRect(QRectF(18, 14, 2.5, 2.5));
        p->drawRect(QRectF(14, 18, 2.5, 2.5));
        break;
    case AppIcon::Server:
        strokeWidth(p, c, 2);
        p->drawRoundedRect(QRectF(3, 3.5, 18, 7), 1.5, 1.5);
        p->drawRoundedRect(QRectF(3, 13.5, 18, 7), 1.5, 1.5);
        fill(p, c);
        p->drawEllipse(QPointF(7, 7), 1.2, 1.2);
        p->drawEllipse(QPointF(7, 17), 1.2, 1.2);
        break;
    case AppIcon::Playlist:
        strokeWidth(p, c, 2);
        p->drawLine(QPointF(3, 6), QPointF(15, 6));
        p->drawLine(QPointF(3, 11), QPointF(15, 11));
        p->drawLine(QPointF(3, 16), QPointF(10, 16));
        fill(p, c);
        p->drawPolygon(QPolygonF{QPointF(14, 14), QPointF(21, 17.5), QPointF(14, 21)});
        break;
    case AppIcon::Router:
        strokeWidth(p, c, 2);
        p->drawRoundedRect(QRectF(3, 13, 18, 7.5), 1.5, 1.5);
        p->drawLine(QPointF(16, 13), QPointF(16, 6));
        p->drawArc(QRectF(12, 2, 8, 8), 20 * 16, 140 * 16);
        fill(p, c);
        p->drawEllipse(QPointF(7, 16.8), 1.2, 1.2);
        p->drawEllipse(QPointF(11, 16.8), 1.2, 1.2);
        break;
    case AppIcon::Lock:
        strokeWidth(p, c, 2.2);
        p->drawArc(QRectF(7.5, 3, 9, 11), 0, 180 * 16);
        p->drawLine(QPointF(7.5, 8.5), QPointF(7.5, 11));
        p->drawLine(QPointF(16.5, 8.5), QPointF(16.5, 11));
        fill(p, c);
        p->drawRoundedRect(QRectF(5, 10.5, 14, 10.5), 2, 2);
        break;
    case AppIcon::Child:
        fill(p, c);
        p->drawEllipse(QPointF(12, 5), 3, 3);
        p->drawRoundedRect(QRectF(8.5, 9, 7, 7.5), 2, 2);
        strokeWidth(p, c, 2.4);
        p->drawLine(QPointF(10.3, 16), QPointF(9.5, 21));
        p->drawLine(QPointF(13.7, 16), QPointF(14.5, 21));
        p->drawLine(QPointF(8.8, 10.5), QPointF(5, 13.5));
        p->drawLine(QPointF(15.2, 10.5), QPointF(19, 13.5));
        break;
    case AppIcon::ChevronRight:
        strokeWidth(p, c, 2.2);
        p->drawPolyline(QPolygonF{QPointF(9, 5.5), QPointF(15.5, 12), QPointF(9, 18.5)});
        break;
    case AppIcon::ArrowForward:
        strokeWidth(p, c, 2.2);
        p->drawLine(QPointF(4, 12), QPointF(19, 12));
        p->drawPolyline(QPolygonF{QPointF(13, 6), QPointF(19, 12), QPointF(13, 18)});
        break;
    case AppIcon::Refresh:
        strokeWidth(p, c, 2.2);
        p->drawArc(QRectF(4.5, 4.5, 15, 15), 60 * 16, 300 * 16);
        fill(p, c);
        p->drawPolygon(QPolygonF{QPointF(14, 2.5), QPointF(20, 6), QPointF(14, 9.5)});
        break;
    case AppIcon::Play: {
        fill(p, c);
        QPainterPath tri;
        tri.moveTo(8, 5.5);
        tri.lineTo(19, 12);
        tri.lineTo(8, 18.5);
        tri.closeSubpath();
        p->drawPath(tri);
        p->setPen(QPen(c, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p->drawPath(tri);
        break;
    }
    case AppIcon::ChatUnread:
        strokeWidth(p, c, 2);
        p->drawPolygon(QPolygonF{QPointF(3, 5), QPointF(17, 5), QPointF(17, 16), QPointF(8, 16), QPointF(4, 20),
                                 QPointF(4, 16), QPointF(3, 16)});
        fill(p, c);
        p->drawEllipse(QPointF(19, 5), 3, 3);
        break;
    case AppIcon::Face:
        faceFeatures(p, c, 0);
        break;
    case AppIcon::Face2:
        faceFeatures(p, c, 1);
        break;
    case AppIcon::Face3:
        faceFeatures(p, c, 2);
        break;
    case AppIcon::BabyFace:
        faceFeatures(p, c, 3);
        break;
    case AppIcon::Paw:
        fill(p, c);
        p->drawEllipse(QPointF(12, 15.5), 5, 4.2);
        p->drawEllipse(QPointF(5.5, 10.5), 2, 2.5);
        p->drawEllipse(QPointF(9.5, 6), 2, 2.5);
        p->drawEllipse(QPointF(14.5, 6), 2, 2.5);
        p->drawEllipse(QPointF(18.5, 10.5), 2, 2.5);
        break;
    case AppIcon::Gamepad:
        fill(p, c);
        p->drawRoundedRect(QRectF(2, 7, 20, 11), 5.5, 5.5);
        p->setCompositionMode(QPainter::CompositionMode_Clear);
        p->drawRect(QRectF(6, 11.7, 5, 1.6));
        p->drawRect(QRectF(7.7, 10, 1.6, 5));
        p->drawEllipse(QPointF(15.5, 11), 1.2, 1.2);
        p->drawEllipse(QPointF(17.8, 13.8), 1.2, 1.2);
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    case AppIcon::Rocket: {
        fill(p, c);
        QPainterPath body;
        body.moveTo(12, 2);
        body.quadTo(17, 7, 15.5, 15);
        body.lineTo(8.5, 15);
        body.quadTo(7, 7, 12, 2);
        p->drawPath(body);
        p->drawPolygon(QPolygonF{QPointF(8.5, 11), QPointF(5, 16), QPointF(8.8, 15.5)});
        p->drawPolygon(QPolygonF{QPointF(15.5, 11), QPointF(19, 16), QPointF(15.2, 15.5)});
        p->drawPolygon(QPolygonF{QPointF(10, 16), QPointF(12, 21.5), QPointF(14, 16)});
        p->setCompositionMode(QPainter::CompositionMode_Clear);
        p->drawEllipse(QPointF(12, 8.5), 1.7, 1.7);
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    }
    case AppIcon::Star:
        fill(p, c);
        p->drawPath(star(QPointF(12, 12.5), 10, 4.2));
        break;
    case AppIcon::Heart: {
        fill(p, c);
        QPainterPath h;
        h.moveTo(12, 20.5);
        h.cubicTo(2, 13.5, 2, 5, 7.5, 4.5);
        h.cubicTo(10, 4.3, 11.5, 6, 12, 7.5);
        h.cubicTo(12.5, 6, 14, 4.3, 16.5, 4.5);
        h.cubicTo(22, 5, 22, 13.5, 12, 20.5);
        p->drawPath(h);
        break;
    }
    case AppIcon::Film:
        fill(p, c);
        p->drawRoundedRect(QRectF(4, 2.5, 16, 19), 1.5, 1.5);
        p->setCompositionMode(QPainter::CompositionMode_Clear);
        for (int i = 0; i < 4; ++i) {
            p->drawRect(QRectF(5.2, 4 + i * 4.4, 2, 2.2));
            p->drawRect(QRectF(16.8, 4 + i * 4.4, 2, 2.2));
        }
        p->drawRect(QRectF(9, 4.5, 6, 6.5));
        p->drawRect(QRectF(9, 13, 6, 6.5));
        p->setCompositionMode(QPainter::CompositionMode_SourceOver);
        break;
    case AppIcon::MusicNote:
        fill(p, c);
        p->drawEllipse(QPointF(8.5, 17.5), 3.6, 3);
        p->drawRect(QRectF(10.6, 3, 2, 14.5));
        p->drawPolygon(QPolygonF{QPointF(12.6, 3), QPointF(18.5, 5.5), QPointF(18.5, 9), QPointF(12.6, 6.5)});
        break;
    case AppIcon::Football:
        strokeWidth(p, c, 1.8);
        p->drawEllipse(QPointF(12, 12), 9, 9);
        fill(p, c);
        {
            QPolygonF pent;
            for (int i = 0; i < 5; ++i) {
                const qreal a = -M_PI / 2 + i * 2 * M_PI / 5;
                pent << QPointF(12 + 3.6 * std::cos(a), 12 + 3.6 * std::sin(a));
            }
            p->drawPolygon(pent);
            strokeWidth(p, c, 1.5);
            for (const QPointF &pt : pent)
                p->drawLine(pt, QPointF(12 + (pt.x() - 12) * 2.45, 12 + (pt.y() - 12) * 2.45));
        }
        break;
    }
    p->restore();
}

QPixmap appPixmap(AppIcon icon, const QColor &color, int size, qreal dpr)
{
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintAppIcon(&p, icon, QRectF(0, 0, size, size), color);
    return pm;
}

QIcon appIcon(AppIcon icon, const QColor &color, int size)
{
    QIcon i;
    i.addPixmap(appPixmap(icon, color, size, 1.0));
    i.addPixmap(appPixmap(icon, color, size, 2.0));
    return i;
}

} // namespace vyl
