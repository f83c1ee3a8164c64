/*
 * Compares each list from the provider with the ids remembered so far, stamps unknown ids with the
 * current time and drops ids that have left the list. The three syncs share one path: prepare
 * loads the file and settles the account, the sync merges its list into the shared map, and finish
 * signals and saves. The queries read that same map and do not load it, so they know nothing
 * stored until load or a sync has run. The codec at the top translates the map to and from JSON
 * for the cache file.
 */
#include "core/metadata/new_items_tracker.h"

#include "core/metadata/cache_file.h"

#include <QPointer>

namespace vyl {

namespace metadata {

struct NewItemsCodec {
    using Map = NewItemsData;
    static constexpr const char *FileName = "new_items.json";
    static constexpr bool PerSource = false;

    // Entries whose key is no id or whose value is no number are skipped, and anything but an
    // object leaves the map as it was.
    static void decodeTimes(simdjson::dom::element e, QHash<int, qint64> &map)
    {
        simdjson::dom::object o;
        if (e.get_object().get(o) != simdjson::SUCCESS)
            return;
        map.reserve(qsizetype(o.size()));
        for (auto [key, value] : o) {
            const auto id = parseId(key);
            if (id && value.is_number())
                map.insert(*id, truncatedNumber(value));
        }
    }

    // Missing or mistyped fields keep their defaults instead of failing the load. A file without
    // "liveBase", for example, reads as false, so the next non-empty channel list is taken as a
    // baseline.
    static void decode(simdjson::dom::object root, Map &map, qint64)
    {
        std::string_view text;
        if (root.at_key("account").get_string().get(text) == simdjson::SUCCESS)
            map.account = stringOf(text);
        auto flag = [&root](std::string_view name) {
            bool b = false;
            return root.at_key(name).get_bool().get(b) == simdjson::SUCCESS && b;
        };
        map.vodBase = flag("vodBase");
        map.seriesBase = flag("seriesBase");
        map.liveBase = flag("liveBase");
        simdjson::dom::element e;
        if (root.at_key("vod").get(e) == simdjson::SUCCESS)
            decodeTimes(e, map.vod);
        if (root.at_key("live").get(e) == simdjson::SUCCESS)
            decodeTimes(e, map.live);
        simdjson::dom::object series;
        if (root.at_key("series").get_object().get(series) == simdjson::SUCCESS) {
            map.series.reserve(qsizetype(series.size()));
            for (auto [key, value] : series) {
                const auto id = parseId(key);
                simdjson::dom::object o;
                if (!id || value.get_object().get(o) != simdjson::SUCCESS)
                    continue;
                // The defaults stand for whatever the entry lacks: without "seen" the series
                // counts as baseline, and without "mod" the next non-empty text from the provider
                // differs and makes it new.
                SeriesStamp stamp;
                simdjson::dom::element seen;
                if (o.at_key("seen").get(seen) == simdjson::SUCCESS)
                    stamp.seen = truncatedNumber(seen);
                std::string_view mod;
                if (o.at_key("mod").get_string().get(mod) == simdjson::SUCCESS)
                    stamp.mod = stringOf(mod);
                map.series.insert(*id, stamp);
            }
        }
    }

    static void encodeTimes(const QHash<int, qint64> &map, JsonWriter &out)
    {
        out.open();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            out.key(0, it.key());
            out.number(it.value());
        }
        out.close();
    }

    // Writes only the members, without opening or closing the root object. The names must match
    // those decode looks up, since a name it does not find silently falls back to the default.
    static void encode(const Map &map, JsonWriter &out)
    {
        out.key(std::string_view("account"));
        out.string(map.account);
        out.key(std::string_view("vodBase"));
        out.boolean(map.vodBase);
        out.key(std::string_view("seriesBase"));
        out.boolean(map.seriesBase);
        out.key(std::string_view("liveBase"));
        out.boolean(map.liveBase);
        out.key(std::string_view("vod"));
        encodeTimes(map.vod, out);
        out.key(std::string_view("live"));
        encodeTimes(map.live, out);
        out.key(std::string_view("series"));
        out.open();
        for (auto it = map.series.cbegin(); it != map.series.cend(); ++it) {
            out.key(0, it.key());
            out.open();
            out.key(std::string_view("seen"));
            out.number(it->seen);
            out.key(std::string_view("mod"));
            out.string(it->mod);
            out.close();
        }
        out.close();
    }

    // Every sync awaits the load before it changes anything.
    static void mergeNewer(Map &, const Map &) {}
};

} // namespace metadata

using File = metadata::CacheFile<metadata::NewItemsCodec>;

NewItemsTracker &NewItemsTracker::instance()
{
    static NewItemsTracker *s = new NewItemsTracker();
    return *s;
}

NewItemsTracker::NewItemsTracker() : m_state(File::make()) {}

// Replacing the state object makes a sync still waiting in prepare notice the difference and give
// up. The movie revision is raised, not zeroed, so that a revision remembered before the reset no
// longer matches.
void NewItemsTracker::resetForTest()
{
    m_state = File::make();
    m_providerAdded.clear();
    m_changes = 0;
    ++m_movieRevision;
}

QCoro::Task<std::optional<bool>> NewItemsTracker::prepare(std::shared_ptr<State> state, QString accountKey)
{
    QPointer<NewItemsTracker> self(this);
    co_await File::init(state, {});
    // The await may have outlasted the tracker or a reset, and the load may not have completed; in
    // these cases the sync must end before it touches the map.
    if (!self || state != m_state || !state->loaded)
        co_return std::nullopt;
    if (state->map.account == accountKey)
        co_return false;
    // Another account: its lists start with new baselines.
    ++m_movieRevision;
    // Replacing the whole map also clears the three baseline flags. If a movie sync brings the new
    // account, a later series sync finds the account unchanged but still takes its baseline,
    // because seriesBase is false.
    metadata::NewItemsData fresh;
    fresh.account = accountKey;
    state->map = std::move(fresh);
    co_return true;
}

QCoro::Task<void> NewItemsTracker::load()
{
    const auto state = m_state;
    co_await File::init(state, {});
}

// Listeners are told before the file is written, so they can read the merged map at once. An empty
// channel list after a change of account arrives here with changed false and accountChanged true:
// it saves but emits nothing. No member is used after the save's await.
QCoro::Task<void> NewItemsTracker::finish(std::shared_ptr<State> state, bool changed, bool accountChanged)
{
    if (changed) {
        ++m_changes;
        Q_EMIT changesChanged(m_changes);
    }
    if (!changed && !accountChanged)
        co_return;
    // Errors are ignored: the state stays valid and goes with the next save.
    try {
        co_await File::save(state);
    } catch (const std::exception &e) {
        qDebug().noquote() << QStringLiteral("Neuheiten nicht gespeichert: ") + QString::fromUtf8(e.what());
    }
}

// The arguments are taken by value because the coroutine still needs them after its first
// suspension, when a caller's temporaries would be gone. From the end of prepare until the save
// nothing suspends, so no other sync on the UI thread can interleave with the merge.
QCoro::Task<void> NewItemsTracker::syncVod(QHash<int, std::optional<QDateTime>> added, QString accountKey)
{
    const auto state = m_state;
    const std::optional<bool> accountChanged = co_await prepare(state, accountKey);
    if (!accountChanged)
        co_return;

    ++m_movieRevision;
    // Rebuilt from each list, so a movie that no longer has a valid provider time falls back to
    // its own first sight.
    m_providerAdded.clear();
    for (auto it = added.cbegin(); it != added.cend(); ++it)
        if (it.value() && it.value()->isValid())
            m_providerAdded.insert(it.key(), it.value()->toMSecsSinceEpoch());

    metadata::NewItemsData &d = state->map;
    bool changed = false;
    // Zero can never pass isFresh, which needs at least 1, so the first list does not mark the
    // whole catalogue as new.
    if (!d.vodBase) {
        for (auto it = added.cbegin(); it != added.cend(); ++it)
            d.vod.insert(it.key(), 0);
        d.vodBase = true;
        changed = true;
    } else {
        const qint64 now = Clock::instance().nowMs();
        for (auto it = added.cbegin(); it != added.cend(); ++it) {
            if (!d.vod.contains(it.key())) {
                d.vod.insert(it.key(), now);
                changed = true;
            }
        }
        // With 1 and 2 known and a list of 2 and 3, the loop stamps 3 and this drops 1; should 1
        // return later, it counts as new. The |= matters: a short-circuiting || would skip the
        // removal once something had been added.
        changed |= d.vod.removeIf([&added](QHash<int, qint64>::iterator it) { return !added.contains(it.key()); }) > 0;
    }
    co_await finish(state, changed, *accountChanged);
}

QCoro::Task<void> NewItemsTracker::syncSeries(QHash<int, QString> stamps, QString accountKey)
{
    const auto state = m_state;
    const std::optional<bool> accountChanged = co_await prepare(state, accountKey);
    if (!accountChanged)
        co_return;

    metadata::NewItemsData &d = state->map;
    bool changed = false;
    // The baseline keeps the provider's text along with the 0, since later syncs need it to
    // recognise a change.
    if (!d.seriesBase) {
        for (auto it = stamps.cbegin(); it != stamps.cend(); ++it)
            d.series.insert(it.key(), metadata::SeriesStamp{it.value(), 0});
        d.seriesBase = true;
        changed = true;
    } else {
        const qint64 now = Clock::instance().nowMs();
        for (auto it = stamps.cbegin(); it != stamps.cend(); ++it) {
            // An empty text for a known series is ignored and does not overwrite the stored one. A
            // text going from "5" to empty and back to "5" is therefore no change, while "5" to
            // "6" stamps the series anew.
            const auto known = d.series.find(it.key());
            if (known == d.series.end()) {
                d.series.insert(it.key(), metadata::SeriesStamp{it.value(), now});
                changed = true;
            } else if (!it.value().isEmpty() && known->mod != it.value()) {
                // Changed at the provider: new again.
                *known = metadata::SeriesStamp{it.value(), now};
                changed = true;
            }
        }
        changed |= d.series.removeIf([&stamps](QHash<int, metadata::SeriesStamp>::iterator it) {
            return !stamps.contains(it.key());
        }) > 0;
    }
    co_await finish(state, changed, *accountChanged);
}

QCoro::Task<void> NewItemsTracker::syncLive(QSet<int> ids, QString accountKey)
{
    const auto state = m_state;
    const std::optional<bool> accountChanged = co_await prepare(state, accountKey);
    if (!accountChanged)
        co_return;

    metadata::NewItemsData &d = state->map;
    bool changed = false;
    if (ids.isEmpty()) {
        // A failed or empty list says nothing about the channels.
    } else if (!d.liveBase) {
        // Since an empty set never gets here, the baseline waits for the first list that has
        // channels.
        for (int id : ids)
            d.live.insert(id, 0);
        d.liveBase = true;
        changed = true;
    } else {
        const qint64 now = Clock::instance().nowMs();
        for (int id : ids) {
            if (!d.live.contains(id)) {
                d.live.insert(id, now);
                changed = true;
            }
        }
        changed |= d.live.removeIf([&ids](QHash<int, qint64>::iterator it) { return !ids.contains(it.key()); }) > 0;
    }
    co_await finish(state, changed, *accountChanged);
}

// The provider's time wins over the tracker's own, so even a baseline movie stored with 0 can be
// new if the provider added it recently. After a restart the stored time answers until the next
// movie sync.
qint64 NewItemsTracker::firstSeenMovie(int streamId) const
{
    const auto provider = m_providerAdded.constFind(streamId);
    if (provider != m_providerAdded.cend())
        return *provider;
    return m_state->map.vod.value(streamId, 0);
}

qint64 NewItemsTracker::firstSeenSeries(int seriesId) const
{
    const auto it = m_state->map.series.constFind(seriesId);
    return it == m_state->map.series.cend() ? 0 : it->seen;
}

// The window's edge is included: with the default of 86,400,000 ms, a movie first seen exactly
// that long ago is still new, and one millisecond later it is not.
bool NewItemsTracker::isNewMovie(int streamId, qint64 windowMs) const
{
    return isFresh(firstSeenMovie(streamId), Clock::instance().nowMs(), windowMs);
}

bool NewItemsTracker::isNewSeries(int seriesId, qint64 windowMs) const
{
    return isFresh(firstSeenSeries(seriesId), Clock::instance().nowMs(), windowMs);
}

// An unknown channel yields 0 and so is not new, just like one from the baseline.
bool NewItemsTracker::istSenderNeu(int channelId) const
{
    return isFresh(m_state->map.live.value(channelId, 0), Clock::instance().nowMs(), LiveWindowMs);
}

// Walks all channels on each call, measuring them against one reading of the clock. The count can
// fall merely because time passes, without changesChanged being emitted.
int NewItemsTracker::neueSenderAnzahl() const
{
    const qint64 now = Clock::instance().nowMs();
    int count = 0;
    for (const qint64 t : m_state->map.live)
        if (isFresh(t, now, LiveWindowMs))
            ++count;
    return count;
}

} // namespace vyl
