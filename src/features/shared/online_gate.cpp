/*
 * Asks the current service configuration for a backend, and tells the user in a snack bar when a
 * caller needs one and there is none.
 */
#include "features/shared/online_gate.h"

#include "core/config/service_config.h"
#include "features/shared/snack_bar.h"
#include "l10n/app_localizations.h"

#include <QWidget>

namespace vyl {

bool onlineServiceConfigured() { return ServiceConfig::current().hasBackend(); }

bool onlineServiceReady(QWidget *context)
{
    if (onlineServiceConfigured())
        return true;
    SnackBar::show(context, L::of(context)->supOnlineNotSetUp());
    return false;
}

} // namespace vyl
