/*
 * Tests how a catalogue section arranges a received category list for the active profile, which
 * category it selects, and how new-item baselines follow the account in the settings. The tests
 * call CatalogueSection and check what it returns or what it left in AppSettings, ProfileManager,
 * CategoryOrderStore and NewItemsTracker. Those objects are shared by the whole process, so init()
 * resets them before each test. accountKey() takes no argument and reads the settings, so a test
 * has to set the source before it syncs. Syncs and writes to the order store are awaited before
 * their effect is checked.
 */
#include "core/config/app_settings.h"
#include "core/config/category_order_store.h"
#include "core/metadata/new_items_tracker.h"
#include "core/profiles/profile_manager.h"
#include "core/sections/catalogue_section.h"
#include "support/await.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"

#include <QTest>

using namespace vyl;

namespace {

VodCategoryPtr category(const QString &id, bool adult = false)
{
    // The name follows from the id, so id "3" is called "C3"; the tests compare ids and use the
    // name nowhere.
    return VodCategory::make({.id = id, .name = QStringLiteral("C") + id, .count = 1, .isAdult = adult});
}

// Every call builds new item objects, so two calls with the same ids give equal ids but different
// pointers. A test that needs the very same list has to keep it in a variable.
VodItemList movies(std::initializer_list<int> ids)
{
    VodItemList out;
    for (int id : ids) {
        VodItem m;
        m.streamId = id;
        m.name = QStringLiteral("M%1").arg(id);
        out.append(std::make_shared<VodItem>(m));
    }
    return out;
}

LiveChannelList channels(std::initializer_list<int> ids)
{
    LiveChannelList out;
    for (int id : ids) {
        LiveChannel c;
        c.id = id;
        c.name = QStringLiteral("K%1").arg(id);
        out.append(std::make_shared<LiveChannel>(c));
    }
    return out;
}

// Switches the account the way the section sees it, through the shared settings. No section object
// is involved, because accountKey() and the syncs are static.
void usePlaylist(const QString &url)
{
    AppSettings &s = AppSettings::instance();
    s.sourceKind = SourceKind::m3u;
    s.m3uUrl = url;
    // What the m3u source leaves in the server fields: nothing.
    s.xtreamHost.clear();
    s.xtreamUsername.clear();
}

QStringList ids(const VodCategoryList &list)
{
    QStringList out;
    for (const VodCategoryPtr &c : list)
        out.append(c->id);
    return out;
}

// Replaces all profiles by one active kids profile. With an empty list the section gets no entry
// in the allowed map at all, which is the state of a profile where nothing was ever ticked.
void useKidsProfile(const QString &section, const QStringList &allowed)
{
    ProfileManager &pm = ProfileManager::instance();
    Profile kid(QStringLiteral("kid"), QStringLiteral("Kid"));
    kid.isKids = true;
    if (!allowed.isEmpty())
        kid.allowed.insert(section, allowed);
    pm.profiles = {kid};
    // Has to be the id of the profile put in the list above, or the kids profile would not be the
    // active one.
    pm.activeId = QStringLiteral("kid");
}

} // namespace

class TestCatalogueSection : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;

private Q_SLOTS:
    // Qt Test calls this before every test function and before every data row, so no row sees the
    // order, profile or baseline another row left behind.
    void init()
    {
        m_folder = std::make_unique<test::TempAppFolder>();
        AppSettings::resetForTest();
        ProfileManager::instance().resetForTest();
        CategoryOrderStore::instance().resetForTest();
        NewItemsTracker::instance().resetForTest();
    }

    // Runs after a failed test too, so the folder does not stay until the next init().
    void cleanup() { m_folder.reset(); }

    // Each playlist counts what is new on its own: a switch takes a new
    // baseline instead of marking the other playlist's items as new.
    void switchingPlaylistsResetsNewItems()
    {
        test::ManualClock clock;
        NewItemsTracker &tracker = NewItemsTracker::instance();
        usePlaylist(QStringLiteral("http://127.0.0.1:1/a.m3u"));
        const QString first = CatalogueSection::accountKey();
        // The first sync of an account is its baseline: 1 and 2 are known from here on and not
        // new. The later sync with 1, 2, 3 then makes 3 the only new movie; channels 10 and 11 go
        // the same way.
        test::await(CatalogueSection::syncNewMovies(movies({1, 2})));
        test::await(CatalogueSection::syncNewChannels(channels({10})));
        test::await(CatalogueSection::syncNewMovies(movies({1, 2, 3})));
        test::await(CatalogueSection::syncNewChannels(channels({10, 11})));
        QVERIFY(tracker.isNewMovie(3));
        QVERIFY(tracker.istSenderNeu(11));

        usePlaylist(QStringLiteral("http://127.0.0.1:1/b.m3u"));
        // The rest of the test depends on this: with equal keys the lists below would count as an
        // update of the first playlist.
        QVERIFY(CatalogueSection::accountKey() != first);
        // Item 3 was new under the first playlist and 4 was never seen. Both must be unmarked
        // here, as the whole list is the baseline of the second playlist.
        test::await(CatalogueSection::syncNewMovies(movies({1, 2, 3, 4})));
        test::await(CatalogueSection::syncNewChannels(channels({10, 11, 12})));
        for (int id : {3, 4})
            QVERIFY2(!tracker.isNewMovie(id), qPrintable(QString::number(id)));
        QCOMPARE(tracker.neueSenderAnzahl(), 0);

        // Back to the first playlist: again a baseline of its own.
        usePlaylist(QStringLiteral("http://127.0.0.1:1/a.m3u"));
        // The key depends on the settings alone, so the same address gives the same key again.
        QCOMPARE(CatalogueSection::accountKey(), first);
        test::await(CatalogueSection::syncNewMovies(movies({1, 2, 3, 5})));
        // Measured against the list 1, 2, 3 this playlist had earlier, 5 would be new. It is not,
        // because returning takes a fresh baseline.
        QVERIFY(!tracker.isNewMovie(5));
    }

    // The same library list again changes nothing, but a list another
    // caller handed the tracker in between is undone by the next sync.
    void repeatedSyncFollowsChangesInBetween()
    {
        test::ManualClock clock;
        NewItemsTracker &tracker = NewItemsTracker::instance();
        usePlaylist(QStringLiteral("http://127.0.0.1:1/a.m3u"));
        // Kept in a variable so that the later syncs pass the same item pointers again and not
        // merely equal ids.
        const VodItemList all = movies({1, 2, 3});
        test::await(CatalogueSection::syncNewMovies(all));
        test::await(CatalogueSection::syncNewMovies(all));
        QVERIFY(!tracker.isNewMovie(3));
        // Goes past the section straight to the tracker, with the same account key, so it counts
        // as an update in which movie 3 has gone and not as a switch.
        test::await(tracker.syncVod({{1, std::nullopt}, {2, std::nullopt}}, CatalogueSection::accountKey()));
        // This list equals the last one the section itself passed on. If the sync were skipped for
        // that reason, the tracker would stay at 1 and 2 and movie 3 would never return as new.
        test::await(CatalogueSection::syncNewMovies(all));
        QVERIFY2(tracker.isNewMovie(3), "the movie dropped in between did not come back as new");
        // After a reset the same list takes a baseline again.
        tracker.resetForTest();
        // Must reach the tracker although the list is unchanged. If it were skipped, the next list
        // with 1 to 4 would become the baseline and 4 would not be new.
        test::await(CatalogueSection::syncNewMovies(all));
        test::await(CatalogueSection::syncNewMovies(movies({1, 2, 3, 4})));
        QVERIFY2(tracker.isNewMovie(4), "no baseline was taken after the reset");
    }

    void accountKeys_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("url");
        QTest::addColumn<int>("otherKind");
        QTest::addColumn<QString>("otherUrl");
        // The kinds travel through the data table as plain integers, and accountKeys() casts them
        // back to SourceKind.
        const int m3u = int(SourceKind::m3u), ard = int(SourceKind::ard), xtream = int(SourceKind::xtream);
        QTest::newRow("two playlists") << m3u << "http://127.0.0.1:1/a.m3u" << m3u << "http://127.0.0.1:1/b.m3u";
        QTest::newRow("playlist and broadcaster") << m3u << "http://127.0.0.1:1/a.m3u" << ard << "";
        // No address tells these two apart, so the kind itself has to make the keys differ.
        QTest::newRow("empty server and broadcaster") << xtream << "" << ard << "";
    }

    void accountKeys()
    {
        QFETCH(int, kind);
        QFETCH(QString, url);
        QFETCH(int, otherKind);
        QFETCH(QString, otherUrl);
        AppSettings &s = AppSettings::instance();
        s.sourceKind = SourceKind(kind);
        s.m3uUrl = url;
        const QString a = CatalogueSection::accountKey();
        s.sourceKind = SourceKind(otherKind);
        s.m3uUrl = otherUrl;
        // Only the difference is checked, so the format of these keys may change; the server
        // account's key below is fixed literally.
        QVERIFY(CatalogueSection::accountKey() != a);
    }

    void serverAccountsKeepTheirKey()
    {
        // The expected key is the host, a bar and the user name, with nothing about the source
        // kind in it.
        AppSettings &s = AppSettings::instance();
        s.sourceKind = SourceKind::xtream;
        s.xtreamHost = QStringLiteral("http://127.0.0.1:1");
        s.xtreamUsername = QStringLiteral("anna");
        // The key stored files already carry for a server account.
        QCOMPARE(CatalogueSection::accountKey(), QStringLiteral("http://127.0.0.1:1|anna"));
    }

    void arrangeOrdersAndNarrowsForKids_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("allowed");
        QTest::addColumn<QStringList>("expected");
        const int live = int(SectionKind::live), movies = int(SectionKind::movies), series = int(SectionKind::series);
        // Received: 1, 2, 3 (adult), 4; stored order: 4 first; 2 hidden.
        // Nothing ticked: the child sees nothing, in every section.
        QTest::newRow("movies, none chosen: nothing") << movies << QStringList() << QStringList();
        QTest::newRow("series, none chosen: nothing") << series << QStringList() << QStringList();
        QTest::newRow("live, none chosen: nothing") << live << QStringList() << QStringList();
        // Category 3 is ticked but flagged as adult, so a tick alone does not bring it to a child.
        QTest::newRow("movies, chosen ones") << movies << QStringList{"1", "3"} << QStringList{"1"};
        QTest::newRow("series, chosen ones") << series << QStringList{"4"} << QStringList{"4"};
        // Traced: the stored order gives 4, 1, 2, 3, hiding removes 2, and the adult flag removes
        // 3. What remains is 4, 1, in the section's order and not in the order of the ticks.
        QTest::newRow("live, chosen ones") << live << QStringList{"1", "3", "4"} << QStringList{"4", "1"};
    }

    void arrangeOrdersAndNarrowsForKids()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, allowed);
        QFETCH(QStringList, expected);
        // The braces are needed: with round brackets this line would declare a function named
        // section that takes a parameter called kind.
        CatalogueSection section{SectionKind(kind)};
        CategoryOrderStore &order = CategoryOrderStore::instance();
        // Only 4 is stored. Categories without a stored place follow it in the order they were
        // received.
        test::await(order.saveOrder(section.key(), {QStringLiteral("4")}));
        test::await(order.setHidden(section.key(), QStringLiteral("2"), true));
        const VodCategoryList received{category("1"), category("2"), category("3", true), category("4")};

        const SectionCategories adult = section.arrange(received);
        // No profile was set up yet, so the adult category 3 stays; only the hidden 2 is missing.
        QCOMPARE(ids(adult.categories), (QStringList{"4", "1", "3"}));
        QVERIFY(!adult.kids.isKids());

        // Changed between two calls on the same section object, so arrange() has to look at the
        // active profile on each call.
        useKidsProfile(section.key(), allowed);
        const SectionCategories kids = section.arrange(received);
        QCOMPARE(ids(kids.categories), expected);
        QVERIFY(kids.kids.isKids());
    }

    // The stored category is restored at the first load only; a choice on
    // the page is stored and kept by later loads.
    void restoresOnceThenKeepsTheChoice()
    {
        CatalogueSection section(SectionKind::movies);
        ProfileManager::instance().saveLastCategory(section.key(), QStringLiteral("2"));
        const VodCategoryList received{category("1"), category("2")};
        QCOMPARE(section.arrange(received).selected, std::optional<QString>(QStringLiteral("2")));

        section.choose(std::nullopt);
        // No value means that no category is selected. It must neither bring back the stored "2"
        // nor fall to the first category.
        QCOMPARE(section.arrange(received).selected, std::nullopt);
        // Choosing nothing clears the stored category as well, so it would not return when the
        // page is opened again.
        QCOMPARE(ProfileManager::instance().lastCategoryFor(section.key()), std::nullopt);

        section.choose(QStringLiteral("1"));
        // Restoring once is counted per section object, so a new object reads the stored choice
        // again.
        CatalogueSection next(SectionKind::movies); // the page opened again
        QCOMPARE(next.arrange(received).selected, std::optional<QString>(QStringLiteral("1")));

        // A stored category the provider no longer offers: the first one.
        ProfileManager::instance().saveLastCategory(section.key(), QStringLiteral("9"));
        CatalogueSection gone(SectionKind::movies);
        QCOMPARE(gone.arrange(received).selected, std::optional<QString>(QStringLiteral("1")));
    }
};

// Runs without a GUI application. The moc file is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCatalogueSection)
#include "tst_catalogue_section.moc"
