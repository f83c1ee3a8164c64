// Finding, importing and purging profiles of the synchronised accounts.

#include "core/online/sync_service.h"

#include "core/config/service_config.h"
#include "core/diagnostics/crash_log.h"
#include "core/profiles/profile_manager.h"
#include "core/sync/sync_bundle.h"
#include "core/utils/json_map.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <algorithm>

namespace vyl {

namespace {

const QString kProfilesFile = QString::fromLatin1(SyncBundle::ProfilesFile);

// The name must match the one _writeLocalFiles builds for deleted profiles: id "a1" gives
// "profile_a1.json" in both places, in the bundle as well as on disk.
QString dataFile(const QString &id) { return QStringLiteral("profile_%1.json").arg(id); }

// Missing text, broken JSON and valid JSON of another shape, such as "[]", all come back as none,
// so callers need a single test.
std::optional<QJsonObject> objectOf(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text->toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// A JSON list of already encoded entries.
QString listText(const QStringList &entries) { return QLatin1Char('[') + entries.join(QLatin1Char(',')) + QLatin1Char(']'); }

} // namespace

// Adds the live profiles of one account to found. It is called with the same list for each
// account, so entries of the second compete with those of the first. An answer without a usable
// list ends quietly; errors of the request go up to findProfilesChecked, which then does not count
// the account as reached.
QCoro::Task<void> SyncService::lookInto(SyncCrypto::Account account, QSet<QString> liveIds, QList<FoundProfile> &found)
{
    // Not tracked: looking into an account must not change m_rev, the revision the next upload
    // sends.
    const std::optional<SyncFileMap> files = co_await _fetch(account, false);
    if (!files)
        co_return;
    const std::optional<QJsonObject> list = objectOf(SyncBundle::value(*files, kProfilesFile));
    if (!list)
        co_return;
    const QSet<QString> tombstoned = ProfileManager::instance().deletedIds();
    const QJsonValue entries = list->value(QStringLiteral("profiles"));
    // A missing "profiles" passes and simply gives an empty loop; a value of another type makes
    // the whole list unusable.
    if (!entries.isUndefined() && !entries.isArray())
        co_return;
    // One copy of the set serves all profiles found in it. importProfiles compares these pointers
    // to tell which profiles came from the same bundle.
    const auto shared = std::make_shared<const SyncFileMap>(*files);
    for (const QJsonValue &v : entries.toArray()) {
        if (!v.isObject())
            continue;
        std::optional<Profile> p;
        try {
            p = Profile::fromJson(v.toObject());
        } catch (const std::exception &) {
            continue; // a value of the wrong type: this entry is no profile
        }
        if (!p || p->deleted || tombstoned.contains(p->id))
            continue;
        // An id found twice is kept once, with the later updatedAtMs. On a tie the earlier find
        // stays: 100 against 100 changes nothing, 101 replaces it together with its label and
        // files.
        auto it = std::find_if(found.begin(), found.end(), [&p](const FoundProfile &f) { return f.profile.id == p->id; });
        if (it != found.end()) {
            if (!(it->profile.updatedAtMs < p->updatedAtMs))
                continue;
            *it = FoundProfile{*p, account.label, shared, liveIds.contains(p->id)};
        } else {
            found.append(FoundProfile{*p, account.label, shared, liveIds.contains(p->id)});
        }
    }
}

// For callers that need not tell "nothing found" from "no account could be asked": both become an
// empty list.
QCoro::Task<QList<FoundProfile>> SyncService::findProfiles()
{
    const std::optional<QList<FoundProfile>> found = co_await findProfilesChecked();
    co_return found.value_or(QList<FoundProfile>{});
}

// None means that both lookups failed with an error. An account that answers without holding a
// profile counts as reached and leads to an empty list, as does a switched-off service.
QCoro::Task<std::optional<QList<FoundProfile>>> SyncService::findProfilesChecked()
{
    co_await ServiceConfig::load();
    if (!enabled())
        co_return QList<FoundProfile>{};
    QSet<QString> liveIds;
    for (const Profile &p : ProfileManager::instance().profiles)
        liveIds.insert(p.id);
    QList<FoundProfile> found;
    bool reached = false;
    // The line account goes first, so it wins when both accounts hold a profile with the same
    // time.
    for (const SyncCrypto::Account &account : {lineAccount(), legacyAccount()}) {
        try {
            co_await lookInto(account, liveIds, found);
            reached = true;
        } catch (const std::exception &e) {
            CrashLog::note(QStringLiteral("Sync: Profilsuche (%1): %2").arg(account.label, QString::fromUtf8(e.what())));
        }
    }
    if (!reached && found.isEmpty())
        co_return std::nullopt;
    // Profiles this device does not have yet come first, then by name regardless of case. Equal
    // names keep the order in which they were found.
    std::stable_sort(found.begin(), found.end(), [](const FoundProfile &a, const FoundProfile &b) {
        if (a.existsLocally != b.existsLocally)
            return !a.existsLocally;
        return a.profile.name.toLower() < b.profile.name.toLower();
    });
    co_return found;
}

// Treats the chosen profiles like a set coming in from an account: merge into the local files,
// write, reload, upload. An unreadable local folder throws before anything is written.
QCoro::Task<SyncService::ProfileImport> SyncService::importProfiles(QList<FoundProfile> found)
{
    co_await ServiceConfig::load();
    if (found.isEmpty() || !enabled())
        co_return ProfileImport{};
    SyncFileMap local = co_await _readLocalFiles();

    // The distinct source sets, by pointer. Two profiles from one account and one from the other
    // give two merge passes.
    QList<std::shared_ptr<const SyncFileMap>> bundles;
    for (const FoundProfile &f : found)
        if (!bundles.contains(f.remoteFiles))
            bundles << f.remoteFiles;
    for (const auto &bundle : bundles) {
        // Only the chosen profiles and their data files go into the incoming set; the rest of the
        // account's bundle stays out of the merge.
        QStringList entries;
        SyncFileMap incoming;
        for (const FoundProfile &f : found) {
            if (f.remoteFiles != bundle)
                continue;
            entries << f.profile.toJson().toText();
            if (bundle)
                if (const auto data = SyncBundle::value(*bundle, dataFile(f.profile.id)))
                    SyncBundle::put(incoming, dataFile(f.profile.id), *data);
        }
        JsonMap list;
        list.insertRaw(QStringLiteral("profiles"), listText(entries));
        incoming.prepend({kProfilesFile, list.toText()});
        // Each pass starts from the result of the one before, so nothing reaches the disk until
        // all bundles are merged.
        local = co_await SyncMerge::mergeAllOffThread(local, incoming);
    }
    const UnwrittenFiles skipped = co_await _writeLocalFiles(local);
    // Files absent from skipped count as written. If only "profile_a1.json" failed, list reads as
    // written and data carries that failure; several failures are folded together.
    ProfileImport result;
    result.given = int(found.size());
    result.list = skipped.value(kProfilesFile, StoreWrite::written());
    result.data = StoreWrite::written();
    for (auto it = skipped.cbegin(); it != skipped.cend(); ++it)
        if (it.key() != kProfilesFile)
            result.data = result.data.and_(it.value());
    co_await ProfileManager::instance().reload();
    // A failure stays pending; the page that imports uploads once more and
    // says what that came to.
    (void)co_await uploadNow(true);
    co_return result;
}

// Errors are noted and end here, so the caller does not learn whether the account was changed.
QCoro::Task<void> SyncService::purgeProfile(QString id)
{
    co_await ServiceConfig::load();
    if (!enabled())
        co_return;
    try {
        co_await purgeAttempt(id, true);
    } catch (const std::exception &e) {
        CrashLog::note(QStringLiteral("Sync: Profil nicht aus dem Konto entfernt: %1").arg(QString::fromUtf8(e.what())));
    }
}

// Edits the account's set alone, not the local files: the profile's entry gives way to a tombstone
// and its data file is dropped.
QCoro::Task<void> SyncService::purgeAttempt(QString id, bool retryOnStale)
{
    const SyncCrypto::Account account = lineAccount();
    const std::optional<SyncFileMap> files = co_await _fetch(account, false);
    // Copied at once, since the next _fetch overwrites the shared field. The push has to name the
    // revision of the very set it changes.
    const qint64 fetchedRev = m_lastFetchedRev;
    if (!files)
        co_return;
    const std::optional<QJsonObject> list = objectOf(SyncBundle::value(*files, kProfilesFile));
    if (!list)
        co_return;

    QStringList entries;
    bool alreadyTombstoned = false;
    int sameId = 0;
    for (const QJsonValue &v : list->value(QStringLiteral("profiles")).toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject o = v.toObject();
        // Entries with this id are counted and left out. The tombstone flag is that of the last
        // one, which is why it is only trusted below when there was exactly one.
        if (o.value(QStringLiteral("id")) == QJsonValue(id)) {
            ++sameId;
            alreadyTombstoned = o.value(QStringLiteral("del")) == QJsonValue(true);
            continue;
        }
        // Written back from the parsed object, so fields this code knows nothing about survive.
        entries << QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }
    const bool hadData = SyncBundle::value(*files, dataFile(id)).has_value();
    // The account already holds exactly this tombstone and no data: nothing to change.
    if (sameId == 1 && alreadyTombstoned && !hadData)
        co_return;

    JsonMap tombstone;
    tombstone.insert(QStringLiteral("id"), id);
    tombstone.insert(QStringLiteral("name"), QString());
    tombstone.insert(QStringLiteral("at"), QJsonValue(Clock::instance().nowMs()));
    tombstone.insert(QStringLiteral("del"), true);
    entries << tombstone.toText();

    JsonMap newList;
    newList.insertRaw(QStringLiteral("profiles"), listText(entries));
    // The active profile is carried over unless it is the purged one; the new list must not point
    // at a tombstone.
    const QJsonValue active = list->value(QStringLiteral("active"));
    if (!active.isUndefined() && !active.isNull() && active != QJsonValue(id))
        newList.insert(QStringLiteral("active"), active);

    // The push sends a whole set, so the other files fetched have to go along unchanged.
    SyncFileMap copy = *files;
    SyncBundle::remove(copy, dataFile(id));
    SyncBundle::put(copy, kProfilesFile, newList.toText());

    const QJsonObject answer = co_await _push(account, copy, fetchedRev);
    // A stale answer leads to one new round that fetches, edits and pushes again with the newer
    // revision. Passing false ends it there, even if that answer is stale too.
    if (answer.value(QStringLiteral("stale")) == QJsonValue(true) && retryOnStale)
        co_await purgeAttempt(id, false);
}

} // namespace vyl
