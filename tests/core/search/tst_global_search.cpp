/*
 * Checks GlobalSearch area by area against sources faked in memory, plus real files in a temporary
 * app folder for recordings and the private library. init() resets the process-wide singletons,
 * fills the sample lists and calls install(), whose coroutine lambdas count their calls. A test
 * then picks a profile with useProfile(), runs find() and compares titles, subtitles and load
 * counts. Because the tests share the singletons, cleanup() resets them again, and no test may
 * build on what an earlier one left behind.
 */
#include "core/config/app_settings.h"
#include "core/config/category_order_store.h"
#include "core/library/private_library.h"
#include "core/metadata/metadata_caches.h"
#include "core/profiles/profile_manager.h"
#include "core/search/global_search.h"
#include "support/await.h"
#include "support/temp_app_folder.h"

#include <QTest>

#include <stdexcept>

using namespace vyl;

namespace {

QStringList titlesOf(const QList<SearchHit> &hits)
{
    QStringList out;
    for (const SearchHit &h : hits)
        out << h.title();
    return out;
}

VodItemPtr movie(int id, const QString &name, const QString &category, bool adult = false)
{
    return VodItem::make(
        {.streamId = id, .name = name, .icon = u"poster"_qs, .categoryId = category, .isAdult = adult});
}

VodCategoryList categories(const QList<std::pair<QString, QString>> &pairs)
{
    VodCategoryList out;
    for (const auto &[id, name] : pairs)
        out << VodCategory::make({.id = id, .name = name});
    return out;
}

// Replaces the profile list with one profile and makes it active; both kinds get the rating limit
// 12. An empty allowed list leaves its key out of the map, so "nothing allowed" means a missing
// entry here. The ids kid and adult are also the owner values of the recordings test.
void useProfile(bool kids, const QStringList &allowedVod = {}, const QStringList &allowedLive = {})
{
    Profile p(kids ? u"kid"_qs : u"adult"_qs, u"Someone"_qs);
    p.isKids = kids;
    p.maxFsk = 12;
    if (!allowedVod.isEmpty())
        p.allowed.insert(u"vod"_qs, allowedVod);
    if (!allowedLive.isEmpty())
        p.allowed.insert(u"live"_qs, allowedLive);
    ProfileManager::instance().profiles = {p};
    ProfileManager::instance().activeId = p.id;
}

// Waits for the search to finish; an exception thrown by a source comes out here, which the
// failed-load test relies on.
QList<SearchHit> find(SearchArea area, const QString &query)
{
    return test::await(GlobalSearch::instance().search(area, query));
}

} // namespace

class TestGlobalSearch : public QObject {
    Q_OBJECT

    test::TempAppFolder *m_app = nullptr;
    int m_movieLoads = 0;
    int m_liveLoads = 0;
    int m_seriesLoads = 0;
    int m_categoryLoads = 0;
    bool m_liveFails = false;
    VodItemList m_movies;
    LiveChannelList m_channels;
    SeriesItemList m_series;
    // Recording path to owner profile id; a path without an entry is answered as having no
    // metadata.
    QHash<QString, QString> m_owners;
    QString m_recordings;

    // Overrides selected entries of the default sources. The lambdas capture this and read the
    // members at call time, so a change to m_recordings or m_liveFails after install() is seen by
    // the next call.
    void install()
    {
        GlobalSearch::Sources s = GlobalSearch::defaultSources();
        s.movies = [this]() -> QCoro::Task<VodItemList> {
            ++m_movieLoads;
            co_return VodItemList(m_movies); // a copy: co_return moves from lvalues
        };
        s.liveStreams = [this]() -> QCoro::Task<LiveChannelList> {
            // Counted before the throw, so failed loads are part of the number too.
            ++m_liveLoads;
            if (m_liveFails)
                throw std::runtime_error("provider down");
            co_return LiveChannelList(m_channels);
        };
        s.series = [this]() -> QCoro::Task<SeriesItemList> {
            ++m_seriesLoads;
            co_return SeriesItemList(m_series);
        };
        s.categories = [this](QString kind) -> QCoro::Task<VodCategoryList> {
            ++m_categoryLoads;
            // Series names fail after being counted, so series hits have to cope without them,
            // while the other kinds get Kids for 1 and Action for 2.
            if (kind == u"series")
                throw std::runtime_error("no categories");
            co_return categories({{u"1"_qs, u"Kids"_qs}, {u"2"_qs, u"Action"_qs}});
        };
        s.recordingsDirectory = [this]() -> QCoro::Task<QString> { co_return QString(m_recordings); };
        s.recordingMeta = [this](QString path) -> QCoro::Task<std::optional<QJsonObject>> {
            if (m_owners.contains(path))
                co_return QJsonObject{{QStringLiteral("owner"), m_owners.value(path)}};
            co_return std::nullopt;
        };
        GlobalSearch::instance().setSourcesForTest(std::move(s));
    }

private Q_SLOTS:
    void init()
    {
        // Created before the resets and deleted after them in cleanup(), so the folder exists
        // whenever the singletons are reset.
        m_app = new test::TempAppFolder;
        AppSettings::resetForTest();
        ProfileManager::instance().resetForTest();
        CategoryOrderStore::instance().resetForTest();
        FskCache::instance().resetForTest();
        GlobalSearch::instance().resetForTest();
        PrivateLibrary::instance().resetForTest();
        m_movieLoads = m_liveLoads = m_seriesLoads = m_categoryLoads = 0;
        m_liveFails = false;
        m_owners.clear();
        m_recordings = m_app->root() + u"/rec"_qs;
        QDir().mkpath(m_recordings);
        useProfile(false);
        // For the query tag these cover each rank: 2 is equal, 1 starts with it, 3 has it as a
        // later word, 4 and 5 only inside a word. Movie 2 has no category, which gives a hit
        // without subtitle.
        m_movies = {movie(1, u"Tagesschau"_qs, u"1"_qs), movie(2, u"tag"_qs, QString()),
                    movie(3, u"Der Tag"_qs, u"2"_qs), movie(4, u"Montag"_qs, u"2"_qs),
                    movie(5, u"Sonntag"_qs, u"2"_qs)};
        // For a kids profile with category 1 allowed, each of the last three drops out for its own
        // reason: an adult word in the name, no category, a category that is not allowed.
        m_channels = {LiveChannel::make({.id = 1, .name = u"Kika HD"_qs, .categoryId = u"1"_qs}),
                      LiveChannel::make({.id = 2, .name = u"Kika Erotik"_qs, .categoryId = u"1"_qs}),
                      LiveChannel::make({.id = 3, .name = u"Kika ohne"_qs}),
                      LiveChannel::make({.id = 4, .name = u"Kika Sport"_qs, .categoryId = u"2"_qs})};
        m_series = {SeriesItem::make({.seriesId = 1, .name = u"Tagebuch"_qs, .categoryId = u"1"_qs}),
                    SeriesItem::make({.seriesId = 2, .name = u"Tag xxx"_qs, .categoryId = u"1"_qs})};
        install();
    }
    void cleanup()
    {
        GlobalSearch::instance().resetForTest();
        PrivateLibrary::instance().resetForTest();
        ProfileManager::instance().resetForTest();
        CategoryOrderStore::instance().resetForTest();
        FskCache::instance().resetForTest();
        AppSettings::resetForTest();
        delete m_app;
    }

    // Length is judged after trimming: a t between spaces counts as one letter, and the search
    // ends before it touches a source.
    void shortQueryAnswersNothingAndLoadsNothing()
    {
        for (int area = 0; area <= int(SearchArea::Recordings); ++area) {
            QVERIFY(find(SearchArea(area), u" t "_qs).isEmpty());
            QVERIFY(find(SearchArea(area), u"t"_qs).isEmpty());
        }
        QCOMPARE(m_movieLoads + m_liveLoads + m_seriesLoads + m_categoryLoads, 0);
        // Still -1 after the reset in init(): a query that is too short does not even take note of
        // the settings revision.
        QCOMPARE(GlobalSearch::instance().seenRevision(), -1);
        QVERIFY(find(SearchArea::Mediathek, u"tag"_qs).isEmpty());
    }

    void rankingByPlaceThenTitle()
    {
        // Equal, prefix, later word, inside a word; ties by the lower-cased title.
        const QList<SearchHit> hits = find(SearchArea::Vod, u"  TAG "_qs);
        QCOMPARE(titlesOf(hits),
                 (QStringList{u"tag"_qs, u"Tagesschau"_qs, u"Der Tag"_qs, u"Montag"_qs, u"Sonntag"_qs}));
        QCOMPARE(hits[0].subtitle(), QString());
        QCOMPARE(hits[1].subtitle(), u"Kids"_qs);
        QCOMPARE(hits[1].image(), u"poster"_qs);
        QCOMPARE(std::get<VodItemPtr>(hits[1].payload()), m_movies[0]);

        // All three start with tag, so only the tie rule orders them. Comparing the raw titles
        // would give TAGC, Tagb, taga, because capitals sort before small letters.
        QList<SearchHit> ties;
        for (const QString &t : {u"Tagb"_qs, u"taga"_qs, u"TAGC"_qs})
            ties << SearchHit(SearchArea::Vod, t, {}, {}, RecordingFile{});
        QCOMPARE(titlesOf(GlobalSearch::_ranked(ties, u"tag"_qs)), (QStringList{u"taga"_qs, u"Tagb"_qs, u"TAGC"_qs}));
    }

    // The one-pass scan finds exactly the titles whose lower-case form
    // contains the needle, as a title-by-title search does.
    void loweredTitlesFindWhatContainsFinds_data()
    {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("needle");
        const QStringList words{u"Tagesschau"_qs, u"Der Tag"_qs, u"montag"_qs, u"Nacht"_qs, u"TAG TAG tag"_qs};
        // Expected are the indexes 0, 1, 2 and 4; the last title holds the needle three times but
        // is reported once.
        QTest::newRow("several titles, once each") << words << u"tag"_qs;
        // Joined without a boundary, ab and cd would read abcd and contain bc.
        QTest::newRow("never across two titles") << QStringList{u"ab"_qs, u"cd"_qs} << u"bc"_qs;
        QTest::newRow("whole title at the very end") << QStringList{u"x"_qs, u"abc"_qs} << u"abc"_qs;
        QTest::newRow("longer than every title") << QStringList{u"ab"_qs, u"abc"_qs} << u"abcd"_qs;
        QTest::newRow("one unit") << words << u"n"_qs;
        QTest::newRow("empty needle") << QStringList{u"a"_qs, u""_qs} << QString();
        QTest::newRow("empty titles") << QStringList{u""_qs, u""_qs, u"ab"_qs} << u"ab"_qs;
        QTest::newRow("no titles") << QStringList{} << u"ab"_qs;
        QTest::newRow("beyond ASCII") << QStringList{u"Ärger im ÖL"_qs, u"ärger"_qs, u"arger"_qs} << u"är"_qs;
        QTest::newRow("separator in the needle") << QStringList{u"a"_qs, u"b"_qs} << QStringLiteral("a") + QChar(0);
        QStringList many; // matches in every position of the 8-unit blocks
        for (int i = 0; i < 40; ++i)
            many << QString(i % 11, u'x') + u"Kro"_qs + QString(i % 5, u'y');
        // The prefix of 0 to 10 units shifts the match. Titles with i divisible by 5 have no y and
        // must be left out, so 32 of the 40 match.
        QTest::newRow("every block offset") << many << u"kroy"_qs;
    }

    // The expectation is computed, not listed: lower-casing and searching each title alone gives
    // the indexes find() must return, in append order. The needle is passed as it is, so the rows
    // use lower-case needles.
    void loweredTitlesFindWhatContainsFinds()
    {
        QFETCH(QStringList, titles);
        QFETCH(QString, needle);
        LoweredTitles lowered;
        QList<qsizetype> expected;
        for (qsizetype i = 0; i < titles.size(); ++i) {
            lowered.append(titles[i]);
            if (titles[i].toLower().contains(needle))
                expected.append(i);
        }
        QCOMPARE(lowered.size(), titles.size());
        QCOMPARE(lowered.find(needle), expected);
        for (qsizetype i = 0; i < titles.size(); ++i)
            QCOMPARE(lowered.at(i).toString(), titles[i].toLower());
    }

    void hiddenCategoriesHideForEveryone()
    {
        // The adult profile from init() is active. Hiding category 2 drops movies 3, 4 and 5,
        // while the movie without a category stays.
        test::await(CategoryOrderStore::instance().setHidden(u"vod"_qs, u"2"_qs, true));
        QCOMPARE(titlesOf(find(SearchArea::Vod, u"tag"_qs)), (QStringList{u"tag"_qs, u"Tagesschau"_qs}));
    }

    void kidsMovies_data()
    {
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<QStringList>("expected");
        // Adult flag, unknown rating and a rating above the limit exclude
        // always; with nothing allowed the child finds nothing, and a movie
        // without a category only shows to adults.
        QTest::newRow("nothing allowed") << QStringList() << QStringList();
        QTest::newRow("both allowed") << QStringList{u"1"_qs, u"2"_qs} << QStringList{u"Tagesschau"_qs, u"Der Tag"_qs};
        QTest::newRow("one allowed") << QStringList{u"1"_qs} << QStringList{u"Tagesschau"_qs};
    }
    void kidsMovies()
    {
        QFETCH(QStringList, allowed);
        QFETCH(QStringList, expected);
        // Rated 0 and in an allowed category, so that only the adult flag can keep it out.
        m_movies << movie(6, u"Tag adult"_qs, u"1"_qs, true);
        install();
        FskCache &fsk = FskCache::instance();
        fsk.putMovie(1, 6);
        fsk.putMovie(2, 0);
        // Equal to the profile's limit of 12 and still shown: the limit is inclusive.
        fsk.putMovie(3, 12);
        fsk.putMovie(4, 16);           // above the limit
        fsk.putMovie(5, std::nullopt); // looked up, no rating
        fsk.putMovie(6, 0);
        useProfile(true, allowed);
        QCOMPARE(titlesOf(find(SearchArea::Vod, u"tag"_qs)), expected);
    }

    // Both series have rating 6 and category 1, so for the child only the name separates Tagebuch
    // from Tag xxx. An adult sees both, the space sorting before the e.
    void kidsSeriesUseTheAdultNameAndRating()
    {
        FskCache::instance().putSeries(1, 6);
        FskCache::instance().putSeries(2, 6);
        QCOMPARE(titlesOf(find(SearchArea::Series, u"tag"_qs)), (QStringList{u"Tag xxx"_qs, u"Tagebuch"_qs}));
        useProfile(true);
        QVERIFY2(find(SearchArea::Series, u"tag"_qs).isEmpty(), "a kids profile without allowed series found some");
        // Changes the active profile in place; the next search already follows it.
        ProfileManager::instance().profiles.first().allowed.insert(u"series"_qs, {u"1"_qs});
        const auto hits = find(SearchArea::Series, u"tag"_qs);
        QCOMPARE(titlesOf(hits), (QStringList{u"Tagebuch"_qs}));
        // Unreadable category names give hits without subtitle.
        QVERIFY(hits[0].subtitle().isNull());
    }

    void kidsLiveNeedsAnAllowedCategory()
    {
        QCOMPARE(find(SearchArea::Live, u"kika"_qs).size(), 4);
        useProfile(true);
        QVERIFY(find(SearchArea::Live, u"kika"_qs).isEmpty());
        QVERIFY(test::await(GlobalSearch::instance().allLiveChannels()).isEmpty());

        useProfile(true, {}, {u"1"_qs});
        QCOMPARE(titlesOf(find(SearchArea::Live, u"kika"_qs)), (QStringList{u"Kika HD"_qs}));
        // The list handed to the player holds only what the kids profile may see.
        const LiveChannelList forPlayer = test::await(GlobalSearch::instance().allLiveChannels());
        QCOMPARE(forPlayer.size(), 1);
        QCOMPARE(forPlayer[0]->name, u"Kika HD"_qs);
        // Five reads under three profiles share a single load: the full list is kept and the
        // profile filter is applied on each read.
        QCOMPARE(m_liveLoads, 1);
    }

    // Category names are kept per kind beside the lists themselves, so live and series together
    // cost two name loads per revision, however often they are searched.
    void keptListsFollowTheRevision()
    {
        find(SearchArea::Live, u"kika"_qs);
        find(SearchArea::Series, u"tag"_qs);
        find(SearchArea::Live, u"sport"_qs);
        test::await(GlobalSearch::instance().allLiveChannels());
        QCOMPARE(m_liveLoads, 1);
        QCOMPARE(m_seriesLoads, 1);
        QCOMPARE(m_categoryLoads, 2); // the failed series names stay kept too

        // A new revision makes the kept lists stale, items and names alike; the next search of an
        // area loads them again.
        AppSettings::instance().bumpRevision();
        find(SearchArea::Live, u"kika"_qs);
        find(SearchArea::Series, u"tag"_qs);
        QCOMPARE(m_liveLoads, 2);
        QCOMPARE(m_seriesLoads, 2);
        QCOMPARE(m_categoryLoads, 4);

        GlobalSearch::instance().forget();
        find(SearchArea::Live, u"kika"_qs);
        QCOMPARE(m_liveLoads, 3);
    }

    // The failure reaches the caller of search() as an exception, while allLiveChannels() turns it
    // into an empty list. Neither keeps it: each of the three calls loads afresh, hence 3.
    void failedLoadFailsTheAreaAndIsNotKept()
    {
        m_liveFails = true;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, find(SearchArea::Live, u"kika"_qs));
        QVERIFY(test::await(GlobalSearch::instance().allLiveChannels()).isEmpty());
        m_liveFails = false;
        QCOMPARE(find(SearchArea::Live, u"kika"_qs).size(), 4);
        QCOMPARE(m_liveLoads, 3);
    }

    void recordingsWithFoldersAndOwners()
    {
        const QDir dir(m_recordings);
        // Leaves an empty file behind, so the search has only names and paths to go by. The
        // folders must exist first, since QFile does not create them.
        auto put = [&](const QString &rel) {
            QFile f(dir.filePath(rel));
            QVERIFY(f.open(QIODevice::WriteOnly));
        };
        dir.mkpath(u"Tatort Reihe"_qs);
        dir.mkpath(u"Krimis"_qs);
        put(u"Tatort Spezial.ts"_qs);
        put(u"Tatort Spezial.meta.json"_qs);
        put(u"Tatort Reihe/Folge 1.mp4"_qs);
        put(u"Tatort Reihe/Folge 1.meta.json"_qs);
        put(u"Krimis/tatort.alt.mkv"_qs);
        put(u"Krimis/Polizeiruf.mkv"_qs);

        auto hits = find(SearchArea::Recordings, u"tatort"_qs);
        // Only the last suffix is cut off, so tatort.alt.mkv becomes tatort.alt. Folge 1 is found
        // through its folder's name and comes after the title matches.
        QCOMPARE(titlesOf(hits), (QStringList{u"Tatort Spezial"_qs, u"tatort.alt"_qs, u"Folge 1"_qs}));
        QVERIFY(hits[0].subtitle().isNull());
        QCOMPARE(hits[1].subtitle(), u"Krimis"_qs);
        QCOMPARE(hits[2].subtitle(), u"Tatort Reihe"_qs);
        QCOMPARE(std::get<RecordingFile>(hits[2].payload()).path, dir.filePath(u"Tatort Reihe/Folge 1.mp4"_qs));

        // Kids see only recordings they own.
        m_owners.insert(dir.filePath(u"Tatort Spezial.ts"_qs), u"kid"_qs);
        m_owners.insert(dir.filePath(u"Krimis/tatort.alt.mkv"_qs), u"adult"_qs);
        // Folge 1 has no owner entry and is hidden just like the recording owned by adult.
        useProfile(true);
        QCOMPARE(titlesOf(find(SearchArea::Recordings, u"tatort"_qs)), (QStringList{u"Tatort Spezial"_qs}));

        // Never created on disk: a missing folder gives no hits, not an exception.
        m_recordings = m_app->root() + u"/missing"_qs;
        QVERIFY(find(SearchArea::Recordings, u"tatort"_qs).isEmpty());
    }

    void libraryEntriesOfTheVisibleCategories()
    {
        const QDir dir(m_app->root());
        for (const QString &rel : {u"lib/Tatort Urlaub.mkv"_qs, u"lib/Reihe/tatort 2.mp4"_qs, u"lib/tatort.txt"_qs,
                                   u"adult/Tatort X.mkv"_qs}) {
            dir.mkpath(QFileInfo(dir.filePath(rel)).path());
            QFile f(dir.filePath(rel));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        PrivateLibrary &lib = PrivateLibrary::instance();
        // The flag passed first decides whether a kids profile sees the category: false here, true
        // for Privat below.
        const PrivateCategory own = test::await(lib.addCategory(false, PrivateKind::Video, u"Eigene"_qs));
        test::await(lib.addLocalFolder(own.id, dir.filePath(u"lib"_qs)));
        const PrivateCategory adult = test::await(lib.addCategory(true, PrivateKind::Video, u"Privat"_qs));
        test::await(lib.addLocalFolder(adult.id, dir.filePath(u"adult"_qs)));
        test::await(lib.addCategory(false, PrivateKind::Video, u"Leer"_qs));

        auto hits = find(SearchArea::Private, u"tatort"_qs);
        // Private entries keep the suffix in the title, unlike recordings, and the text file is
        // left out. The order follows what comes after tatort: 2, urlaub, x.
        QCOMPARE(titlesOf(hits), (QStringList{u"tatort 2.mp4"_qs, u"Tatort Urlaub.mkv"_qs, u"Tatort X.mkv"_qs}));
        // Category name, then the subfolder; a file directly in the added folder shows only the
        // category.
        QCOMPARE(hits[0].subtitle(), u"Eigene \u00B7 Reihe"_qs);
        QCOMPARE(hits[1].subtitle(), u"Eigene"_qs);
        QCOMPARE(*std::get<MediaEntry>(hits[1].payload()).file, dir.filePath(u"lib/Tatort Urlaub.mkv"_qs));

        // The profile has no allowed entry for private categories, yet the ordinary one stays
        // visible; only the adult one goes.
        useProfile(true);
        QCOMPARE(titlesOf(find(SearchArea::Private, u"tatort"_qs)),
                 (QStringList{u"tatort 2.mp4"_qs, u"Tatort Urlaub.mkv"_qs}));
    }
};

QTEST_GUILESS_MAIN(TestGlobalSearch)
#include "tst_global_search.moc"
