// The files of the profile manager: the profile list with its copy and the
// viewing data of each profile, read and written whole.
#include "core/profiles/profile_manager.h"
#include "core/profiles/profile_manager_detail.h"

#include "core/config/app_settings.h"
#include "core/diagnostics/crash_log.h"
#include "core/storage/safe_file.h"
#include "core/storage/write_queue.h"
#include "core/sync/sync_merge.h"
#include "core/sync/sync_requests.h"
#include "core/utils/app_paths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

namespace vyl {

namespace profiles_detail {

// An empty file gives an empty array, not none; none means that opening or reading failed. Callers
// rely on the difference to tell a file without content from one they could not read.
std::optional<QByteArray> readAllBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = f.readAll();
    // readAll hands back whatever it got before an error, so the error state is checked
    // afterwards. Without this, the first part of a file could pass as the whole.
    if (f.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

std::optional<QJsonObject> readObject(const QString &path, bool *readable)
{
    const auto bytes = readAllBytes(path);
    // Set from the reading alone at first, then lowered below when parsing fails. An empty file
    // therefore ends as not readable, because empty text is not valid JSON.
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

} // namespace profiles_detail

using namespace profiles_detail;

namespace {

// Joins items that are already JSON text, with no quoting or escaping of its own. An empty list
// gives "[]".
QString arrayText(const QStringList &items) { return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']'); }

// JSON object keys are strings, so a numeric id is written in decimal: 42 becomes "42", which
// _loadProgress turns back with toLongLong. Title keys go in unchanged.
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

// The id becomes part of a file name, so it has to pass isSafeId first. Callers take none as "this
// profile has no file" and then neither load nor write viewing data.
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

// Live profiles and tombstones share one array, live ones first. _readProfiles separates them
// again by their deleted flag, so the order within each list survives writing and reading.
QString ProfileManager::listText() const
{
    QStringList items;
    for (const Profile &p : profiles)
        items << p.toJson().toText();
    for (const Profile &p : deletedProfiles)
        items << p.toJson().toText();
    JsonMap m;
    // The array is finished JSON text by now, so it goes in raw instead of as a string value.
    m.insertRaw(QStringLiteral("profiles"), arrayText(items));
    m.insert(QStringLiteral("active"), activeId);
    return m.toText();
}

// Parses into local lists and hands them over at the end. An early false therefore leaves the
// members as they were; the exception path is different and empties both lists. activeId changes
// on success alone, and just when the file names one.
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
            // A bad entry is skipped by itself, so one broken profile does not make the whole file
            // count as unreadable.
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
        // An unreadable file counts as no file; the caller notes it.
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

// Both parameters are taken by value because the coroutine suspends: a reference to a caller's
// temporary could be gone by the time the write runs.
QCoro::Task<void> ProfileManager::_writeAtomic(QString file, QString text)
{
    co_await WriteQueue::run(file, [file, text]() -> QCoro::Task<void> {
        const QByteArray bytes = text.toUtf8();
        // The blocking write runs on a pool thread. An exception there comes back as a Failure
        // value and is thrown again below, so whoever awaits this sees the error and the queue's
        // turn ends with it.
        const safefile::Failure failure = co_await QtConcurrent::run(
            [file, bytes] { return safefile::failureOf([&] { safefile::writeAtomicBlocking(file, bytes); }); });
        failure.rethrow();
    });
}

QCoro::Task<StoreWrite> ProfileManager::_persistProfiles()
{
    if (m_profilesDamaged) {
        // Neither copy could be read at start: writing the list of this run
        // over them would lose every profile they hold.
        co_return StoreWrite::failed(WriteProblem::Damaged, QStringLiteral("profiles.json unlesbar, nicht ueberschrieben"));
    }
    // Taken once before the first suspension, so both files receive the same text even if the list
    // changes while the first one is being written.
    const QString text = listText();
    try {
        // One after the other, the copy last: if writing the main file fails, the copy is not
        // touched and still holds the earlier list.
        co_await _writeAtomic(AppPaths::supportFile(ProfilesFile), text);
        co_await _writeAtomic(AppPaths::supportFile(ProfilesBackup), text);
    } catch (const std::exception &e) {
        co_return StoreWrite::failedBy(e);
    }
    // While init runs, the upload is just noted in m_pushPending instead of being requested for
    // each write along the way.
    if (m_initRunning)
        m_pushPending = true;
    else
        SyncRequests::pushNow();
    co_return StoreWrite::written();
}

QCoro::Task<void> ProfileManager::waitForDataWrites(QString file)
{
    // An empty turn on the file's queue: returns when running writes are done
    // and lets waiting ones lapse (the file is about to go).
    co_await WriteQueue::run(file, []() -> QCoro::Task<void> { co_return; });
}

// Sections count only if the target map already has them as keys, so the maps must be prepared
// before this runs (_loadData calls resetData first). The lists are read before their changes,
// because readChanges looks up in them whether an added id is still present.
void ProfileManager::_loadLists(const QJsonObject &o)
{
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

    // The last change of each id; removals are kept for as long as
    // profile tombstones, additions only for ids still in the list.
    const qint64 forgetBefore = nowMs() - TombstoneKeepMs;
    auto readChanges = [&o, forgetBefore](const char *key, const QMap<QString, IdSet> &sets, ListChanges &target) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isObject())
            return;
        const QJsonObject bySection = v.toObject();
        for (auto sec = bySection.begin(); sec != bySection.end(); ++sec) {
            if (!sets.contains(sec.key()) || !sec.value().isObject())
                continue;
            const QJsonObject byId = sec.value().toObject();
            for (auto it = byId.begin(); it != byId.end(); ++it) {
                bool ok = false;
                const qint64 id = it.key().toLongLong(&ok);
                const QJsonObject entry = it.value().toObject();
                const QJsonValue at = entry.value(QStringLiteral("at"));
                if (!ok || !json::isInt(at))
                    continue;
                // Only a literal true marks a removal; a missing "del" means an addition. This
                // matches dataText, which writes "del" for removals alone.
                const ListChange change{json::truncated(at), entry.value(QStringLiteral("del")) == QJsonValue(true)};
                // Example: at time 10,000,000,000 the limit is 2,224,000,000. A removal at
                // 2,000,000,000 is forgotten and one exactly at the limit is kept. An addition at
                // 2,000,000,000 is kept whatever its age, provided its id is still in the list.
                if (change.deleted ? change.at < forgetBefore : !sets.value(sec.key()).contains(id))
                    continue;
                target[sec.key()].insert(id, change);
            }
        }
    };
    readChanges("favoritesChanges", favorites, favoritesChanges);
    readChanges("gemerktChanges", gemerkt, gemerktChanges);
}

// Each entry stands for itself: a key that is not a whole number ("12a") or a value the reader
// rejects drops that entry and the rest still loads. Title keys are taken as they stand.
void ProfileManager::_loadProgress(const QJsonObject &o)
{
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

// Starts with resetData so that nothing of the profile loaded before remains. activeId must
// already name the new profile. Each later step overwrites a value only when the file holds one of
// the right kind, so missing or odd fields keep their reset values.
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
    // A file that exists but cannot be parsed leaves the reset values; the device settings above
    // stand in for a missing file only.
    if (!root)
        return;
    const QJsonObject &o = *root;
    auto intValue = [&o](const char *key, auto &target) {
        const QJsonValue v = o.value(QLatin1String(key));
        // The cast follows the target's own type, so prefsAt keeps 64 bits while the sort indexes
        // are narrowed to int. The reference has to be stripped because decltype of the parameter
        // is a reference type.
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

    // A file without a scheme counts as scheme 1. The stored tab index is used only under scheme
    // 3, the number dataText writes; under another one, lastTab keeps its reset value. The two
    // places must change together.
    int scheme = 1;
    intValue("lastTabScheme", scheme);
    if (scheme == 3)
        intValue("lastTab", lastTab);

    const QJsonValue channel = o.value(QStringLiteral("lastLiveChannel"));
    // dataText writes null when there is no channel; null is not an integer, so the optional stays
    // empty.
    if (json::isInt(channel))
        lastLiveChannel = json::truncated(channel);

    const QJsonValue cats = o.value(QStringLiteral("lastCategory"));
    if (cats.isObject()) {
        const QJsonObject c = cats.toObject();
        for (auto it = c.begin(); it != c.end(); ++it)
            if (it.value().isString())
                lastCategory.insert(it.key(), it.value().toString());
    }

    _loadLists(o);

    const QJsonValue radio = o.value(QStringLiteral("radioFavorites"));
    if (radio.isArray())
        for (const QJsonValue &v : radio.toArray())
            if (v.isString())
                radioFavorites << v.toString();

    _loadProgress(o);
}

// Builds the whole text without suspending, so it shows memory at one moment. The keys must match
// those _loadData, _loadLists and _loadProgress read. The file is replaced as a whole, so a field
// left out here is gone after the next plain write.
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
    // Goes through the fixed section names rather than the map's keys, so each section appears in
    // the file, with an empty array when it has no ids.
    for (const QString &s : FavoriteSections)
        fav.insert(s, idArray(favorites.value(s)));
    m.insert(QStringLiteral("favorites"), fav);
    JsonMap marked;
    for (const QString &s : GemerktSections)
        marked.insert(s, idArray(gemerkt.value(s)));
    m.insert(QStringLiteral("gemerkt"), marked);
    m.insert(QStringLiteral("radioFavorites"), QJsonArray::fromStringList(radioFavorites));
    m.insert(QStringLiteral("movies"), mapJson(movies));
    m.insert(QStringLiteral("moviesByTitle"), mapJson(moviesByTitle));
    m.insert(QStringLiteral("episodes"), mapJson(episodes));
    m.insert(QStringLiteral("series"), mapJson(series));
    m.insert(QStringLiteral("seriesByTitle"), mapJson(seriesByTitle));
    // Example: id 7 removed from "vod" at time 1000 becomes {"vod":{"7":{"at":1000,"del":true}}}.
    // An addition has "at" alone.
    auto changesJson = [](const ListChanges &changes) {
        JsonMap bySection;
        for (auto sec = changes.constBegin(); sec != changes.constEnd(); ++sec) {
            JsonMap byId;
            for (auto it = sec->constBegin(); it != sec->constEnd(); ++it) {
                JsonMap entry;
                entry.insert(QStringLiteral("at"), it->at);
                if (it->deleted)
                    entry.insert(QStringLiteral("del"), true);
                byId.insert(QString::number(it.key()), entry);
            }
            bySection.insert(sec.key(), byId);
        }
        return bySection;
    };
    // Written only once a list changed, so files stay as they were before.
    if (!favoritesChanges.isEmpty())
        m.insert(QStringLiteral("favoritesChanges"), changesJson(favoritesChanges));
    if (!gemerktChanges.isEmpty())
        m.insert(QStringLiteral("gemerktChanges"), changesJson(gemerktChanges));
    return m.toText();
}

// The running timer is not restarted, so steady changes cannot keep putting the write off. Changes
// at 0, 1 and 2.9 seconds all reach the file with the write at 3 seconds, since the text is built
// when the timer fires.
void ProfileManager::_persistData()
{
    if (m_saveTimer.isActive())
        return; // later changes ride along with the pending write
    m_saveTimer.start(SaveDelayMs, [this] { onSaveTimer(); });
}

void ProfileManager::onSaveTimer()
{
    // Nobody awaits this task, so exceptions have to be caught and logged inside it. The manager
    // is passed as a parameter because parameters live in the coroutine's frame; a capture would
    // live in the temporary lambda, which is gone once this statement ends.
    [](ProfileManager *self) -> QCoro::Task<void> {
        try {
            co_await self->_datenJetztSchreiben();
        } catch (const std::exception &e) {
            CrashLog::write(QStringLiteral("Zone"), QString::fromUtf8(e.what()), CrashLog::currentStack());
        }
    }(this);
}

// The upload is scheduled after the write has succeeded; a failed write throws past it.
QCoro::Task<void> ProfileManager::writeData(QString file, QString text)
{
    co_await _writeAtomic(file, text);
    SyncRequests::scheduleUpload();
}

// File name and text are both fixed before the first suspension, so a change of activeId during
// the write cannot put one profile's data into another's file.
QCoro::Task<void> ProfileManager::_datenJetztSchreiben()
{
    const auto file = dataFileFor(activeId);
    if (!file)
        co_return;
    co_await writeData(*file, dataText());
}

// Writes when a delayed write is waiting or one is under way, and otherwise returns at once. It
// must run while activeId still belongs to the data in memory, so before a switch. A failed write
// throws to the caller.
QCoro::Task<void> ProfileManager::jetztSichern()
{
    const auto file = dataFileFor(activeId);
    if (m_saveTimer.isActive()) {
        // Stopped before writing, so the timer does not fire later and write the same data again.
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
    // With no write waiting or running, memory has nothing newer than the file, so the file is
    // left alone for the reload to read.
    if (!file || !(m_saveTimer.isActive() || WriteQueue::busy(*file))) {
        m_saveTimer.stop();
        co_return;
    }
    m_saveTimer.stop();
    const QString path = *file;
    const QString memory = dataText();
    // The file is read inside the queue's turn, not before it: earlier queued writes are then
    // finished, and no other queued write can come between reading, merging and writing.
    co_await WriteQueue::run(path, [path, memory]() -> QCoro::Task<void> {
        const safefile::Failure failure = co_await QtConcurrent::run([path, memory] {
            return safefile::failureOf([&] {
                QString text = memory;
                // When the file is missing or cannot be read there is nothing to merge, and memory
                // is written as it is.
                if (const auto disk = readAllBytes(path))
                    text = SyncMerge::_mergeProfileData(memory, QString::fromUtf8(*disk));
                safefile::writeAtomicBlocking(path, text.toUtf8());
            });
        });
        failure.rethrow();
    });
    SyncRequests::scheduleUpload();
}

} // namespace vyl
