#pragma once

#include "core/catalogue/revision_load.h"
#include "core/models/catalogue.h"

#include <qcoro/qcorotask.h>

namespace vyl {

// The one load of the live channel list of the active source, shared by
// every screen and service that reads it (the live page, the search, the
// kids' view of the planned recordings): a caller that comes while it runs
// joins it, one that comes later gets the held list, so no caller waits for
// a second request. The load belongs to no page (leaving a page does not
// cancel it for the others); the catalogue client's time-outs and overall
// deadline bound it. Every caller under one settings revision gets the same
// list (callers must not change it). A failed load reaches every caller that
// waited for it and is forgotten, so the next call loads again.
class LiveChannelLibrary {
public:
    static LiveChannelLibrary &instance();

    // All live channels in the provider's order; fails with the catalogue
    // client's error.
    QCoro::Task<LiveChannelList> get();
    // Forgets the held list; the next get loads anew (a load that runs keeps
    // its callers).
    void refresh();

    static void resetForTest();

private:
    LiveChannelLibrary();

    RevisionLoad<LiveChannelList> m_load;
};

} // namespace vyl
