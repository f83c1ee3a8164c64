#pragma once

#include <QProxyStyle>

namespace vyl {

// The application's widget style: Fusion, with push buttons that carry an
// icon and a text laid out right to left as left to right mirrored (the
// text beside its icon, not at the button's far edge), and labels whose
// text stands where the layout direction puts it, whatever the text's own
// direction.
class AppStyle : public QProxyStyle {
    Q_OBJECT
public:
    AppStyle();

    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &pal, bool enabled,
                      const QString &text, QPalette::ColorRole textRole = QPalette::NoRole) const override;
};

} // namespace vyl
