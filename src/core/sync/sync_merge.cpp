#include "core/sync/sync_merge.h"

#include "core/diagnostics/crash_log.h"
#include "core/utils/json_map.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QStringList>

namespace vyl {

const char *const SyncMerge::ProgressMaps[5] = {"movies", "moviesByTitle", "episodes", "series", "seriesByTitle"};

namespace {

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

    std::optional<QString> profiles;
    for (const auto &[name, text] : result)
        if (name == QLatin1String("profiles.json"))
            profiles = text;
    const QSet<QString> dead = _tombstonedIds(profiles);
    if (!dead.isEmpty()) {
        SyncFileMap kept;
        for (const auto &entry : result) {
            bool drop = false;
            for (const QString &id : dead)
                if (entry.first == QStringLiteral("profile_%1.json").arg(id))
                    drop = true;
            if (!drop)
                kept.append(entry);
        }
        result = kept;
    }
    return result;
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
    for (const auto *o : {&*mine, &*theirs}) {
        const QJsonValue p = o->value(kProfiles);
        if (!p.isUndefined() && !p.isArray())
            return local;
    }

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
            const bool localAuto = entry.value(QStringLiteral("auto")) == QJsonValue(true);
            const bool incomingAuto = it->value(QStringLiteral("auto")) == QJsonValue(true);
            if (!(localAuto && !incomingAuto))
                *it = entry;
        }
    }

    QJsonArray list;
    for (const QString &id : order)
        list.append(table.value(id));
    QJsonValue active = mine->value(QStringLiteral("active"));
    if (json::isNone(active))
        active = theirs->value(QStringLiteral("active"));
    if (active.isUndefined())
        active = QJsonValue::Null;
    JsonMap out;
    out.insert(kProfiles, list);
    out.insert(QStringLiteral("active"), active);
    return out.toText();
}

qint64 SyncMerge::_maxAt(const QJsonObject &data)
{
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

QString SyncMerge::_mergeProfileData(const QString &local, const QString &incoming)
{
    const auto mine = parseObject(local);
    const auto theirs = parseObject(incoming);
    if (!mine || !theirs)
        return local;

    QJsonObject base = _maxAt(*theirs) > _maxAt(*mine) ? *theirs : *mine;

    // A "prefsAt" that is no number counts as missing (0): one bad value
    // must not stop every later pull. Noted once per run.
    auto prefsAt = [](const QJsonObject &o) {
        const QJsonValue v = o.value(QStringLiteral("prefsAt"));
        if (!json::isNone(v) && !v.isDouble()) {
            static bool noted = false;
            if (!noted) {
                noted = true;
                CrashLog::note(QStringLiteral("Sync: prefsAt ist keine Zahl, gilt als 0"));
            }
        }
        return json::truncated(v);
    };
    const qint64 pl = prefsAt(*mine), pr = prefsAt(*theirs);
    if (pl != pr) {
        const QJsonObject &winner = pr > pl ? *theirs : *mine;
        for (const char *key : {"vodSortIndex", "seriesSortIndex", "vodGridView", "seriesGridView", "prefsAt"}) {
            const QString k = QLatin1String(key);
            if (winner.contains(k))
                base.insert(k, winner.value(k));
        }
    }

    auto entryAt = [](const QJsonValue &entry) -> std::optional<qint64> {
        if (!entry.isObject())
            return 0;
        const QJsonValue at = entry.toObject().value(QStringLiteral("at"));
        if (at.isUndefined())
            return 0;
        if (!json::isInt(at))
            return std::nullopt;
        return json::truncated(at);
    };
    for (const char *name : ProgressMaps) {
        const QString k = QLatin1String(name);
        QJsonObject merged;
        if (mine->value(k).isObject())
            merged = mine->value(k).toObject();
        if (theirs->value(k).isObject()) {
            const QJsonObject in = theirs->value(k).toObject();
            for (auto it = in.begin(); it != in.end(); ++it) {
                const auto incomingAt = entryAt(it.value());
                const auto currentAt = merged.contains(it.key()) ? entryAt(merged.value(it.key())) : std::optional<qint64>(0);
                if (incomingAt && currentAt && *incomingAt > *currentAt)
                    merged.insert(it.key(), it.value());
            }
        }
        if (!merged.isEmpty())
            base.insert(k, merged);
    }

    for (const char *name : {"favorites", "gemerkt"}) {
        const QString k = QLatin1String(name);
        // The last change of each id on either side ("<list>Changes":
        // section -> id -> {"at", "del"}): the newer one wins, a tie keeps
        // the local one. A removal that wins takes the id out of the united
        // list; files without changes unite as before.
        const QString changesKey = k + QStringLiteral("Changes");
        QJsonObject changes;
        for (const QJsonObject *side : {&*mine, &*theirs}) {
            const bool local = side == &*mine;
            if (!side->value(changesKey).isObject())
                continue;
            const QJsonObject bySection = side->value(changesKey).toObject();
            for (auto sec = bySection.begin(); sec != bySection.end(); ++sec) {
                if (!sec.value().isObject())
                    continue;
                QJsonObject merged = changes.value(sec.key()).toObject();
                const QJsonObject byId = sec.value().toObject();
                for (auto it = byId.begin(); it != byId.end(); ++it) {
                    const auto at = entryAt(it.value());
                    if (!at || !it.value().isObject())
                        continue;
                    const auto current = merged.contains(it.key()) ? entryAt(merged.value(it.key())) : std::nullopt;
                    if (local || !current || *at > *current)
                        merged.insert(it.key(), it.value());
                }
                changes.insert(sec.key(), merged);
            }
        }
        auto removed = [&changes](const QString &section, const QJsonValue &id) {
            const QJsonValue entry = changes.value(section).toObject().value(QString::number(json::truncated(id)));
            return entry.isObject() && entry.toObject().value(QStringLiteral("del")) == QJsonValue(true);
        };
        if (!changes.isEmpty())
            base.insert(changesKey, changes);

        QStringList sections;
        QHash<QString, QJsonArray> lists;
        for (const QJsonObject *side : {&*mine, &*theirs}) {
            if (!side->value(k).isObject())
                continue;
            const QJsonObject o = side->value(k).toObject();
            for (auto it = o.begin(); it != o.end(); ++it) {
                if (!it.value().isArray())
                    continue;
                if (!lists.contains(it.key()))
                    sections << it.key();
                QJsonArray &acc = lists[it.key()];
                for (const QJsonValue &id : it.value().toArray())
                    acc.append(id);
            }
        }
        if (sections.isEmpty())
            continue;
        QJsonObject out;
        for (const QString &s : sections) {
            QJsonArray unique;
            for (const QJsonValue &id : lists.value(s))
                if (!unique.contains(id) && !(id.isDouble() && removed(s, id)))
                    unique.append(id);
            out.insert(s, unique);
        }
        base.insert(k, out);
    }
    return compact(base);
}

QString SyncMerge::_newerOf(const QString &local, const QString &incoming)
{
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
    if (l >= 0 && (r < 0 || l >= r))
        return local;
    return incoming;
}

} // namespace vyl
