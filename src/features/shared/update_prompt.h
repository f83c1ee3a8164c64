#pragma once

#include "core/update/update_info.h"

#include <qcoro/qcorotask.h>

class QWidget;

namespace vyl {

// Offers an update and, when accepted, has the update service download,
// verify and start the installer while a progress dialog shows. True when
// the installer was handed off (the application is about to end) or the
// calling screen went away during the download; false when declined, when
// the device may not install, or when the download failed (the failure was
// shown), or when the verified package was left in the downloads folder (the
// folder was opened and its place shown). An update whose verified package
// already lies there is not offered again: its place is shown instead.
// While one prompt runs, another does nothing and gives false.
QCoro::Task<bool> promptUpdateInstall(QWidget *context, UpdateInfo info);

} // namespace vyl
