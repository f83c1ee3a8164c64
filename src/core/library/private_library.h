#pragma once

#include <qcoro/qcorotask.h>

namespace vyl {

// The private media library ("private_library.json").
//
// PLACEHOLDER: the library is not built yet. init() completes at once and
// leaves the library empty; the issue that builds the library replaces it.
class PrivateLibrary {
public:
    static PrivateLibrary &instance();

    // Reads the library's categories; a missing or damaged file leaves it empty.
    QCoro::Task<void> init();

private:
    PrivateLibrary() = default;
};

} // namespace vyl
