/*
 * Keeps the profile files of this device in step with an encrypted copy at the service backend.
 * Upload requests set m_pending and lead to uploadNow, which admits one upload at a time;
 * uploadAttempt then reads the files, seals them and posts them with the last known revision. On a
 * stale answer it pulls, merges and tries once more. A pull runs through _fetch, the merge and
 * _writeLocalFiles. Both directions share m_rev, so the pull has to come before the retry. Reading
 * files and sealing or opening bundles happen on worker threads.
 */
#include "core/online/sync_service.h"

#include "core/config/app_settings.h"
#include "core/config/service_config.h"
#include "core/diagnostics/crash_log.h"
#include "core/net/backend_client.h"
#include "core/profiles/profile_manager.h"
#include "core/storage/safe_file.h"
#include "core/sync/sync_bundle.h"
#include "core/sync/sync_requests.h"
#include "core/utils/app_paths.h"
#include "core/utils/json_map.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

namespace vyl {

namespace {

const QString kProfilesFile = QString::fromLatin1(SyncBundle::ProfilesFile);

// Any valid JSON passes, an array too. Callers test the shape themselves, because istEingerichtet
// answers differently for unreadable text and for a wrong shape.
std::optional<QJsonDocument> parse(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QJsonParseError err;
    QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &err);
    if (err.error != QJsonParseError::NoError)
        return std::nullopt;
    return doc;
}

// Only the boolean true counts: an entry with "del": 1 or "del": "true" is still a live one.
bool isTombstone(const QJsonValue &v)
{
    return v.isObject() && v.toObject().value(QStringLiteral("del")) == QJsonValue(true);
}

void note(const QString &what, const std::exception &e)
{
    CrashLog::note(QStringLiteral("Sync: %1: %2").arg(what, QString::fromUtf8(e.what())));
}

// The file's existence is the whole message, so a marker that is already there is not written
// again. A failed write throws to the caller.
QCoro::Task<void> writeMarker(const char *name)
{
    const QString path = AppPaths::supportFile(QString::fromLatin1(name));
    if (!QFile::exists(path))
        co_await writeAtomic(path, QStringLiteral("1"));
}

// Decodes, decrypts and reads the answer's "blob" on a worker thread (a
// bundle of many megabytes would stall the UI); none for a missing blob or
// one the key does not open. Throws SyncBundleError for a bundle that is no
// JSON or holds more than any real account.
QCoro::Task<std::optional<SyncFileMap>> openBlob(QJsonObject answer, QByteArray key)
{
    // Carries a failure out of the worker as text. It is thrown again on the awaiting side as a
    // SyncBundleError, so the caller gets the message whatever type was thrown inside.
    struct Opened {
        std::optional<SyncFileMap> files;
        std::optional<QString> error;
    };
    const Opened opened = co_await QtConcurrent::run([answer = std::move(answer), key = std::move(key)] {
        Opened out;
        const QJsonValue blob = answer.value(QStringLiteral("blob"));
        if (!blob.isString())
            return out;
        const QString text = blob.toString();
        if (text.isEmpty())
            return out;
        const std::optional<QString> bundle = SyncCrypto::decrypt(text, key);
        if (!bundle)
            return out;
        try {
            out.files = SyncBundle::filesOf(*bundle);
            if (out.files)
                SyncBundle::checkLimits(*out.files);
        } catch (const std::exception &e) {
            // checkLimits may throw after files was filled; a set beyond the limits must not be
            // handed on.
            out.files.reset();
            out.error = QString::fromUtf8(e.what());
        }
        return out;
    });
    if (opened.error)
        throw SyncBundleError(opened.error->toStdString());
    co_return opened.files;
}

// The blob of a set, built and encrypted on a worker thread.
QCoro::Task<QString> sealBlob(QByteArray key, SyncFileMap files, qint64 nowMs)
{
    co_return co_await QtConcurrent::run([key = std::move(key), files = std::move(files), nowMs] {
        return SyncCrypto::encryptWith(key, SyncBundle::encode(files, nowMs));
    });
}

// Starts a task that never throws and lets it run on by itself. What an
// upload started this way came to is not wanted: a failure stays pending and
// goes with the next upload.
template <typename T>
void runDetached(QCoro::Task<T> task)
{
    // A QCoro task starts running when it is called, and dropping the task object does not cancel
    // the coroutine. Nobody sees an exception from here on.
    Q_UNUSED(task);
}

// What an upload that failed with this error came to.
SyncUploadResult failedWith(const std::exception &e)
{
    // Only an answer with an HTTP status is a refusal and keeps its number, so a 403 becomes
    // Refused with 403. Other HTTP errors count as unreachable, and everything else, such as an
    // unreadable folder, as a local error.
    if (const auto *http = dynamic_cast<const HttpError *>(&e)) {
        if (http->kind == HttpErrorKind::Status)
            return {SyncUploadOutcome::Refused, http->status};
        return {SyncUploadOutcome::Unreachable};
    }
    return {SyncUploadOutcome::LocalError};
}

} // namespace

SyncService &SyncService::instance()
{
    // Lives until the process ends: its coroutines may use it after resuming.
    static SyncService *s = new SyncService();
    return *s;
}

SyncService::SyncService()
{
    // The handlers look the service up when they are called. They are set on the first use of
    // instance(), so requests made before that do not reach this service.
    SyncRequests::setHandler({[] { SyncService::instance().pushNow(); },
                              [] { SyncService::instance().scheduleUpload(); }});
}

// Asks the configuration loaded so far. Coroutines therefore await ServiceConfig::load() first;
// scheduleUpload and pushNow cannot wait, and uploadNow asks again for them. A user name of blanks
// counts as none.
bool SyncService::enabled() const
{
    const AppSettings &s = AppSettings::instance();
    return s.isConfigured() && !s.xtreamUsername.trimmed().isEmpty() && ServiceConfig::current().hasBackend();
}

BackendClient SyncService::client() const { return BackendClient(ServiceConfig::current()); }

// Made from user name and password without the server address, so a changed host leads to the same
// account. It is built from the present settings on each call: an exchange that suspends should
// keep one copy instead of asking twice.
SyncCrypto::Account SyncService::lineAccount() const
{
    const AppSettings &s = AppSettings::instance();
    const ServiceConfig &c = ServiceConfig::current();
    return SyncCrypto::lineAccount(SyncCrypto::lineId(s.xtreamUsername, s.xtreamPassword), c.syncAccountTag,
                                   c.syncEncTag);
}

// Here the host is part of the account as well. Only the profile search reads this account;
// uploads, pulls and purges use lineAccount.
SyncCrypto::Account SyncService::legacyAccount() const
{
    const AppSettings &s = AppSettings::instance();
    return SyncCrypto::legacyAccount(SyncCrypto::legacyLine(s.xtreamHost, s.xtreamUsername, s.xtreamPassword),
                                     ServiceConfig::current().syncLegacyTag);
}

// ---- requests -----------------------------------------------------------------

void SyncService::scheduleUpload()
{
    ++m_calls.scheduleUpload;
    if (!enabled())
        return;
    // Set before the timer runs out, so that flush can send the change early.
    m_pending = true;
    m_debounce.start(DebounceMs, [this] { runDetached(uploadNow()); });
}

void SyncService::pushNow()
{
    ++m_calls.pushNow;
    if (!enabled())
        return;
    // If an upload is already running, uploadNow returns Busy and this flag stays set, so the
    // change is still known as unsent. Stopping the timer keeps the same change from going up a
    // second time.
    m_pending = true;
    m_debounce.stop();
    runDetached(uploadNow());
}

QCoro::Task<void> SyncService::flush()
{
    ++m_calls.flush;
    m_debounce.stop();
    if (m_pending)
        (void)co_await uploadNow(); // a failure stays pending
}

void SyncService::startPeriodic()
{
    ++m_calls.startPeriodic;
    // Stopped first in either case: a second call begins a full new period, and a call with the
    // service switched off ends the cycle.
    m_periodic.stop();
    if (enabled())
        startPeriodicTimer();
}

void SyncService::startPeriodicTimer()
{
    m_periodic.start(PeriodMs, [this] {
        // The next run is armed before the pull starts, so a slow or failed pull cannot break the
        // cycle.
        startPeriodicTimer();
        runDetached(pullAfterSetup());
    });
}

// ---- upload -----------------------------------------------------------------

QCoro::Task<SyncUploadResult> SyncService::uploadNow(bool retryOnStale)
{
    co_await ServiceConfig::load();
    if (!enabled())
        co_return SyncUploadResult{SyncUploadOutcome::Off};
    // There is no suspension between this test and setting m_busy, so two callers on the same
    // thread cannot both get through.
    if (m_busy)
        co_return SyncUploadResult{SyncUploadOutcome::Busy};
    m_busy = true;
    // Cleared before the files are read. A request that arrives during the upload sets it again
    // and is not lost when this one succeeds.
    m_pending = false;
    SyncUploadResult result;
    try {
        result = co_await uploadAttempt(retryOnStale);
    } catch (const std::exception &e) {
        result = failedWith(e);
        note(QStringLiteral("Hochladen fehlgeschlagen"), e);
    }
    // Files that did not reach the account go with the next upload.
    if (result.outcome == SyncUploadOutcome::Stale || result.outcome == SyncUploadOutcome::Refused
        || result.outcome == SyncUploadOutcome::Unreachable || result.outcome == SyncUploadOutcome::LocalError)
        m_pending = true;
    // Released before the signal, because uploadForUser tests m_busy as soon as it wakes. Every
    // std::exception is caught above, so a failed upload gets here too.
    m_busy = false;
    Q_EMIT uploadEnded();
    co_return result;
}

// Waits for its turn and so never returns Busy. When two callers wake on the same signal, one gets
// the upload, and the other receives Busy from uploadNow and goes back to waiting.
QCoro::Task<SyncUploadResult> SyncService::uploadForUser()
{
    // The service lives until the process ends: no guard needed.
    for (;;) {
        while (m_busy)
            co_await qCoro(this, &SyncService::uploadEnded);
        const SyncUploadResult result = co_await uploadNow();
        // Another upload may have begun while this one read the settings.
        if (result.outcome != SyncUploadOutcome::Busy)
            co_return result;
    }
}

QCoro::Task<SyncUploadResult> SyncService::uploadAttempt(bool retryOnStale)
{
    // A damaged list must not replace the good one in the account. This outcome does not set
    // m_pending again.
    if (ProfileManager::instance().profilesDamaged()) {
        CrashLog::note(QStringLiteral("Sync: Profilliste beschädigt, nichts hochgeladen"));
        co_return SyncUploadResult{SyncUploadOutcome::DamagedList};
    }
    SyncFileMap files = co_await _readLocalFiles();
    if (files.isEmpty())
        co_return SyncUploadResult{SyncUploadOutcome::NoFiles};
    if (_placeholderOnly(SyncBundle::value(files, kProfilesFile))) {
        // Only the automatic first profile: take the account's profiles in
        // first, so a placeholder never replaces them.
        co_await pullAndMerge();
        co_await ProfileManager::instance().reload();
        // The merge wrote to disk, so the set read before it is out of date and has to be read
        // again.
        files = co_await _readLocalFiles();
        if (files.isEmpty())
            co_return SyncUploadResult{SyncUploadOutcome::NoFiles};
    }
    const qint64 now = Clock::instance().nowMs();
    // One copy for the whole attempt: the key sent and the key used for sealing must belong to the
    // same account, although sealing suspends in between.
    const SyncCrypto::Account account = lineAccount();
    JsonMap body;
    body.insert(QStringLiteral("key"), account.accountKey);
    body.insert(QStringLiteral("blob"), co_await sealBlob(account.encKey, files, now));
    // Whole seconds here, milliseconds inside the blob: 1700000000999 is sent as 1700000000.
    body.insert(QStringLiteral("updatedAt"), QJsonValue(now / 1000));
    body.insert(QStringLiteral("rev"), QJsonValue(m_rev));
    ++m_calls.uploads;
    const BackendClient backend = client();
    const QJsonObject answer = co_await backend.post(QString::fromLatin1(Path), body);
    const bool stale = answer.value(QStringLiteral("stale")) == QJsonValue(true);
    // The pull tracks the revision, so the second attempt sends a newer one. With 4 here and 6 in
    // the account, the answer is stale, the pull sets m_rev to 6 and the retry sends 6. Passing
    // false limits this to one retry.
    if (stale && retryOnStale) {
        co_await pullAndMerge();
        // What the merge brought (another device's look, names, deletions)
        // is shown at once, and the next write of the profile list starts
        // from it instead of putting back what this device held before.
        co_await ProfileManager::instance().reload();
        co_return co_await uploadAttempt(false);
    }
    // An answer without a numeric revision leaves m_rev as it was.
    if (answer.value(QStringLiteral("rev")).isDouble())
        m_rev = json::truncated(answer.value(QStringLiteral("rev")));
    // Still stale after the retry: the files did not reach the account.
    if (stale)
        co_return SyncUploadResult{SyncUploadOutcome::Stale};
    co_return SyncUploadResult{SyncUploadOutcome::Stored};
}

// ---- pull ---------------------------------------------------------------------

QCoro::Task<void> SyncService::pullAndMerge()
{
    ++m_calls.pullAndMerge;
    co_await ServiceConfig::load();
    if (!enabled())
        co_return;
    // A failed pull is noted and goes no further, so callers carry on with the files they have.
    try {
        co_await pullAndMergeUnguarded();
    } catch (const std::exception &e) {
        note(QStringLiteral("Abgleich fehlgeschlagen"), e);
    }
}

QCoro::Task<void> SyncService::pullAndMergeUnguarded()
{
    const SyncFileMap local = co_await _readLocalFiles();
    const bool already = istEingerichtet(SyncBundle::value(local, kProfilesFile));
    // Several profiles but no marker: this device's own profiles still have to go up once, after
    // the merge below.
    const bool migrate = already && !QFile::exists(AppPaths::supportFile(QString::fromLatin1(MigratedMarker)));
    // Marked right away. Otherwise a later pull, with a second profile present by then, would take
    // this device for one that still has to migrate.
    if (!already) {
        co_await writeMarker(MigratedMarker);
        co_await writeMarker(LineTakenMarker);
    }
    // Tracked, so that the next upload names the revision this merge is based on.
    const std::optional<SyncFileMap> fetched = co_await _fetch(lineAccount(), true);
    if (fetched && !fetched->isEmpty()) {
        // A file that could not be written is noted; the next pull merges it again.
        const UnwrittenFiles skipped = co_await _writeLocalFiles(co_await SyncMerge::mergeAllOffThread(local, *fetched));
        Q_UNUSED(skipped);
    }
    // Comes after the merge, so the upload holds both sides. When the pull was started by
    // uploadAttempt, m_busy turns this upload away and the outer one sends the merged files.
    if (migrate) {
        co_await writeMarker(MigratedMarker);
        (void)co_await uploadNow(true); // a failure stays pending
    }
}

QCoro::Task<void> SyncService::pullAfterSetup()
{
    ++m_calls.pullAfterSetup;
    co_await ServiceConfig::load();
    if (!enabled())
        co_return;
    co_await pullAndMerge();
    // The periodic timer runs this detached, where nobody could catch an error of the reload.
    try {
        co_await ProfileManager::instance().reload();
    } catch (const std::exception &e) {
        note(QStringLiteral("Profile nicht neu geladen"), e);
    }
}

// ---- exchange -------------------------------------------------------------------

QCoro::Task<std::optional<SyncFileMap>> SyncService::_fetch(SyncCrypto::Account account, bool trackRev)
{
    const BackendClient backend = client();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("key"), account.accountKey);
    const QJsonObject answer = co_await backend.get(QString::fromLatin1(Path), query);
    if (!BackendClient::isOk(answer))
        co_return std::nullopt;
    const QJsonValue rev = answer.value(QStringLiteral("rev"));
    // A search or purge leaves m_rev alone and reads m_lastFetchedRev instead, which is set on
    // every accepted answer. A missing revision counts as 0 in both.
    if (trackRev)
        m_rev = rev.isDouble() ? json::truncated(rev) : 0;
    m_lastFetchedRev = rev.isDouble() ? json::truncated(rev) : 0;
    co_return co_await openBlob(answer, account.encKey);
}

// Sends the revision the caller names and leaves m_rev and m_pending untouched. The answer goes
// back as it is, so checking it for "stale" is up to the caller.
QCoro::Task<QJsonObject> SyncService::_push(SyncCrypto::Account account, SyncFileMap files, qint64 rev)
{
    const qint64 now = Clock::instance().nowMs();
    JsonMap body;
    body.insert(QStringLiteral("key"), account.accountKey);
    body.insert(QStringLiteral("blob"), co_await sealBlob(account.encKey, files, now));
    body.insert(QStringLiteral("updatedAt"), QJsonValue(now / 1000));
    body.insert(QStringLiteral("rev"), QJsonValue(rev));
    const BackendClient backend = client();
    co_return co_await backend.post(QString::fromLatin1(Path), body);
}

// ---- rules ---------------------------------------------------------------------

bool SyncService::istEingerichtet(const std::optional<QString> &profilesText)
{
    if (!profilesText)
        return false;
    const std::optional<QJsonDocument> doc = parse(profilesText);
    // Text that is there but cannot be read may still hold profiles, so it counts as set up; only
    // a missing text or list does not.
    if (!doc)
        return true;
    if (!doc->isObject())
        return false;
    const QJsonValue list = doc->object().value(QStringLiteral("profiles"));
    if (list.isUndefined())
        return false;
    if (!list.isArray())
        return true;
    int live = 0;
    for (const QJsonValue &v : list.toArray())
        if (v.isObject() && !isTombstone(v))
            ++live;
    // Two live profiles and a tombstone give true; one live profile gives false, however many
    // tombstones stand beside it.
    return live > 1;
}

bool SyncService::_placeholderOnly(const std::optional<QString> &profilesText)
{
    const std::optional<QJsonDocument> doc = parse(profilesText);
    if (!doc || !doc->isObject())
        return false;
    const QJsonValue list = doc->object().value(QStringLiteral("profiles"));
    if (!list.isArray())
        return false;
    QList<QJsonObject> entries;
    for (const QJsonValue &v : list.toArray()) {
        if (!v.isObject())
            continue;
        // A tombstone shows that a profile was deleted, so the list is more than the untouched
        // first one.
        if (isTombstone(v))
            return false;
        entries << v.toObject();
    }
    // Exactly one entry, and it must carry "auto": true. Values that are no objects were skipped
    // and do not count.
    return entries.size() == 1 && entries.first().value(QStringLiteral("auto")) == QJsonValue(true);
}

// ---- local files ------------------------------------------------------------------

QCoro::Task<SyncFileMap> SyncService::_readLocalFiles()
{
    const QString folder = AppPaths::supportDir();
    struct Read {
        // Tells a folder that is not there from one without synced files: the first throws below,
        // the second gives an empty set, which an upload reports as NoFiles.
        bool listed = false;
        SyncFileMap files;
    };
    const Read read = co_await QtConcurrent::run([folder] {
        Read r;
        const QDir dir(folder);
        if (folder.isEmpty() || !dir.exists())
            return r;
        r.listed = true;
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
            if (!SyncBundle::isSyncedName(name))
                continue;
            QFile f(dir.filePath(name));
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const QByteArray bytes = f.readAll();
            // readAll returns what it got before an error, so a file read only in part is left out
            // rather than passed on cut short.
            if (f.error() != QFileDevice::NoError)
                continue;
            r.files.append({name, QString::fromUtf8(bytes)});
        }
        return r;
    });
    if (!read.listed)
        throw IoError(QStringLiteral("Ordner nicht lesbar: %1").arg(folder).toStdString());
    co_return read.files;
}

QCoro::Task<SyncService::UnwrittenFiles> SyncService::_writeLocalFiles(SyncFileMap files)
{
    // Holds the files that failed, with the reason; an empty map means that no write failed.
    // Without a profile list in the set, nothing is deleted.
    UnwrittenFiles skipped;
    const QDir dir(AppPaths::supportDir());
    if (const std::optional<QString> list = SyncBundle::value(files, kProfilesFile)) {
        // The merge leaves out the data files of tombstoned profiles: those
        // go here too. Only those: a file written since the set was read
        // (viewing data saved meanwhile) is missing from the map as well and
        // must stay.
        QSet<QString> keep;
        for (const auto &entry : files)
            keep.insert(entry.first);
        QSet<QString> dead;
        for (const QString &id : SyncMerge::_tombstonedIds(list))
            dead.insert(QStringLiteral("profile_%1.json").arg(id));
        // Read again, since files may have changed while the merge ran. A file goes only if the
        // merged set lacks it and its profile is tombstoned.
        const SyncFileMap current = co_await _readLocalFiles();
        for (const auto &entry : current)
            if (!keep.contains(entry.first) && dead.contains(entry.first))
                QFile::remove(dir.filePath(entry.first));
    }
    for (const auto &[name, text] : files) {
        // Names may come from the account's bundle, so only those accepted here become files in
        // the folder.
        if (!SyncBundle::isWritableName(name))
            continue;
        // Each file is tried on its own: one that fails is recorded and the rest are still
        // written.
        try {
            co_await writeAtomic(dir.filePath(name), text);
        } catch (const std::exception &e) {
            note(QStringLiteral("Datei nicht geschrieben"), e);
            skipped.insert(name, StoreWrite::failedBy(e));
        }
    }
    co_return skipped;
}

QString SyncService::_mergeProfileData(const QString &local, const QString &incoming)
{
    return SyncMerge::_mergeProfileData(local, incoming);
}

// Resets only what is held in memory. Marker files and synced files on disk stay, so they still
// affect the next pull.
void SyncService::resetForTest()
{
    m_debounce.stop();
    m_periodic.stop();
    m_busy = false;
    m_pending = false;
    m_rev = 0;
    m_lastFetchedRev = 0;
    m_calls = {};
    SyncRequests::resetCountsForTest();
}

} // namespace vyl
