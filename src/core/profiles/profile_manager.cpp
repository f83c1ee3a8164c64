// The profile list: loading and tidying it, and the operations on profiles.
#include "core/profiles/profile_manager.h"
#include "core/profiles/profile_manager_detail.h"

#include "core/config/app_settings.h"
#include "core/config/category_order_store.h"
#include "core/diagnostics/crash_log.h"
#include "core/profiles/next_active_profile.h"
#include "core/storage/safe_file.h"
#include "core/storage/write_queue.h"
#include "core/sync/sync_merge.h"
#include "core/sync/sync_requests.h"
#include "core/utils/app_paths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include <algorithm>

namespace vyl {

using namespace profiles_detail;

namespace {

std::function<void()> &lookApplier()
{
    static std::function<void()> f;
    return f;
}

QString newId(qint64 ms) { return QString::number(ms, 36); }

// The fields saveProfileLook changes: the look and the start page.
bool lookDiffers(const Profile &a, const Profile &b)
{
    return a.accent != b.accent || a.glass != b.glass || a.language != b.language || a.optik != b.optik
        || a.startseite != b.startseite || a.startStunden != b.startStunden || a.startFilme != b.startFilme
        || a.startSerien != b.startSerien || a.startFilmKategorien != b.startFilmKategorien
        || a.startSerienKategorien != b.startSerienKategorien;
}

// Notes a write of the list that did not land (steps no page waits for).
void noteNotWritten(const StoreWrite &write, const char *step)
{
    if (write.ok())
        return;
    CrashLog::write(QStringLiteral("ProfileManager"),
                    QStringLiteral("%1: %2").arg(QLatin1String(step), write.detail()), QString());
}

// The fields that decide what every section shows a profile.
bool filterDiffers(const Profile &a, const Profile &b)
{
    return a.isKids != b.isKids || a.maxFsk != b.maxFsk || a.allowed != b.allowed;
}

} // namespace

ProfileManager &ProfileManager::instance()
{
    static ProfileManager *s = new ProfileManager();
    return *s;
}

ProfileManager::ProfileManager() { resetData(); }

void ProfileManager::setLookApplier(std::function<void()> apply) { lookApplier() = std::move(apply); }

void ProfileManager::resetForTest()
{
    m_saveTimer.stop();
    profiles.clear();
    deletedProfiles.clear();
    activeId = QStringLiteral("default");
    m_profilesDamaged = false;
    m_initRunning = false;
    m_pushPending = false;
    m_askWhoIsWatching = false;
    m_activeReplaced = false;
    m_activeBeforeReload.reset();
    lookApplier() = nullptr;
    resetData();
}

// ---- profile list --------------------------------------------------------

const Profile &ProfileManager::active() const
{
    static const Profile placeholder{QString(), QString()};
    for (const Profile &p : profiles)
        if (p.id == activeId)
            return p;
    return profiles.isEmpty() ? placeholder : profiles.first();
}

Profile *ProfileManager::profileById(const QString &id)
{
    for (Profile &p : profiles)
        if (p.id == id)
            return &p;
    return nullptr;
}

QSet<QString> ProfileManager::deletedIds() const
{
    QSet<QString> ids;
    for (const Profile &p : deletedProfiles)
        ids.insert(p.id);
    return ids;
}

QCoro::Task<void> ProfileManager::init()
{
    const QString mainFile = AppPaths::supportFile(ProfilesFile);
    const QString backupFile = AppPaths::supportFile(ProfilesBackup);
    m_initRunning = true;
    m_activeReplaced = false;
    m_profilesDamaged = false;
    // Files of earlier versions may be readable by others: the list, its
    // copy and every profile's viewing data are personal.
    safefile::restrictToOwner(AppPaths::supportDir(), {ProfilesFile + QStringLiteral("*"),
                                                       ProfilesBackup + QStringLiteral("*"),
                                                       QStringLiteral("profile_*.json*")});

    const bool mainExists = QFile::exists(mainFile);
    bool ok = mainExists && _readProfiles(mainFile);
    bool repairMain = false;
    if (!ok && QFile::exists(backupFile)) {
        ok = _readProfiles(backupFile);
        repairMain = ok;
    }
    m_profilesDamaged = mainExists && !ok;

    auto noteFailure = [](const char *step, const std::exception &e) {
        CrashLog::write(QStringLiteral("ProfileManager"),
                        QStringLiteral("%1: %2").arg(QLatin1String(step), QString::fromUtf8(e.what())), QString());
    };

    // PINs of earlier versions are stored in the clear: hash them now.
    bool rehashed = false;
    if (ok) {
        for (Profile &p : profiles)
            rehashed = p.hashPlainPin() || rehashed;
        for (Profile &p : deletedProfiles)
            rehashed = p.hashPlainPin() || rehashed;
    }

    try {
        if (repairMain && !rehashed)
            co_await _writeAtomic(mainFile, listText());
        co_await _dedupe();
        if (profiles.isEmpty()) {
            Profile p(QStringLiteral("p") + newId(nowMs()), QStringLiteral("Standard"));
            p.auto_ = true;
            profiles.append(p);
            activeId = p.id;
            noteNotWritten(co_await _persistProfiles(), "Profilliste nicht geschrieben");
        } else if (ok) {
            if (rehashed)
                noteNotWritten(co_await _persistProfiles(), "Profilliste nicht geschrieben");
            else
                co_await _writeAtomic(backupFile, listText());
        }
    } catch (const std::exception &e) {
        noteFailure("Profilliste nicht geschrieben", e);
    }

    takeNextActive(activeBefore());

    const qint64 cutoff = nowMs() - TombstoneKeepMs;
    deletedProfiles.erase(std::remove_if(deletedProfiles.begin(), deletedProfiles.end(),
                                         [cutoff](const Profile &p) { return p.updatedAtMs > 0 && p.updatedAtMs < cutoff; }),
                          deletedProfiles.end());

    try {
        noteNotWritten(co_await dropUntouchedPlaceholder(), "Platzhalter nicht entfernt");
    } catch (const std::exception &e) {
        noteFailure("Platzhalter nicht entfernt", e);
    }
    _loadData();
    co_await CategoryOrderStore::instance().initFor(activeId);

    m_initRunning = false;
    if (m_pushPending) {
        m_pushPending = false;
        SyncRequests::pushNow();
    }
    Q_EMIT profilesChanged();
    announceWhoIsWatching();
}

std::optional<Profile> ProfileManager::activeBefore() const
{
    if (m_activeBeforeReload)
        return m_activeBeforeReload;
    for (const Profile &p : deletedProfiles)
        if (p.id == activeId)
            return p;
    return std::nullopt;
}

void ProfileManager::takeNextActive(const std::optional<Profile> &before)
{
    if (profiles.isEmpty())
        return;
    const NextActive next = nextActiveProfile(activeId, before, profiles, m_activeReplaced);
    m_activeReplaced = false;
    activeId = next.id;
    m_askWhoIsWatching = m_askWhoIsWatching || next.askWhoIsWatching;
}

void ProfileManager::announceWhoIsWatching()
{
    if (!m_askWhoIsWatching)
        return;
    m_askWhoIsWatching = false;
    Q_EMIT whoIsWatching();
}

QCoro::Task<void> ProfileManager::reload()
{
    // Changes of the last seconds reach the file first, merged with what the
    // synchronisation just wrote there.
    co_await writeDataMergedWithDisk();
    // A list write asked for before the reload lands first; reading the
    // files under it would bring back the list as it was before that write.
    co_await WriteQueue::idle(AppPaths::supportFile(ProfilesFile));
    co_await WriteQueue::idle(AppPaths::supportFile(ProfilesBackup));
    const Profile before = active();
    profiles.clear();
    deletedProfiles.clear();
    activeId = QStringLiteral("default");
    // The profile that was active is the one a pull may have removed.
    if (!before.id.isEmpty())
        m_activeBeforeReload = before;
    try {
        co_await init();
    } catch (...) {
        m_activeBeforeReload.reset();
        throw;
    }
    m_activeBeforeReload.reset();
    // A look chosen on another device reaches this one with the pull, and
    // so do the kids limits: every open page builds anew through them.
    const Profile &now = active();
    if (now.id != before.id || lookDiffers(before, now) || filterDiffers(before, now)) {
        if (lookApplier())
            lookApplier()();
        AppSettings::instance().bumpRevision();
    }
}

QList<QList<Profile>> ProfileManager::dedupeGroups(const QList<Profile> &list)
{
    QStringList keys;
    QHash<QString, QList<Profile>> groups;
    for (const Profile &p : list) {
        if (p.deleted)
            continue;
        const QString key = p.name.trimmed().toLower();
        if (!groups.contains(key))
            keys << key;
        groups[key].append(p);
    }
    QList<QList<Profile>> out;
    for (const QString &k : keys) {
        QList<Profile> g = groups.value(k);
        if (g.size() < 2)
            continue;
        std::stable_sort(g.begin(), g.end(), [](const Profile &a, const Profile &b) { return a.id < b.id; });
        out.append(g);
    }
    return out;
}

QCoro::Task<void> ProfileManager::_dedupe()
{
    if (profiles.size() < 2)
        co_return;
    const qint64 now = nowMs();
    bool absorbed = false;
    for (const QList<Profile> &group : dedupeGroups(profiles)) {
        const QString survivorId = group.first().id;
        for (int i = 1; i < group.size(); ++i) {
            const QString memberId = group[i].id;
            Profile *survivor = profileById(survivorId);
            Profile *member = profileById(memberId);
            if (!survivor || !member)
                continue;
            if (survivor->updatedAtMs < member->updatedAtMs) {
                m_activeReplaced = m_activeReplaced || survivorId == activeId;
                survivor->name = member->name;
                survivor->isKids = member->isKids;
                survivor->pin = member->pin;
                survivor->avatarIndex = member->avatarIndex;
                survivor->maxFsk = member->maxFsk;
                survivor->updatedAtMs = member->updatedAtMs;
                survivor->auto_ = member->auto_;
                survivor->allowed = member->allowed;
            }
            co_await _absorbData(memberId, survivorId);
            if (activeId == memberId)
                activeId = survivorId;
            member = profileById(memberId);
            if (!member)
                continue;
            member->deleted = true;
            member->updatedAtMs = now;
            deletedProfiles.append(*member);
            absorbed = true;
        }
    }
    if (absorbed) {
        profiles.erase(std::remove_if(profiles.begin(), profiles.end(), [](const Profile &p) { return p.deleted; }),
                       profiles.end());
        noteNotWritten(co_await _persistProfiles(), "Profilliste nicht geschrieben");
    }
}

QCoro::Task<void> ProfileManager::_absorbData(QString fromId, QString toId)
{
    const auto from = dataFileFor(fromId);
    const auto to = dataFileFor(toId);
    if (!from || !to || !QFile::exists(*from))
        co_return;
    try {
        const auto absorbed = readAllBytes(*from);
        if (!absorbed)
            co_return;
        QString merged = QString::fromUtf8(*absorbed);
        if (QFile::exists(*to)) {
            const auto own = readAllBytes(*to);
            if (!own)
                co_return;
            merged = SyncMerge::_mergeProfileData(QString::fromUtf8(*own), merged);
        }
        // The absorbed file goes only once its data is safely in the other.
        co_await _writeAtomic(*to, merged);
        deleteFile(*from);
        if (const auto order = categoryFileFor(fromId)) {
            deleteFile(*order);
            deleteFile(*order + QStringLiteral(".bak"));
        }
    } catch (const std::exception &) {
        // Leaves what was done; the member's file stays when the write failed.
    }
}

bool ProfileManager::_hasHistory(const QString &id) const
{
    const auto file = dataFileFor(id);
    if (!file)
        return true;
    if (!QFile::exists(*file))
        return false;
    bool readable = false;
    const auto o = readObject(*file, &readable);
    if (!readable)
        return true;
    if (!o)
        return false;
    for (const char *name : SyncMerge::ProgressMaps) {
        const QJsonValue m = o->value(QLatin1String(name));
        if (m.isObject() && !m.toObject().isEmpty())
            return true;
    }
    // Favourites, the watch list and the radio favourites are the profile's
    // own collection; changed list preferences are its own choice.
    for (const char *lists : {"favorites", "gemerkt"}) {
        const QJsonValue v = o->value(QLatin1String(lists));
        if (!v.isObject())
            continue;
        const QJsonObject f = v.toObject();
        for (auto it = f.begin(); it != f.end(); ++it)
            if (it.value().isArray() && !it.value().toArray().isEmpty())
                return true;
    }
    const QJsonValue radio = o->value(QStringLiteral("radioFavorites"));
    if (radio.isArray() && !radio.toArray().isEmpty())
        return true;
    const QJsonValue prefs = o->value(QStringLiteral("prefsAt"));
    return prefs.isDouble() && prefs.toDouble() > 0;
}

bool ProfileManager::usedOutsideItsData(const Profile &p) const
{
    // Its look or start page was chosen.
    if (p.updatedAtMs > 0)
        return true;
    // Its own category order or hidden categories.
    if (const auto order = categoryFileFor(p.id))
        if (QFile::exists(*order) || QFile::exists(*order + QStringLiteral(".bak")))
            return true;
    // Its own radio stations: "radio_stations.json" keeps one list per
    // profile id. A file that cannot be read may hold some.
    const QString radio = AppPaths::supportFile(QStringLiteral("radio_stations.json"));
    if (!QFile::exists(radio))
        return false;
    bool readable = false;
    const auto lists = readObject(radio, &readable);
    if (!readable)
        return true;
    if (!lists)
        return false;
    const QJsonValue own = lists->value(p.id);
    return own.isArray() && !own.toArray().isEmpty();
}

QCoro::Task<StoreWrite> ProfileManager::dropUntouchedPlaceholder()
{
    if (profiles.size() < 2 || m_profilesDamaged)
        co_return StoreWrite::unchanged();
    QList<Profile> candidates;
    for (const Profile &p : profiles)
        if (p.auto_)
            candidates.append(p);
    if (candidates.isEmpty())
        co_return StoreWrite::unchanged();
    // Whatever the active profile did in the last seconds counts as history.
    co_await jetztSichern();

    bool dropped = false;
    for (const Profile &c : candidates) {
        if (profiles.size() < 2)
            break;
        // Kids profiles see only what their categories allow: the last
        // profile without kids mode always stays.
        const bool otherGrownUp = std::any_of(profiles.cbegin(), profiles.cend(),
                                              [&c](const Profile &p) { return p.id != c.id && !p.isKids; });
        if (!otherGrownUp || _hasHistory(c.id) || usedOutsideItsData(c))
            continue;
        profiles.erase(std::remove_if(profiles.begin(), profiles.end(), [&c](const Profile &p) { return p.id == c.id; }),
                       profiles.end());
        if (activeId == c.id)
            takeNextActive(c);
        if (const auto file = dataFileFor(c.id))
            deleteFile(*file);
        if (c.id != QLatin1String("default")) {
            Profile tomb = c;
            tomb.deleted = true;
            tomb.updatedAtMs = nowMs();
            deletedProfiles.append(tomb);
        }
        dropped = true;
    }
    if (!dropped)
        co_return StoreWrite::unchanged();
    const StoreWrite write = co_await _persistProfiles();
    _loadData();
    co_await CategoryOrderStore::instance().initFor(activeId);
    Q_EMIT profilesChanged();
    if (!m_initRunning)
        announceWhoIsWatching();
    co_return write;
}

QCoro::Task<Profile> ProfileManager::createProfile(QString name, bool isKids)
{
    QString n = name.trimmed();
    if (n.isEmpty())
        n = QStringLiteral("Profil %1").arg(profiles.size() + 1);
    for (const Profile &p : profiles)
        if (p.name.trimmed().toLower() == n.toLower())
            co_return p;
    // Two profiles made within one millisecond must not share an id.
    qint64 t = nowMs();
    const QSet<QString> taken = [this] {
        QSet<QString> s = deletedIds();
        for (const Profile &p : profiles)
            s.insert(p.id);
        return s;
    }();
    while (taken.contains(newId(t)))
        ++t;
    Profile p(newId(t), n);
    p.isKids = isKids;
    profiles.append(p);
    const StoreWrite write = co_await _persistProfiles();
    Q_EMIT profilesChanged();
    if (!write.ok())
        throw NotStored(write);
    co_return p;
}

QCoro::Task<StoreWrite> ProfileManager::deleteProfile(QString id)
{
    if (profiles.size() < 2 || !profileById(id))
        co_return StoreWrite::unchanged();
    const bool wasActive = id == activeId;
    if (wasActive)
        m_saveTimer.stop(); // its pending viewing data goes with it
    const qint64 now = nowMs();
    std::optional<Profile> gone;
    for (int i = profiles.size() - 1; i >= 0; --i) {
        if (profiles[i].id != id)
            continue;
        Profile tomb = profiles.takeAt(i);
        tomb.deleted = true;
        tomb.updatedAtMs = now;
        tomb.auto_ = false;
        deletedProfiles.append(tomb);
        gone = tomb;
    }
    if (const auto file = dataFileFor(id)) {
        co_await waitForDataWrites(*file);
        deleteFile(*file);
    }
    if (const auto order = categoryFileFor(id)) {
        deleteFile(*order);
        deleteFile(*order + QStringLiteral(".bak"));
    }
    if (!wasActive) {
        const StoreWrite write = co_await _persistProfiles();
        Q_EMIT profilesChanged();
        co_return write;
    }
    // Whoever watches next says so, with their PIN; until then a profile of
    // the device's kind (kids mode or not) holds the place.
    // The pending viewing data of the profile switched from may fail to
    // write (thrown); the deletion is announced all the same.
    std::exception_ptr error;
    StoreWrite write;
    try {
        write = co_await switchTo(nextActiveProfile(id, gone, profiles).id);
    } catch (...) {
        error = std::current_exception();
    }
    Q_EMIT profilesChanged();
    m_askWhoIsWatching = true;
    announceWhoIsWatching();
    if (error)
        std::rethrow_exception(error);
    co_return write;
}

QCoro::Task<StoreWrite> ProfileManager::switchTo(QString id)
{
    if (id == activeId || !profileById(id))
        co_return StoreWrite::unchanged();
    // The previous profile's changes of the last seconds go to its own file.
    co_await jetztSichern();
    activeId = id;
    _loadData();
    // The switch holds for this run also when the list is not written.
    const StoreWrite write = co_await _persistProfiles();
    co_await CategoryOrderStore::instance().initFor(id);
    if (lookApplier())
        lookApplier()();
    AppSettings::instance().bumpRevision();
    Q_EMIT profilesChanged();
    co_return write;
}

QCoro::Task<StoreWrite> ProfileManager::saveProfiles(std::optional<QString> changedId)
{
    std::optional<Profile> before;
    if (changedId) {
        Profile *p = profileById(*changedId);
        if (!p)
            co_return StoreWrite::unchanged(); // the edited profile is gone; nothing of it to write
        before = *p;
        p->touch();
    }
    const StoreWrite write = co_await _persistProfiles();
    if (!write.ok() && before)
        takeBack(*before);
    Q_EMIT profilesChanged();
    co_return write;
}

void ProfileManager::takeBack(const Profile &before)
{
    if (Profile *p = profileById(before.id))
        *p = before;
}

QCoro::Task<StoreWrite> ProfileManager::saveProfileLook(QString id, LookChange change)
{
    // A profile that is gone (deleted here or by a synchronisation) takes
    // no changes: they must never land on another profile.
    Profile *target = profileById(id);
    if (!target)
        co_return StoreWrite::unchanged();
    const Profile before = *target;
    if (change.accent)
        target->accent = *change.accent;
    if (change.glass)
        target->glass = *change.glass;
    if (change.language)
        target->language = *change.language;
    if (change.optik)
        target->optik = *change.optik;
    if (change.startFilmKategorien)
        target->startFilmKategorien = *change.startFilmKategorien;
    if (change.startFilme)
        target->startFilme = *change.startFilme;
    if (change.startSerien)
        target->startSerien = *change.startSerien;
    if (change.startSerienKategorien)
        target->startSerienKategorien = *change.startSerienKategorien;
    if (change.startStunden)
        target->startStunden = *change.startStunden;
    if (change.startseite)
        target->startseite = *change.startseite;
    target->updatedAtMs = nowMs();
    const bool isActive = target->id == active().id;
    const bool languageOnly = !change.accent && !change.glass && !change.optik && !change.startFilmKategorien
        && !change.startFilme && !change.startSerien && !change.startSerienKategorien && !change.startStunden
        && !change.startseite;
    const StoreWrite write = co_await _persistProfiles();
    if (!write.ok()) {
        // Not stored, so not applied: the profile shows what is stored.
        takeBack(before);
        Q_EMIT profilesChanged();
        co_return write;
    }
    if (isActive) {
        if (lookApplier())
            lookApplier()();
        if (!languageOnly)
            AppSettings::instance().bumpRevision();
    }
    Q_EMIT profilesChanged();
    co_return write;
}

QCoro::Task<StoreWrite> ProfileManager::editProfile(QString id, Edit edit)
{
    Profile *target = profileById(id);
    if (!target)
        co_return StoreWrite::unchanged();
    const Profile before = *target;
    if (edit.name)
        target->name = *edit.name;
    if (edit.avatarIndex)
        target->avatarIndex = *edit.avatarIndex;
    if (edit.isKids)
        target->isKids = *edit.isKids;
    if (edit.maxFsk)
        target->maxFsk = *edit.maxFsk;
    if (edit.pin)
        target->setPin(*edit.pin);
    if (edit.allowed)
        target->allowed[edit.allowed->first] = edit.allowed->second;
    const StoreWrite write = co_await saveProfiles(id);
    if (!write.ok()) {
        takeBack(before);
        Q_EMIT profilesChanged();
    }
    if (write.ok() && (edit.isKids || edit.maxFsk))
        AppSettings::instance().bumpRevision();
    co_return write;
}

} // namespace vyl
