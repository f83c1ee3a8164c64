#pragma once

#include "core/online/sync_upload_result.h"
#include "core/storage/store_write.h"
#include "core/profiles/profile.h"
#include "core/sync/sync_crypto.h"
#include "core/sync/sync_merge.h"
#include "core/utils/clock.h"

#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vyl {

class BackendClient;

// One profile found in a synchronised account (not stored).
struct FoundProfile {
    Profile profile;
    QString sourceLabel; // SyncCrypto::LineLabel or SyncCrypto::LegacyLabel
    // The whole file map of that account's bundle; the profiles found in
    // one account share it (import groups by it).
    std::shared_ptr<const SyncFileMap> remoteFiles;
    bool existsLocally = false;
};

// Keeps the profile files of this installation and the encrypted bundle of
// the provider account on the service backend in step: uploads a while
// after the files change, pulls and merges at start-up, on return to the
// foreground and every 15 minutes, and moves an installation from the older
// account variant to the current one. Nothing here throws or reports to the
// user; a failed upload stays pending, and an upload tells its caller what
// it came to (only SyncUploadOutcome::Stored means the account holds it).
//
// Synchronisation is on while a source is configured, its trimmed user name
// is not empty and a backend address is configured.
class SyncService : public QObject {
    Q_OBJECT
public:
    static SyncService &instance();

    bool enabled() const;

    // Marks pending and (re)starts the 20 s debounce that uploads.
    void scheduleUpload();
    // Marks pending and uploads at once (not awaited).
    void pushNow();
    // Cancels the debounce; when something is pending, uploads and waits.
    QCoro::Task<void> flush();
    // One upload; a stale answer pulls, merges and tries once more. Returns
    // at once with Off or Busy when synchronisation is off or an upload runs.
    [[nodiscard]] QCoro::Task<SyncUploadResult> uploadNow(bool retryOnStale = true);
    // The upload the user asked for: waits for a running upload to end (it
    // may have read the files before the latest change), then uploads what
    // is there now and returns what that came to.
    [[nodiscard]] QCoro::Task<SyncUploadResult> uploadForUser();
    // Fetches the account's bundle and merges it into the local files.
    QCoro::Task<void> pullAndMerge();
    // pullAndMerge, then ProfileManager::reload.
    QCoro::Task<void> pullAfterSetup();
    // (Re)starts the 900 s periodic pull (only cancels when not enabled).
    void startPeriodic();

    // Whether a profile list stands for an installation that is set up.
    static bool istEingerichtet(const std::optional<QString> &profilesText);
    // Whether a profile list holds nothing but the automatic first profile.
    static bool _placeholderOnly(const std::optional<QString> &profilesText);

    // The synchronised files of the application-support folder. Throws
    // IoError when the folder cannot be listed.
    static QCoro::Task<SyncFileMap> _readLocalFiles();
    // Writes a merged set (and, when it holds "profiles.json", deletes the
    // local data files of the profiles it tombstones). A file that fails is
    // skipped (and noted); the result names the skipped files with why.
    using UnwrittenFiles = QMap<QString, StoreWrite>;
    [[nodiscard]] static QCoro::Task<UnwrittenFiles> _writeLocalFiles(SyncFileMap files);

    // ---- accounts and the exchange ------------------------------------
    SyncCrypto::Account lineAccount() const;
    SyncCrypto::Account legacyAccount() const;
    // The account's files, or none (no bundle, cannot be opened). Errors
    // of the request and a bundle that is not JSON throw.
    QCoro::Task<std::optional<SyncFileMap>> _fetch(SyncCrypto::Account account, bool trackRev = false);
    // Posts a file map under an account with the given revision; returns
    // the answer (the purge reads "stale" and "rev").
    QCoro::Task<QJsonObject> _push(SyncCrypto::Account account, SyncFileMap files, qint64 rev);

    // ---- import and purge of profiles ---------------------------------
    // Profiles of both account variants, one per id: not-local first, then
    // by name. Empty when not enabled.
    QCoro::Task<QList<FoundProfile>> findProfiles();
    // The same, or none when synchronisation is on but neither account
    // variant could be asked (no network, the backend failed): the caller
    // can tell "nothing found" from "nothing reached".
    QCoro::Task<std::optional<QList<FoundProfile>>> findProfilesChecked();
    // What an import wrote: the profile list, and the viewing data
    // (history and favourites) of the profiles.
    struct ProfileImport {
        int given = 0;   // how many profiles were given
        StoreWrite list;
        StoreWrite data;
    };
    // Merges the given profiles (with their viewing data) into the local
    // files, reloads and uploads. Says what was written. Throws when the
    // local files cannot be listed or a merge fails.
    [[nodiscard]] QCoro::Task<ProfileImport> importProfiles(QList<FoundProfile> found);
    // Replaces the profile in the current account's bundle by a tombstone.
    QCoro::Task<void> purgeProfile(QString id);

    // The viewing-data merge (local first, incoming second).
    static QString _mergeProfileData(const QString &local, const QString &incoming);

    static constexpr qint64 DebounceMs = 20000;
    static constexpr qint64 PeriodMs = 900000;
    static constexpr const char *MigratedMarker = "sync_v2_migrated";
    static constexpr const char *LineTakenMarker = "sync_line_taken";
    static constexpr const char *Path = "/sync.php";

    // ---- state (tests and diagnostics) ------------------------------
    bool busy() const { return m_busy; }
    bool pending() const { return m_pending; }
    qint64 lastKnownRevision() const { return m_rev; }
    bool uploadScheduled() const { return m_debounce.isActive(); }
    bool periodicRunning() const { return m_periodic.isActive(); }

    // How often each operation was asked for.
    struct Calls {
        int pullAndMerge = 0;
        int pullAfterSetup = 0;
        int flush = 0;
        int startPeriodic = 0;
        int pushNow = 0;
        int scheduleUpload = 0;
        int uploads = 0; // posts of an upload (a retry counts again)
    };
    const Calls &calls() const { return m_calls; }

    // Test hooks: back to the start state (timers stopped, revision 0), and
    // the revision another installation's service would remember.
    void resetForTest();
    void setLastKnownRevisionForTest(qint64 rev) { m_rev = rev; }

Q_SIGNALS:
    // An upload ended (whatever it came to); busy() is false again.
    void uploadEnded();

private:
    SyncService();

    BackendClient client() const;
    QCoro::Task<SyncUploadResult> uploadAttempt(bool retryOnStale);
    QCoro::Task<void> pullAndMergeUnguarded();
    void startPeriodicTimer();
    QCoro::Task<void> lookInto(SyncCrypto::Account account, QSet<QString> liveIds, QList<FoundProfile> &found);
    QCoro::Task<void> purgeAttempt(QString id, bool retryOnStale);

    ClockTimer m_debounce;
    ClockTimer m_periodic;
    bool m_busy = false;
    bool m_pending = false;
    qint64 m_rev = 0;
    qint64 m_lastFetchedRev = 0; // "rev" of the latest fetch, tracked or not
    Calls m_calls;
};

} // namespace vyl
