#pragma once

#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

// Whether the device is a TV box (none when the platform cannot tell). On the
// desktop the answer is always false; start-up switches the TV mode on only
// for an answer of true.
QCoro::Task<std::optional<bool>> isAndroidTv();

} // namespace vyl
