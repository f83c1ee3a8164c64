#include "core/radio/radio_upkeep.h"

namespace vyl {

RadioUpkeep &RadioUpkeep::instance()
{
    static RadioUpkeep *s = new RadioUpkeep();
    return *s;
}

QCoro::Task<void> RadioUpkeep::init() { co_return; }              // placeholder
QCoro::Task<void> RadioUpkeep::vielleichtPruefen() { co_return; } // placeholder

} // namespace vyl
