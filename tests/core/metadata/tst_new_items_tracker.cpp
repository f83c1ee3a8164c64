/*
 * Feeds lists of movie, series and channel ids to the one shared tracker, then checks what it
 * calls new, what it counts as a change and what it leaves in new_items.json. A typical test sets
 * up a temporary app folder and a clock moved by hand, awaits one or more syncs and reads back
 * both tracker and file. The first list of a kind becomes a baseline with time 0, later arrivals
 * get the clock's time, and newness is the age of that time held against a window. The tracker
 * outlives each test, so init() has to clear it before the next.
 */
#include "core/metadata/new_items_tracker.h"
#include "core/metadata/source_key.h"
#include "support/await.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace vyl;

namespace {

// Has to be 64 bits wide: 27 * Day is 2,332,800,000 ms, more than a 32-bit int can hold.
constexpr qint64 Day = 24LL * 3600 * 1000;
const QString Account = QStringLiteral("http://a.example|anna");

using Added = QHash<int, std::optional<QDateTime>>;

// Lists movies without a date from the provider, so newness rests on the tracker's own first-seen
// times.
Added movies(std::initializer_list<int> ids)
{
    Added out;
    for (int id : ids)
        out.insert(id, std::nullopt);
    return out;
}

// A missing or broken file gives an empty object rather than an error; flags in it read as false,
// nested objects as empty.
QJsonObject readJson(const test::TempAppFolder &app)
{
    return QJsonDocument::fromJson(app.read("new_items.json")).object();
}

NewItemsTracker &tracker()
{
    return NewItemsTracker::instance();
}

} // namespace

class TestNewItemsTracker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. It clears the tracker's
    // memory but not its file, which is why a test can also call resetForTest() to play a restart.
    void init() { tracker().resetForTest(); }

    void firstMovieSyncOnlyTakesTheBaseline()
    {
        test::TempAppFolder app;
        test::ManualClock clock;
        Added given = movies({1, 2});
        given.insert(3, clock.now().addSecs(-3600)); // the provider says: added an hour ago
        test::await(tracker().syncVod(given, Account));
        QVERIFY(!tracker().isNewMovie(1));
        // Time 0 means known, with no moment of arrival. Movie 3 escapes it because its date, 3600
        // s back, lies within the 24 h window.
        QCOMPARE(tracker().firstSeenMovie(2), 0);
        QVERIFY(tracker().isNewMovie(3));
        QCOMPARE(tracker().changes(), 1);
        const QJsonObject f = readJson(app);
        QCOMPARE(f.value("account").toString(), Account);
        QCOMPARE(f.value("vodBase").toBool(), true);
        QCOMPARE(f.value("liveBase").toBool(), false);
        QCOMPARE(f.value("vod").toObject().value("1").toInteger(), 0);
    }

    void laterMovieSyncsMarkAddedAndForgetRemoved()
    {
        test::TempAppFolder app;
        test::ManualClock clock;
        test::await(tracker().syncVod(movies({1, 2}), Account));
        clock.advance(1000);
        test::await(tracker().syncVod(movies({1, 2, 3}), Account));
        QCOMPARE(tracker().firstSeenMovie(3), clock.nowMs());
        QVERIFY(tracker().isNewMovie(3));
        QCOMPARE(tracker().changes(), 2);

        // The same list again: nothing written, nothing raised.
        QFile::remove(app.file("new_items.json"));
        test::await(tracker().syncVod(movies({1, 2, 3}), Account));
        QCOMPARE(tracker().changes(), 2);
        // The file was deleted just before, so its absence proves that the sync skipped the write.
        QVERIFY(!QFile::exists(app.file("new_items.json")));

        // Losing movie 2 counts as a change although nothing arrives. Its entry goes too, so its
        // return below gets a current time instead of the old 0.
        test::await(tracker().syncVod(movies({1, 3}), Account));
        QCOMPARE(tracker().changes(), 3);
        QVERIFY(!readJson(app).value("vod").toObject().contains("2"));
        // Reported again later, it counts as new.
        test::await(tracker().syncVod(movies({1, 2, 3}), Account));
        QVERIFY(tracker().isNewMovie(2));

        // Persisted: a restart knows it.
        tracker().resetForTest();
        // The sync loads the file first. The list equals what is stored, so nothing changes; had
        // the file been ignored, this would be a baseline and movie 2 not new.
        test::await(tracker().syncVod(movies({1, 2, 3}), Account));
        QVERIFY(tracker().isNewMovie(2));
        QCOMPARE(tracker().changes(), 0);
    }

    // The age is how long before now an item was first seen, the window the greatest age that is
    // still fresh. The limit is inclusive: 86,400,000 ms is fresh, one more is not. A time in the
    // future gives a negative age and counts as fresh.
    void freshnessWindows_data()
    {
        QTest::addColumn<qint64>("age");
        QTest::addColumn<qint64>("window");
        QTest::addColumn<bool>("fresh");
        QTest::newRow("24 h exactly") << Day << NewItemsTracker::DefaultWindowMs << true;
        QTest::newRow("24 h and 1 ms") << Day + 1 << NewItemsTracker::DefaultWindowMs << false;
        QTest::newRow("in the future") << -Day << NewItemsTracker::DefaultWindowMs << true;
        QTest::newRow("27 days") << 27 * Day << NewItemsTracker::LiveWindowMs << true;
        QTest::newRow("29 days") << 29 * Day << NewItemsTracker::LiveWindowMs << false;
        QTest::newRow("start page window") << 47 * 3600 * 1000LL << 48 * 3600 * 1000LL << true;
    }

    void freshnessWindows()
    {
        QFETCH(qint64, age);
        QFETCH(qint64, window);
        QFETCH(bool, fresh);
        const qint64 now = 1'800'000'000'000;
        QCOMPARE(NewItemsTracker::isFresh(now - age, now, window), fresh);
        QVERIFY(!NewItemsTracker::isFresh(0, now, window)); // the baseline never is
    }

    void newChannelsWithinTwentyEightDays()
    {
        test::TempAppFolder app;
        test::ManualClock clock;
        test::await(tracker().syncLive({1}, Account));
        test::await(tracker().syncLive({1, 2}, Account)); // 2: first seen now
        clock.advance(2 * Day);
        test::await(tracker().syncLive({1, 2, 3}, Account)); // 3: two days later
        clock.advance(27 * Day);                             // 2 is 29, 3 is 27 days old
        // No sync follows the last advance: age is worked out when asked, not stored by a sync.
        QVERIFY(!tracker().istSenderNeu(1));
        QVERIFY(!tracker().istSenderNeu(2));
        QVERIFY(tracker().istSenderNeu(3));
        QCOMPARE(tracker().neueSenderAnzahl(), 1);
    }

    void emptyLiveSetChangesNothing()
    {
        test::TempAppFolder app;
        test::ManualClock clock;
        // An empty channel list doesn't count as a first list. If it did, channel 5 below would
        // come after the baseline and be new.
        test::await(tracker().syncLive({}, Account));
        QCOMPARE(tracker().changes(), 0);
        // Still no baseline: the first real list takes it.
        test::await(tracker().syncLive({5}, Account));
        QVERIFY(!tracker().istSenderNeu(5));
        QCOMPARE(readJson(app).value("liveBase").toBool(), true);
    }

    void emptyFirstMovieAndSeriesListsTakeTheBaseline()
    {
        test::TempAppFolder app;
        test::ManualClock clock;
        // Unlike channels, movies and series accept an empty first list as the baseline, so
        // whatever follows is new.
        test::await(tracker().syncVod({}, Account));
        test::await(tracker().syncSeries({}, Account));
        test::await(tracker().syncVod(movies({1}), Account));
        test::await(tracker().syncSeries({{4, "x"}}, Account));
        QVERIFY(tracker().isNewMovie(1));
        QVERIFY(tracker().isNewSeries(4));
    }

    void seriesChangedAtTheProviderAreNewAgain()
    {
        test::TempAppFolder app;
        test::ManualClock clock;
        test::await(tracker().syncSeries({{1, "2024-01-01"}, {2, "2024-01-01"}}, Account));
        clock.advance(1000);
        test::await(tracker().syncSeries({{1, "2024-02-01"}, {2, ""}}, Account));
        QVERIFY(tracker().isNewSeries(1));
        // A changed date gives a known series the current time, as if it had just arrived. Series
        // 2 keeps both its old time and its stored date.
        QCOMPARE(tracker().firstSeenSeries(1), clock.nowMs());
        QVERIFY(!tracker().isNewSeries(2));
        const QJsonObject s = readJson(app).value("series").toObject();
        QCOMPARE(s.value("1").toObject().value("mod").toString(), QStringLiteral("2024-02-01"));
        QCOMPARE(s.value("2").toObject().value("mod").toString(), QStringLiteral("2024-01-01"));
    }

    void anotherAccountStartsAllBaselinesAnew()
    {
        test::TempAppFolder app;
        test::ManualClock clock;
        test::await(tracker().syncVod(movies({1}), Account));
        test::await(tracker().syncSeries({{2, "a"}}, Account));
        test::await(tracker().syncLive({3}, Account));
        test::await(tracker().syncVod(movies({1}), Account));
        QSignalSpy spy(&tracker(), &NewItemsTracker::changesChanged);

        // An empty live list of the other account: no baseline, yet the old
        // account's entries are gone.
        test::await(tracker().syncLive({}, QStringLiteral("http://b.example|bert")));
        // Clearing the old account's entries rewrites the file without raising the change signal.
        QCOMPARE(spy.count(), 0);
        QJsonObject f = readJson(app);
        QCOMPARE(f.value("account").toString(), QStringLiteral("http://b.example|bert"));
        QCOMPARE(f.value("vodBase").toBool(), false);
        QVERIFY(f.value("vod").toObject().isEmpty());
        QVERIFY(f.value("series").toObject().isEmpty());
        QVERIFY(f.value("live").toObject().isEmpty());
        // Its first movie list is a baseline again.
        test::await(tracker().syncVod(movies({1, 9}), QStringLiteral("http://b.example|bert")));
        QVERIFY(!tracker().isNewMovie(9));
    }

    void m3uPlaylistsHaveTheirOwnAccount()
    {
        XtreamConfig a{.kind = SourceKind::m3u, .m3uUrl = "http://a.example/get.php?u=1&p=2"};
        XtreamConfig b{.kind = SourceKind::m3u, .m3uUrl = "http://b.example/list.m3u"};
        XtreamConfig spaced = a;
        spaced.m3uUrl = "  " + a.m3uUrl + " ";
        QVERIFY(newItemsAccountKey(a) != newItemsAccountKey(b));
        // Blanks around the address must not alter the key, since another key makes the tracker
        // discard all its entries.
        QCOMPARE(newItemsAccountKey(spaced), newItemsAccountKey(a));
        // The stored key carries no access data.
        QVERIFY(!newItemsAccountKey(a).contains("p=2"));
        QCOMPARE(newItemsAccountKey(XtreamConfig{.kind = SourceKind::ard}), QStringLiteral("ard"));
        QCOMPARE(newItemsAccountKey(XtreamConfig{.host = "h", .username = "u"}), QStringLiteral("h|u"));
        QVERIFY(newItemsAccountKey(XtreamConfig{.kind = SourceKind::ard}) != newItemsAccountKey(XtreamConfig{}));
    }

    // Syncs of different kinds overlap; the file ends with both.
    void overlappingSyncsKeepBothKinds()
    {
        test::TempAppFolder app;
        test::ManualClock clock;
        // Both syncs are created before either is awaited. If one wrote a state that lacked the
        // other's entries, a base flag or a channel would be gone from the file.
        auto live = tracker().syncLive({1, 2}, Account);
        auto vod = tracker().syncVod(movies({7}), Account);
        test::await(std::move(live));
        test::await(std::move(vod));
        const QJsonObject f = readJson(app);
        QCOMPARE(f.value("liveBase").toBool(), true);
        QCOMPARE(f.value("vodBase").toBool(), true);
        QCOMPARE(f.value("live").toObject().size(), 2);
        QCOMPARE(tracker().changes(), 2);
    }

    void damagedFileIsReadFromItsBackup()
    {
        test::TempAppFolder app;
        test::ManualClock clock;
        // The main file breaks off after its first key and can't be parsed. The backup must name
        // the account synced below, or its entries would be dropped as another account's.
        app.put("new_items.json", "{\"account\":");
        app.put("new_items.json.bak",
                QStringLiteral(R"({"account":"%1","vodBase":true,"seriesBase":false,"liveBase":false,"vod":{"1":0},)"
                               R"("live":{},"series":{}})")
                    .arg(Account)
                    .toUtf8());
        test::await(tracker().syncVod(movies({1, 2}), Account));
        QVERIFY(!tracker().isNewMovie(1));
        // Being new proves that the backup's movie baseline was read; starting from nothing, this
        // list would itself be the baseline.
        QVERIFY(tracker().isNewMovie(2));
    }
};

QTEST_GUILESS_MAIN(TestNewItemsTracker)
#include "tst_new_items_tracker.moc"
