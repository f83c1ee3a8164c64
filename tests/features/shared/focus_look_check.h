#pragma once

#include "core/config/app_theme.h"

#include <QApplication>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>

namespace vyl::test {

inline void applyTheme(const AppTheme &theme)
{
    QApplication::setPalette(theme.palette);
    qApp->setStyleSheet(theme.styleSheet);
}

// What the user sees of a widget: the window's picture over the widget's
// rectangle, so translucent backgrounds show over what lies behind them.
inline QImage seen(QWidget *w)
{
    QWidget *win = w->window();
    const QRect r(w->mapTo(win, QPoint(0, 0)), w->size());
    return win->grab(r).toImage().convertToFormat(QImage::Format_RGB32);
}

inline int distance(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
}

// The share of pixels that changed by at least minDistance (sum over the
// three channels).
inline double changedShare(const QImage &a, const QImage &b, int minDistance)
{
    if (a.size() != b.size() || a.isNull())
        return 0;
    qint64 changed = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            changed += distance(a.pixel(x, y), b.pixel(x, y)) >= minDistance;
    return double(changed) / (qint64(a.width()) * a.height());
}

struct LabelColours {
    QColor text;
    QColor background;
    double contrast = 0;
};

// The label's colours as seen: the pixels that differ between the picture
// with the label and without it are the label; the background is what is
// most often behind them, the text colour the label pixel that stands out
// most from it (the core of a glyph, not its soft edge).
inline LabelColours labelColours(const QImage &withLabel, const QImage &withoutLabel)
{
    LabelColours out;
    if (withLabel.size() != withoutLabel.size())
        return out;
    std::map<QRgb, int> behind;
    for (int y = 0; y < withLabel.height(); ++y)
        for (int x = 0; x < withLabel.width(); ++x)
            if (withLabel.pixel(x, y) != withoutLabel.pixel(x, y))
                ++behind[withoutLabel.pixel(x, y)];
    if (behind.empty())
        return out;
    out.background = QColor(std::max_element(behind.begin(), behind.end(), [](const auto &a, const auto &b) {
                                return a.second < b.second;
                            })->first);
    for (int y = 0; y < withLabel.height(); ++y) {
        for (int x = 0; x < withLabel.width(); ++x) {
            if (withLabel.pixel(x, y) == withoutLabel.pixel(x, y))
                continue;
            const QColor c(withLabel.pixel(x, y));
            const double ratio = AppTheme::contrast(c, out.background);
            if (ratio > out.contrast) {
                out.contrast = ratio;
                out.text = c;
            }
        }
    }
    return out;
}

} // namespace vyl::test
