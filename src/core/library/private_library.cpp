#include "core/library/private_library.h"

namespace vyl {

PrivateLibrary &PrivateLibrary::instance()
{
    static PrivateLibrary *s = new PrivateLibrary();
    return *s;
}

QCoro::Task<void> PrivateLibrary::init() { co_return; } // placeholder

} // namespace vyl
