#include "features/shared/app_style.h"

#include <QPainter>
#include <QStyleFactory>
#include <QStyleOptionButton>

namespace vyl {

AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void AppStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                           const QWidget *widget) const
{
    const auto *button = qstyleoption_cast<const QStyleOptionButton *>(option);
    if (element != CE_PushButtonLabel || !button || button->direction != Qt::RightToLeft || button->icon.isNull() ||
        button->text.isEmpty() || (button->features & QStyleOptionButton::HasMenu)) {
        QProxyStyle::drawControl(element, option, painter, widget);
        return;
    }
    // Icon and text centred together, the icon leading (at the right); the
    // text's alignment is absolute, so the painter does not turn it back.
    const bool enabled = button->state & State_Enabled;
    QIcon::Mode mode = enabled ? QIcon::Normal : QIcon::Disabled;
    if (mode == QIcon::Normal && (button->state & State_HasFocus))
        mode = QIcon::Active;
    const QIcon::State state = (button->state & State_On) ? QIcon::On : QIcon::Off;
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    const QPixmap pixmap = button->icon.pixmap(button->iconSize, dpr, mode, state);
    const QSize iconSize = (QSizeF(pixmap.size()) / pixmap.devicePixelRatio()).toSize();
    const int spacing = 4;
    QRect textRect = button->rect;
    const int textWidth = button->fontMetrics.boundingRect(textRect, Qt::TextShowMnemonic, button->text).width();
    const int labelWidth = iconSize.width() + spacing + textWidth;
    QRect iconRect(textRect.x() + (textRect.width() - labelWidth) / 2,
                   textRect.y() + (textRect.height() - iconSize.height()) / 2, iconSize.width(), iconSize.height());
    iconRect = visualRect(Qt::RightToLeft, textRect, iconRect);
    if (button->state & (State_On | State_Sunken)) {
        const QPoint shift(pixelMetric(PM_ButtonShiftHorizontal, option, widget),
                           pixelMetric(PM_ButtonShiftVertical, option, widget));
        iconRect.translate(-shift.x(), shift.y());
        textRect.translate(-shift.x(), shift.y());
    }
    painter->drawPixmap(iconRect, pixmap);
    textRect.setRight(iconRect.left() - spacing);
    proxy()->drawItemText(painter, textRect,
                          Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter | Qt::TextShowMnemonic,
                          button->palette, enabled, button->text, QPalette::ButtonText);
}

} // namespace vyl
