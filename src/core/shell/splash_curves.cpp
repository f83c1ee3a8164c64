/*
 * Turns one splash progress value into a frame of animation values. splashFrameAt gives the values
 * staggered, overlapping windows; interval rescales progress within a window and passes it to an
 * easing curve. Nothing is remembered between calls, so frames can be asked for in any order.
 */
#include "core/shell/splash_curves.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vyl {
namespace curves {

double elasticOut(double t, double period)
{
    const double s = period / 4.0;
    return std::pow(2.0, -10.0 * t) * std::sin((t - s) * (std::numbers::pi * 2.0) / period) + 1.0;
}

double cubicBezier(double x1, double y1, double x2, double y2, double t)
{
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    auto at = [](double a, double b, double m) {
        return 3 * a * (1 - m) * (1 - m) * m + 3 * b * (1 - m) * m * m + m * m * m;
    };
    // Find the curve parameter whose x is t by bisection, then read y.
    double lo = 0, hi = 1;
    // Halving finds the right side only while x rises with the parameter, which holds for x1 and
    // x2 within 0..1.
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        const double x = at(x1, x2, mid);
        if (std::abs(x - t) < 1e-7)
            return at(y1, y2, mid);
        if (x < t)
            lo = mid;
        else
            hi = mid;
    }
    return at(y1, y2, (lo + hi) / 2);
}

double easeOutCubic(double t) { return cubicBezier(0.215, 0.61, 0.355, 1.0, t); }
double easeOut(double t) { return cubicBezier(0.0, 0.0, 0.58, 1.0, t); }
double easeInOut(double t) { return cubicBezier(0.42, 0.0, 0.58, 1.0, t); }

double interval(double begin, double end, double progress, double (*curve)(double))
{
    if (progress <= begin)
        return 0.0;
    if (progress >= end)
        return 1.0;
    // At progress 0.425 the window 0.3..0.55 passes 0.5 to the curve. The returns above also keep
    // begin == end from dividing by zero.
    return curve(std::clamp((progress - begin) / (end - begin), 0.0, 1.0));
}

} // namespace curves

namespace {
// The ends are pinned because elasticOut(1, 0.4) is 1 + 2^-10, about 1.001.
double elastic(double t) { return t <= 0 ? 0.0 : (t >= 1 ? 1.0 : curves::elasticOut(t, 0.4)); }
} // namespace

SplashFrame splashFrameAt(double p)
{
    SplashFrame f;
    f.ringScale = curves::interval(0.0, 0.45, p, elastic);
    f.ringRotation = curves::interval(0.0, 0.6, p, curves::easeOutCubic);
    f.playFade = curves::interval(0.3, 0.55, p, curves::easeOut);
    f.titleSlide = curves::interval(0.45, 0.75, p, curves::easeOutCubic);
    f.subtitleSpacing = curves::interval(0.55, 0.9, p, curves::easeOutCubic);
    f.shimmer = curves::interval(0.7, 1.0, p, curves::easeInOut);
    return f;
}

} // namespace vyl
