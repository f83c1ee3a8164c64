#include "features/shared/text_direction.h"

#include <QPainter>
#include <QStyle>

namespace vyl {

Qt::LayoutDirection ownDirection(QStringView text, Qt::LayoutDirection fallback)
{
    // Read in place: this runs for every text of every painted row.
    int isolates = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        }
        switch (QChar::direction(c)) {
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
            ++isolates;
            break;
        case QChar::DirPDI:
            if (isolates > 0)
                --isolates;
            break;
        case QChar::DirL:
            if (isolates == 0)
                return Qt::LeftToRight;
            break;
        case QChar::DirR:
        case QChar::DirAL:
            if (isolates == 0)
                return Qt::RightToLeft;
            break;
        default:
            break;
        }
    }
    return fallback;
}

void drawOwnDirectionText(QPainter &painter, const QRectF &rect, int flags, const QString &text)
{
    const Qt::LayoutDirection page = painter.layoutDirection() == Qt::RightToLeft ? Qt::RightToLeft : Qt::LeftToRight;
    const Qt::Alignment placed =
        QStyle::visualAlignment(page, Qt::Alignment(flags & Qt::AlignHorizontal_Mask)) & Qt::AlignHorizontal_Mask;
    const Qt::LayoutDirection before = painter.layoutDirection();
    painter.setLayoutDirection(ownDirection(text, page));
    painter.drawText(rect, (flags & ~int(Qt::AlignHorizontal_Mask)) | int(placed) | int(Qt::AlignAbsolute), text);
    painter.setLayoutDirection(before);
}

} // namespace vyl
