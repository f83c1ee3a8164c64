/*
 * Exercises the station lists a profile keeps on disk and the lookup of stations in an online
 * directory, using a temporary app folder and a fake directory with several mirrors. Both sides
 * are singletons, so init() resets them before a case, and a restart is imitated by waiting for
 * writes, resetting and loading again. Directory cases start the fake, hand its mirrors to the
 * configuration through setBases() and only then send requests. Asynchronous calls are run to
 * their end by test::await(), after which results are compared with the lists in memory, the file
 * on disk or the requests counted per mirror.
 */
#include "core/config/service_config.h"
#include "core/radio/my_radio_stations.h"
#include "core/radio/radio_browser.h"
#include "core/radio/radio_list_rules.h"
#include "support/await.h"
#include "support/fake_radio.h"
#include "support/temp_app_folder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace vyl;

namespace {

// JSON text written with single quotes.
QByteArray j(const char *text)
{
    // Every single quote is replaced, so a value containing an apostrophe would break the JSON.
    return QByteArray(text).replace('\'', '"');
}

// The address is derived from the id, so stations with different ids have different addresses. It
// uses the http scheme, which a station needs to survive being loaded again.
RadioStation station(const QString &id, const QString &name, const QString &group = {}, int bitrate = 0)
{
    RadioStation s;
    s.stationuuid = id;
    s.name = name;
    s.url = QStringLiteral("http://127.0.0.1:9/") + id;
    s.gruppe = group;
    s.bitrate = bitrate;
    return s;
}

// Keeps the order of the list, so comparing the result checks order and count as well as content.
QStringList namesOf(const RadioStationList &list)
{
    QStringList names;
    for (const RadioStation &s : list)
        names << s.name;
    return names;
}

} // namespace

// Qt Test runs the private slots as cases, with init() before and cleanup() after each data row. A
// slot ending in _data supplies the rows for its namesake. Helpers such as restart() and
// setBases() stay outside the slots section so that they are not run as cases.
class TestRadioLists : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_folder;
    // Bound once when the test object is built. The same instance serves all cases, hence the
    // resets in init() and cleanup().
    MyRadioStations &mine = MyRadioStations::instance();

    void restart()
    {
        // Loading before the last write has finished could read the file as it was before the
        // change under test.
        QVERIFY(m_folder->waitForWrites());
        mine.resetForTest();
        test::await(mine.init());
    }

private Q_SLOTS:
    void init()
    {
        // The old folder goes before the new one is made. With the assignment alone, the new
        // folder would be created while the old one still existed, and the old one's destructor
        // would run last.
        m_folder.reset();
        m_folder = std::make_unique<test::TempAppFolder>();
        mine.resetForTest();
        RadioBrowser::instance().resetForTest();
        ServiceConfig::resetForTest();
    }
    void cleanup()
    {
        // Undone here and not at the end of the case that sets it, because a failing check leaves
        // that case early while cleanup() still runs.
        RadioBrowser::setDeadlineForTest(0);
        // Writes still under way belong to this case's folder, which the next init() removes.
        QVERIFY(m_folder->waitForWrites());
        mine.resetForTest();
        ServiceConfig::resetForTest();
    }

    // An address counts as a network stream with the scheme http or https, in any letter case, and
    // a host. The look-alike row shows that testing for the prefix "http" is not enough.
    void networkAddresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("network");
        QTest::newRow("http") << "http://127.0.0.1:8000/live" << true;
        QTest::newRow("https, capitals") << "HTTPS://radio.example/x" << true;
        QTest::newRow("look-alike scheme") << "httpfoo://radio.example/x" << false;
        QTest::newRow("no host") << "http:///etc/passwd" << false;
        QTest::newRow("file") << "file:///etc/passwd" << false;
    }
    void networkAddresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, network);
        QCOMPARE(isNetworkStreamAddress(url), network);
    }

    // Adding twice, taking over with duplicates, and the file on disk.
    void addAndTakeOver()
    {
        test::await(mine.init());
        QCOMPARE(test::await(mine.hinzufuegen("p1", station("a", "A"), "Pop")).added, 1);
        QVERIFY(m_folder->waitForWrites());
        const QByteArray before = m_folder->read("radio_stations.json");
        // The id decides what is a duplicate, not the name: "A again" is refused, and after the
        // restart below the station is still called "A".
        QCOMPARE(test::await(mine.hinzufuegen("p1", station("a", "A again"))).added, 0);
        // Of the three stations, "a" is listed already and the second "b" repeats one from the
        // same batch, so the count is 1.
        QCOMPARE(test::await(mine.uebernehmen("p1", {station("a", "A"), station("b", "B"), station("b", "B")}, "Rock")).added, 1);
        QVERIFY(m_folder->waitForWrites());
        const QByteArray after = m_folder->read("radio_stations.json");
        QVERIFY(after != before);
        // All listed already: nothing added, the file stays as it is.
        QCOMPARE(test::await(mine.uebernehmen("p1", {station("a", "A"), station("b", "B")}, "X")).added, 0);
        QVERIFY(m_folder->waitForWrites());
        QCOMPARE(m_folder->read("radio_stations.json"), after);
        QCOMPARE(fileJsonOf(after).value("p1").toArray().size(), 2);
        // "b" came without a group and took the one passed for the batch, while "a" keeps "Pop"
        // from its first adding.
        QCOMPARE(mine.fuerProfil("p1").at(1).gruppe, QStringLiteral("Rock"));

        restart();
        QCOMPARE(namesOf(mine.fuerProfil("p1")), QStringList({"A", "B"}));
        QCOMPARE(mine.fuerProfil("p1").first().gruppe, QStringLiteral("Pop"));
        QVERIFY(test::await(mine.entfernen("p1", "a")).wasWritten());
        QVERIFY(!mine.enthaelt("p1", "a"));
        QVERIFY(test::await(mine.entfernen("p1", "b")).wasWritten());
        restart();
        QVERIFY(mine.fuerProfil("p1").isEmpty());
        // A missing key also reads as an empty array here, so the check holds whether the store
        // keeps an empty entry for the profile or drops it.
        QCOMPARE(fileJsonOf(m_folder->read("radio_stations.json")).value("p1").toArray().size(), 0);
    }

    // A change whose file cannot be written is said and taken back: the
    // lists are the ones the file holds, so no page names a station as
    // added (or removed) that a restart would not bring back.
    void unwrittenChangesAreSaidAndTakenBack()
    {
        test::await(mine.init());
        QCOMPARE(test::await(mine.hinzufuegen("p1", station("a", "A"))).added, 1);
        QVERIFY(m_folder->waitForWrites());
        // The bytes to compare with after the three refused changes below.
        const QByteArray stored = m_folder->read("radio_stations.json");
        // The temporary file cannot be made where a folder stands.
        QVERIFY(QDir().mkpath(m_folder->file("radio_stations.json.tmp")));
        const int revision = mine.revision();

        const RadioListChange added = test::await(mine.hinzufuegen("p1", station("b", "B")));
        QVERIFY2(!added.write.ok(), "a station the file does not hold was reported as added");
        QCOMPARE(added.added, 0);
        QCOMPARE(namesOf(mine.fuerProfil("p1")), QStringList({"A"}));
        // A batch is taken back as a whole: neither "c" nor "d" remains, and the count is 0 rather
        // than 2.
        const RadioListChange many = test::await(mine.uebernehmen("p1", {station("c", "C"), station("d", "D")}, "X"));
        QVERIFY(!many.write.ok());
        QCOMPARE(many.added, 0);
        const StoreWrite removed = test::await(mine.entfernen("p1", "a"));
        QVERIFY2(!removed.ok(), "a removal the file does not hold was reported as done");
        QVERIFY(mine.enthaelt("p1", "a"));
        QVERIFY(mine.revision() > revision); // the pages show the lists as stored again
        QCOMPARE(m_folder->read("radio_stations.json"), stored);

        // With the obstacle gone the next save works without a reload. That "b" now counts as 1
        // added also shows that the refused attempt left no trace that would make it a duplicate.
        QVERIFY(QDir(m_folder->file("radio_stations.json.tmp")).removeRecursively());
        QCOMPARE(test::await(mine.hinzufuegen("p1", station("b", "B"))).added, 1);
        restart();
        QCOMPARE(namesOf(mine.fuerProfil("p1")), QStringList({"A", "B"}));
    }

    // Upper-case letters come before lower-case ones in code units, so "Pop" (P is 0x50) precedes
    // "rock" (r is 0x72) although "rock" was added first. "Ohne Rubrik", the group of stations
    // without one, stands last despite its O (0x4F), so it is placed apart from the sorting.
    void groupsSortByCodeUnits()
    {
        test::await(mine.init());
        test::await(mine.uebernehmen("p1", {station("1", "R", "rock")}, {}));
        test::await(mine.uebernehmen("p1", {station("2", "P", "Pop"), station("3", "N")}, {}));
        QCOMPARE(mine.gruppenFuerProfil("p1"), QStringList({"Pop", "rock", "Ohne Rubrik"}));
        // An unknown profile has no groups at all, not even "Ohne Rubrik".
        QVERIFY(mine.gruppenFuerProfil("nobody").isEmpty());
    }

    void loadingDamagedFiles()
    {
        // An array at the top: nothing loads, the revision stays, and the
        // file is kept aside before the next save replaces it.
        m_folder->put("radio_stations.json", "[1,2]");
        test::await(mine.init());
        QCOMPARE(mine.revision(), 0);
        // The copy exists right after loading, before anything is saved.
        QCOMPARE(m_folder->read("radio_stations.json.unlesbar"), QByteArray("[1,2]"));
        test::await(mine.hinzufuegen("p1", station("a", "A")));
        QVERIFY(m_folder->waitForWrites());
        // Saving the new list must not touch the copy, which still holds the damaged text.
        QCOMPARE(m_folder->read("radio_stations.json.unlesbar"), QByteArray("[1,2]"));

        // A key that is no array is skipped, unusable elements are dropped.
        m_folder->put("radio_stations.json",
                      j("{'p1':{'x':1},'p2':[{'stationuuid':'a','name':'A','url':'http://x/a'},{'name':'no id','url':'http://x'},"
                      "{'stationuuid':'c','name':'C','url':'ftp://x'},{'stationuuid':'d','name':'D','url':'http://x','bitrate':'x'}]}"));
        // Removes any backup left by the save above, so that the load has just the text put here
        // to work from.
        QFile::remove(m_folder->file("radio_stations.json.bak"));
        mine.resetForTest();
        test::await(mine.init());
        // This load did yield a list, so the revision moves from 0 to 1, unlike after the array
        // above.
        QCOMPARE(mine.revision(), 1);
        QVERIFY(mine.fuerProfil("p1").isEmpty());
        // Of the four elements of "p2" only the first is usable: the second has no id, the third
        // an ftp address, the fourth a bitrate that is text. A bad element does not take its
        // neighbours with it.
        QCOMPARE(namesOf(mine.fuerProfil("p2")), QStringList({"A"}));
    }

    // "__alle__" selects all stations and "Ohne Rubrik" those with an empty group. For quality,
    // 320 comes first, the two stations with 128 follow by name ("Alpha", "b-low"), and the one
    // with bitrate 0 ends the list.
    void shownStations_data()
    {
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("sort");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("own order") << "__alle__" << "eigene" << QStringList{"b-low", "Alpha", "c-high", "none"};
        QTest::newRow("a to z") << "__alle__" << "alpha" << QStringList{"Alpha", "b-low", "c-high", "none"};
        QTest::newRow("quality, ties by name") << "__alle__" << "qualitaet" << QStringList{"c-high", "Alpha", "b-low", "none"};
        QTest::newRow("group") << "Pop" << "eigene" << QStringList{"b-low", "c-high"};
        QTest::newRow("without group") << "Ohne Rubrik" << "eigene" << QStringList{"Alpha", "none"};
    }
    void shownStations()
    {
        QFETCH(QString, group);
        QFETCH(QString, sort);
        QFETCH(QStringList, names);
        const RadioStationList all{station("1", "b-low", "Pop", 128), station("2", "Alpha", {}, 128),
                                   station("3", "c-high", "Pop", 320), station("4", "none")};
        QCOMPARE(namesOf(radio::shownStations(all, group, sort)), names);
    }

    void directoryRules()
    {
        // A group that vanished falls back to all stations.
        QCOMPARE(radio::effectiveGroup("Jazz", {"Pop", "Ohne Rubrik"}), QStringLiteral("__alle__"));
        // A search text is trimmed and takes precedence over the chosen category. The single
        // letter "r" does not count as a search, so the category's display name is used instead.
        QCOMPARE(radio::zielGruppe(" rock ", "klassik"), QStringLiteral("Suche: rock"));
        QCOMPARE(radio::zielGruppe("r", "klassik"), QStringLiteral("Klassik"));
        // An unknown category id falls back to "de" instead of yielding nothing.
        QCOMPARE(radio::rubrikFor("nope").id, QStringLiteral("de"));
        QCOMPARE(radio::rubriken().size(), 13);
        // A space becomes "+", so a real plus sign has to become "%2B" to stay distinguishable.
        // The "ä" is written as its two UTF-8 bytes, C3 and A4, and "~" stays as it is.
        QCOMPARE(RadioBrowser::encode(QStringLiteral("hip hop/ä~x+")), QStringLiteral("hip+hop%2F%C3%A4~x%2B"));
    }

    // The first mirror fails in each of its ways; the answer comes from the
    // next one, and a second identical request from the cache.
    void mirrorFallThroughAndCache_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("500") << int(test::FakeRadioDirectory::Mode::Error500);
        QTest::newRow("empty list") << int(test::FakeRadioDirectory::Mode::Empty);
        QTest::newRow("no json") << int(test::FakeRadioDirectory::Mode::Garbage);
    }
    void mirrorFallThroughAndCache()
    {
        QFETCH(int, mode);
        test::FakeRadioDirectory dir(QStringLiteral("http://127.0.0.1:9"));
        QVERIFY(dir.listen());
        // Only mirror 0 is broken; the others keep the mode they start with, and mirror 1 gives
        // the answer.
        dir.setMode(0, test::FakeRadioDirectory::Mode(mode));
        setBases(dir.bases());

        const RadioStationList jazz = test::await(RadioBrowser::instance().genre("jazz"));
        QCOMPARE(namesOf(jazz), QStringList({"Alpen Jazz"}));
        QCOMPARE(dir.count(0), 1);
        QCOMPARE(dir.count(1), 1);
        // The search ends at the first usable answer, so the third mirror is not asked.
        QCOMPARE(dir.count(2), 0);
        const test::FakeHttpServer::Request r = dir.requests(1).first();
        QCOMPARE(r.query.queryItemValue("limit"), QStringLiteral("150"));
        QCOMPARE(r.query.queryItemValue("order"), QStringLiteral("clickcount"));
        QCOMPARE(r.header("User-Agent"), QByteArray("Vyl-Player/1.0"));

        test::await(RadioBrowser::instance().genre("jazz"));
        // Still the two requests from the first call: one to the failing mirror and one to the one
        // that answered.
        QCOMPARE(dir.count(0) + dir.count(1) + dir.count(2), 2);

        // The mirror that answered is asked first from now on.
        QCOMPARE(RadioBrowser::instance().orderedBases().first(), dir.bases().at(1));
        // Another category is not in the cache, so a request does go out. It raises mirror 1 from
        // 1 to 2 and leaves mirror 0 at 1.
        QCOMPARE(test::await(RadioBrowser::instance().land("DE")).size(), 7);
        QCOMPARE(dir.count(0), 1);
        QCOMPARE(dir.count(1), 2);
    }

    // A mirror that keeps sending a byte now and then never lets the
    // receive time-out strike; the request's overall limit ends it and the
    // next mirror answers.
    void tricklingMirrorRunsIntoTheDeadline()
    {
        test::FakeRadioDirectory dir(QStringLiteral("http://127.0.0.1:9"));
        QVERIFY(dir.listen());
        dir.setMode(0, test::FakeRadioDirectory::Mode::Trickle);
        setBases(dir.bases());
        // Must be set before the request starts. It is far below the 20000 ms that await() is
        // given, so the request's own limit strikes before the test gives up waiting.
        RadioBrowser::setDeadlineForTest(1500);
        QElapsedTimer took;
        took.start();
        const RadioStationList jazz = test::await(RadioBrowser::instance().genre("jazz"), 20000);
        QCOMPARE(namesOf(jazz), QStringList({"Alpen Jazz"}));
        // The lower bound shows that the first mirror was really held until the limit and did not
        // fail at once. It leaves 100 ms of slack below the 1500 set above.
        QVERIFY2(took.elapsed() >= 1400, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(dir.count(0), 1);
        QCOMPARE(dir.count(1), 1);
        // The regular limit is checked as a constant, since the case itself runs with the
        // shortened one.
        QCOMPARE(RadioBrowser::DeadlineMs, 30000);

        // The next category goes to the mirror that answered: the trickling
        // one holds up only the first request, not every one.
        QCOMPARE(test::await(RadioBrowser::instance().land("DE"), 20000).size(), 7);
        QCOMPARE(dir.count(0), 1);
        QCOMPARE(dir.count(1), 2);
    }

    // The same request is made twice and reaches all three mirrors both times, hence 2 each. A
    // cached empty list would leave the counts at 1 and hide stations once the directory recovers.
    void emptyEverywhereIsNotCached()
    {
        test::FakeRadioDirectory dir(QStringLiteral("http://127.0.0.1:9"));
        QVERIFY(dir.listen());
        for (int i = 0; i < 3; ++i)
            dir.setMode(i, test::FakeRadioDirectory::Mode::Empty);
        setBases(dir.bases());
        QVERIFY(test::await(RadioBrowser::instance().land("DE")).isEmpty());
        QVERIFY(test::await(RadioBrowser::instance().land("DE")).isEmpty());
        for (int i = 0; i < 3; ++i)
            QCOMPARE(dir.count(i), 2);
    }

    void nachIdsAsksForTheFirstSixty()
    {
        test::FakeRadioDirectory dir(QStringLiteral("http://127.0.0.1:9"));
        QVERIFY(dir.listen());
        dir.setMode(0, test::FakeRadioDirectory::Mode::Normal);
        setBases(dir.bases());
        // The first two ids exist in the directory; the other 73 get a suffix from "-2" to "-74",
        // so no station is found for them.
        QStringList ids;
        for (int i = 0; i < 75; ++i)
            ids << dir.stations().at(i % 2).uuid + (i < 2 ? QString() : QStringLiteral("-%1").arg(i));
        const RadioStationList found = test::await(RadioBrowser::instance().nachIds(ids));
        QCOMPARE(namesOf(found), QStringList({"Radio Rheinwelle", "Klassik Nord"}));
        // Each id is a request of its own, so the cap of 60 shows directly in the count: 15 of the
        // 75 ids are not asked.
        QCOMPARE(dir.count(0, "/json/stations/byuuid/"), 60);

        test::await(RadioBrowser::instance().klickMelden(dir.stations().first().uuid));
        QCOMPARE(dir.count(0, "/json/url/"), 1);
        // A click is reported to one mirror and not repeated at the others, so it counts once.
        QCOMPARE(dir.count(1, "/json/url/"), 0);
    }

    // Older favourites come into an empty list only, under "Favoriten";
    // a directory that answers nothing leaves the list empty.
    void legacyFavouritesImport_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("asked");
        QTest::newRow("empty list takes them in") << "" << QStringList{"Radio Rheinwelle", "Klassik Nord"} << 2;
        QTest::newRow("no favourites") << "none" << QStringList{} << 0;
        QTest::newRow("list has a station") << "listed" << QStringList{"Own"} << 0;
        QTest::newRow("directory answers 500") << "down" << QStringList{} << 2;
    }
    void legacyFavouritesImport()
    {
        QFETCH(QString, setup);
        QFETCH(QStringList, names);
        QFETCH(int, asked);
        test::FakeRadioDirectory dir(QStringLiteral("http://127.0.0.1:9"));
        QVERIFY(dir.listen());
        dir.setMode(0, setup == "down" ? test::FakeRadioDirectory::Mode::Error500
                                       : test::FakeRadioDirectory::Mode::Normal);
        // For "down" the other mirrors must fail too, or they would answer in place of mirror 0.
        // In the other rows the condition is false from the start and the loop does nothing.
        for (int i = 1; setup == "down" && i < 3; ++i)
            dir.setMode(i, test::FakeRadioDirectory::Mode::Error500);
        setBases(dir.bases());
        test::await(mine.init());
        if (setup == "listed")
            test::await(mine.hinzufuegen("p1", station("own", "Own")));
        const QStringList ids =
            setup == "none" ? QStringList() : QStringList{dir.stations().at(0).uuid, dir.stations().at(1).uuid};
        const int added = test::await(mine.importLegacyFavourites("p1", ids)).added;
        QCOMPARE(namesOf(mine.fuerProfil("p1")), names);
        QCOMPARE(added, setup.isEmpty() ? 2 : 0);
        // Zero in the rows without favourites or with a filled list shows that both are checked
        // before the network is used. With the directory down, both ids are still asked once at
        // mirror 0.
        QCOMPARE(dir.count(0, "/json/stations/byuuid/"), asked);
        if (setup.isEmpty()) {
            QCOMPARE(mine.gruppenFuerProfil("p1"), QStringList{"Favoriten"});
            // Once the list has stations, nothing is asked again.
            QCOMPARE(test::await(mine.importLegacyFavourites("p1", ids)).added, 0);
            QCOMPARE(dir.count(0, "/json/stations/byuuid/"), asked);
        }
    }

private:
    // Text that is no JSON object gives an empty object, so the checks on it fail by their values
    // instead of crashing.
    static QJsonObject fileJsonOf(const QByteArray &text) { return QJsonDocument::fromJson(text).object(); }
    // Works on a copy of the current configuration, so the other settings stay as they are. Call
    // it before the first request of a case; init() and cleanup() undo it.
    static void setBases(const QStringList &bases)
    {
        ServiceConfig c = ServiceConfig::current();
        c.radioDirectory = bases;
        ServiceConfig::setForTest(c);
    }
};

// Runs with a QCoreApplication, so no display is needed. The .moc file has to be included after
// the class, because a Q_OBJECT class defined in a .cpp file needs its generated code here.
QTEST_GUILESS_MAIN(TestRadioLists)
#include "tst_radio_lists.moc"
