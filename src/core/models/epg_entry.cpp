#include "core/models/epg_entry.h"

#include "core/utils/clock.h"

namespace vyl {

bool EpgEntry::isNow() const { return isNowAt(Clock::instance().now()); }

} // namespace vyl
