#include "features/shared/app_style.h"

#include "features/shared/text_direction.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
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

void AppStyle::drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &pal, bool enabled,
                            const QString &text, QPalette::ColorRole textRole) const
{
    if (!painter) {
        QProxyStyle::drawItemText(painter, rect, flags, pal, enabled, text, textRole);
        return;
    }
    const Qt::LayoutDirection before = painter->layoutDirection();
    QPaintDevice *device = painter->device();
    const QWidget *widget =
        device && device->devType() == QInternal::Widget ? static_cast<const QWidget *>(device) : nullptr;
    const Qt::LayoutDirection page =
        widget ? widget->layoutDirection() : (before == Qt::RightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    // A label places its plain text by the text's own direction, so a name
    // in Latin letters would stand at the far left of a right-to-left page.
    // Its place follows the label's alignment in the layout direction.
    const auto *label = qobject_cast<const QLabel *>(widget);
    Qt::Alignment placed;
    if (label && label->text() == text)
        placed = QStyle::visualAlignment(page, label->alignment());
    else if (qobject_cast<const QPushButton *>(widget))
        // A push button's label (as the style-sheet style draws it) puts the
        // text beside its icon in a rectangle already mirrored and names
        // that side without marking it absolute; turned once more, the text
        // would stand at the button's far edge.
        placed = Qt::Alignment(flags & Qt::AlignHorizontal_Mask) | Qt::AlignAbsolute;
    else
        placed = QStyle::visualAlignment(before == Qt::RightToLeft ? Qt::RightToLeft : Qt::LeftToRight,
                                         Qt::Alignment(flags & Qt::AlignHorizontal_Mask));
    flags = (flags & ~int(Qt::AlignHorizontal_Mask)) | int(placed & Qt::AlignHorizontal_Mask) | int(Qt::AlignAbsolute);
    // The text itself reads in its own direction, so a Latin title cut short
    // keeps its "…" at its end.
    painter->setLayoutDirection(ownDirection(text, page));
    QProxyStyle::drawItemText(painter, rect, flags, pal, enabled, text, textRole);
    painter->setLayoutDirection(before);
}

} // namespace vyl
