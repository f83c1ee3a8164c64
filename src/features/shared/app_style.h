#pragma once

#include <QProxyStyle>

namespace vyl {

// The application's widget style: Fusion, with push buttons that carry an
// icon and a text laid out right to left as left to right mirrored (the
// text beside its icon, not at the button's far edge).
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    AppStyle();

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
};

} // namespace vyl
