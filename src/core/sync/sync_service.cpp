/*
 * Tallies calls on one shared instance and leaves the viewing-data merge to SyncMerge, so both
 * classes give the same result.
 */
#include "core/sync/sync_service.h"

#include "core/sync/sync_merge.h"

namespace vyl {

SyncService &SyncService::instance()
{
    // Created on first use and never deleted, so it stays usable while other statics are being
    // destroyed.
    static SyncService *s = new SyncService();
    return *s;
}

SyncService::SyncService() = default;

// Placeholder bodies: record the call, do nothing else.

QCoro::Task<void> SyncService::pullAndMerge()
{
    ++m_calls.pullAndMerge;
    // Makes the function a coroutine; callers can already await it.
    co_return;
}

QCoro::Task<void> SyncService::pullAfterSetup()
{
    ++m_calls.pullAfterSetup;
    co_return;
}

QCoro::Task<void> SyncService::flush()
{
    ++m_calls.flush;
    co_return;
}

void SyncService::startPeriodic() { ++m_calls.startPeriodic; }

void SyncService::pushNow() { ++m_calls.pushNow; }

void SyncService::scheduleUpload() { ++m_calls.scheduleUpload; }

QString SyncService::_mergeProfileData(const QString &local, const QString &incoming)
{
    return SyncMerge::_mergeProfileData(local, incoming);
}

void SyncService::resetForTest() { m_calls = {}; }

} // namespace vyl
