#pragma once

#include <QObject>
#include <QString>
#include <qcoro/qcorotask.h>

namespace vyl {

// Synchronisation of the profile files with the service backend.
//
// PLACEHOLDER: the backend exchange is not built yet. Every operation below
// only records that it was called (see placeholderCalls), so the profile and
// category-order code can already ask for uploads and tests can check that
// it does. The interface is the one the finished service keeps.
class SyncService : public QObject {
    Q_OBJECT
public:
    static SyncService &instance();

    // Fetches the account's bundle, merges it into the local files, writes
    // them. Never throws.
    QCoro::Task<void> pullAndMerge();
    // pullAndMerge, then ProfileManager::reload, when synchronisation is on.
    QCoro::Task<void> pullAfterSetup();
    // Uploads pending changes at once.
    QCoro::Task<void> flush();
    // (Re)starts the 900 s periodic pull.
    void startPeriodic();
    // Marks the files changed and uploads at once (after "profiles.json").
    void pushNow();
    // Marks the files changed and uploads 20 s after the last call.
    void scheduleUpload();

    // The viewing-data merge (local first, incoming second); see SyncMerge.
    static QString _mergeProfileData(const QString &local, const QString &incoming);

    // What the placeholder recorded.
    struct PlaceholderCalls {
        int pullAndMerge = 0;
        int pullAfterSetup = 0;
        int flush = 0;
        int startPeriodic = 0;
        int pushNow = 0;
        int scheduleUpload = 0;
    };
    const PlaceholderCalls &placeholderCalls() const { return m_calls; }

    // Test hook: forgets the recorded calls.
    void resetForTest();

private:
    SyncService();
    PlaceholderCalls m_calls;
};

} // namespace vyl
