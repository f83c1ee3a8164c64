/*
 * Runs one small catalogue through the lists, guide, start page, recordings and search while a
 * kids profile is active, and checks that each result holds the permitted ids and none of the
 * hidden ones. init() resets the shared singletons, activates the profile and fills the rating
 * cache. The helpers then query one area each and return its entries as short tagged ids, and
 * places() gives each area a name by which the table-driven test finds it. Further tests switch to
 * an unrestricted profile and try the filter rule by itself. The helpers read the active profile
 * when called, so init() must have run.
 */
#include "core/config/app_settings.h"
#include "core/config/category_order_store.h"
#include "core/library/private_library.h"
#include "core/live/epg_guide_layout.h"
#include "core/live/live_list_rules.h"
#include "core/metadata/metadata_caches.h"
#include "core/profiles/kids_filter.h"
#include "core/profiles/profile_manager.h"
#include "core/recording/recording_listing.h"
#include "core/search/global_search.h"
#include "core/sections/catalogue_section.h"
#include "core/start/start_rules.h"
#include "core/vod/filmography_rules.h"
#include "core/vod/movie_detail_rules.h"
#include "core/vod/vod_list_rules.h"
#include "support/await.h"
#include "support/temp_app_folder.h"

#include <QDir>
#include <QFile>
#include <QTest>
#include <functional>

using namespace vyl;

namespace {

// A kids profile (age limit 12) that allows the category "kids" in every
// section, and a catalogue in which every title or channel but those marked
// "shown" breaks one of its limits.
const QString Kids = QStringLiteral("kids");

// The rating is not part of the VodItem that library() builds: init() puts it into FskCache under
// the id, and an empty optional means that no rating is known. Only the adult flag travels with
// the item.
struct Movie {
    int id;
    const char *name;
    const char *category;
    std::optional<int> fsk;
    bool adult = false;
};

// Shown: 1 and its variant 8. Hidden: another category (2, 6), above the
// limit (3), no known rating (4), marked adult (5), no category (7).
const QList<Movie> Movies{{1, "Alpha", "kids", 6},
                          {2, "Beta", "action", 6},
                          {3, "Gamma", "kids", 18},
                          {4, "Delta", "kids", std::nullopt},
                          {5, "Epsilon", "kids", 0, true},
                          {6, "Alpha FHD", "action", 6},
                          {7, "Zeta", "", 0},
                          {8, "Alpha HD", "kids", 12}};

// There is no adult flag here, so row 4 can be hidden by its name alone: its category and its
// rating of 0 would both pass.
struct Series {
    int id;
    const char *name;
    const char *category;
    std::optional<int> fsk;
};

// Shown: 1. Hidden: another category (2), above the limit (3), an adult
// name (4), no known rating (5).
const QList<Series> SeriesRows{{1, "Maus", "kids", 0},
                               {2, "Einsatz", "action", 6},
                               {3, "Nachtschicht", "kids", 16},
                               {4, "Erotik Club", "kids", 0},
                               {5, "Unbekannt", "kids", std::nullopt}};

// The fsk column is left out on purpose of the item, as the lists look it up by streamId; a new
// movie therefore needs its row in Movies and the cache entry that init() derives from it.
VodItemList library()
{
    VodItemList out;
    for (const Movie &m : Movies)
        out.append(VodItem::make({.streamId = m.id,
                                  .name = QString::fromUtf8(m.name),
                                  .icon = QStringLiteral("http://127.0.0.1:1/p.jpg"),
                                  .categoryId = QString::fromUtf8(m.category),
                                  .isAdult = m.adult}));
    return out;
}

SeriesItemList seriesList()
{
    SeriesItemList out;
    for (const Series &s : SeriesRows)
        out.append(SeriesItem::make({.seriesId = s.id,
                                     .name = QString::fromUtf8(s.name),
                                     .cover = QStringLiteral("http://127.0.0.1:1/c.jpg"),
                                     .categoryId = QString::fromUtf8(s.category)}));
    return out;
}

// Shown: 1. Hidden: another category (2), an adult name (3), no category (4).
LiveChannelList channels()
{
    // The last channel sets no categoryId at all, which must hide it just as an empty category
    // hides movie 7.
    return {LiveChannel::make({.id = 1, .name = QStringLiteral("Kinderkanal"), .categoryId = Kids}),
            LiveChannel::make({.id = 2, .name = QStringLiteral("Sportkanal"), .categoryId = QStringLiteral("sport")}),
            LiveChannel::make({.id = 3, .name = QStringLiteral("Erotik Kanal"), .categoryId = Kids}),
            LiveChannel::make({.id = 4, .name = QStringLiteral("Ohne Kanal")})};
}

// The same three categories serve the movie, series and live sections, so "sport" and "action"
// have to be dropped in each of them.
VodCategoryList categories()
{
    return {VodCategory::make({.id = Kids, .name = QStringLiteral("Kinder")}),
            VodCategory::make({.id = QStringLiteral("action"), .name = QStringLiteral("Action")}),
            VodCategory::make({.id = QStringLiteral("sport"), .name = QStringLiteral("Sport")})};
}

// The recordings folder: the kid's own within its limit (shown), its own
// above the limit, and another profile's.
const QHash<QString, QJsonObject> Recordings{
    {QStringLiteral("Eigene.ts"), QJsonObject{{"owner", "kid"}, {"fsk", 6}}},
    {QStringLiteral("Eigene Alt.ts"), QJsonObject{{"owner", "kid"}, {"fsk", 18}}},
    {QStringLiteral("Fremde.ts"), QJsonObject{{"owner", "mum"}, {"fsk", 0}}}};

// The letter keeps the kinds apart, because movie 1, series 1 and channel 1 share the number: they
// become m1, s1 and c1. Order and duplicates are kept.
QStringList idsOf(const VodItemList &list)
{
    QStringList out;
    for (const VodItemPtr &m : list)
        out << QStringLiteral("m%1").arg(m->streamId);
    return out;
}

QStringList idsOf(const SeriesItemList &list)
{
    QStringList out;
    for (const SeriesItemPtr &s : list)
        out << QStringLiteral("s%1").arg(s->seriesId);
    return out;
}

QStringList idsOf(const LiveChannelList &list)
{
    QStringList out;
    for (const LiveChannelPtr &c : list)
        out << QStringLiteral("c%1").arg(c->id);
    return out;
}

// Every movie and series fresh, started and on the watch list, so that
// only the kids filter can keep a title out.
ListFacts everythingEligible()
{
    ListFacts f;
    f.fsk = [](int id) { return FskCache::instance().movieFsk(id); };
    f.nowMs = 1'700'000'000'000;
    // First seen one second before nowMs, so age cannot keep a title out of the list of new ones.
    f.firstSeen = [](int) { return 1'700'000'000'000LL - 1000; };
    for (const Movie &m : Movies) {
        // The id doubles as the time of last watching, which gives each movie a different value.
        f.resumeAt.insert(m.id, m.id);
        f.gemerkt.append(m.id);
    }
    return f;
}

ListFacts seriesFacts()
{
    // Starts from the movie facts and replaces what depends on the kind of title. The watch list
    // keeps the movie ids, which include the series ids 1 to 5.
    ListFacts f = everythingEligible();
    // Movie and series ids overlap, so the lookup has to change: id 4 has no known rating as a
    // movie but 0 as a series.
    f.fsk = [](int id) { return FskCache::instance().seriesFsk(id); };
    // Without clearing, the movie ids 6 to 8, which belong to no series here, would stay in the
    // map.
    f.resumeAt.clear();
    for (const Series &s : SeriesRows)
        f.resumeAt.insert(s.id, s.id);
    return f;
}

// Marks every title as new, with the id as its first-seen time so that no two titles of a kind
// tie. The ratings are read from the cache at the moment of the call, not when the facts are
// built.
NewItemFacts allNew()
{
    NewItemFacts q;
    q.isNewMovie = [](int) { return true; };
    q.isNewSeries = [](int) { return true; };
    q.firstSeenMovie = [](int id) { return qint64(id); };
    q.firstSeenSeries = [](int id) { return qint64(id); };
    q.movieFsk = [](int id) { return FskCache::instance().movieFsk(id); };
    q.seriesFsk = [](int id) { return FskCache::instance().seriesFsk(id); };
    return q;
}

// Filters the whole library in one mode with facts that satisfy each mode, so a missing id can be
// put down to the kids filter.
QStringList movieList(ListMode mode)
{
    ListFilter filter;
    filter.mode = mode;
    filter.kids = KidsFilter::active();
    TitleCase lc;
    return idsOf(filterMovies(library(), filter, everythingEligible(), lc));
}

QStringList seriesListIn(ListMode mode)
{
    ListFilter filter;
    filter.mode = mode;
    filter.kids = KidsFilter::active();
    TitleCase lc;
    return idsOf(filterSeries(seriesList(), filter, seriesFacts(), lc));
}

// No filter is passed in: CatalogueSection finds the profile's limits by itself, and the kid must
// already be the active profile. The prefix "k:" marks a category id.
QStringList sectionCategories(SectionKind kind)
{
    QStringList out;
    for (const VodCategoryPtr &c : CatalogueSection(kind).arrange(categories()).categories)
        out << QStringLiteral("k:") + c->id;
    return out;
}

// Joins three results into one list: the plain filter, the rows of the list builder and the
// sidebar categories. A hidden channel let through by any of them is caught, and channel 1 showing
// up twice does no harm, since the test only asks whether an id is contained.
QStringList liveList()
{
    live::ChannelFilter filter;
    // Takes the filter that the live section hands out with its arranged categories, where the
    // other helpers ask KidsFilter::active(), so this way of getting it is covered too.
    filter.kids = CatalogueSection(SectionKind::live).arrange(categories()).kids;
    QStringList out = idsOf(live::applyFilters(channels(), filter, {}));
    out += idsOf(live::LiveListBuilder(channels(), filter.kids, {}).rows(filter, {}, true).channels);
    for (const VodCategoryPtr &c : live::sidebarCategories(categories(), filter.kids, 3, QStringLiteral("Neu")))
        out << QStringLiteral("k:") + c->id;
    return out;
}

// Builds a credit for each movie by name, the hidden ones included, so each title has a credit
// that could match it.
QStringList personPage()
{
    QList<PersonMovieCredit> credits;
    for (const Movie &m : Movies)
        credits.append(PersonMovieCredit{QString::fromUtf8(m.name), QString(), std::nullopt});
    return idsOf(filmography::match(credits, library(), KidsFilter::active()));
}

// Each title takes a turn as the starting point, hidden ones too. Starting from 1 may give 8 but
// not 6, "Alpha FHD", which lies in another category; starting from 3 may not give 3 itself.
QStringList similarTitles()
{
    QStringList out;
    for (const VodItemPtr &m : library())
        out += idsOf(moviedetail::variantsOf(*m, library(), {}, KidsFilter::active()));
    return out;
}

// Looks up each movie's own name, so the hidden titles are asked for directly and have to be held
// back by the filter.
QStringList collectionNextPart()
{
    QStringList out;
    for (const Movie &m : Movies)
        out += idsOf(
            moviedetail::candidatesFor(QString::fromUtf8(m.name), std::nullopt, library(), {}, KidsFilter::active()));
    return out;
}

QStringList startBoards()
{
    // The boards get no KidsFilter; the limits reach them through the choice made from the active
    // profile.
    const StartChoice choice = StartChoice::of(ProfileManager::instance().active());
    QStringList out;
    for (const Tafel &t : movieBoards(library(), choice, allNew()) + seriesBoards(seriesList(), choice, allNew()))
        out << (t.isSeries() ? QStringLiteral("s%1").arg(t.serie->seriesId)
                             : QStringLiteral("m%1").arg(t.film->streamId));
    return out;
}

QStringList startRows()
{
    OrderedMap<qint64, MediaProgress> unfinished;
    // Position 60000 of 6000000 is one hundredth of the running time: begun, and far from
    // finished.
    for (const Movie &m : Movies)
        unfinished.insert(m.id, MediaProgress{.pos = 60000, .dur = 6000000, .at = m.id});
    const ShowcaseContent rows = arrangeShowcase(library(), unfinished, seriesList(),
                                                 StartChoice::of(ProfileManager::instance().active()), allNew());
    QStringList out = idsOf(rows.started) + idsOf(rows.newMovies) + idsOf(rows.newSeries);
    // The featured title may be absent. When there is one it must obey the filter like the rows,
    // so it joins the same list.
    if (rows.featured)
        out << QStringLiteral("m%1").arg(rows.featured->streamId);
    return out;
}

// init(), the folder scan and the search source all ask here for the path, so they agree on it.
// The folder is created and removed by the fixture itself, apart from m_folder.
QString recordingsFolder()
{
    return QDir(QDir::tempPath()).filePath(QStringLiteral("kids-filter-recordings"));
}

// Cuts the folder off, so that results can be compared with fixed entries such as "r:Fremde.ts"
// wherever the temporary path lies.
QStringList recordingNames(const QStringList &paths)
{
    QStringList out;
    for (const QString &p : paths)
        out << QStringLiteral("r:") + QFileInfo(p).fileName();
    return out;
}

// Combines the two sources of recordings: files found on disk and tasks still running. Both are
// filtered for the active profile before their names are joined.
QStringList recordings()
{
    const QString dir = recordingsFolder();
    // Stands in for stored metadata: owner and rating come from the Recordings table by file name,
    // and a file that is not in the table yields an empty optional.
    const auto meta = [dir](const QString &path) -> std::optional<QJsonObject> {
        const auto it = Recordings.constFind(QFileInfo(path).fileName());
        return it == Recordings.cend() ? std::nullopt : std::optional(*it);
    };
    QStringList paths;
    for (const SavedEntry &e : savedEntries(scanRecordingsFolder(dir), meta, KidsFilter::active()))
        paths << e.path;
    QList<RecordingTaskPtr> tasks;
    // One running task per owner, writing to kid.part.ts or mum.part.ts. These files are never
    // created on disk, so they can enter the result only through the tasks. The kid may see only
    // its own.
    for (const QString &owner : {QStringLiteral("kid"), QStringLiteral("mum")})
        tasks << std::make_shared<RecordingTask>(owner, RecordingType::live, QDir(dir).filePath(owner + ".part.ts"),
                                                 QDateTime::currentDateTime(), owner);
    for (const RecordingTaskPtr &t : runningTasksFor(tasks, KidsFilter::active()))
        paths << t->file();
    return recordingNames(paths);
}

// Begins with the default sources and swaps six of them for the fixture, leaving any others as
// they are. init() calls it after resetting GlobalSearch.
void installSearchSources()
{
    GlobalSearch::Sources s = GlobalSearch::defaultSources();
    s.movies = []() -> QCoro::Task<VodItemList> { co_return library(); };
    s.series = []() -> QCoro::Task<SeriesItemList> { co_return seriesList(); };
    s.liveStreams = []() -> QCoro::Task<LiveChannelList> { co_return channels(); };
    // Ignores its argument and returns the same categories for each section.
    s.categories = [](QString) -> QCoro::Task<VodCategoryList> { co_return categories(); };
    s.recordingsDirectory = []() -> QCoro::Task<QString> { co_return recordingsFolder(); };
    // The path is taken by value because a coroutine keeps a copy of a value parameter in its
    // frame, while a reference could outlive the caller's string. The lambda captures nothing for
    // the same reason: captures live in the lambda object, not in the frame.
    s.recordingMeta = [](QString path) -> QCoro::Task<std::optional<QJsonObject>> {
        const auto it = Recordings.constFind(QFileInfo(path).fileName());
        co_return it == Recordings.cend() ? std::nullopt : std::optional(*it);
    };
    GlobalSearch::instance().setSourcesForTest(std::move(s));
}

// Each title searched by its own name, so every title would be found.
QStringList search()
{
    QStringList queries;
    for (const Movie &m : Movies)
        queries << QString::fromUtf8(m.name);
    for (const Series &s : SeriesRows)
        queries << QString::fromUtf8(s.name);
    for (const LiveChannelPtr &c : channels())
        queries << c->name;
    // The suffix is dropped, so "Eigene Alt.ts" is searched as "Eigene Alt".
    for (auto it = Recordings.cbegin(); it != Recordings.cend(); ++it)
        queries << QFileInfo(it.key()).completeBaseName();
    QStringList out;
    QStringList recordingPaths;
    for (const QString &q : std::as_const(queries)) {
        // Every query goes through all four areas, so a name is also tried where it does not
        // belong. Repeated hits stay in the list.
        for (SearchArea area : {SearchArea::Vod, SearchArea::Series, SearchArea::Live, SearchArea::Recordings}) {
            for (const SearchHit &hit : test::await(GlobalSearch::instance().search(area, q))) {
                const SearchHit::Payload &p = hit.payload();
                // The payload is a variant, and get_if returns null for the types it does not
                // hold, so exactly one matching branch adds the hit. Recordings are gathered as
                // paths and shortened after the loop.
                if (const auto *m = std::get_if<VodItemPtr>(&p))
                    out << idsOf(VodItemList{*m});
                else if (const auto *s = std::get_if<SeriesItemPtr>(&p))
                    out << idsOf(SeriesItemList{*s});
                else if (const auto *c = std::get_if<LiveChannelPtr>(&p))
                    out << idsOf(LiveChannelList{*c});
                else if (const auto *r = std::get_if<RecordingFile>(&p))
                    recordingPaths << r->path;
            }
        }
    }
    out += recordingNames(recordingPaths);
    // The full channel list is fetched without a query and has to obey the filter as well.
    out += idsOf(test::await(GlobalSearch::instance().allLiveChannels()));
    return out;
}

// The map is built once, but it stores functions, not results: each call runs against the profile
// and caches of that moment. A key must match the row name in the _data slot letter by letter, so
// a new place needs an entry in both.
const QHash<QString, std::function<QStringList()>> &places()
{
    static const QHash<QString, std::function<QStringList()>> all{
        {"movie list", [] { return movieList(ListMode::Normal); }},
        {"new movies", [] { return movieList(ListMode::New); }},
        {"continue watching movies", [] { return movieList(ListMode::Resume); }},
        {"movie watch list", [] { return movieList(ListMode::Gemerkt); }},
        {"continue-watching row",
         [] {
             // The facts get a name because the row needs them twice, once for the resume times
             // and once as a whole.
             ListFacts f = everythingEligible();
             return idsOf(resumeRowMovies(library(), f.resumeAt, KidsFilter::active(), f));
         }},
        {"series list", [] { return seriesListIn(ListMode::Normal); }},
        {"new series", [] { return seriesListIn(ListMode::New); }},
        {"continue watching series", [] { return seriesListIn(ListMode::Resume); }},
        {"movie categories", [] { return sectionCategories(SectionKind::movies); }},
        {"series categories", [] { return sectionCategories(SectionKind::series); }},
        {"channel list", liveList},
        {"live player channels", [] { return idsOf(live::playerChannels(channels(), KidsFilter::active())); }},
        {"guide", [] { return idsOf(epg_guide::guideChannels(channels(), 3, KidsFilter::active())); }},
        {"person filmography", personPage},
        {"similar titles", similarTitles},
        {"collection next part", collectionNextPart},
        {"start boards", startBoards},
        {"start page rows", startRows},
        {"recordings", recordings},
        {"search", search},
    };
    return all;
}

// What no place may list for the kids profile.
const QStringList Hidden{"m2",          "m3",           "m4", "m5", "m6", "m7",       "s2",      "s3",
                         "s4",          "s5",           "c2", "c3", "c4", "k:action", "k:sport", "r:Eigene Alt.ts",
                         "r:Fremde.ts", "r:mum.part.ts"};

} // namespace

class TestKidsFilter : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;

private Q_SLOTS:
    // Qt calls this before every test function and every data row. The singletons live as long as
    // the process, so each is reset here; otherwise one row's profile, ratings or sources would
    // leak into the next.
    void init()
    {
        // Made before the singletons are reset and filled, and released last in cleanup(), so the
        // folder exists for as long as they are in use here.
        m_folder = std::make_unique<test::TempAppFolder>();
        AppSettings::resetForTest();
        ProfileManager::instance().resetForTest();
        CategoryOrderStore::instance().resetForTest();
        FskCache::instance().resetForTest();
        GlobalSearch::instance().resetForTest();
        PrivateLibrary::instance().resetForTest();

        ProfileManager &pm = ProfileManager::instance();
        Profile kid(QStringLiteral("kid"), QStringLiteral("Kind"));
        kid.isKids = true;
        // Movie 8 is rated exactly 12 and must stay visible, while movie 3 with 18 and series 3
        // with 16 must not.
        kid.maxFsk = 12;
        for (const QString &section : {kids_section::live, kids_section::movies, kids_section::series})
            kid.allowed.insert(section, {Kids});
        // The second profile sets no kids flag and no limits; anAdultProfileSeesEverything()
        // switches to it. The activeId has to name one of the two.
        pm.profiles = {kid, Profile(QStringLiteral("mum"), QStringLiteral("Mama"))};
        pm.activeId = QStringLiteral("kid");

        // Unknown ratings are stored as well: movie 4 is put with an empty optional instead of
        // being left out.
        for (const Movie &m : Movies)
            FskCache::instance().putMovie(m.id, m.fsk);
        for (const Series &s : SeriesRows)
            FskCache::instance().putSeries(s.id, s.fsk);

        // Remains of an aborted run would be scanned too and upset the number of recordings that
        // the adult test counts.
        QDir(recordingsFolder()).removeRecursively();
        QDir().mkpath(recordingsFolder());
        for (auto it = Recordings.cbegin(); it != Recordings.cend(); ++it) {
            // Opening for writing is enough to create the file. It stays empty, because owner and
            // rating come from the Recordings table.
            QFile f(QDir(recordingsFolder()).filePath(it.key()));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        installSearchSources();
    }

    // Runs after a failed row too, so neither the fixture's search sources nor the recordings
    // folder stay behind.
    void cleanup()
    {
        GlobalSearch::instance().resetForTest();
        QDir(recordingsFolder()).removeRecursively();
        m_folder.reset();
    }

    // Every place that lists titles or channels takes the same kids filter:
    // what it shows is what the filter lets through, and nothing hidden ever
    // appears.
    void everyPlaceHidesWhatTheProfileMayNotSee_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QStringList>("shown");
        // The place is both the title of the row and the key into places(). The shown list names
        // what must appear, in any order; what must not appear is in Hidden. An id in neither goes
        // unchecked, so a new fixture entry belongs in one of them.
        const auto row = [](const char *place, QStringList shown) { QTest::newRow(place) << QString(place) << shown; };
        row("movie list", {"m1", "m8"});
        row("new movies", {"m1", "m8"});
        row("continue watching movies", {"m1", "m8"});
        row("movie watch list", {"m1", "m8"});
        row("continue-watching row", {"m1", "m8"});
        row("series list", {"s1"});
        row("new series", {"s1"});
        row("continue watching series", {"s1"});
        row("movie categories", {"k:kids"});
        row("series categories", {"k:kids"});
        // The category comes from the sidebar part of liveList(), the channel from its two channel
        // lists.
        row("channel list", {"c1", "k:kids"});
        row("live player channels", {"c1"});
        row("guide", {"c1"});
        row("person filmography", {"m1", "m8"});
        row("similar titles", {"m1", "m8"});
        row("collection next part", {"m1", "m8"});
        row("start boards", {"m1", "m8", "s1"});
        row("start page rows", {"m1", "m8", "s1"});
        row("recordings", {"r:Eigene.ts", "r:kid.part.ts"});
        // Unlike the row above, kid.part.ts is not expected: the search is given the folder, where
        // no such file exists, and not the running tasks.
        row("search", {"m1", "m8", "s1", "c1", "r:Eigene.ts"});
    }
    void everyPlaceHidesWhatTheProfileMayNotSee()
    {
        QFETCH(QString, place);
        QFETCH(QStringList, shown);
        // An unknown key would make value() return an empty std::function, and calling that
        // throws; this check reports the wrong name instead.
        QVERIFY2(places().contains(place), qPrintable(place));
        const QStringList listed = places().value(place)();
        // The whole result goes into the message, so a failure shows at once which other ids came
        // along.
        for (const QString &id : Hidden)
            QVERIFY2(!listed.contains(id),
                     qPrintable(QStringLiteral("%1 lists %2 (%3)").arg(place, id, listed.join(' '))));
        for (const QString &id : shown)
            QVERIFY2(listed.contains(id),
                     qPrintable(QStringLiteral("%1 misses %2 (%3)").arg(place, id, listed.join(' '))));
    }

    // The same places list everything for a profile that is not a kids
    // profile (the fixture's hidden titles are reachable at all).
    void anAdultProfileSeesEverything()
    {
        // Changing the id is enough, as the helpers ask for the active profile on each call. The
        // next init() sets it back to the kid.
        ProfileManager::instance().activeId = QStringLiteral("mum");
        QVERIFY(!KidsFilter::active().isKids());
        QVERIFY(idsOf(filmography::match({PersonMovieCredit{"Gamma", {}, {}}}, library(), KidsFilter::active()))
                    .contains("m3"));
        QCOMPARE(movieList(ListMode::Gemerkt).size(), Movies.size());
        // With std::nullopt in place of the 3 used in places(), the guide is expected to return
        // all four channels, the one without a category included.
        QCOMPARE(idsOf(epg_guide::guideChannels(channels(), std::nullopt, KidsFilter::active())).size(),
                 channels().size());
        // Three files on disk plus the two running tasks make 5, so other owners' recordings are
        // listed as well.
        QCOMPARE(recordings().size(), Recordings.size() + 2);
    }

    // The rule itself, where the places differ: an unknown rating counts as
    // 99 in the resume, watch-list and new lists; a limit of 99 then lets
    // it through; channels carry no rating; no allowed category means none.
    void ruleEdges_data()
    {
        QTest::addColumn<QString>("section");
        QTest::addColumn<QString>("category");
        // A missing rating needs a number here because the column is a plain int; ruleEdges()
        // turns -1 back into an empty optional.
        QTest::addColumn<int>("fsk"); // -1: unknown
        QTest::addColumn<int>("maxFsk");
        QTest::addColumn<bool>("excludes");
        QTest::addColumn<bool>("counts99");
        QTest::newRow("at the limit") << "vod"
                                      << "kids" << 12 << 12 << true << true;
        QTest::newRow("above the limit") << "vod"
                                         << "kids" << 16 << 12 << false << false;
        QTest::newRow("unknown, limit 18") << "series"
                                           << "kids" << -1 << 18 << false << false;
        // This row separates the two treatments: counted as 99 the record is within the limit of
        // 99, while excludes rejects it whatever the limit is.
        QTest::newRow("unknown, limit 99") << "series"
                                           << "kids" << -1 << 99 << false << true;
        // Passes even with a limit of 0, since the rating plays no part for the section "live".
        QTest::newRow("channel without rating") << "live"
                                                << "kids" << -1 << 0 << true << true;
        // The filter does allow "other", but only for the section "x", so permissions must not
        // carry over between sections.
        QTest::newRow("category of another section") << "live"
                                                     << "other" << -1 << 18 << false << false;
        // Rated 0 under a limit of 18, so only the empty category can be what rejects it.
        QTest::newRow("no category") << "vod"
                                     << "" << 0 << 18 << false << false;
    }
    void ruleEdges()
    {
        QFETCH(QString, section);
        QFETCH(QString, category);
        QFETCH(int, fsk);
        QFETCH(int, maxFsk);
        QFETCH(bool, excludes);
        QFETCH(bool, counts99);
        // The section under test allows "kids" alone; the extra section "x" is there for the row
        // that tries a category of another section.
        const KidsFilter kids({{section, {QStringLiteral("kids")}}, {QStringLiteral("x"), {QStringLiteral("other")}}},
                              maxFsk);
        // The title is a neutral word, so the rule about adult names cannot decide the result.
        const KidsRecord r{section, category, fsk >= 0 ? std::optional(fsk) : std::nullopt, QStringLiteral("Titel")};
        QCOMPARE(kids.allows(r, UnknownRating::excludes), excludes);
        QCOMPARE(kids.allows(r, UnknownRating::counts99), counts99);
        // A default-constructed filter restricts nothing, so it has to let through even the
        // records that the kids filter rejects.
        QVERIFY(KidsFilter().allows(r));
    }
};

QTEST_GUILESS_MAIN(TestKidsFilter)
#include "tst_kids_filter.moc"
