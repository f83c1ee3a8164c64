/*
 * Counts upload requests and forwards them to the installed handler, all through one
 * function-local state. A request made before setHandler is counted but not replayed later.
 */
#include "core/sync/sync_requests.h"

namespace vyl {

namespace {

struct State {
    SyncRequests::Handler handler;
    SyncRequests::Counts counts;
};

State &state()
{
    static State s;
    return s;
}

} // namespace

void SyncRequests::pushNow()
{
    ++state().counts.pushNow;
    // Calling an empty std::function throws, hence the check before the call.
    if (state().handler.pushNow)
        state().handler.pushNow();
}

void SyncRequests::scheduleUpload()
{
    ++state().counts.scheduleUpload;
    if (state().handler.scheduleUpload)
        state().handler.scheduleUpload();
}

void SyncRequests::setHandler(Handler handler) { state().handler = std::move(handler); }

SyncRequests::Counts SyncRequests::counts() { return state().counts; }

void SyncRequests::resetCountsForTest() { state().counts = {}; }

} // namespace vyl
