/*
 * Finds titles across movies, series, live channels, private folders and recordings, leaving out
 * what the active profile may not see. A query is trimmed, lower-cased and sent to one search per
 * area, which gathers its hits and hands them to a common ranking step. Live and series lists and
 * the category names are kept as shared futures until the settings revision changes, so searches
 * that overlap wait for the same load. Movies are asked for anew each time and only their
 * lower-case index is kept, while private folders and recordings go back to their sources on each
 * search. The sources are replaceable functions, which lets tests run without the real libraries.
 */
#include "core/search/global_search.h"

#include "core/catalogue/live_channel_library.h"
#include "core/catalogue/movie_category_names.h"
#include "core/catalogue/vod_library.h"
#include "core/config/app_settings.h"
#include "core/config/category_order_store.h"
#include "core/diagnostics/crash_log.h"
#include "core/library/library_scanner.h"
#include "core/library/private_library.h"
#include "core/metadata/metadata_caches.h"
#include "core/profiles/kids_filter.h"
#include "core/profiles/profile_manager.h"
#include "core/recording/recording_listing.h"
#include "core/recording/recording_service.h"
#include "core/xtream/xtream_client.h"

#include <QDir>
#include <QFileInfo>
#include <QPromise>
#include <qcoro/qcorofuture.h>

#include <algorithm>

namespace vyl {

namespace {

// One load shared by every awaiter: a QFuture can be awaited any number of times.
template <typename T>
QFuture<T> shared(QCoro::Task<T> task)
{
    // The coroutine below is a lambda without captures: promise and task are passed as parameters
    // and so live in its frame, which outlasts the lambda object. A QCoro task starts at once and
    // keeps running after its handle is dropped, so nobody has to hold the returned task.
    auto promise = std::make_shared<QPromise<T>>();
    promise->start();
    QFuture<T> future = promise->future();
    [](std::shared_ptr<QPromise<T>> p, QCoro::Task<T> t) -> QCoro::Task<void> {
        try {
            p->addResult(co_await std::move(t));
        } catch (...) {
            p->setException(std::current_exception());
        }
        // Reached after a result and after an exception alike, so that awaiters resume in both
        // cases.
        p->finish();
    }(promise, std::move(task));
    return future;
}

// Builds the lower-case index beside the list. Position i in lowered belongs to position i in
// items, which is what lets a search turn found positions back into entries. The items must not be
// null, as their names are read unchecked.
template <typename Ptr>
std::shared_ptr<const GlobalSearch::Indexed<Ptr>> indexed(QList<Ptr> items)
{
    auto out = std::make_shared<GlobalSearch::Indexed<Ptr>>();
    qsizetype units = 0;
    for (const Ptr &item : std::as_const(items))
        units += item->name.size();
    // Reserves for the number of names and their total length: three names of five characters each
    // reserve 3 entries and 15 units.
    out->lowered.reserve(items.size(), units);
    // Read without detaching: the caller recognises its list by its data.
    for (const Ptr &item : std::as_const(items))
        out->lowered.append(item->name);
    // Must come after both loops, since the move leaves the parameter empty.
    out->items = std::move(items);
    return out;
}

QString subtitleIn(const GlobalSearch::NameMap &names, const QString &categoryId)
{
    // A null id means an entry without a category. An id the map does not know also yields an
    // empty subtitle.
    if (categoryId.isNull())
        return {};
    return names.value(categoryId);
}

// The file name without its last extension; a name whose only dot is its
// first character stays whole.
QString displayNameOf(const QString &fileName)
{
    // "a.b.ts" has its last dot at 3 and becomes "a.b"; ".ts" has it at 0 and a name without a dot
    // gives -1, so both stay whole.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return dot > 0 ? fileName.left(dot) : fileName;
}

bool isMetaFile(const QString &path)
{
    return path.endsWith(QStringLiteral(".meta.json"));
}

} // namespace

GlobalSearch &GlobalSearch::instance()
{
    static GlobalSearch search;
    return search;
}

GlobalSearch::GlobalSearch() : m_sources(defaultSources()) {}

// Each function reads the settings or the library when it is called, not when it is built, so a
// load after a settings change uses the new access data.
GlobalSearch::Sources GlobalSearch::defaultSources()
{
    Sources s;
    s.movies = [] { return VodLibrary::instance().get(); };
    s.liveStreams = [] { return LiveChannelLibrary::instance().get(); };
    // A coroutine of its own, so that the temporary client lives in the frame until the awaited
    // request has ended.
    s.series = []() -> QCoro::Task<SeriesItemList> {
        co_return co_await XtreamClient(AppSettings::instance().xtreamConfig()).getSeries();
    };
    s.categories = [](QString kind) -> QCoro::Task<VodCategoryList> {
        const XtreamClient client(AppSettings::instance().xtreamConfig());
        if (kind == u"live")
            co_return co_await client.getLiveCategories();
        if (kind == u"series")
            co_return co_await client.getSeriesCategories();
        // Any kind other than "live" and "series" gets the movie categories.
        co_return co_await client.getVodCategories();
    };
    s.privateCategories = [](bool leaveOutAdult) { return PrivateLibrary::instance().visible(leaveOutAdult); };
    s.scanCategory = [](PrivateCategory category) {
        return LibraryScanner::instance().scanCategory(std::move(category));
    };
    s.recordingsDirectory = [] { return RecordingService::instance().recordingsDirectory(); };
    s.recordingMeta = [](QString path) { return RecordingService::instance().metaOf(std::move(path)); };
    return s;
}

void GlobalSearch::setSourcesForTest(Sources sources)
{
    m_sources = std::move(sources);
}

void GlobalSearch::resetForTest()
{
    // The movie index is reset separately below because forget() leaves it alone.
    forget();
    m_seenRevision = -1;
    m_movies.reset();
    m_sources = defaultSources();
}

// Drops only the kept futures. A search already waiting holds its own copy and finishes with the
// list it started with. The movie index needs no dropping, as _movieList() checks it against the
// current list on each call.
void GlobalSearch::forget()
{
    m_liveChannels.reset();
    m_seriesItems.reset();
    m_categoryNames.clear();
}

void GlobalSearch::_checkRevision()
{
    const int revision = AppSettings::instance().revision();
    if (revision == m_seenRevision)
        return;
    m_seenRevision = revision;
    forget();
}

QFuture<std::shared_ptr<const GlobalSearch::Indexed<LiveChannelPtr>>> GlobalSearch::_liveList()
{
    if (!m_liveChannels) {
        // Every new load gets a fresh number, by which _awaitLive() later tells whether the kept
        // future is still the one it waited for.
        m_liveToken = ++m_loadTokens;
        m_liveChannels = shared([](auto load) -> QCoro::Task<std::shared_ptr<const Indexed<LiveChannelPtr>>> {
            co_return indexed(co_await std::move(load));
        }(m_sources.liveStreams()));
    }
    return *m_liveChannels;
}

QFuture<std::shared_ptr<const GlobalSearch::Indexed<SeriesItemPtr>>> GlobalSearch::_seriesList()
{
    if (!m_seriesItems) {
        m_seriesToken = ++m_loadTokens;
        m_seriesItems = shared([](auto load) -> QCoro::Task<std::shared_ptr<const Indexed<SeriesItemPtr>>> {
            co_return indexed(co_await std::move(load));
        }(m_sources.series()));
    }
    return *m_seriesItems;
}

// A failed load is dropped again (unless newer data replaced it meanwhile)
// and its error goes on to the caller. The singleton lives as long as the process.
QCoro::Task<std::shared_ptr<const GlobalSearch::Indexed<LiveChannelPtr>>> GlobalSearch::_awaitLive()
{
    auto load = _liveList();
    // Read before the first suspension, so it is certain to belong to the future just fetched.
    const quint64 token = m_liveToken;
    try {
        co_return co_await load;
    } catch (...) {
        // If load 4 fails after forget() has run and load 5 has begun, the tokens differ and load
        // 5 stays. With equal tokens the failed future goes, and the next call loads again instead
        // of repeating the old error.
        if (m_liveChannels && m_liveToken == token)
            m_liveChannels.reset();
        throw;
    }
}

QCoro::Task<std::shared_ptr<const GlobalSearch::Indexed<SeriesItemPtr>>> GlobalSearch::_awaitSeries()
{
    auto load = _seriesList();
    const quint64 token = m_seriesToken;
    try {
        co_return co_await load;
    } catch (...) {
        if (m_seriesItems && m_seriesToken == token)
            m_seriesItems.reset();
        throw;
    }
}

QFuture<GlobalSearch::NameMap> GlobalSearch::_namesFor(const QString &kind)
{
    if (const auto it = m_categoryNames.constFind(kind); it != m_categoryNames.cend())
        return *it;
    // A failed load answers an empty map, which stays kept like an answer.
    QFuture<NameMap> names = shared([](auto load) -> QCoro::Task<NameMap> {
        NameMap out;
        try {
            for (const VodCategoryPtr &c : co_await std::move(load)) {
                if (c)
                    out.insert(c->id, c->name);
            }
        } catch (...) {
            // Hits then have no subtitle until the names are dropped.
            out.clear();
        }
        co_return out;
    }(m_sources.categories(kind)));
    m_categoryNames.insert(kind, names);
    return names;
}

QCoro::Task<std::shared_ptr<const GlobalSearch::Indexed<VodItemPtr>>> GlobalSearch::_movieList()
{
    // Comparing the data pointer is reliable because the index shares the buffer of its list:
    // while it is held, that memory cannot be freed and reused for another list.
    const VodItemList movies = co_await m_sources.movies();
    // The library hands out the same list until it loads anew: lower-case
    // its titles once per load.
    if (!m_movies || m_movies->items.constData() != movies.constData() || m_movies->items.size() != movies.size())
        m_movies = indexed(movies);
    // A copy: QCoro moves from a named non-const value handed to co_return.
    co_return std::shared_ptr<const Indexed<VodItemPtr>>(m_movies);
}

namespace {

// What the active profile may see of a section: not its hidden
// categories, and for a kids profile what the kids filter lets through.
struct SectionRules {
    // Built after the last await of a search, so that hits are filtered by the profile and hidden
    // categories in force at that moment, with no suspension in between.
    QSet<QString> hidden;
    KidsFilter kids;

    static SectionRules forSection(const QString &section)
    {
        return SectionRules{CategoryOrderStore::instance().hiddenFor(section), KidsFilter::active()};
    }

    // The null check matters because Qt treats a null string as equal to an empty one: without it,
    // an empty id in the hidden set would also hide entries that have no category.
    bool hides(const QString &categoryId) const { return !categoryId.isNull() && hidden.contains(categoryId); }
};

} // namespace

QCoro::Task<QList<SearchHit>> GlobalSearch::search(SearchArea area, QString query)
{
    query = query.trimmed().toLower();
    // Counted after trimming, so " a " has length 1 and finds nothing. It also returns before any
    // load is started.
    if (query.size() < 2)
        co_return {};
    // Has to run before the searches below, which would otherwise take lists and names kept from
    // earlier settings.
    _checkRevision();
    switch (area) {
    case SearchArea::Vod:
        co_return co_await _searchMovies(query);
    case SearchArea::Series:
        co_return co_await _searchSeries(query);
    case SearchArea::Live:
        co_return co_await _searchLive(query);
    case SearchArea::Mediathek:
        co_return {};
    case SearchArea::Private:
        co_return co_await _searchPrivate(query);
    case SearchArea::Recordings:
        co_return co_await _searchRecordings(query);
    }
    co_return {};
}

QCoro::Task<QList<SearchHit>> GlobalSearch::_searchMovies(QString query)
{
    // Started before the movie list is awaited, so that both loads can run side by side. The local
    // future stays valid even if the kept names are dropped meanwhile.
    QFuture<NameMap> namesLoad = _namesFor(QStringLiteral("vod"));
    const auto movies = co_await _movieList();
    const NameMap names = co_await namesLoad;
    MovieCategoryNames::instance().remember(names);
    const SectionRules rules = SectionRules::forSection(QStringLiteral("vod"));
    const FskCache &fsk = FskCache::instance();
    QList<SearchHit> hits;
    QList<QStringView> lowered;
    for (const qsizetype i : movies->lowered.find(query)) {
        const VodItemPtr &m = movies->items[i];
        if (rules.hides(m->categoryId))
            continue;
        if (!rules.kids.allowsMovie(*m, fsk.movieFsk(m->streamId)))
            continue;
        hits.append(SearchHit(SearchArea::Vod, m->name, subtitleIn(names, m->categoryId), m->icon, m));
        // hits and lowered must grow together, as the ranking pairs them by position. The views
        // point into the index, which the local movies pointer keeps alive until the ranking has
        // returned.
        lowered.append(movies->lowered.at(i));
    }
    co_return _ranked(std::move(hits), std::move(lowered), query);
}

QCoro::Task<QList<SearchHit>> GlobalSearch::_searchSeries(QString query)
{
    QFuture<NameMap> namesLoad = _namesFor(QStringLiteral("series"));
    // A failed list load ends the search with its error, whereas failed names merely leave the
    // subtitles empty.
    const auto series = co_await _awaitSeries();
    const NameMap names = co_await namesLoad;
    const SectionRules rules = SectionRules::forSection(QStringLiteral("series"));
    const FskCache &fsk = FskCache::instance();
    QList<SearchHit> hits;
    QList<QStringView> lowered;
    for (const qsizetype i : series->lowered.find(query)) {
        const SeriesItemPtr &s = series->items[i];
        if (rules.hides(s->categoryId))
            continue;
        if (!rules.kids.allowsSeries(*s, fsk.seriesFsk(s->seriesId)))
            continue;
        hits.append(SearchHit(SearchArea::Series, s->name, subtitleIn(names, s->categoryId), s->cover, s));
        lowered.append(series->lowered.at(i));
    }
    co_return _ranked(std::move(hits), std::move(lowered), query);
}

QCoro::Task<QList<SearchHit>> GlobalSearch::_searchLive(QString query)
{
    QFuture<NameMap> namesLoad = _namesFor(QStringLiteral("live"));
    const auto channels = co_await _awaitLive();
    const NameMap names = co_await namesLoad;
    const SectionRules rules = SectionRules::forSection(QStringLiteral("live"));
    QList<SearchHit> hits;
    QList<QStringView> lowered;
    for (const qsizetype i : channels->lowered.find(query)) {
        const LiveChannelPtr &c = channels->items[i];
        if (rules.hides(c->categoryId))
            continue;
        // Channels are judged by their own data alone; unlike movies and series, no FSK value is
        // looked up for them.
        if (!rules.kids.allowsChannel(*c))
            continue;
        hits.append(SearchHit(SearchArea::Live, c->name, subtitleIn(names, c->categoryId), c->logo, c));
        lowered.append(channels->lowered.at(i));
    }
    co_return _ranked(std::move(hits), std::move(lowered), query);
}

QCoro::Task<QList<SearchHit>> GlobalSearch::_searchPrivate(QString query)
{
    const bool kids = ProfileManager::instance().active().isKids;
    const auto categories = m_sources.privateCategories(kids);
    // A copy, so that the function stays alive across the awaits even if the sources are replaced
    // meanwhile.
    const auto scan = m_sources.scanCategory;
    QList<SearchHit> hits;
    for (const PrivateCategory &category : categories) {
        if (category.sources.isEmpty())
            continue;
        QList<MediaEntry> entries;
        try {
            entries = co_await scan(category);
        } catch (...) {
            // One category that cannot be scanned is logged and skipped; hits from the others are
            // still returned.
            CrashLog::noteCaught(QStringLiteral("SUCHE Bibliothek ") + category.name);
            continue;
        }
        for (const MediaEntry &e : entries) {
            if (!e.name.toLower().contains(query))
                continue;
            const QString subtitle =
                e.folder.isEmpty() ? category.name : category.name + QStringLiteral(" \u00B7 ") + e.folder;
            hits.append(SearchHit(SearchArea::Private, e.name, subtitle, QString(), e));
        }
    }
    co_return _ranked(std::move(hits), query);
}

QCoro::Task<QList<SearchHit>> GlobalSearch::_searchRecordings(QString query)
{
    const auto recordingMeta = m_sources.recordingMeta;
    const QString directory = co_await m_sources.recordingsDirectory();
    // Taken after the await: the active profile when the listing is made.
    const KidsFilter kids = KidsFilter::active();

    struct Found {
        QString path;
        QString title;
        QString subtitle;
    };
    // Matches are collected before any metadata is read, so that the look-ups for kids below are
    // limited to files whose name or folder fits the query.
    QList<Found> found;
    const QDir dir(directory);
    const QFileInfoList entries =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir()) {
            const QString folderName = QDir(entry.filePath()).dirName();
            const bool folderMatches = folderName.toLower().contains(query);
            if (!entry.isReadable())
                continue;
            // Goes one level deep: files directly in a subfolder are considered, folders inside it
            // are not.
            const QFileInfoList files =
                QDir(entry.filePath()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
            for (const QFileInfo &file : files) {
                if (isMetaFile(file.filePath()))
                    continue;
                const QString title = displayNameOf(file.fileName());
                // A matching folder name brings in all its files except the metadata ones,
                // whatever their titles.
                if (folderMatches || title.toLower().contains(query))
                    found.append({file.filePath(), title, folderName});
            }
        } else if (entry.isFile()) {
            if (isMetaFile(entry.filePath()))
                continue;
            const QString title = displayNameOf(entry.fileName());
            if (title.toLower().contains(query))
                found.append({entry.filePath(), title, QString()});
        }
    }

    QList<SearchHit> hits;
    for (const Found &f : found) {
        // Kids see only their own recordings; one index look-up after another.
        if (kids.isKids()) {
            if (!recordingAllowed(co_await recordingMeta(f.path), kids))
                continue;
        }
        hits.append(SearchHit(SearchArea::Recordings, f.title, f.subtitle, QString(), RecordingFile{f.path}));
    }
    co_return _ranked(std::move(hits), query);
}

QCoro::Task<LiveChannelList> GlobalSearch::allLiveChannels()
{
    _checkRevision();
    std::shared_ptr<const Indexed<LiveChannelPtr>> channels;
    try {
        // _awaitLive() has already dropped the failed load at this point, so a later call tries
        // again.
        channels = co_await _awaitLive();
    } catch (...) {
        // The caller's own list stands in; the search shows the failure.
        co_return {};
    }
    // A kids profile hands only its own channels to the player, so that its
    // quality menu and failover cannot tune a forbidden variant.
    co_return KidsFilter::active().channels(channels->items);
}

QList<SearchHit> GlobalSearch::_ranked(QList<SearchHit> hits, const QString &query)
{
    // Holds the lower-case titles that the views refer to, and therefore has to outlive the call
    // below. Used where no index supplies these texts.
    QStringList texts;
    texts.reserve(hits.size());
    QList<QStringView> lowered;
    lowered.reserve(hits.size());
    for (const SearchHit &h : std::as_const(hits))
        lowered.append(texts.emplace_back(h.title().toLower()));
    return _ranked(std::move(hits), std::move(lowered), query);
}

// Expects lowered to hold the lower-case title of each hit at the same position. Small keys are
// sorted instead of the hits, which are then moved once each into their final place.
QList<SearchHit> GlobalSearch::_ranked(QList<SearchHit> hits, QList<QStringView> lowered, const QString &query)
{
    struct Keyed {
        int rank;
        QStringView lowered;
        qsizetype index;
    };
    const QString afterBlank = u' ' + query;
    QList<Keyed> keys;
    keys.reserve(hits.size());
    for (qsizetype i = 0; i < hits.size(); ++i) {
        const QStringView t = lowered.at(i);
        // For the query "war", "war" ranks 0, "warsaw" 1, "star wars" 2 and "software" 3. Only a
        // blank marks the start of a word, so "post-war" also ranks 3.
        const int rank = t == query ? 0 : t.startsWith(query) ? 1 : t.contains(afterBlank) ? 2 : 3;
        keys.append({rank, t, i});
    }
    // Within a rank, titles are ordered by character code, not by the rules of a language. Being
    // stable, the sort leaves equal titles in the order they were found.
    std::stable_sort(keys.begin(), keys.end(), [](const Keyed &a, const Keyed &b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        return a.lowered.compare(b.lowered, Qt::CaseSensitive) < 0;
    });
    QList<SearchHit> out;
    out.reserve(hits.size());
    for (const Keyed &k : keys)
        out.append(std::move(hits[k.index]));
    return out;
}

} // namespace vyl
