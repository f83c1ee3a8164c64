/*
 * Combines the TV mode setting with a screen height and leaves the sizing itself to the look
 * rules.
 */
#include "features/shared/poster_size.h"

#include "core/config/app_settings.h"
#include "core/ui_rules/presentation_rules.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace vyl {

double posterExtent(const QWidget *context, double factor)
{
    // Without a widget, or without a screen of its own, the primary screen counts; with no screen
    // at all the height is 0.
    const QScreen *screen = context && context->screen() ? context->screen() : QGuiApplication::primaryScreen();
    const double height = screen ? screen->size().height() : 0;
    return look::posterExtent(AppSettings::instance().tvMode, height, factor);
}

double posterAspect()
{
    return look::posterAspect(AppSettings::instance().tvMode);
}

} // namespace vyl
