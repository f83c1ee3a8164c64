#pragma once

#include "core/catalogue/revision_load.h"
#include "core/models/catalogue.h"

#include <qcoro/qcorotask.h>

namespace vyl {

// The one load of all movies of the active source, shared by every screen
// and service that needs the whole list: every caller under one settings
// revision gets the same list (callers must not change it). A failed load
// is forgotten, so the next call loads again.
class VodLibrary {
public:
    static VodLibrary &instance();

    // All movies; fails with the catalogue client's error.
    QCoro::Task<VodItemList> get();
    // Forgets the held load; the next get loads anew.
    void refresh();

    static void resetForTest();

private:
    VodLibrary();

    RevisionLoad<VodItemList> m_load;
};

} // namespace vyl
