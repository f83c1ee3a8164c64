#pragma once

#include "core/config/app_accent.h"

#include <QByteArray>
#include <QColor>
#include <QPalette>
#include <QString>
#include <optional>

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
//   "segment"    one choice of a segmented selector (checkable QPushButton);
//                the chosen one is filled in the primary colour
//   "text"       text button without outline (QPushButton/QToolButton)
//   "headline"   large label in the secondary colour (QLabel)
//   "subtle"     secondary text, white at 70 % (QLabel)
// Every other QPushButton is drawn as an outlined button. Buttons, tool
// buttons, check boxes and radio buttons draw the primary colour at 34 %
// over themselves while they hold the keyboard or remote-control focus,
// framed by a 2 px border in the focus frame colour (white), so the focus
// stays visible on controls whose own background is the primary colour or
// that are already marked as chosen. Text on the primary colour (onPrimary)
// is white or a dark tone of the accent, whichever reads better.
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
    QColor focusFrame; // the border around a focused control
    QPalette palette;
    QString styleSheet;

    static AppTheme build(const AppAccent &accent);

    // "rgba(r, g, b, a)" for style sheets, with the colour at the given opacity.
    static QString rgba(const QColor &c, double opacity = 1.0);
    // A tone (0 dark .. 100 white) of the accent's hue with the given saturation.
    static QColor tone(const QColor &seed, double saturation, int tone);
    // Relative luminance (0 black .. 1 white) of an opaque colour, and the
    // contrast ratio of two (1 .. 21; 4.5 and more reads as body text).
    static double luminance(const QColor &c);
    static double contrast(const QColor &a, const QColor &b);
};

// How large the interface is drawn. In TV mode the interface is laid out for
// a screen 540 logical pixels high and scaled to fill the screen's height, as
// TV platforms do (1080 pixels: twice the sizes, 720 pixels: 1.33 times);
// in desktop mode it follows the system's own scaling.
struct UiScale {
    static constexpr int TvDesignHeight = 540;

    // The whole scale for a screen of this height in device pixels.
    static double tvFactor(int screenHeightPixels);
    // The factor to put on top of the system's own device pixel ratio so
    // that the whole scale is tvFactor(); none in desktop mode, or when the
    // result would change nothing.
    static std::optional<double> extraFactor(bool tvMode, int screenHeightPixels, double systemRatio);
    // The stored TV mode from the text of a settings file: true only for a
    // boolean "tvMode" that is true; false for anything unreadable.
    static bool storedTvMode(const QByteArray &settingsJson);
};

} // namespace vyl
