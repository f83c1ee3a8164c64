/*
 * Holds the process-wide section index and announces real changes only, storing the new value
 * before the signal goes out.
 */
#include "core/shell/active_section.h"

namespace vyl {

ActiveSection &ActiveSection::instance()
{
    static ActiveSection *self = new ActiveSection;
    return *self;
}

void ActiveSection::set(int index)
{
    ActiveSection &s = instance();
    if (s.m_value == index)
        return;
    s.m_value = index;
    Q_EMIT s.changed(index);
}

} // namespace vyl
