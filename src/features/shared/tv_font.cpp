/*
 * In TV mode, raises a smaller font to the application font's size, changing nothing else.
 */
#include "features/shared/tv_font.h"

#include "core/config/app_settings.h"

#include <QApplication>
#include <QFontInfo>

namespace vyl {

QFont readableOnTv(QFont font)
{
    if (!AppSettings::instance().tvMode)
        return font;
    const QFont body = QApplication::font();
    if (QFontInfo(font).pixelSize() >= QFontInfo(body).pixelSize())
        return font;
    // pointSizeF() is -1 for a font sized in pixels.
    if (body.pointSizeF() > 0)
        font.setPointSizeF(body.pointSizeF());
    else
        font.setPixelSize(body.pixelSize());
    return font;
}

} // namespace vyl
