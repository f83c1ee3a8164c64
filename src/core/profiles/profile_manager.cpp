#include "core/profiles/profile_manager.h"

#include "core/config/app_settings.h"
#include "core/config/category_order_store.h"
#include "core/diagnostics/crash_log.h"
#include "core/metadata/title_key.h"
#include "core/storage/safe_file.h"
#include "core/storage/write_queue.h"
#include "core/sync/sync_merge.h"
#include "core/sync/sync_service.h"
#include "core/utils/app_paths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace vyl {

namespace {

const QString kProfilesFile = QStringLiteral("profiles.json");
const QString kProfilesBackup = QStringLiteral("profiles.bak.json");
const QStringList kFavoriteSections = {QStringLiteral("live"), QStringLiteral("vod"), QStringLiteral("series")};
const QStringList kGemerktSections = {QStringLiteral("vod"), QStringLiteral("series")};

std::function<void()> &lookApplier()
{
    static std::function<void()> f;
    return f;
}

qint64 nowMs() { return Clock::instance().nowMs(); }

QString newId(qint64 ms) { return QString::number(ms, 36); }

std::optional<QByteArray> readAllBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

std::optional<QJsonObject> readObject(const QString &path, bool *readable = nullptr)
{
    const auto bytes = readAllBytes(path);
    if (readable)
        *readable = bool(bytes);
    if (!bytes)
        return std::nullopt;
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &err);
    if (readable && err.error != QJsonParseError::NoError)
        *readable = false;
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

QString arrayText(const QStringList &items) { return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']'); }

template<typename K, typename V>
JsonMap mapJson(const OrderedMap<K, V> &map)
{
    JsonMap m;
    for (const K &k : map.keys()) {
        QString key;
        if constexpr (std::is_same_v<K, QString>)
            key = k;
        else
            key = QString::number(k);
        m.insert(key, map.value(k).toJson());
    }
    return m;
}

QJsonArray idArray(const IdSet &set)
{
    QJsonArray a;
    for (qint64 id : set.items())
        a.append(id);
    return a;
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
    lookApplier() = nullptr;
    resetData();
}

std::optional<QString> ProfileManager::dataFileFor(const QString &id)
{
    if (!Profile::isSafeId(id))
        return std::nullopt;
    return AppPaths::supportFile(QStringLiteral("profile_%1.json").arg(id));
}

std::optional<QString> ProfileManager::categoryFileFor(const QString &id)
{
    if (!Profile::isSafeId(id))
        return std::nullopt;
    return AppPaths::supportFile(QStringLiteral("category_order_%1.json").arg(id));
}

void ProfileManager::deleteFile(const QString &path)
{
    if (QFile::exists(path))
        QFile::remove(path);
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

QString ProfileManager::listText() const
{
    QStringList items;
    for (const Profile &p : profiles)
        items << p.toJson().toText();
    for (const Profile &p : deletedProfiles)
        items << p.toJson().toText();
    JsonMap m;
    m.insertRaw(QStringLiteral("profiles"), arrayText(items));
    m.insert(QStringLiteral("active"), activeId);
    return m.toText();
}

bool ProfileManager::_readProfiles(const QString &file)
{
    QList<Profile> live, dead;
    std::optional<QString> active;
    try {
        const auto bytes = readAllBytes(file);
        if (!bytes)
            return false;
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(*bytes, &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject())
            return false;
        const QJsonObject root = doc.object();
        if (!root.value(QStringLiteral("profiles")).isArray())
            return false;
        for (const QJsonValue &v : root.value(QStringLiteral("profiles")).toArray()) {
            if (!v.isObject())
                continue;
            auto p = Profile::fromJson(v.toObject());
            if (!p)
                continue;
            (p->deleted ? dead : live).append(*p);
        }
        const QJsonValue a = root.value(QStringLiteral("active"));
        if (a.isString())
            active = a.toString();
        else if (!json::isNone(a))
            return false;
    } catch (const std::exception &) {
        profiles.clear();
        deletedProfiles.clear();
        return false;
    }
    profiles = live;
    deletedProfiles = dead;
    if (active)
        activeId = *active;
    return true;
}

QCoro::Task<void> ProfileManager::_writeAtomic(QString file, QString text)
{
    co_await WriteQueue::run(file, [file, text]() -> QCoro::Task<void> {
        const QByteArray bytes = text.toUtf8();
        const QString error = co_await QtConcurrent::run([file, bytes]() -> QString {
            try {
                safefile::writeAtomicBlocking(file, bytes);
                return {};
            } catch (const std::exception &e) {
                return QString::fromUtf8(e.what());
            }
        });
        if (!error.isEmpty())
            throw IoError(error.toStdString());
    });
}

QCoro::Task<void> ProfileManager::_persistProfiles()
{
    if (m_profilesDamaged)
        co_return;
    const QString text = listText();
    co_await _writeAtomic(AppPaths::supportFile(kProfilesFile), text);
    co_await _writeAtomic(AppPaths::supportFile(kProfilesBackup), text);
    if (m_initRunning)
        m_pushPending = true;
    else
        SyncService::instance().pushNow();
}

QCoro::Task<void> ProfileManager::init()
{
    const QString mainFile = AppPaths::supportFile(kProfilesFile);
    const QString backupFile = AppPaths::supportFile(kProfilesBackup);
    m_initRunning = true;
    m_profilesDamaged = false;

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
            co_await _persistProfiles();
        } else if (ok) {
            if (rehashed)
                co_await _persistProfiles();
            else
                co_await _writeAtomic(backupFile, listText());
        }
    } catch (const std::exception &e) {
        noteFailure("Profilliste nicht geschrieben", e);
    }

    bool activeLive = false;
    for (const Profile &p : profiles)
        activeLive = activeLive || p.id == activeId;
    if (!activeLive && !profiles.isEmpty())
        activeId = profiles.first().id;

    const qint64 cutoff = nowMs() - TombstoneKeepMs;
    deletedProfiles.erase(std::remove_if(deletedProfiles.begin(), deletedProfiles.end(),
                                         [cutoff](const Profile &p) { return p.updatedAtMs > 0 && p.updatedAtMs < cutoff; }),
                          deletedProfiles.end());

    try {
        co_await dropUntouchedPlaceholder();
    } catch (const std::exception &e) {
        noteFailure("Platzhalter nicht entfernt", e);
    }
    _loadData();
    co_await CategoryOrderStore::instance().initFor(activeId);

    m_initRunning = false;
    if (m_pushPending) {
        m_pushPending = false;
        SyncService::instance().pushNow();
    }
    Q_EMIT profilesChanged();
}

QCoro::Task<void> ProfileManager::reload()
{
    // Changes of the last seconds reach the file first, merged with what the
    // synchronisation just wrote there.
    co_await writeDataMergedWithDisk();
    profiles.clear();
    deletedProfiles.clear();
    activeId = QStringLiteral("default");
    co_await init();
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
        co_await _persistProfiles();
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
    const QJsonValue fav = o->value(QStringLiteral("favorites"));
    if (fav.isObject()) {
        const QJsonObject f = fav.toObject();
        for (auto it = f.begin(); it != f.end(); ++it)
            if (it.value().isArray() && !it.value().toArray().isEmpty())
                return true;
    }
    return false;
}

QCoro::Task<void> ProfileManager::dropUntouchedPlaceholder()
{
    if (profiles.size() < 2 || m_profilesDamaged)
        co_return;
    QList<Profile> candidates;
    for (const Profile &p : profiles)
        if (p.auto_)
            candidates.append(p);
    if (candidates.isEmpty())
        co_return;
    // Whatever the active profile did in the last seconds counts as history.
    co_await jetztSichern();

    bool dropped = false;
    for (const Profile &c : candidates) {
        if (profiles.size() < 2)
            break;
        if (_hasHistory(c.id))
            continue;
        profiles.erase(std::remove_if(profiles.begin(), profiles.end(), [&c](const Profile &p) { return p.id == c.id; }),
                       profiles.end());
        if (activeId == c.id)
            activeId = profiles.first().id;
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
    if (dropped) {
        co_await _persistProfiles();
        _loadData();
        co_await CategoryOrderStore::instance().initFor(activeId);
        Q_EMIT profilesChanged();
    }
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
    co_await _persistProfiles();
    Q_EMIT profilesChanged();
    co_return p;
}

QCoro::Task<void> ProfileManager::waitForDataWrites(QString file)
{
    // An empty turn on the file's queue: returns when running writes are done
    // and lets waiting ones lapse (the file is about to go).
    co_await WriteQueue::run(file, []() -> QCoro::Task<void> { co_return; });
}

QCoro::Task<void> ProfileManager::deleteProfile(QString id)
{
    if (profiles.size() < 2 || !profileById(id))
        co_return;
    const bool wasActive = id == activeId;
    if (wasActive)
        m_saveTimer.stop(); // its pending viewing data goes with it
    const qint64 now = nowMs();
    for (int i = profiles.size() - 1; i >= 0; --i) {
        if (profiles[i].id != id)
            continue;
        Profile tomb = profiles.takeAt(i);
        tomb.deleted = true;
        tomb.updatedAtMs = now;
        tomb.auto_ = false;
        deletedProfiles.append(tomb);
    }
    if (const auto file = dataFileFor(id)) {
        co_await waitForDataWrites(*file);
        deleteFile(*file);
    }
    if (const auto order = categoryFileFor(id)) {
        deleteFile(*order);
        deleteFile(*order + QStringLiteral(".bak"));
    }
    if (wasActive)
        co_await switchTo(profiles.first().id);
    else
        co_await _persistProfiles();
    Q_EMIT profilesChanged();
}

QCoro::Task<void> ProfileManager::switchTo(QString id)
{
    if (id == activeId || !profileById(id))
        co_return;
    // The previous profile's changes of the last seconds go to its own file.
    co_await jetztSichern();
    activeId = id;
    _loadData();
    std::exception_ptr error;
    try {
        co_await _persistProfiles();
    } catch (...) {
        error = std::current_exception();
    }
    co_await CategoryOrderStore::instance().initFor(id);
    if (lookApplier())
        lookApplier()();
    AppSettings::instance().bumpRevision();
    Q_EMIT profilesChanged();
    if (error)
        std::rethrow_exception(error);
}

QCoro::Task<void> ProfileManager::saveProfiles(std::optional<QString> changedId)
{
    if (changedId)
        if (Profile *p = profileById(*changedId))
            p->touch();
    co_await _persistProfiles();
    Q_EMIT profilesChanged();
}

QCoro::Task<void> ProfileManager::saveProfileLook(QString id, LookChange change)
{
    Profile *target = profileById(id);
    if (!target)
        target = profileById(active().id);
    if (!target)
        co_return;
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
    co_await _persistProfiles();
    if (isActive) {
        if (lookApplier())
            lookApplier()();
        AppSettings::instance().bumpRevision();
    }
    Q_EMIT profilesChanged();
}

// ---- viewing data ----------------------------------------------------------

QString ProfileManager::titleKey(const QString &title, std::optional<int> year)
{
    return normalizeTitle(title) + QLatin1Char('|') + (year ? QString::number(*year) : QString());
}

void ProfileManager::resetData()
{
    vodSortIndex = 0;
    seriesSortIndex = 0;
    vodGridView = true;
    seriesGridView = true;
    prefsAt = 0;
    lastTab = 0;
    lastCategory.clear();
    lastLiveChannel.reset();
    favorites.clear();
    for (const QString &s : kFavoriteSections)
        favorites.insert(s, IdSet());
    gemerkt.clear();
    for (const QString &s : kGemerktSections)
        gemerkt.insert(s, IdSet());
    radioFavorites.clear();
    movies.clear();
    moviesByTitle.clear();
    episodes.clear();
    series.clear();
    seriesByTitle.clear();
}

void ProfileManager::_loadData()
{
    resetData();
    const auto file = dataFileFor(activeId);
    if (!file)
        return;
    if (!QFile::exists(*file)) {
        // These lived in the device settings before they became per profile.
        const AppSettings &s = AppSettings::instance();
        vodSortIndex = s.vodSortIndex;
        vodGridView = s.vodGridView;
        seriesGridView = s.seriesGridView;
        return;
    }
    const auto root = readObject(*file);
    if (!root)
        return;
    const QJsonObject &o = *root;
    auto intValue = [&o](const char *key, auto &target) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (json::isInt(v))
            target = std::remove_reference_t<decltype(target)>(json::truncated(v));
    };
    auto boolValue = [&o](const char *key, bool &target) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isBool())
            target = v.toBool();
    };
    intValue("vodSortIndex", vodSortIndex);
    intValue("seriesSortIndex", seriesSortIndex);
    intValue("prefsAt", prefsAt);
    boolValue("vodGridView", vodGridView);
    boolValue("seriesGridView", seriesGridView);

    int scheme = 1;
    intValue("lastTabScheme", scheme);
    if (scheme == 3)
        intValue("lastTab", lastTab);

    const QJsonValue channel = o.value(QStringLiteral("lastLiveChannel"));
    if (json::isInt(channel))
        lastLiveChannel = json::truncated(channel);

    const QJsonValue cats = o.value(QStringLiteral("lastCategory"));
    if (cats.isObject()) {
        const QJsonObject c = cats.toObject();
        for (auto it = c.begin(); it != c.end(); ++it)
            if (it.value().isString())
                lastCategory.insert(it.key(), it.value().toString());
    }

    auto readSets = [&o](const char *key, QMap<QString, IdSet> &target) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isObject())
            return;
        const QJsonObject m = v.toObject();
        for (auto it = m.begin(); it != m.end(); ++it) {
            if (!target.contains(it.key()) || !it.value().isArray())
                continue;
            for (const QJsonValue &id : it.value().toArray())
                if (json::isInt(id))
                    target[it.key()].insert(json::truncated(id));
        }
    };
    readSets("favorites", favorites);
    readSets("gemerkt", gemerkt);

    const QJsonValue radio = o.value(QStringLiteral("radioFavorites"));
    if (radio.isArray())
        for (const QJsonValue &v : radio.toArray())
            if (v.isString())
                radioFavorites << v.toString();

    auto readById = [&o](const char *key, auto &target, auto reader) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isObject())
            return;
        const QJsonObject m = v.toObject();
        for (auto it = m.begin(); it != m.end(); ++it) {
            bool ok = false;
            const qint64 id = it.key().toLongLong(&ok);
            if (!ok)
                continue;
            if (auto entry = reader(it.value()))
                target.insert(id, *entry);
        }
    };
    auto readByTitle = [&o](const char *key, auto &target, auto reader) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isObject())
            return;
        const QJsonObject m = v.toObject();
        for (auto it = m.begin(); it != m.end(); ++it)
            if (auto entry = reader(it.value()))
                target.insert(it.key(), *entry);
    };
    readById("movies", movies, MediaProgress::fromJson);
    readByTitle("moviesByTitle", moviesByTitle, MediaProgress::fromJson);
    readById("episodes", episodes, MediaProgress::fromJson);
    readById("series", series, SeriesResume::fromJson);
    readByTitle("seriesByTitle", seriesByTitle, SeriesResume::fromJson);
}

QString ProfileManager::dataText() const
{
    JsonMap m;
    m.insert(QStringLiteral("vodSortIndex"), vodSortIndex);
    m.insert(QStringLiteral("seriesSortIndex"), seriesSortIndex);
    m.insert(QStringLiteral("vodGridView"), vodGridView);
    m.insert(QStringLiteral("seriesGridView"), seriesGridView);
    m.insert(QStringLiteral("prefsAt"), prefsAt);
    m.insert(QStringLiteral("lastTab"), lastTab);
    m.insert(QStringLiteral("lastTabScheme"), 3);
    JsonMap cats;
    for (auto it = lastCategory.constBegin(); it != lastCategory.constEnd(); ++it)
        cats.insert(it.key(), it.value());
    m.insert(QStringLiteral("lastCategory"), cats);
    m.insert(QStringLiteral("lastLiveChannel"), lastLiveChannel ? QJsonValue(*lastLiveChannel) : QJsonValue(QJsonValue::Null));
    JsonMap fav;
    for (const QString &s : kFavoriteSections)
        fav.insert(s, idArray(favorites.value(s)));
    m.insert(QStringLiteral("favorites"), fav);
    JsonMap marked;
    for (const QString &s : kGemerktSections)
        marked.insert(s, idArray(gemerkt.value(s)));
    m.insert(QStringLiteral("gemerkt"), marked);
    m.insert(QStringLiteral("radioFavorites"), QJsonArray::fromStringList(radioFavorites));
    m.insert(QStringLiteral("movies"), mapJson(movies));
    m.insert(QStringLiteral("moviesByTitle"), mapJson(moviesByTitle));
    m.insert(QStringLiteral("episodes"), mapJson(episodes));
    m.insert(QStringLiteral("series"), mapJson(series));
    m.insert(QStringLiteral("seriesByTitle"), mapJson(seriesByTitle));
    return m.toText();
}

void ProfileManager::_persistData()
{
    if (m_saveTimer.isActive())
        return; // later changes ride along with the pending write
    m_saveTimer.start(SaveDelayMs, [this] { onSaveTimer(); });
}

void ProfileManager::onSaveTimer()
{
    [](ProfileManager *self) -> QCoro::Task<void> {
        try {
            co_await self->_datenJetztSchreiben();
        } catch (const std::exception &e) {
            CrashLog::write(QStringLiteral("Zone"), QString::fromUtf8(e.what()), CrashLog::currentStack());
        }
    }(this);
}

QCoro::Task<void> ProfileManager::writeData(QString file, QString text)
{
    co_await _writeAtomic(file, text);
    SyncService::instance().scheduleUpload();
}

QCoro::Task<void> ProfileManager::_datenJetztSchreiben()
{
    const auto file = dataFileFor(activeId);
    if (!file)
        co_return;
    co_await writeData(*file, dataText());
}

QCoro::Task<void> ProfileManager::jetztSichern()
{
    const auto file = dataFileFor(activeId);
    if (m_saveTimer.isActive()) {
        m_saveTimer.stop();
        co_await _datenJetztSchreiben();
    } else if (file && WriteQueue::busy(*file)) {
        // A write of this file is under way: when this returns, the file
        // holds at least what memory holds now.
        co_await _datenJetztSchreiben();
    }
}

QCoro::Task<void> ProfileManager::writeDataMergedWithDisk()
{
    const auto file = dataFileFor(activeId);
    if (!file || !(m_saveTimer.isActive() || WriteQueue::busy(*file))) {
        m_saveTimer.stop();
        co_return;
    }
    m_saveTimer.stop();
    const QString path = *file;
    const QString memory = dataText();
    co_await WriteQueue::run(path, [path, memory]() -> QCoro::Task<void> {
        const QString error = co_await QtConcurrent::run([path, memory]() -> QString {
            try {
                QString text = memory;
                if (const auto disk = readAllBytes(path))
                    text = SyncMerge::_mergeProfileData(memory, QString::fromUtf8(*disk));
                safefile::writeAtomicBlocking(path, text.toUtf8());
                return {};
            } catch (const std::exception &e) {
                return QString::fromUtf8(e.what());
            }
        });
        if (!error.isEmpty())
            throw IoError(error.toStdString());
    });
    SyncService::instance().scheduleUpload();
}

// Movies

void ProfileManager::saveMovieProgress(int streamId, ms position, ms duration, const QString &title,
                                       std::optional<int> year)
{
    const MediaProgress p{position.count(), duration.count(), nowMs(), false};
    movies.insert(streamId, p);
    moviesByTitle.insert(titleKey(title, year), p);
    _persistData();
}

std::optional<MediaProgress> ProfileManager::movieProgressFor(int streamId, const QString &title,
                                                              std::optional<int> year) const
{
    if (const MediaProgress *p = movies.find(streamId))
        return p->isFinished() ? std::nullopt : std::optional(*p);
    const MediaProgress *p = moviesByTitle.find(titleKey(title, year));
    if (!p || p->isFinished())
        return std::nullopt;
    return *p;
}

void ProfileManager::clearMovieProgress(int streamId, const QString &title, std::optional<int> year)
{
    const MediaProgress mark{0, 0, nowMs(), true};
    movies.insert(streamId, mark);
    moviesByTitle.insert(titleKey(title, year), mark);
    _persistData();
}

OrderedMap<qint64, MediaProgress> ProfileManager::unfinishedMovies() const
{
    OrderedMap<qint64, MediaProgress> out;
    for (qint64 id : movies.keys()) {
        const MediaProgress &p = movies.value(id);
        if (!p.deleted && !p.isFinished() && p.pos > 30'000)
            out.insert(id, p);
    }
    return out;
}

// Episodes and series

void ProfileManager::saveEpisodeProgress(int seriesId, const Episode &episode, ms position, ms duration,
                                         const QString &seriesTitle, std::optional<int> year)
{
    const qint64 now = nowMs();
    episodes.insert(episode.id, MediaProgress{position.count(), duration.count(), now, false});
    SeriesResume r;
    r.episodeId = episode.id;
    r.season = episode.season;
    r.episodeNum = episode.episodeNum;
    r.title = episode.title;
    r.pos = position.count();
    r.dur = duration.count();
    r.at = now;
    series.insert(seriesId, r);
    seriesByTitle.insert(titleKey(seriesTitle, year), r);
    _persistData();
}

void ProfileManager::completeEpisode(int seriesId, const Episode &finished, ms duration, const Episode *next,
                                     const QString &seriesTitle, std::optional<int> year)
{
    qint64 d = duration.count();
    if (d < 1)
        d = qint64(finished.durationSecs.value_or(0)) * 1000;
    const qint64 now = nowMs();
    episodes.insert(finished.id, MediaProgress{d, std::max<qint64>(d, 1), now, false});
    SeriesResume r;
    r.at = now;
    if (!next) {
        // A deletion mark, not a removal: a merge with another device must
        // not bring the finished series back into "continue watching".
        r.deleted = true;
    } else {
        r.episodeId = next->id;
        r.season = next->season;
        r.episodeNum = next->episodeNum;
        r.title = next->title;
        r.pos = 0;
        r.dur = qint64(next->durationSecs.value_or(0)) * 1000;
    }
    series.insert(seriesId, r);
    seriesByTitle.insert(titleKey(seriesTitle, year), r);
    _persistData();
}

std::optional<MediaProgress> ProfileManager::episodeProgressFor(int episodeId) const
{
    const MediaProgress *p = episodes.find(episodeId);
    if (!p || p->isFinished())
        return std::nullopt;
    return *p;
}

bool ProfileManager::episodeFinished(int episodeId) const
{
    const MediaProgress *p = episodes.find(episodeId);
    return p && p->isFinished();
}

std::optional<SeriesResume> ProfileManager::seriesResumeFor(int seriesId, const QString &title,
                                                            std::optional<int> year) const
{
    if (const SeriesResume *r = series.find(seriesId))
        return r->deleted ? std::nullopt : std::optional(*r);
    const SeriesResume *r = seriesByTitle.find(titleKey(title, year));
    if (!r || r->deleted)
        return std::nullopt;
    return *r;
}

OrderedMap<qint64, SeriesResume> ProfileManager::allSeriesResume() const
{
    OrderedMap<qint64, SeriesResume> out;
    for (qint64 id : series.keys())
        if (!series.value(id).deleted)
            out.insert(id, series.value(id));
    return out;
}

void ProfileManager::clearSeriesResume(int seriesId, const QString &title, std::optional<int> year)
{
    const qint64 now = nowMs();
    if (const SeriesResume *r = series.find(seriesId))
        episodes.insert(r->episodeId, MediaProgress{0, 0, now, true});
    SeriesResume mark;
    mark.at = now;
    mark.deleted = true;
    series.insert(seriesId, mark);
    seriesByTitle.insert(titleKey(title, year), mark);
    _persistData();
}

// Favourites and watch list

const IdSet &ProfileManager::favoritesFor(const QString &section) const
{
    static const IdSet none;
    auto it = favorites.constFind(section);
    return it == favorites.constEnd() ? none : *it;
}

bool ProfileManager::isFavorite(const QString &section, qint64 id) const { return favoritesFor(section).contains(id); }

void ProfileManager::toggleFavorite(const QString &section, qint64 id)
{
    auto it = favorites.find(section);
    if (it == favorites.end())
        return;
    if (it->contains(id))
        it->remove(id);
    else
        it->insert(id);
    _persistData();
}

const IdSet &ProfileManager::gemerkteFor(const QString &section) const
{
    static const IdSet none;
    auto it = gemerkt.constFind(section);
    return it == gemerkt.constEnd() ? none : *it;
}

bool ProfileManager::isGemerkt(const QString &section, qint64 id) const { return gemerkteFor(section).contains(id); }

void ProfileManager::toggleGemerkt(const QString &section, qint64 id)
{
    auto it = gemerkt.find(section);
    if (it == gemerkt.end())
        return;
    if (it->contains(id))
        it->remove(id);
    else
        it->insert(id);
    _persistData();
}

// List preferences and last places

void ProfileManager::saveUiPrefs(std::optional<bool> seriesGrid, std::optional<int> seriesSort,
                                 std::optional<bool> vodGrid, std::optional<int> vodSort)
{
    if (seriesGrid)
        seriesGridView = *seriesGrid;
    if (seriesSort)
        seriesSortIndex = *seriesSort;
    if (vodGrid)
        vodGridView = *vodGrid;
    if (vodSort)
        vodSortIndex = *vodSort;
    prefsAt = nowMs();
    _persistData();
}

void ProfileManager::saveLastTab(int index)
{
    if (index == lastTab)
        return;
    lastTab = index;
    _persistData();
}

void ProfileManager::saveLastCategory(const QString &section, const std::optional<QString> &categoryId)
{
    lastCategory.insert(section, categoryId.value_or(QString()));
    _persistData();
}

std::optional<QString> ProfileManager::lastCategoryFor(const QString &section) const
{
    const QString id = lastCategory.value(section);
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

void ProfileManager::saveLastLiveChannel(qint64 channelId)
{
    if (lastLiveChannel == channelId)
        return;
    lastLiveChannel = channelId;
    _persistData();
}

} // namespace vyl
