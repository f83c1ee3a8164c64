/*
 * Merges two sets of synchronised files into one, choosing a rule for each file by its name.
 * _mergeAll pairs the files of both sides, hands each pair to _mergeProfiles, _newerOf or
 * _mergeProfileData, and finally drops the files of profiles that the merged list marks as
 * deleted. Nearly every decision compares "at" times, and most ties go to the local side. The
 * functions work on JSON text and share no data, which lets mergeAllOffThread run the whole merge
 * on a worker.
 */
#include "core/sync/sync_merge.h"

#include "core/diagnostics/crash_log.h"
#include "core/utils/json_map.h"

#include <QCoreApplication>
#include <QHash>
#include <QThread>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMap>
#include <QStringList>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include <atomic>

namespace vyl {

// These maps are merged item by item and set the age that _maxAt reports. A progress map not
// listed here would be taken whole from one side.
const char *const SyncMerge::ProgressMaps[5] = {"movies", "moviesByTitle", "episodes", "series", "seriesByTitle"};

namespace {

// Broken JSON and valid JSON with another root, such as an array, both give none; the two profile
// merges then return the local text unchanged.
std::optional<QJsonObject> parseObject(const QString &text)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

QString compact(const QJsonObject &o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// "at" of an entry: number cut toward zero, missing or null 0; nullopt when
// present but not a number.
std::optional<qint64> readAt(const QJsonObject &entry)
{
    const QJsonValue v = entry.value(QStringLiteral("at"));
    if (json::isNone(v))
        return 0;
    if (!v.isDouble())
        return std::nullopt;
    return json::truncated(v);
}

} // namespace

// Incoming files keep their order and files found only here follow: incoming A, B and local B, C
// give A, merged B, C.
SyncFileMap SyncMerge::_mergeAll(const SyncFileMap &local, const SyncFileMap &incoming)
{
    SyncFileMap result = incoming;
    QHash<QString, int> index;
    for (int i = 0; i < result.size(); ++i)
        index.insert(result[i].first, i);
    QSet<QString> both;
    for (const auto &[name, text] : local) {
        auto it = index.constFind(name);
        if (it != index.constEnd()) {
            both.insert(name);
            continue;
        }
        index.insert(name, int(result.size()));
        result.append({name, text});
    }
    QHash<QString, QString> localText;
    for (const auto &[name, text] : local)
        localText.insert(name, text);
    // Only names found on both sides need a rule; the others already stand in result with their
    // text. The entry is rewritten in place, so the order stays.
    for (auto &[name, text] : result) {
        if (!both.contains(name))
            continue;
        const QString mine = localText.value(name);
        const QString theirs = text;
        if (name == QLatin1String("profiles.json"))
            text = _mergeProfiles(mine, theirs);
        else if (name.startsWith(QLatin1String("category_order_")))
            text = _newerOf(mine, theirs);
        else
            text = _mergeProfileData(mine, theirs);
    }

    // Deletions are read from the merged list, not from either side. If one side deleted a profile
    // at 100 and the other changed it at 120, the newer entry has no "del" and its file stays.
    std::optional<QString> profiles;
    for (const auto &[name, text] : result)
        if (name == QLatin1String("profiles.json"))
            profiles = text;
    QSet<QString> deadFiles;
    for (const QString &id : _tombstonedIds(profiles))
        deadFiles.insert(QStringLiteral("profile_%1.json").arg(id));
    if (!deadFiles.isEmpty())
        result.removeIf([&deadFiles](const QPair<QString, QString> &entry) { return deadFiles.contains(entry.first); });
    return result;
}

// The sets are taken by value because a coroutine can outlive its caller's variables; moving them
// into the lambda gives the worker its own data.
QCoro::Task<SyncFileMap> SyncMerge::mergeAllOffThread(SyncFileMap local, SyncFileMap incoming)
{
    co_return co_await QtConcurrent::run(
        [local = std::move(local), incoming = std::move(incoming)] { return _mergeAll(local, incoming); });
}

QSet<QString> SyncMerge::_tombstonedIds(const std::optional<QString> &profilesText)
{
    QSet<QString> out;
    if (!profilesText)
        return out;
    const auto o = parseObject(*profilesText);
    if (!o || !o->value(QStringLiteral("profiles")).isArray())
        return out;
    for (const QJsonValue &v : o->value(QStringLiteral("profiles")).toArray()) {
        if (!v.isObject())
            continue;
        const QJsonObject p = v.toObject();
        // Only a JSON true marks a deletion; 1 or "true" does not. Unreadable lists yield no ids,
        // so no file is dropped on their account.
        if (p.value(QStringLiteral("del")) == QJsonValue(true) && p.value(QStringLiteral("id")).isString())
            out.insert(p.value(QStringLiteral("id")).toString());
    }
    return out;
}

QString SyncMerge::_mergeProfiles(const QString &local, const QString &incoming)
{
    const auto mine = parseObject(local);
    const auto theirs = parseObject(incoming);
    if (!mine || !theirs)
        return local;
    const QString kProfiles = QStringLiteral("profiles");
    // A missing "profiles" counts as an empty list, but one of another type, null included, makes
    // the whole merge fall back to the local text.
    for (const auto *o : {&*mine, &*theirs}) {
        const QJsonValue p = o->value(kProfiles);
        if (!p.isUndefined() && !p.isArray())
            return local;
    }

    // A hash has no order, so the order of the ids is kept beside it: incoming ones first, then
    // ids known only here. A repeated incoming id keeps its first place but takes its last entry.
    QStringList order;
    QHash<QString, QJsonObject> table;
    for (const QJsonValue &v : theirs->value(kProfiles).toArray()) {
        if (!v.isObject() || !v.toObject().value(QStringLiteral("id")).isString())
            continue;
        const QString id = v.toObject().value(QStringLiteral("id")).toString();
        if (!table.contains(id))
            order << id;
        table.insert(id, v.toObject());
    }
    for (const QJsonValue &v : mine->value(kProfiles).toArray()) {
        if (!v.isObject() || !v.toObject().value(QStringLiteral("id")).isString())
            continue;
        const QJsonObject entry = v.toObject();
        const QString id = entry.value(QStringLiteral("id")).toString();
        const auto l = readAt(entry);
        // One local time that is no number gives up the merge. An incoming time is checked only
        // when its id also exists here.
        if (!l)
            return local;
        auto it = table.find(id);
        if (it == table.end()) {
            order << id;
            table.insert(id, entry);
            continue;
        }
        const auto r = readAt(*it);
        if (!r)
            return local;
        if (*r < *l) {
            *it = entry;
        } else if (*l == *r) {
            // On equal times the local entry wins, except when it is marked "auto" and the
            // incoming one is not. Two entries without "at" both count as 0 and are settled here
            // too.
            const bool localAuto = entry.value(QStringLiteral("auto")) == QJsonValue(true);
            const bool incomingAuto = it->value(QStringLiteral("auto")) == QJsonValue(true);
            if (!(localAuto && !incomingAuto))
                *it = entry;
        }
    }

    QJsonArray list;
    for (const QString &id : order)
        list.append(table.value(id));
    // The active profile is this device's own choice; the incoming one only fills a gap, and with
    // neither the key is written as null.
    QJsonValue active = mine->value(QStringLiteral("active"));
    if (json::isNone(active))
        active = theirs->value(QStringLiteral("active"));
    if (active.isUndefined())
        active = QJsonValue::Null;
    // The text is built anew from these two keys, so any other top-level key of either side is not
    // carried over. A new key has to be merged and inserted here.
    JsonMap out;
    out.insert(kProfiles, list);
    out.insert(QStringLiteral("active"), active);
    return out.toText();
}

qint64 SyncMerge::_maxAt(const QJsonObject &data)
{
    // Starting at 0 means that data without usable times is the oldest possible; entries whose
    // time is no integer are passed over.
    qint64 best = 0;
    for (const char *name : ProgressMaps) {
        const QJsonValue m = data.value(QLatin1String(name));
        if (!m.isObject())
            continue;
        const QJsonObject map = m.toObject();
        for (auto it = map.begin(); it != map.end(); ++it) {
            if (!it.value().isObject())
                continue;
            const QJsonValue at = it.value().toObject().value(QStringLiteral("at"));
            if (json::isInt(at))
                best = std::max<qint64>(best, json::truncated(at));
        }
    }
    return best;
}

namespace {

// The time of a progress or change entry: 0 for no object or no "at",
// nullopt for an "at" that is no integer.
std::optional<qint64> entryAt(const QJsonValue &entry)
{
    if (!entry.isObject())
        return 0;
    const QJsonValue at = entry.toObject().value(QStringLiteral("at"));
    if (at.isUndefined())
        return 0;
    if (!json::isInt(at))
        return std::nullopt;
    return json::truncated(at);
}

// Builds an object from entries in key order: every insert lands at the
// end, so a big map is built in linear time (inserting into the middle of a
// QJsonObject moves everything behind it).
QJsonObject objectOf(const QMap<QString, QJsonValue> &entries)
{
    QJsonObject out;
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

// Anything but an object gives an empty map, so a missing section can be merged like a present
// one.
QMap<QString, QJsonValue> entriesOf(const QJsonValue &value)
{
    QMap<QString, QJsonValue> out;
    if (!value.isObject())
        return out;
    const QJsonObject o = value.toObject();
    for (auto it = o.constBegin(); it != o.constEnd(); ++it)
        out.insert(it.key(), it.value());
    return out;
}

// A "prefsAt" that is no number counts as missing (0): one bad value must
// not stop every later pull. Noted once per run.
qint64 prefsAtOf(const QJsonObject &o)
{
    const QJsonValue v = o.value(QStringLiteral("prefsAt"));
    if (!json::isNone(v) && !v.isDouble()) {
        static std::atomic<bool> noted = false;
        if (!noted.exchange(true)) {
            // The merge may run on a worker: the log is written on the UI thread.
            auto write = [] { CrashLog::note(QStringLiteral("Sync: prefsAt ist keine Zahl, gilt als 0")); };
            if (QCoreApplication *app = QCoreApplication::instance(); app && QThread::currentThread() != app->thread())
                QMetaObject::invokeMethod(app, write, Qt::QueuedConnection);
            else
                write();
        }
    }
    return json::truncated(v);
}

void mergePrefs(const QJsonObject &mine, const QJsonObject &theirs, QJsonObject &base)
{
    const qint64 pl = prefsAtOf(mine), pr = prefsAtOf(theirs);
    // Equal times leave base alone, so its settings then come from the side that _mergeProfileData
    // chose as base.
    if (pl == pr)
        return;
    // The settings move as a group from the newer side: with local 10 and incoming 20 the incoming
    // values replace those in base. A key the winner lacks keeps the value base has.
    const QJsonObject &winner = pr > pl ? theirs : mine;
    for (const char *key : {"vodSortIndex", "seriesSortIndex", "vodGridView", "seriesGridView", "prefsAt"}) {
        const QString k = QLatin1String(key);
        if (winner.contains(k))
            base.insert(k, winner.value(k));
    }
}

// Per item the newer "at" wins; a tie or a time that is no integer keeps
// the local entry.
void mergeProgress(const QJsonObject &mine, const QJsonObject &theirs, QJsonObject &base)
{
    for (const char *name : SyncMerge::ProgressMaps) {
        const QString k = QLatin1String(name);
        QMap<QString, QJsonValue> merged = entriesOf(mine.value(k));
        if (theirs.value(k).isObject()) {
            const QJsonObject in = theirs.value(k).toObject();
            for (auto it = in.constBegin(); it != in.constEnd(); ++it) {
                const auto incomingAt = entryAt(it.value());
                const auto current = merged.constFind(it.key());
                // An item unknown here counts as time 0, so an incoming one needs a time above 0
                // to be added. Against a local 100, an incoming 100 changes nothing and 101
                // replaces the entry.
                const auto currentAt = current != merged.constEnd() ? entryAt(*current) : std::optional<qint64>(0);
                if (incomingAt && currentAt && *incomingAt > *currentAt)
                    merged.insert(it.key(), it.value());
            }
        }
        // When nothing was merged the key is not touched, and base keeps whatever it already holds
        // there.
        if (!merged.isEmpty())
            base.insert(k, objectOf(merged));
    }
}

// The last change of each id on either side ("<list>Changes": section ->
// id -> {"at", "del"}): the newer one wins, a tie keeps the local one.
QJsonObject mergeChanges(const QJsonObject &mine, const QJsonObject &theirs, const QString &changesKey)
{
    QJsonObject changes;
    // The local side must come first: its valid entries are all taken, and the incoming ones are
    // then measured against them.
    for (const QJsonObject *side : {&mine, &theirs}) {
        const bool local = side == &mine;
        if (!side->value(changesKey).isObject())
            continue;
        const QJsonObject bySection = side->value(changesKey).toObject();
        for (auto sec = bySection.constBegin(); sec != bySection.constEnd(); ++sec) {
            if (!sec.value().isObject())
                continue;
            QMap<QString, QJsonValue> merged = entriesOf(changes.value(sec.key()));
            const QJsonObject byId = sec.value().toObject();
            for (auto it = byId.constBegin(); it != byId.constEnd(); ++it) {
                const auto at = entryAt(it.value());
                if (!at || !it.value().isObject())
                    continue;
                const auto found = merged.constFind(it.key());
                // Here a missing entry is none, not 0 as in mergeProgress, so an incoming change
                // with time 0 is still taken when the id has no local change.
                const auto current = found != merged.constEnd() ? entryAt(*found) : std::nullopt;
                if (local || !current || *at > *current)
                    merged.insert(it.key(), it.value());
            }
            changes.insert(sec.key(), objectOf(merged));
        }
    }
    return changes;
}

// "favorites" and "gemerkt": the lists of both sides united per section,
// first occurrence kept; an id whose newer change is a removal is left out.
void mergeLists(const QJsonObject &mine, const QJsonObject &theirs, QJsonObject &base)
{
    for (const char *name : {"favorites", "gemerkt"}) {
        const QString k = QLatin1String(name);
        const QString changesKey = k + QStringLiteral("Changes");
        // The changes are merged before the lists because they decide which ids may stay. A change
        // only removes; an id that is in neither list is not added by it.
        const QJsonObject changes = mergeChanges(mine, theirs, changesKey);
        if (!changes.isEmpty())
            base.insert(changesKey, changes);

        QStringList sections;
        QHash<QString, QJsonArray> lists;
        QHash<QString, QSet<QJsonValue>> seen;
        for (const QJsonObject *side : {&mine, &theirs}) {
            if (!side->value(k).isObject())
                continue;
            const QJsonObject o = side->value(k).toObject();
            for (auto it = o.constBegin(); it != o.constEnd(); ++it) {
                if (!it.value().isArray())
                    continue;
                if (!lists.contains(it.key()))
                    sections << it.key();
                // An insert into a QHash can move its values, so both references are fetched anew
                // for each section and used only until the next one.
                QJsonArray &acc = lists[it.key()];
                QSet<QJsonValue> &ids = seen[it.key()];
                const QJsonObject removals = changes.value(it.key()).toObject();
                for (const QJsonValue &id : it.value().toArray()) {
                    if (ids.contains(id))
                        continue;
                    ids.insert(id);
                    // Changes are keyed by the id as decimal text, so 42 looks up "42"; an id that
                    // is no number has no change and stays. With local [1, 2], incoming [2, 3] and
                    // a deletion of "1", 1 is skipped, 2 is taken once and 3 is added: [2, 3].
                    const QJsonValue change =
                        id.isDouble() ? removals.value(QString::number(json::truncated(id))) : QJsonValue();
                    if (!(change.isObject() && change.toObject().value(QStringLiteral("del")) == QJsonValue(true)))
                        acc.append(id);
                }
            }
        }
        // With no list on either side the key is left as base has it, instead of writing an empty
        // object.
        if (sections.isEmpty())
            continue;
        QJsonObject out;
        for (const QString &s : sections)
            out.insert(s, lists.value(s));
        base.insert(k, out);
    }
}

} // namespace

QString SyncMerge::_mergeProfileData(const QString &local, const QString &incoming)
{
    const auto mine = parseObject(local);
    const auto theirs = parseObject(incoming);
    if (!mine || !theirs)
        return local;
    // The base supplies every key that the three steps below do not write. It is the side with the
    // newest progress: incoming 200 against local 150 picks incoming, a tie picks local. The steps
    // write separate keys, so none undoes another.
    QJsonObject base = _maxAt(*theirs) > _maxAt(*mine) ? *theirs : *mine;
    mergePrefs(*mine, *theirs, base);
    mergeProgress(*mine, *theirs, base);
    mergeLists(*mine, *theirs, base);
    return compact(base);
}

QString SyncMerge::_newerOf(const QString &local, const QString &incoming)
{
    // Text that is not JSON ranks as -1, below the 0 of JSON without a usable time, so a readable
    // file beats a broken one whatever its age.
    auto at = [](const QString &text) -> qint64 {
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &err);
        if (err.error != QJsonParseError::NoError)
            return -1;
        if (!doc.isObject())
            return 0;
        const QJsonValue v = doc.object().value(QStringLiteral("at"));
        if (!v.isDouble())
            return 0;
        return json::truncated(v);
    };
    const qint64 l = at(local), r = at(incoming);
    // A tie goes to the local text, also when both lack a time (0 and 0). If neither side parses,
    // the incoming text is returned.
    if (l >= 0 && (r < 0 || l >= r))
        return local;
    return incoming;
}

} // namespace vyl
