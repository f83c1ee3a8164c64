#pragma once

#include <functional>

namespace vyl {

// Where the writers of synchronised files (profiles, viewing data, category
// order) say that an upload is due. The synchronisation service installs
// the handler when it is created; before that, requests are only counted.
class SyncRequests {
public:
    // A profile list was written: upload at once.
    static void pushNow();
    // Viewing data or a category order was written: upload a while later.
    static void scheduleUpload();

    struct Handler {
        std::function<void()> pushNow;
        std::function<void()> scheduleUpload;
    };
    static void setHandler(Handler handler);

    // How often each was asked for (tests).
    struct Counts {
        int pushNow = 0;
        int scheduleUpload = 0;
    };
    static Counts counts();
    static void resetCountsForTest();

private:
    SyncRequests() = delete;
};

} // namespace vyl
