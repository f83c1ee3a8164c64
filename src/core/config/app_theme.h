#pragma once

#include "core/config/app_accent.h"

#include <QColor>
#include <QPalette>
#include <QString>

namespace vyl {

// The dark application theme built from one accent: a palette plus one
// style sheet for the whole application, so screens never hard-code colours.
//
// Screens mark widgets whose look is not implied by their class with the
// dynamic property "vylRole" (set it before the widget is first shown):
//   "card"       rounded surface panel with an accent border
//   "topbar"     page header with an accent bottom border
//   "bottombar"  bottom navigation bar (checkable QToolButtons inside)
//   "rail"       navigation rail (checkable QToolButtons inside)
//   "drawer"     side drawer with an accent right border
//   "snackbar"   floating notice
//   "filled"     filled button in the primary colour (QPushButton)
//   "text"       text button without outline (QPushButton/QToolButton)
//   "headline"   large label in the secondary colour (QLabel)
//   "subtle"     secondary text, white at 70 % (QLabel)
// Every other QPushButton is drawn as an outlined button. Buttons, tool
// buttons, check boxes and radio buttons draw the primary colour at 34 %
// over themselves while they hold the keyboard or remote-control focus.
struct AppTheme {
    AppAccent accent;
    QColor primary;
    QColor secondary;
    QColor background; // page background and canvas
    QColor surface;
    QColor surfaceHigh;
    QColor onPrimary;
    QColor onSurface;
    QColor onSurfaceVariant;
    QColor outline;
    QColor error;
    QColor focus; // primary at 34 %
    QPalette palette;
    QString styleSheet;

    static AppTheme build(const AppAccent &accent);

    // "rgba(r, g, b, a)" for style sheets, with the colour at the given opacity.
    static QString rgba(const QColor &c, double opacity = 1.0);
    // A tone (0 dark .. 100 white) of the accent's hue with the given saturation.
    static QColor tone(const QColor &seed, double saturation, int tone);
};

} // namespace vyl
