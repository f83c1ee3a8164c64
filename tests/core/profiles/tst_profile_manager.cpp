/*
 * Drives the ProfileManager singleton through whole runs against real files in a temporary folder
 * and checks memory, files, signals and call counts. A test typically writes JSON files, awaits
 * init() or reload(), acts through pm(), and then reads profiles.json and the profile's own data
 * file back. Time comes from a manual clock, so ids, change times and the three-second write delay
 * have exact values, while queued file writes finish in real time and have to be awaited. The
 * managers are singletons whose state outlives a test, so a Fixture has to be constructed before a
 * test touches pm().
 */
#include "core/config/app_settings.h"
#include "core/config/category_order_store.h"
#include "core/profiles/profile_manager.h"
#include "core/storage/write_queue.h"
#include "core/online/sync_service.h"
#include "core/sync/sync_requests.h"
#include "support/await.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <qcoro/qcorotimer.h>

using namespace vyl;
using namespace std::chrono_literals;

namespace {

// Milliseconds at which the manual clock of a fixture starts. Expected ids and change times are
// derived from it, such as "p" + Now in base 36 for the automatic profile.
constexpr qint64 Now = 1'700'000'000'000;
// One day in milliseconds, 24 * 60 * 60 * 1000, for ages on either side of the 90-day limit.
constexpr qint64 Day = 86'400'000;

// The instance is shared by the whole test program; what one test leaves in it is cleared by the
// next Fixture.
ProfileManager &pm() { return ProfileManager::instance(); }
// A snapshot by value of how often an upload was asked for. Tests that expect activity during
// init() take a snapshot first and compare the difference.
SyncRequests::Counts calls() { return SyncRequests::counts(); }

// A fresh data folder, clock and set of services for one test.
struct Fixture {
    // The folder and the clock are declared as members, so they are in place before the
    // constructor body resets the services and still exist while the destructor resets the
    // manager. Moving either into the body would break that order.
    test::TempAppFolder app;
    test::ManualClock clock{Now};
    Fixture()
    {
        // The services are reset here and not just at the end, so a test starts clean even when it
        // is the first to use them or an earlier one stopped at a failed check.
        pm().resetForTest();
        CategoryOrderStore::instance().resetForTest();
        SyncService::instance().resetForTest();
        AppSettings::resetForTest();
    }
    ~Fixture() { pm().resetForTest(); }

    // Content that does not parse as an object gives an empty object, so a missing key and a
    // broken file look alike here. Tests that care about the difference compare the raw bytes from
    // app.read().
    QJsonObject json(const QString &name) const { return QJsonDocument::fromJson(app.read(name)).object(); }
    bool exists(const QString &name) const { return QFile::exists(app.file(name)); }
    void waitWrites(const QString &name) const
    {
        // Gives up after 500 rounds without reporting it, so a stuck write shows up as a failure
        // in the caller's next check. Advancing the manual clock only starts a delayed write; the
        // write itself still needs the event loop that settle() runs.
        for (int i = 0; i < 500 && WriteQueue::busy(app.file(name)); ++i)
            test::settle(10);
    }
};

// Builds the text of profiles.json in the shape init() reads: the entries in the given order and
// the id of the active one. The order matters, because several tests check who is listed first.
QByteArray profileList(const QList<QJsonObject> &entries, const QString &active)
{
    QJsonArray a;
    for (const QJsonObject &e : entries)
        a.append(e);
    return QJsonDocument(QJsonObject{{"profiles", a}, {"active", active}}).toJson(QJsonDocument::Compact);
}

// The smallest entry that loads. A change time of 0 stands for a profile that was not changed
// since it was created, and the loaded profile shows it as updatedAtMs.
QJsonObject entry(const QString &id, const QString &name, qint64 at = 0)
{
    return QJsonObject{{"id", id}, {"name", name}, {"at", at}};
}

// Keeps the order of the list, so a comparison with it checks the order as well as the members.
QStringList ids(const QList<Profile> &list)
{
    QStringList out;
    for (const Profile &p : list)
        out << p.id;
    return out;
}

// Ids as stored in the file, with tombstones marked: a living "a" and a deleted "b" give {"a",
// "b+del"}. One comparison thus shows who is left, who is deleted and in what order they were
// written.
QStringList fileIds(const QJsonObject &list)
{
    QStringList out;
    for (const QJsonValue &v : list.value("profiles").toArray())
        out << v.toObject().value("id").toString() + (v.toObject().value("del").toBool() ? "+del" : "");
    return out;
}

// Leaving out secs gives an episode whose record has no duration, whereas completeEpisode() falls
// back on that value when the player reports 0.
Episode episode(int id, int season, int num, std::optional<int> secs = std::nullopt)
{
    Episode e;
    e.id = id;
    e.season = season;
    e.episodeNum = num;
    e.title = QStringLiteral("Folge %1").arg(num);
    e.durationSecs = secs;
    return e;
}

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data is no test of its own:
// it fills the table, and the slot without the suffix runs once for each row, with a new Fixture
// for each run.
class TestProfileManager : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstStartCreatesStandardProfile()
    {
        Fixture f;
        test::await(pm().init());
        QCOMPARE(pm().profiles.size(), 1);
        const Profile &p = pm().profiles.first();
        QCOMPARE(p.name, "Standard");
        QVERIFY(p.id.startsWith('p'));
        // The id is "p" followed by the creation time in base 36. createProfile() makes ids
        // without the "p".
        QCOMPARE(p.id, "p" + QString::number(Now, 36));
        QVERIFY(p.auto_);
        // The automatic profile starts with change time 0. A later time would count as use and
        // keep it from being dropped once real profiles arrive.
        QCOMPARE(p.updatedAtMs, 0);
        QCOMPARE(pm().activeId, p.id);
        QCOMPARE(pm().active().id, p.id);
        // The list is written twice, with the same bytes, so that either copy can replace the
        // other at the next start.
        QCOMPARE(f.app.read("profiles.json"), f.app.read("profiles.bak.json"));
        QCOMPARE(f.app.read("profiles.json"), pm().listText().toUtf8());
        QCOMPARE(f.json("profiles.json").value("active").toString(), p.id);
        // One upload, asked for when init ended.
        QCOMPARE(calls().pushNow, 1);
        QCOMPARE(CategoryOrderStore::instance().profileId(), p.id);
    }

    void unreadableMainFileUsesBackup_data()
    {
        // A row holds a main file that must be refused as a whole, although some of the rows are
        // valid JSON.
        QTest::addColumn<QByteArray>("main");
        QTest::newRow("invalid JSON") << QByteArray("{\"profiles\":[{");
        // One field of the wrong type makes the whole list unreadable instead of costing just that
        // entry. Compare entryWithoutNameIsDropped(), where an entry goes and the rest of the list
        // stays.
        QTest::newRow("avatar index is text") << profileList({QJsonObject{{"id", "x"}, {"name", "X"}, {"avatarIndex", "3"}}}, "x");
        QTest::newRow("profiles not a list") << QByteArray("{\"profiles\":{}}");
        // The profile in this row is fine; the wrong type of "active" alone is enough to turn to
        // the backup.
        QTest::newRow("active is a number") << QByteArray("{\"profiles\":[{\"id\":\"x\",\"name\":\"X\"}],\"active\":5}");
    }
    void unreadableMainFileUsesBackup()
    {
        QFETCH(QByteArray, main);
        Fixture f;
        f.app.put("profiles.json", main);
        // The backup differs from the main file in ids and active profile, so the checks below can
        // tell which copy was loaded.
        f.app.put("profiles.bak.json", profileList({entry("a", "Anna", 5), entry("b", "Ben", 6)}, "b"));
        test::await(pm().init());
        QCOMPARE(ids(pm().profiles), QStringList({"a", "b"}));
        QCOMPARE(pm().activeId, "b");
        // Damaged means that neither copy could be read. A readable backup keeps the list
        // writable.
        QVERIFY(!pm().profilesDamaged());
        // The main file is repaired from the backup.
        QCOMPARE(fileIds(f.json("profiles.json")), QStringList({"a", "b"}));
        QCOMPARE(f.app.read("profiles.json"), f.app.read("profiles.bak.json"));
    }

    void damagedListIsNeverOverwritten()
    {
        Fixture f;
        // No backup is written, so nothing can replace the broken main file and the list counts as
        // damaged.
        f.app.put("profiles.json", "{broken");
        test::await(pm().init());
        QVERIFY(pm().profilesDamaged());
        QCOMPARE(pm().profiles.size(), 1);
        QCOMPARE(pm().profiles.first().name, "Standard");
        // Creating and switching hold for this run, and say that nothing
        // was written.
        try {
            // createProfile() reports a missing write by throwing, because its return value is the
            // new profile. The profile is added in memory all the same, which the size of 2 below
            // confirms.
            test::await(pm().createProfile("Lena", false));
            QFAIL("creating on a damaged list reported no failure");
        } catch (const NotStored &e) {
            QCOMPARE(e.write().problem(), WriteProblem::Damaged);
        }
        QCOMPARE(pm().profiles.size(), 2);
        const QString lena = pm().profiles.last().id;
        // switchTo() returns the result of the write instead of throwing, and the switch holds in
        // memory despite the problem.
        QCOMPARE(test::await(pm().switchTo(lena)).problem(), WriteProblem::Damaged);
        QCOMPARE(pm().activeId, lena);
        QCOMPARE(f.app.read("profiles.json"), QByteArray("{broken"));
        QVERIFY(!f.exists("profiles.bak.json"));
        // Without a stored list nothing may go to the account either; an upload would spread the
        // made-up "Standard" profile.
        QCOMPARE(calls().pushNow, 0);
    }

    // A change of a profile's own fields that is not written (the list was
    // unreadable at start, or the write fails) is said and taken back: no
    // PIN shows as set and no look as chosen that a restart would not bring.
    void unwrittenEditsAreSaidAndTakenBack_data()
    {
        // The two rows reach the same outcome by different routes: with true the list is refused
        // from the start, with false it loads normally and only the later writes fail.
        QTest::addColumn<bool>("damaged");
        QTest::newRow("both copies unreadable") << true;
        QTest::newRow("write fails") << false;
    }
    void unwrittenEditsAreSaidAndTakenBack()
    {
        QFETCH(bool, damaged);
        Fixture f;
        if (damaged) {
            f.app.put("profiles.json", "{broken");
            f.app.put("profiles.bak.json", "{broken too");
        }
        test::await(pm().init());
        const QString id = pm().active().id;
        // Taken after init(), so that just the edits below could move it.
        const int revision = AppSettings::instance().revision();
        if (!damaged) // the temporary file cannot be made where a folder stands
            QVERIFY(QDir().mkpath(f.app.file("profiles.json.tmp")));

        // The PIN is an optional within an optional. The outer one says whether the edit concerns
        // the PIN at all, the inner one holds the new value, hence the explicit
        // std::optional<QString> around the text.
        const StoreWrite pin = test::await(pm().editProfile(id, {.pin = std::optional<QString>(QStringLiteral("1234"))}));
        QVERIFY2(!pin.ok(), "a PIN that was not written was reported as stored");
        // The caller can tell the causes apart: Damaged for a list that is held back, Other for an
        // ordinary failure while writing.
        QCOMPARE(pin.problem(), damaged ? WriteProblem::Damaged : WriteProblem::Other);
        QVERIFY2(!pm().active().pin, "a PIN that is not stored shows as set");

        const StoreWrite look = test::await(pm().saveProfileLook(id, {.optik = QStringLiteral("kacheln")}));
        QVERIFY(!look.ok());
        QCOMPARE(pm().active().optik, QString());
        QCOMPARE(test::await(pm().editProfile(id, {.isKids = true})).ok(), false);
        QVERIFY(!pm().active().isKids);
        // A change of kids mode normally raises the revision and makes the sections rebuild. Since
        // this one was taken back, a raised revision would rebuild them for nothing.
        QCOMPARE(AppSettings::instance().revision(), revision);
        if (damaged)
            QCOMPARE(f.app.read("profiles.json"), QByteArray("{broken"));
    }

    // An entry is dropped for a missing name and also for an id such as "../c". The id becomes
    // part of file names like profile_a.json, where a path separator would lead to another folder.
    void entryWithoutNameIsDropped()
    {
        Fixture f;
        f.app.put("profiles.json",
                  profileList({entry("a", "Anna"), QJsonObject{{"id", "b"}}, entry("../c", "Evil"), entry("d", "Dora")}, "a"));
        test::await(pm().init());
        QCOMPARE(ids(pm().profiles), QStringList({"a", "d"}));
        // The cleaned list is written back at init(), so the dropped entries are gone from the
        // backup too.
        QCOMPARE(fileIds(f.json("profiles.bak.json")), QStringList({"a", "d"}));
    }

    // Names are the same person when they match without surrounding blanks and without regard to
    // case, here "Anna" and " anna ". The entry "a" survives although it is listed second here and
    // is the older one in newerDuplicateWins(), so neither place nor age picks the survivor.
    void duplicatesMergeWithTheirViewingData()
    {
        Fixture f;
        // The absorbed "b" is also the active profile, so the merge has to move the active id to
        // the survivor.
        f.app.put("profiles.json", profileList({entry("b", "Anna", 5), entry("a", " anna ", 9), entry("c", "Carl")}, "b"));
        f.app.put("profile_b.json", "{\"movies\":{\"7\":{\"pos\":40000,\"dur\":900000,\"at\":50}},"
                                    "\"favorites\":{\"live\":[1,2],\"vod\":[],\"series\":[]}}");
        f.app.put("profile_a.json", "{\"favorites\":{\"live\":[2,3],\"vod\":[9],\"series\":[]}}");
        f.app.put("category_order_b.json", "{\"at\":1,\"live\":[\"1\"]}");
        test::await(pm().init());

        QCOMPARE(ids(pm().profiles), QStringList({"a", "c"}));
        // The name comes from the entry changed last, time 9 against 5, and is kept as typed with
        // its blanks.
        QCOMPARE(pm().profiles.first().name, " anna ");
        QCOMPARE(pm().profiles.first().updatedAtMs, 9);
        QCOMPARE(ids(pm().deletedProfiles), QStringList({"b"}));
        // The tombstone carries the time of the merge and not the 5 of the old entry. With the old
        // time it could be outdated the moment it is made.
        QCOMPARE(pm().deletedProfiles.first().updatedAtMs, Now);
        QCOMPARE(pm().activeId, "a");
        // The absorbed data lives on in the survivor's file, which is loaded.
        QVERIFY(!f.exists("profile_b.json"));
        QVERIFY(!f.exists("category_order_b.json"));
        // The survivor's own list comes first and the absorbed one adds what is missing: [2,3] and
        // [1,2] give [2,3,1].
        QCOMPARE(pm().favoritesFor("live").items(), QList<qint64>({2, 3, 1}));
        QVERIFY(pm().isFavorite("vod", 9));
        QVERIFY(pm().movies.contains(7));
        // In the file the tombstones follow the living profiles.
        QCOMPARE(fileIds(f.json("profiles.json")), QStringList({"a", "c", "b+del"}));
    }

    // The data file of an absorbed profile may be removed only after its content was stored with
    // the survivor. Here that write fails, so profile_b.json has to stay, or the favourites would
    // be lost.
    void failedAbsorbKeepsTheMembersData()
    {
        Fixture f;
        f.app.put("profiles.json", profileList({entry("a", "Anna"), entry("b", "anna"), entry("c", "Carl")}, "c"));
        f.app.put("profile_b.json", "{\"favorites\":{\"live\":[1]}}");
        // The survivor's file cannot be written (its temporary name is taken by a folder).
        QDir(f.app.support()).mkpath("profile_a.json.tmp");
        test::await(pm().init());
        // The list itself is still merged; just the removal of the old data file depends on the
        // failed write.
        QCOMPARE(ids(pm().profiles), QStringList({"a", "c"}));
        QVERIFY(f.exists("profile_b.json"));
        QVERIFY(!f.exists("profile_a.json"));
    }

    // The merge takes its values from two sides. Id and look stay with the survivor "a", while
    // name, age limit, kids mode and change time come from "b", whose time 8 is later than 3.
    void newerDuplicateWins()
    {
        Fixture f;
        QJsonObject older = entry("a", "Tom", 3);
        older.insert("maxFsk", 16);
        older.insert("accent", "nova");
        QJsonObject newer = entry("b", "TOM", 8);
        newer.insert("maxFsk", 6);
        newer.insert("isKids", true);
        newer.insert("accent", "ember");
        f.app.put("profiles.json", profileList({older, newer, entry("c", "Carl")}, "c"));
        test::await(pm().init());
        const Profile &s = pm().profiles.first();
        QCOMPARE(s.id, "a");
        QCOMPARE(s.name, "TOM");
        QCOMPARE(s.maxFsk, 6);
        QVERIFY(s.isKids);
        QCOMPARE(s.updatedAtMs, 8);
        QCOMPARE(s.accent, "nova"); // look stays
        // No group of equal names is left, so a further pass would have nothing to merge.
        QCOMPARE(ProfileManager::dedupeGroups(pm().profiles).size(), 0);
    }

    void tombstonesArePrunedAfter90Days()
    {
        Fixture f;
        // A tombstone is an ordinary entry with "del" set, and its "at" is the time of the
        // deletion.
        auto tomb = [](const QString &id, qint64 at) {
            QJsonObject e = entry(id, id, at);
            e.insert("del", true);
            return e;
        };
        f.app.put("profiles.json", profileList({entry("a", "Anna", 1), tomb("old", Now - 91 * Day), tomb("zero", 0),
                                                tomb("recent", Now - 89 * Day)},
                                               "a"));
        test::await(pm().init());
        // 91 days is past the limit and 89 is within it. A tombstone with time 0 has no known age
        // and is kept, although counting from 0 would make it the oldest.
        QCOMPARE(ids(pm().deletedProfiles), QStringList({"zero", "recent"}));
        QCOMPARE(pm().deletedIds(), QSet<QString>({"zero", "recent"}));
        test::await(pm().saveProfiles());
        // Pruning in memory reaches the file with the next write of the list.
        QCOMPARE(fileIds(f.json("profiles.json")), QStringList({"a", "zero+del", "recent+del"}));
    }

    // A PIN stored as plain digits is replaced by its hash while the list loads, and the same PIN
    // still matches afterwards.
    void legacyPinIsRewrittenHashed()
    {
        Fixture f;
        QJsonObject e = entry("a", "Anna", 4);
        e.insert("pin", "1234");
        f.app.put("profiles.json", profileList({e, entry("b", "Ben")}, "a"));
        test::await(pm().init());
        const Profile &p = pm().profiles.first();
        QVERIFY(p.pinMatches("1234"));
        QVERIFY(!p.pinMatches("4321"));
        // The rewrite is no change by the user, so the time stays at 4. A newer time would let
        // this device win over a real change made elsewhere.
        QCOMPARE(p.updatedAtMs, 4);
        // Both copies are checked, because a backup left as it was would still hold the digits.
        for (const char *name : {"profiles.json", "profiles.bak.json"}) {
            const QString stored = f.json(name).value("profiles").toArray().at(0).toObject().value("pin").toString();
            QVERIFY2(Profile::isHashedPin(stored), name);
            QVERIFY(!f.app.read(name).contains("1234"));
        }
        // The key must be present with the value null: for a missing key value() returns
        // Undefined, and isNull() is false for that.
        QVERIFY(f.json("profiles.json").value("profiles").toArray().at(1).toObject().value("pin").isNull());
    }

    void untouchedPlaceholderIsDropped()
    {
        Fixture f;
        // Two automatic profiles stand next to a real one. Being marked "auto" is what makes them
        // candidates; the name "Standard" alone would not.
        QJsonObject placeholder = entry("p1", "Standard");
        placeholder.insert("auto", true);
        QJsonObject legacy = entry("default", "Standard 2");
        legacy.insert("auto", true);
        f.app.put("profiles.json", profileList({placeholder, entry("x", "Xaver"), legacy}, "p1"));
        // Empty lists and a remembered category do not count as use, so the profile still goes,
        // together with this file.
        f.app.put("profile_p1.json", "{\"movies\":{},\"favorites\":{\"live\":[]},\"lastCategory\":{\"vod\":\"7\"}}");
        test::await(pm().init());
        QCOMPARE(ids(pm().profiles), QStringList({"x"}));
        QCOMPARE(pm().activeId, "x");
        // "default" goes without a tombstone.
        QCOMPARE(ids(pm().deletedProfiles), QStringList({"p1"}));
        QVERIFY(!f.exists("profile_p1.json"));
        QCOMPARE(fileIds(f.json("profiles.json")), QStringList({"x", "p1+del"}));
    }

    // A pull that brings the account's profiles drops the untouched
    // automatic profile this device had active: a grown-up profile holds the
    // place, never the kids profile listed first, and the device asks who
    // is watching.
    void droppedActivePlaceholderAsksWhoIsWatching()
    {
        Fixture f;
        QJsonObject placeholder = entry("p1", "Standard");
        placeholder.insert("auto", true);
        f.app.put("profiles.json", profileList({placeholder}, "p1"));
        // The placeholder is the sole profile at this point and therefore stays and is active.
        test::await(pm().init());
        // The spy starts after init(), so it counts just what the reload asks.
        QSignalSpy asked(&pm(), &ProfileManager::whoIsWatching);
        QJsonObject kids = entry("k", "Kinder");
        kids.insert("isKids", true);
        // The kids profile is put first on purpose: taking the first remaining entry would make
        // "k" active instead of "m".
        f.app.put("profiles.json", profileList({kids, entry("m", "Mia"), placeholder}, "p1"));
        test::await(pm().reload());
        QCOMPARE(ids(pm().profiles), QStringList({"k", "m"}));
        QCOMPARE(pm().activeId, "m");
        QCOMPARE(asked.count(), 1);
    }

    // A pull that changes what the active profile may see builds the pages
    // anew, as the same change made here does; its name or avatar do not.
    void pullChangingTheKidsLimitsRaisesTheRevision_data()
    {
        // The rows change one field each of the active profile, and "raised" says whether the
        // pages depend on it.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<bool>("raised");
        QTest::newRow("kids mode") << "isKids" << QJsonValue(true) << true;
        QTest::newRow("age limit") << "maxFsk" << QJsonValue(6) << true;
        QTest::newRow("allowed categories") << "allowed" << QJsonValue(QJsonObject{{"live", QJsonArray{"3"}}}) << true;
        QTest::newRow("avatar") << "avatarIndex" << QJsonValue(4) << false;
    }
    void pullChangingTheKidsLimitsRaisesTheRevision()
    {
        QFETCH(QString, field);
        QFETCH(QJsonValue, value);
        QFETCH(bool, raised);
        Fixture f;
        f.app.put("profiles.json", profileList({entry("a", "Anna", 1), entry("b", "Ben")}, "a"));
        test::await(pm().init());
        // init() may raise the revision itself, so the comparison starts from here.
        const int revision = AppSettings::instance().revision();
        QJsonObject changed = entry("a", "Anna", 2);
        changed.insert(field, value);
        // The file is replaced behind the manager's back, as a pull does, and reload() has to find
        // the difference between the old and the new active profile.
        f.app.put("profiles.json", profileList({changed, entry("b", "Ben")}, "a"));
        test::await(pm().reload());
        QCOMPARE(pm().active().id, "a");
        QCOMPARE(AppSettings::instance().revision(), raised ? revision + 1 : revision);
    }

    // The automatic profile stays while it is the only one without kids
    // mode, and once its own lists, radio stations or choices show use.
    void usedOrLastGrownUpPlaceholderStays_data()
    {
        // The columns describe the situation: the other profile's kind, the placeholder's change
        // time, and one extra file with its content. Apart from the first row, a row differs from
        // the plain case in one point, so it shows which sign of use decides.
        QTest::addColumn<bool>("otherIsKids");
        QTest::addColumn<qint64>("changedAt");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("stays");
        // The plain case: a grown-up profile besides and no sign of use, so the placeholder is
        // dropped.
        QTest::newRow("untouched") << false << qint64(0) << QString() << QByteArray() << false;
        QTest::newRow("only a kids profile besides") << true << qint64(0) << QString() << QByteArray() << true;
        // No data file is needed here. A change time other than 0 is enough to keep the profile.
        QTest::newRow("look chosen") << false << Now - Day << QString() << QByteArray() << true;
        QTest::newRow("watch list") << false << qint64(0) << "profile_p1.json"
                                    << QByteArray(R"({"gemerkt":{"vod":[5]}})") << true;
        QTest::newRow("radio favourites") << false << qint64(0) << "profile_p1.json"
                                          << QByteArray(R"({"radioFavorites":["s1"]})") << true;
        // The time in "prefsAt" marks list settings that were chosen for this profile, as opposed
        // to values it merely started with.
        QTest::newRow("list preferences") << false << qint64(0) << "profile_p1.json"
                                          << QByteArray(R"({"prefsAt":5,"vodSortIndex":2})") << true;
        QTest::newRow("own radio stations") << false << qint64(0) << "radio_stations.json"
                                            << QByteArray(R"({"x":[],"p1":[{"stationuuid":"s1","name":"R"}]})") << true;
        // The station file is shared by the profiles and keyed by their ids, so an entry under "x"
        // says nothing about the use of "p1".
        QTest::newRow("another's radio stations") << false << qint64(0) << "radio_stations.json"
                                                  << QByteArray(R"({"x":[{"stationuuid":"s1","name":"R"}]})") << false;
        QTest::newRow("own category order") << false << qint64(0) << "category_order_p1.json"
                                            << QByteArray(R"({"at":5,"sections":{"live":{"hidden":["3"]}}})") << true;
    }
    void usedOrLastGrownUpPlaceholderStays()
    {
        QFETCH(bool, otherIsKids);
        QFETCH(qint64, changedAt);
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(bool, stays);
        Fixture f;
        QJsonObject placeholder = entry("p1", "Standard", changedAt);
        placeholder.insert("auto", true);
        // The name is the same in all rows; only isKids decides whether this one counts as a
        // grown-up profile.
        QJsonObject other = entry("x", "Kinder");
        other.insert("isKids", otherIsKids);
        // The other profile is active, so the outcome does not hang on the placeholder being in
        // use at the moment.
        f.app.put("profiles.json", profileList({placeholder, other}, "x"));
        if (!file.isEmpty())
            f.app.put(file, content);
        test::await(pm().init());
        QCOMPARE(ids(pm().profiles), stays ? QStringList({"p1", "x"}) : QStringList({"x"}));
        // A restart keeps it too.
        pm().resetForTest();
        // The second init() starts from the files the first one wrote, which shows that the
        // decision is stable and not a matter of a single pass.
        test::await(pm().init());
        QCOMPARE(ids(pm().profiles), stays ? QStringList({"p1", "x"}) : QStringList({"x"}));
    }

    // The drop check has to see changes that are still waiting for their delayed write. Judging by
    // the file alone would delete a profile whose first favourite is a second old.
    void placeholderWithFreshChangeStays()
    {
        Fixture f;
        test::await(pm().init());
        const QString placeholder = pm().activeId;
        test::await(pm().createProfile("Xaver", false));
        // A favourite marked a second before the check is history.
        pm().toggleFavorite("vod", 8);
        // One second is short of the three-second delay, so the favourite has not been written by
        // the timer yet.
        f.clock.advance(1000);
        test::await(pm().dropUntouchedPlaceholder());
        QCOMPARE(ids(pm().profiles).first(), placeholder);
        QCOMPARE(pm().profiles.size(), 2);
        QVERIFY(pm().isFavorite("vod", 8));
        // The pending change is on disk after the check, although the delay has not run out.
        QCOMPARE(f.json("profile_" + placeholder + ".json").value("favorites").toObject().value("vod").toArray(),
                 QJsonArray({8}));
        // Without any history it goes.
        pm().toggleFavorite("vod", 8);
        // Removing the favourite empties the list, and writing at once makes the file agree. The
        // note that keeps the time of the removal does not count as history.
        test::await(pm().jetztSichern());
        test::await(pm().dropUntouchedPlaceholder());
        QCOMPARE(pm().profiles.size(), 1);
        QCOMPARE(pm().profiles.first().name, "Xaver");
        QCOMPARE(pm().activeId, pm().profiles.first().id);
    }

    void createProfile()
    {
        Fixture f;
        f.app.put("profiles.json", profileList({entry("a", "Anna"), entry("b", "Ben")}, "a"));
        test::await(pm().init());
        // init() may ask for uploads of its own, so the checks below count from this value.
        const int pushes = calls().pushNow;
        // A name that exists apart from its case gives back the existing profile: nothing is added
        // and no upload is asked for.
        const Profile same = test::await(pm().createProfile("ANNA", true));
        QCOMPARE(same.id, "a");
        QCOMPARE(calls().pushNow, pushes);
        const Profile blank = test::await(pm().createProfile("   ", true));
        // A blank name is replaced by "Profil" and the next number; with two profiles present that
        // is 3.
        QCOMPARE(blank.name, "Profil 3");
        QCOMPARE(blank.id, QString::number(Now, 36));
        QVERIFY(blank.isKids);
        QVERIFY(!blank.auto_);
        QCOMPARE(blank.updatedAtMs, 0);
        // Creating a profile does not switch to it.
        QCOMPARE(pm().activeId, "a");
        QCOMPARE(calls().pushNow, pushes + 1);
        // Same millisecond: still a new id.
        const Profile other = test::await(pm().createProfile("Carla", false));
        // The clock has not moved, so the id made from the time alone would equal that of the
        // profile before.
        QVERIFY(other.id != blank.id);
        QCOMPARE(fileIds(f.json("profiles.json")), QStringList({"a", "b", blank.id, other.id}));
    }

    void deleteProfile()
    {
        Fixture f;
        f.app.put("profiles.json", profileList({entry("a", "Anna")}, "a"));
        test::await(pm().init());
        // The last remaining profile cannot be deleted; the call leaves the list as it is.
        test::await(pm().deleteProfile("a"));
        QCOMPARE(ids(pm().profiles), QStringList({"a"}));

        f.app.put("profiles.json", profileList({entry("a", "Anna"), entry("b", "Ben")}, "b"));
        f.app.put("profile_b.json", "{\"favorites\":{\"live\":[1]}}");
        f.app.put("category_order_b.json", "{\"at\":1}");
        test::await(pm().reload());
        pm().toggleFavorite("vod", 3); // pending change of the profile being deleted
        const int revision = AppSettings::instance().revision();
        // Deleting the active profile has to do several things together: move to another profile,
        // leave a tombstone, remove both of its files, discard its waiting change and raise the
        // revision once.
        test::await(pm().deleteProfile("b"));
        QCOMPARE(ids(pm().profiles), QStringList({"a"}));
        QCOMPARE(pm().activeId, "a");
        QCOMPARE(pm().deletedProfiles.last().updatedAtMs, Now);
        QVERIFY(!f.exists("profile_b.json"));
        QVERIFY(!f.exists("category_order_b.json"));
        QCOMPARE(AppSettings::instance().revision(), revision + 1);
        // Passes the three-second delay. A timer left running for the deleted profile would create
        // its file again.
        f.clock.advance(5000);
        QVERIFY(!f.exists("profile_b.json"));
        QCOMPARE(fileIds(f.json("profiles.json")), QStringList({"a", "b+del"}));
    }

    // Deleting the active profile asks who is watching; until someone is
    // chosen a profile of the device's kind holds the place, never the
    // kids profile listed first for a grown-up.
    void deletingTheActiveProfileAsksWhoIsWatching_data()
    {
        // The list below runs k (kids), s, j (kids), g. Deleting g gives the place to s, the first
        // grown-up, and deleting j gives it to k, the first other kids profile. When a profile
        // that is not active goes, the holder stays and nobody is asked.
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<QString>("holder");
        QTest::addColumn<bool>("asked");
        QTest::newRow("grown-up") << "g"
                                  << "g"
                                  << "s" << true;
        QTest::newRow("kids profile") << "j"
                                      << "j"
                                      << "k" << true;
        QTest::newRow("another profile") << "s"
                                         << "g"
                                         << "s" << false;
    }
    void deletingTheActiveProfileAsksWhoIsWatching()
    {
        QFETCH(QString, active);
        QFETCH(QString, deleted);
        QFETCH(QString, holder);
        QFETCH(bool, asked);
        Fixture f;
        QJsonObject kinder = entry("k", "Kinder");
        kinder.insert("isKids", true);
        QJsonObject jonas = entry("j", "Jonas");
        jonas.insert("isKids", true);
        QJsonObject standard = entry("s", "Standard");
        // A PIN does not keep a profile from holding the place while the question is open.
        standard.insert("pin", "2222");
        f.app.put("profiles.json", profileList({kinder, standard, jonas, entry("g", "Gast")}, active));
        test::await(pm().init());
        // Both signals write into one list, so their order can be checked and not just their
        // number.
        QStringList order;
        connect(&pm(), &ProfileManager::profilesChanged, this, [&order] { order << "changed"; });
        connect(&pm(), &ProfileManager::whoIsWatching, this, [&order] { order << "asked"; });
        test::await(pm().deleteProfile(deleted));
        // The manager outlives this test while the lambdas refer to the local list, so the
        // connections have to end before the function does.
        disconnect(&pm(), nullptr, this, nullptr);
        QCOMPARE(pm().activeId, holder);
        QCOMPARE(order.count("asked"), asked ? 1 : 0);
        QCOMPARE(order.last(), asked ? "asked" : "changed"); // the list is up to date when it asks
    }

    void switchTo()
    {
        Fixture f;
        f.app.put("profiles.json", profileList({entry("a", "Anna"), entry("b", "Ben")}, "a"));
        f.app.put("category_order_b.json", "{\"live\":[\"2\",\"1\"]}");
        test::await(pm().init());
        int looks = 0;
        // Counts how often the look is applied, which should happen once per real switch.
        ProfileManager::setLookApplier([&looks] { ++looks; });
        const int revision = AppSettings::instance().revision();
        // Neither the profile that is already active nor an unknown id is a switch: the revision
        // stays and no look is applied.
        test::await(pm().switchTo("a"));
        test::await(pm().switchTo("zzz"));
        QCOMPARE(AppSettings::instance().revision(), revision);
        test::await(pm().switchTo("b"));
        QCOMPARE(AppSettings::instance().revision(), revision + 1);
        QCOMPARE(looks, 1);
        QCOMPARE(f.json("profiles.json").value("active").toString(), "b");
        QCOMPARE(CategoryOrderStore::instance().profileId(), "b");
        // Has nothing but an id, which is all applyOrderOnly() needs from the items it sorts.
        struct C {
            QString id;
        };
        // The stored order of "b" is 2, 1, so the items 1, 2 come back with 2 first. This shows
        // that the order was loaded with the switch and not just the id.
        QCOMPARE(CategoryOrderStore::instance().applyOrderOnly("live", QList<C>{{"1"}, {"2"}}).first().id, "2");
    }

    // The delay runs from the first change and is not restarted by later ones. Changes fall at 0,
    // 1000 and 2000 ms; at 2999 nothing is written and at 3000 one write carries them together.
    void delayedWriteAfterThreeSeconds()
    {
        Fixture f;
        test::await(pm().init());
        const QString file = "profile_" + pm().activeId + ".json";
        const int uploads = calls().scheduleUpload;
        pm().toggleFavorite("live", 1);
        f.clock.advance(1000);
        pm().toggleGemerkt("vod", 2);
        // An argument without a value leaves that setting as it is, so this call sets just the
        // grid view and the sort order for films.
        pm().saveUiPrefs(std::nullopt, std::nullopt, false, 2);
        pm().saveLastTab(4);
        f.clock.advance(1000);
        pm().saveLastCategory("live", QString("12"));
        f.clock.advance(999);
        QVERIFY(!f.exists(file));
        f.clock.advance(1);
        // The clock step starts the write, but the file appears only once the queue has run it.
        f.waitWrites(file);
        QVERIFY(f.exists(file));
        // The whole batch asks for one upload, not one per change.
        QCOMPARE(calls().scheduleUpload, uploads + 1);
        const QJsonObject o = f.json(file);
        QCOMPARE(o.value("favorites").toObject().value("live").toArray(), QJsonArray({1}));
        QCOMPARE(o.value("gemerkt").toObject().value("vod").toArray(), QJsonArray({2}));
        QCOMPARE(o.value("vodSortIndex").toInt(), 2);
        // The default of true makes a missing key fail here; with the usual default of false it
        // would pass unnoticed.
        QCOMPARE(o.value("vodGridView").toBool(true), false);
        // The preferences carry the time they were chosen, one second after the start, and not the
        // time of the write.
        QCOMPARE(o.value("prefsAt").toInteger(), Now + 1000);
        QCOMPARE(o.value("lastTab").toInt(), 4);
        // The scheme number goes with the tab number. When it is absent, loading ignores the tab,
        // as loadingViewingData() checks.
        QCOMPARE(o.value("lastTabScheme").toInt(), 3);
        QCOMPARE(o.value("lastCategory").toObject().value("live").toString(), "12");
        QVERIFY(o.value("lastLiveChannel").isNull());
        // The order of the keys is checked on the raw text, because QJsonObject sorts its keys and
        // would hide it.
        QVERIFY(f.app.read(file).startsWith("{\"vodSortIndex\":2,\"seriesSortIndex\":0,\"vodGridView\":false,"));
        // Nothing more is pending.
        f.clock.advance(10'000);
        QCOMPARE(calls().scheduleUpload, uploads + 1);
        // No change, no timer.
        pm().saveLastTab(4);
        // "radio" is no section of the favourites, so the call changes nothing and starts no
        // timer. Radio stations have a list of their own in radioFavorites.
        pm().toggleFavorite("radio", 5);
        QVERIFY(!pm().dataWritePending());
        QVERIFY(pm().favoritesFor("radio").isEmpty());
        pm().saveLastLiveChannel(77);
        QVERIFY(pm().dataWritePending());
        // Writes what is waiting at once, without the clock reaching the end of the delay.
        test::await(pm().jetztSichern());
        QVERIFY(!pm().dataWritePending());
        QCOMPARE(f.json(file).value("lastLiveChannel").toInt(), 77);
    }

    // Switching must store the old profile's waiting changes before the new profile's data takes
    // their place in memory. Otherwise they would be lost or end up in the other profile's file.
    void changeJustBeforeSwitchIsKept()
    {
        Fixture f;
        f.app.put("profiles.json", profileList({entry("a", "Anna"), entry("b", "Ben")}, "a"));
        test::await(pm().init());
        pm().saveMovieProgress(5, 60s, 600s, "Film", 2020);
        f.clock.advance(2000);
        pm().toggleFavorite("series", 9);
        f.clock.advance(1000 - 1); // 1 s before the first change's write... still pending
        QVERIFY(pm().dataWritePending());
        test::await(pm().switchTo("b"));
        // The favourites and progress now in memory belong to "b", which has no data yet.
        QVERIFY(!pm().isFavorite("series", 9));
        QVERIFY(!pm().movieProgressFor(5, "Film", 2020));
        QCOMPARE(f.json("profile_a.json").value("favorites").toObject().value("series").toArray(), QJsonArray({9}));
        // The delay started for "a" runs out while "b" is active and must not write anything for
        // "b".
        f.clock.advance(10'000);
        QVERIFY(!f.exists("profile_b.json"));
        // Coming back reads profile_a.json again, so this proves the round trip through the file.
        test::await(pm().switchTo("a"));
        QVERIFY(pm().isFavorite("series", 9));
        QCOMPARE(pm().movieProgressFor(5, "Film", 2020)->pos, 60'000);
    }

    // Two sources change the same data at once: memory holds progress that is not written, and the
    // file has gained entries from elsewhere. reload() has to merge them, since writing memory
    // over the file or reading the file over memory would each lose one side.
    void reloadKeepsPendingAndSynchronisedData()
    {
        Fixture f;
        f.app.put("profiles.json", profileList({entry("a", "Anna")}, "a"));
        f.app.put("profile_a.json", "{\"favorites\":{\"live\":[1]}}");
        test::await(pm().init());
        pm().saveMovieProgress(5, 60s, 600s, "Film", 2020);
        // Meanwhile a synchronisation pull wrote merged data from another device.
        f.app.put("profile_a.json", "{\"favorites\":{\"live\":[1,2]},\"episodes\":{\"8\":{\"pos\":3,\"dur\":9,\"at\":5}}}");
        test::await(pm().reload());
        // The waiting change was settled by the reload, so no later timer can put older data over
        // the merged file.
        QVERIFY(!pm().dataWritePending());
        QCOMPARE(pm().movieProgressFor(5, "Film", 2020)->pos, 60'000);
        QVERIFY(pm().episodeProgressFor(8));
        QCOMPARE(pm().favoritesFor("live").items(), QList<qint64>({1, 2}));
    }

    // A profile that is gone (deleted by a synchronisation while its page
    // was open, or never there) takes no change, and no other profile does.
    void changesOfAGoneProfileLandNowhere()
    {
        Fixture f;
        f.app.put("profiles.json", profileList({entry("a", "Anna"), entry("b", "Bert")}, "a"));
        test::await(pm().init());
        // The synchronisation tombstones b and reloads.
        QJsonObject tomb = entry("b", "Bert", Now);
        tomb.insert("del", true);
        f.app.put("profiles.json", profileList({entry("a", "Anna"), tomb}, "a"));
        test::await(pm().reload());
        // Compared byte for byte below, so even a rewrite with a new change time would be noticed.
        const QByteArray before = f.app.read("profiles.json");
        int revision = AppSettings::instance().revision();

        test::await(pm().saveProfileLook("b", {.accent = QStringLiteral("rubin"), .startStunden = 48}));
        // The id names the profile that was changed. For one that is gone nothing is written, and
        // the active profile does not get a new change time in its place.
        test::await(pm().saveProfiles(QStringLiteral("b")));
        QCOMPARE(pm().active().accent, QString());
        QCOMPARE(pm().active().startStunden, 24);
        QCOMPARE(pm().active().updatedAtMs, 0);
        QCOMPARE(f.app.read("profiles.json"), before);
        QCOMPARE(AppSettings::instance().revision(), revision);
    }

    // The profile pages' edits: stored at once and written; only kids mode
    // and age limit make the sections rebuild. A gone profile takes none.
    void editsRaiseTheRevisionForWhatSectionsShow_data()
    {
        // The edits go to "b" while "a" is active, so the rows also show that the revision rises
        // for a profile that is not in use.
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("raises");
        QTest::newRow("name") << "name" << false;
        QTest::newRow("avatar") << "avatar" << false;
        QTest::newRow("PIN") << "pin" << false;
        QTest::newRow("allowed categories") << "allowed" << false;
        QTest::newRow("kids mode") << "kids" << true;
        QTest::newRow("age limit") << "age" << true;
        QTest::newRow("gone profile") << "gone" << false;
    }
    void editsRaiseTheRevisionForWhatSectionsShow()
    {
        QFETCH(QString, field);
        QFETCH(bool, raises);
        Fixture f;
        f.app.put("profiles.json", profileList({entry("a", "Anna"), entry("b", "Bert")}, "a"));
        test::await(pm().init());
        const int revision = AppSettings::instance().revision();
        ProfileManager::Edit edit;
        if (field == "name" || field == "gone")
            edit.name = QStringLiteral("Anja");
        if (field == "avatar")
            edit.avatarIndex = 5;
        // The outer optional has to be built explicitly, so that the edit says "the PIN is set to
        // this value".
        if (field == "pin")
            edit.pin = std::make_optional<std::optional<QString>>(QStringLiteral("1234"));
        if (field == "allowed")
            edit.allowed = std::pair{QStringLiteral("live"), QStringList{"7"}};
        if (field == "kids")
            edit.isKids = true;
        if (field == "age")
            edit.maxFsk = 6;
        // "x" is not in the list and stands for a page that is still open for a profile that no
        // longer exists.
        const QString id = field == "gone" ? QStringLiteral("x") : QStringLiteral("b");
        // The result tells whether anything reached the file, and this is false just for the gone
        // profile.
        QCOMPARE(test::await(pm().editProfile(id, edit)).wasWritten(), field != "gone");
        QCOMPARE(AppSettings::instance().revision(), revision + (raises ? 1 : 0));
        f.waitWrites("profiles.json");
        const QJsonArray stored = f.json("profiles.json").value("profiles").toArray();
        QCOMPARE(stored.size(), 2);
        const QJsonObject a = stored.at(0).toObject();
        QCOMPARE(a.value("name").toString(), "Anna"); // no other profile is touched
        const Profile *b = pm().profileById("b");
        if (field == "name")
            QCOMPARE(b->name, "Anja");
        if (field == "avatar")
            QCOMPARE(b->avatarIndex, 5);
        if (field == "pin")
            QVERIFY(b->pinMatches("1234"));
        if (field == "allowed")
            QCOMPARE(b->allowed.value("live"), QStringList{"7"});
        if (field == "kids")
            QVERIFY(b->isKids);
        if (field == "age")
            QCOMPARE(b->maxFsk, 6);
        if (field == "gone")
            QCOMPARE(b->name, "Bert");
        // A real edit gets a change time, by which the synchronisation can tell the newer side.
        // The refused one leaves it at 0.
        QVERIFY(field == "gone" ? b->updatedAtMs == 0 : b->updatedAtMs > 0);
    }

    // A list write asked for just before a reload lands before the files
    // are read again, so the reload does not bring back the older list.
    void reloadWaitsForQueuedListWrite()
    {
        Fixture f;
        f.app.put("profiles.json", profileList({entry("a", "Anna")}, "a"));
        test::await(pm().init());
        // Another write of the list is still running.
        bool holding = true;
        // Occupies the queue of this one file until the flag is cleared, so that the save below
        // has to wait behind it.
        auto holder = WriteQueue::run(f.app.file("profiles.json"), [&holding]() -> QCoro::Task<void> {
            while (holding)
                co_await QCoro::sleepFor(10ms);
        });
        // Changes the profile in memory only; the file still has the old name, which a reload that
        // comes too early would bring back.
        pm().profileById("a")->name = "Anna-Lena";
        // A QCoro task starts running when it is created, so the write is asked for here although
        // it is not awaited. The variable keeps the task while the reload runs.
        auto save = pm().saveProfiles(QStringLiteral("a"));
        // Uses real time and not the manual clock. It fires while reload() is already waiting,
        // which is the situation to be tested.
        QTimer::singleShot(200, [&holding] { holding = false; });
        test::await(pm().reload());
        QCOMPARE(pm().profileById("a")->name, "Anna-Lena");
        QCOMPARE(fileIds(f.json("profiles.json")), QStringList({"a"}));
        QCOMPARE(f.json("profiles.json").value("profiles").toArray().at(0).toObject().value("name").toString(), "Anna-Lena");
    }

    // A look chosen on another device and pulled by the synchronisation is
    // applied here at once; a pull without a change of the look is not.
    void pulledLookIsApplied()
    {
        Fixture f;
        f.app.put("profiles.json", profileList({entry("a", "Anna")}, "a"));
        test::await(pm().init());
        int applied = 0;
        ProfileManager::setLookApplier([&applied] { ++applied; });
        const int revision = AppSettings::instance().revision();
        // The file has not changed since init(), so the look must not be applied again.
        test::await(pm().reload());
        QCOMPARE(applied, 0);
        QJsonObject changed = entry("a", "Anna", Now);
        changed.insert("accent", "rubin");
        f.app.put("profiles.json", profileList({changed}, "a"));
        test::await(pm().reload());
        QCOMPARE(pm().active().accent, "rubin");
        QCOMPARE(applied, 1);
        // A new look raises the revision as well, so what is on screen is built again.
        QCOMPARE(AppSettings::instance().revision(), revision + 1);
    }

    // Removing a favourite notes the removal with its time, so that the
    // synchronisation carries it; adding it again notes the addition.
    void favouriteChangesAreNoted()
    {
        Fixture f;
        f.app.put("profiles.json", profileList({entry("a", "Anna")}, "a"));
        f.app.put("profile_a.json", R"({"favorites":{"vod":[4,5]}})");
        test::await(pm().init());
        // Favourite 5 is in the loaded list, so this call removes it. The note keeps the id with
        // the time and "del".
        pm().toggleFavorite("vod", 5);
        test::await(pm().jetztSichern());
        QCOMPARE(f.json("profile_a.json").value("favoritesChanges").toObject(),
                 QJsonObject({{"vod", QJsonObject{{"5", QJsonObject{{"at", Now}, {"del", true}}}}}}));
        f.clock.advance(1000);
        // Adding it back replaces the note under the same id: the time moves on by 1000 ms and
        // "del" disappears.
        pm().toggleFavorite("vod", 5);
        test::await(pm().jetztSichern());
        QCOMPARE(f.json("profile_a.json").value("favoritesChanges").toObject(),
                 QJsonObject({{"vod", QJsonObject{{"5", QJsonObject{{"at", Now + 1000}}}}}}));
        // Removals are forgotten after 90 days.
        pm().toggleGemerkt("series", 9);
        // The second call undoes the first, which leaves an empty list but a note of the removal.
        pm().toggleGemerkt("series", 9);
        test::await(pm().jetztSichern());
        f.clock.advance(91 * Day);
        pm().resetForTest();
        // Old notes are sorted out while the data loads, so the restart is needed to see it.
        test::await(pm().init());
        QVERIFY(pm().gemerktChanges.isEmpty());
        // The addition is just as old but stays, since the 90 days apply to removals.
        QVERIFY(pm().favoritesChanges.value("vod").contains(5));
    }

    // In a data file a value of the wrong type costs only itself: it is skipped or gets its
    // default while the values around it load. The list of profiles is stricter, see
    // unreadableMainFileUsesBackup().
    void loadingViewingData()
    {
        Fixture f;
        f.app.put("profiles.json", profileList({entry("a", "Anna"), entry("b", "Ben")}, "a"));
        f.app.put("profile_a.json",
                  "{\"vodSortIndex\":\"2\",\"seriesSortIndex\":1,\"vodGridView\":false,\"lastTab\":5,"
                  "\"lastLiveChannel\":\"x\",\"lastCategory\":{\"live\":\"3\",\"vod\":4},"
                  "\"favorites\":{\"live\":[1,\"2\",3.5,4],\"radio\":[1]},\"gemerkt\":[1],\"radioFavorites\":[\"s1\",2],"
                  "\"movies\":{\"1\":{\"pos\":5},\"x\":{\"pos\":1},\"2\":{\"pos\":\"1\"},\"3\":[]},"
                  "\"moviesByTitle\":{\"film|2020\":{\"pos\":9,\"del\":true}},"
                  "\"series\":{\"4\":{\"episodeId\":8,\"title\":\"T\"}},\"seriesByTitle\":5}");
        // The device's settings are made to differ from the built-in defaults, so it can be seen
        // which of the two a profile starts with.
        AppSettings::instance().vodSortIndex = 2;
        AppSettings::instance().seriesGridView = false;
        test::await(pm().init());
        // The text "2" is no number and gives the built-in 0. The device's value 2 is not used,
        // because this profile has a file of its own.
        QCOMPARE(pm().vodSortIndex, 0);
        QCOMPARE(pm().seriesSortIndex, 1);
        QVERIFY(!pm().vodGridView);
        QCOMPARE(pm().lastTab, 0); // no "lastTabScheme": an older numbering
        QVERIFY(!pm().lastLiveChannel);
        QCOMPARE(pm().lastCategoryFor("live"), std::optional<QString>("3"));
        QCOMPARE(pm().lastCategoryFor("vod"), std::nullopt);
        // Of 1, "2", 3.5 and 4 just the whole numbers are taken; the text and the fraction are
        // skipped.
        QCOMPARE(pm().favoritesFor("live").items(), QList<qint64>({1, 4}));
        // The three sections are present even when the file does not name them, and the unknown
        // "radio" is left out.
        QCOMPARE(pm().favorites.keys(), QStringList({"live", "series", "vod"}));
        QCOMPARE(pm().radioFavorites, QStringList({"s1"}));
        // Entry "x" has no numeric key, "2" has a position given as text and "3" is no object,
        // which leaves 1.
        QCOMPARE(pm().movies.keys(), QList<qint64>({1}));
        QVERIFY(pm().moviesByTitle.find("film|2020")->deleted);
        // The stored entry names no season, and the value falls back to 1.
        QCOMPARE(pm().series.value(4).season, 1);
        QVERIFY(pm().seriesByTitle.isEmpty());
        // A profile without a file starts with the device's list settings.
        test::await(pm().switchTo("b"));
        QCOMPARE(pm().vodSortIndex, 2);
        QVERIFY(pm().vodGridView);
        QVERIFY(!pm().seriesGridView);
        QCOMPARE(pm().seriesSortIndex, 0);
    }

    void moviesAndSeries()
    {
        Fixture f;
        test::await(pm().init());
        // Finished by id hides the unfinished title entry.
        pm().saveMovieProgress(1, 95s, 100s, "Heat", 1995);
        // Puts an unfinished entry under the title while the entry by id is at 95 of 100 s. The id
        // has the last word: a finished film must not reappear as started because of an older
        // title entry.
        pm().moviesByTitle.insert(ProfileManager::titleKey("Heat", 1995), MediaProgress{10, 100'000, 1, false});
        QVERIFY(!pm().movieProgressFor(1, "Heat", 1995));
        // Another provider id finds the progress by title.
        pm().saveMovieProgress(2, 40s, 100s, "Heat 2", 2020);
        QCOMPARE(pm().movieProgressFor(99, "heat 2", 2020)->pos, 40'000);
        // The year is part of the title key, so a film of the same name from another year is a
        // different one.
        QVERIFY(!pm().movieProgressFor(99, "heat 2", 2021));
        // Clearing has to mark both entries, by id and by title. If just one were marked, the
        // lookup by the other would bring the progress back.
        pm().clearMovieProgress(2, "Heat 2", 2020);
        QVERIFY(!pm().movieProgressFor(2, "Heat 2", 2020));
        QVERIFY(!pm().movieProgressFor(99, "Heat 2", 2020));
        pm().saveMovieProgress(3, 30000ms, 100s, "A", std::nullopt);
        pm().saveMovieProgress(4, 30001ms, 100s, "B", std::nullopt);
        // Film 1 is finished, 2 is cleared and 3 stands at exactly 30 s. Progress has to be more
        // than 30 s, so 4 with 30001 ms is the one left.
        QCOMPARE(pm().unfinishedMovies().keys(), QList<qint64>({4}));

        // Episodes: duration from the record when the player gave none.
        const Episode e1 = episode(11, 1, 1, 1500), e2 = episode(12, 1, 2, 1400);
        pm().saveEpisodeProgress(7, e1, 100s, 1500s, "Dark", 2017);
        QCOMPARE(pm().seriesResumeFor(7, "Dark", 2017)->episodeId, 11);
        // The player reports a length of 0, so the 1500 s of the episode's record are used.
        // Position and length both become 1'500'000 ms, which marks it as finished, and the given
        // next episode becomes the one to resume.
        pm().completeEpisode(7, e1, 0ms, &e2, "Dark", 2017);
        QCOMPARE(pm().episodes.value(11).pos, 1'500'000);
        QCOMPARE(pm().episodes.value(11).dur, 1'500'000);
        QVERIFY(pm().episodeFinished(11));
        QVERIFY(!pm().episodeProgressFor(11));
        const SeriesResume next = *pm().seriesResumeFor(7, "Dark", 2017);
        QCOMPARE(next.episodeId, 12);
        // The next episode starts at 0 and takes its length from its own record, 1400 s. It is
        // offered even though nothing of it was watched, unlike a film with so little progress.
        QCOMPARE(next.pos, 0);
        QCOMPARE(next.dur, 1'400'000);
        // The series id 70 is unknown, so this is found by title and year, again without regard to
        // case.
        QCOMPARE(pm().seriesResumeFor(70, "dark", 2017)->episodeId, 12);
        QCOMPARE(pm().allSeriesResume().keys(), QList<qint64>({7}));
        // The last episode: the series leaves "continue watching" by a deletion mark.
        pm().completeEpisode(7, e2, 1400s, nullptr, "Dark", 2017);
        QVERIFY(!pm().seriesResumeFor(7, "Dark", 2017));
        // The entries stay with a mark instead of being removed. A removed entry could not tell
        // another device that the series is done, and a merge would bring it back.
        QVERIFY(pm().series.value(7).deleted);
        QVERIFY(pm().seriesByTitle.find(ProfileManager::titleKey("Dark", 2017))->deleted);
        QVERIFY(pm().allSeriesResume().isEmpty());
        QVERIFY(pm().episodeFinished(12));
        // Clearing marks the resume episode as well.
        pm().saveEpisodeProgress(8, e1, 10s, 100s, "Other", std::nullopt);
        pm().clearSeriesResume(8, "Other", std::nullopt);
        QVERIFY(!pm().seriesResumeFor(8, "Other", std::nullopt));
        // Episode 11 had been finished for the other series and was then stored anew by the call
        // above; the clearing marks that newest state.
        QVERIFY(pm().episodes.value(11).deleted);

        test::await(pm().jetztSichern());
        const QJsonObject o = f.json("profile_" + pm().activeId + ".json");
        // The marks have to reach the file, since the merge with other devices works on what is
        // stored there.
        QCOMPARE(o.value("movies").toObject().value("2").toObject().value("del").toBool(), true);
        QCOMPARE(o.value("moviesByTitle").toObject().value("heat 2|2020").toObject().value("del").toBool(), true);
        QCOMPARE(o.value("series").toObject().value("7").toObject().value("del").toBool(), true);
    }
};

// Runs on a QCoreApplication, which supplies the event loop that the awaits and timers need,
// without a display. The .moc file has to be included because the Q_OBJECT class is declared in a
// source file and not in a header.
QTEST_GUILESS_MAIN(TestProfileManager)
#include "tst_profile_manager.moc"
