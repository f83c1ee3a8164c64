#pragma once

#include "core/utils/json_map.h"

#include <QHash>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <chrono>
#include <optional>

namespace vyl {

// Progress of one movie or episode.
struct MediaProgress {
    qint64 pos = 0; // ms
    qint64 dur = 0; // ms; 0 when not given
    qint64 at = 0;  // time of the change, ms since the epoch
    bool deleted = false;

    // Watched: a deletion mark; 92 %; or, longer than 20 minutes, at most
    // 2 minutes left. Never without a duration.
    bool isFinished() const;

    JsonMap toJson() const;
    // None unless an object with an integer "pos".
    static std::optional<MediaProgress> fromJson(const QJsonValue &value);
};

// Where to continue a series.
struct SeriesResume {
    qint64 episodeId = 0;
    int season = 0;
    int episodeNum = 0;
    QString title;
    qint64 pos = 0;
    qint64 dur = 0;
    qint64 at = 0;
    bool deleted = false;

    std::chrono::milliseconds position() const { return std::chrono::milliseconds(pos); }

    JsonMap toJson() const;
    // None unless an object with an integer "episodeId".
    static std::optional<SeriesResume> fromJson(const QJsonValue &value);
};

// A map that keeps its keys in insertion order (a replaced key keeps its
// place), as the viewing-data file lists them.
template<typename K, typename V>
class OrderedMap {
public:
    bool contains(const K &k) const { return m_values.contains(k); }
    const V *find(const K &k) const
    {
        auto it = m_values.constFind(k);
        return it == m_values.constEnd() ? nullptr : &*it;
    }
    void insert(const K &k, const V &v)
    {
        if (!m_values.contains(k))
            m_keys.append(k);
        m_values.insert(k, v);
    }
    void remove(const K &k)
    {
        if (m_values.remove(k))
            m_keys.removeOne(k);
    }
    void clear()
    {
        m_keys.clear();
        m_values.clear();
    }
    int size() const { return int(m_keys.size()); }
    bool isEmpty() const { return m_keys.isEmpty(); }
    const QList<K> &keys() const { return m_keys; }
    const V &value(const K &k) const { return *find(k); }

private:
    QList<K> m_keys;
    QHash<K, V> m_values;
};

// A set of item ids that keeps the order in which they were added.
// The last change of one id of a favourites or watch list: when, and
// whether it was a removal.
struct ListChange {
    qint64 at = 0;
    bool deleted = false;
    bool operator==(const ListChange &) const = default;
};
// Section -> id -> its last change.
using ListChanges = QMap<QString, QMap<qint64, ListChange>>;

class IdSet {
public:
    bool contains(qint64 id) const { return m_set.contains(id); }
    void insert(qint64 id)
    {
        if (!m_set.contains(id)) {
            m_set.insert(id);
            m_items.append(id);
        }
    }
    void remove(qint64 id)
    {
        if (m_set.remove(id))
            m_items.removeOne(id);
    }
    void clear()
    {
        m_set.clear();
        m_items.clear();
    }
    int size() const { return int(m_items.size()); }
    bool isEmpty() const { return m_items.isEmpty(); }
    const QList<qint64> &items() const { return m_items; }
    bool operator==(const IdSet &o) const { return m_items == o.m_items; }

private:
    QList<qint64> m_items;
    QSet<qint64> m_set;
};

} // namespace vyl
