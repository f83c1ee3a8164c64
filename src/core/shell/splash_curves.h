#pragma once

namespace vyl {

// Easing curves of the splash animation. All map 0..1 to (about) 0..1.
namespace curves {
// 2^(-10t) * sin((t - period/4) * 2π / period) + 1
double elasticOut(double t, double period = 0.4);
// A cubic Bézier from (0,0) to (1,1) with the control points (x1,y1), (x2,y2),
// evaluated at x = t.
double cubicBezier(double x1, double y1, double x2, double y2, double t);
double easeOutCubic(double t); // (0.215, 0.61, 0.355, 1)
double easeOut(double t);      // (0, 0, 0.58, 1)
double easeInOut(double t);    // (0.42, 0, 0.58, 1)
// 0 before begin, 1 after end, else the curve over the interval.
double interval(double begin, double end, double progress, double (*curve)(double));
} // namespace curves

// The six animated values of the splash at a controller progress 0..1.
struct SplashFrame {
    double ringScale = 0;       // scale of the emblem
    double ringRotation = 0;    // ring rotated by (1 - value) * π
    double playFade = 0;        // opacity of the play symbol or logo
    double titleSlide = 0;      // title offset (1 - value) * 24 px and opacity
    double subtitleSpacing = 0; // tagline letter spacing 2 + 6 * value and opacity
    double shimmer = 0;         // light band position across the title
};

SplashFrame splashFrameAt(double progress);

constexpr int SplashDurationMs = 2600;

} // namespace vyl
