/*
 * Checks the order and hidden categories kept per profile and section, the JSON file behind them
 * with its backup and older layouts, and the adult filter. Store tests create a temporary app
 * folder, load a profile with initFor(), change it through saveOrder() or setHidden(), and read
 * the result back through apply(), applyOrderOnly() or the file itself. The store is a single
 * shared instance, so init() resets it and the sync service before each test.
 */
#include "core/config/adult_filter.h"
#include "core/config/category_order_store.h"
#include "core/models/vod_category.h"
#include "core/online/sync_service.h"
#include "core/sync/sync_requests.h"
#include "support/await.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace vyl;

namespace {

// The plain-field counterpart of GetterCat; the store and the adult filter must accept both
// shapes. It has to stay an aggregate for the brace lists used below, where a left-out isAdult is
// false.
struct Cat {
    QString id;
    QString name;
    bool isAdult = false;
};

// A record with getters, as catalogue records may offer.
class GetterCat {
public:
    GetterCat(QString id, QString name, bool adult) : m_id(id), m_name(name), m_adult(adult) {}
    QString id() const { return m_id; }
    QString name() const { return m_name; }
    bool isAdult() const { return m_adult; }

private:
    QString m_id, m_name;
    bool m_adult;
};

QList<Cat> cats(const QStringList &ids)
{
    QList<Cat> out;
    for (const QString &id : ids)
        out.append({id, QStringLiteral("Kategorie ") + id});
    return out;
}

// Keeps the list's order, so one comparison checks both which categories remain and where they
// stand.
QStringList ids(const QList<Cat> &list)
{
    QStringList out;
    for (const Cat &c : list)
        out << c.id;
    return out;
}

// Text that doesn't parse gives an empty object, so the lookups in a test then fail their
// comparisons instead of crashing.
QJsonObject readJson(const test::TempAppFolder &app, const QString &name)
{
    return QJsonDocument::fromJson(app.read(name)).object();
}

} // namespace

class TestCategoryOrderStore : public QObject {
    Q_OBJECT
    CategoryOrderStore &store() { return CategoryOrderStore::instance(); }

private Q_SLOTS:
    void init()
    {
        store().resetForTest();
        SyncService::instance().resetForTest();
    }

    void mergesStoredOrderWithProviderList()
    {
        test::TempAppFolder app;
        test::await(store().initFor("p1"));
        const QList<Cat> given = cats({"A", "C", "B"});
        // No order yet: the very list comes back.
        QCOMPARE(ids(store().applyOrderOnly("live", given)), QStringList({"A", "C", "B"}));

        // X is unknown to the provider and C is missing from the order, so this one save covers
        // both merge cases.
        test::await(store().saveOrder("live", {"B", "A", "X"}));
        // New categories follow in the provider's order, unknown stored ids vanish.
        QCOMPARE(ids(store().applyOrderOnly("live", given)), QStringList({"B", "A", "C"}));
        // Other sections are untouched.
        QCOMPARE(ids(store().applyOrderOnly("vod", given)), QStringList({"A", "C", "B"}));
        // An id stored twice takes its later place.
        test::await(store().saveOrder("vod", {"C", "A", "C"}));
        // The second C overrides the first: A is at index 1 and C at index 2, so A comes before C.
        // B has no stored place and follows.
        QCOMPARE(ids(store().applyOrderOnly("vod", given)), QStringList({"A", "C", "B"}));
    }

    void hiddenSetsPerSection()
    {
        test::TempAppFolder app;
        // Fixes the time at 5000, so the "at" value in the file can be compared exactly.
        test::ManualClock clock(5000);
        test::await(store().initFor("p1"));
        test::await(store().saveOrder("live", {"B", "A"}));
        test::await(store().setHidden("live", "A", true));
        // This section never gets an order, which makes it the hidden-only case in the file check
        // below.
        test::await(store().setHidden("series", "7", true));

        const QList<Cat> given = cats({"A", "C", "B"});
        // The stored B, A merged with the provider's A, C, B gives B, A, C; removing the hidden A
        // leaves B, C.
        QCOMPARE(ids(store().apply("live", given)), QStringList({"B", "C"}));
        // applyOrderOnly() leaves hidden categories in, so A is still listed.
        QCOMPARE(ids(store().applyOrderOnly("live", given)), QStringList({"B", "A", "C"}));
        QCOMPARE(store().hiddenFor("series"), QSet<QString>({"7"}));
        QVERIFY(store().hiddenFor("vod").isEmpty());
        // Records with getters work the same.
        const QList<GetterCat> g{{"A", "a", false}, {"B", "b", false}};
        QCOMPARE(store().apply("live", g).size(), 1);
        // And the catalogue's shared records.
        const VodCategoryList shared{VodCategory::make({"A", "a", {}, false}), VodCategory::make({"C", "c", {}, false}),
                                     VodCategory::make({"B", "b", {}, false})};
        const VodCategoryList visible = store().apply("live", shared);
        QCOMPARE(visible.size(), 2);
        QCOMPARE(visible[0]->id, "B");
        // The same pointer comes back: shared records are reordered and filtered, not rebuilt.
        QCOMPARE(visible[1].get(), shared[1].get());

        // File: sections with an order first, a hidden-only section with an empty order.
        const QJsonObject f = readJson(app, "category_order_p1.json");
        QCOMPARE(f.value("at").toInteger(), 5000);
        const QJsonObject s = f.value("sections").toObject();
        QCOMPARE(s.value("live").toObject().value("order").toArray(), QJsonArray({"B", "A"}));
        QCOMPARE(s.value("live").toObject().value("hidden").toArray(), QJsonArray({"A"}));
        QCOMPARE(s.value("series").toObject().value("order").toArray(), QJsonArray());
        // QJsonObject doesn't keep the file's key order, so the sequence of the sections has to be
        // checked in the raw bytes.
        QVERIFY(app.read("category_order_p1.json").indexOf("\"live\"") < app.read("category_order_p1.json").indexOf("\"series\""));
        QVERIFY(QFile::exists(app.file("category_order_p1.json.bak")));
        // Every write asks for a delayed upload.
        QCOMPARE(SyncRequests::counts().scheduleUpload, 3);
        // The three writes so far are one saveOrder() and two setHidden() calls, and none of them
        // asks for an immediate push.
        QCOMPARE(SyncRequests::counts().pushNow, 0);

        // Showing it again; reloading gives the same choices.
        test::await(store().setHidden("live", "A", false));
        test::await(store().initFor("p1"));
        QVERIFY(store().hiddenFor("live").isEmpty());
        QCOMPARE(store().hiddenFor("series"), QSet<QString>({"7"}));
        QCOMPARE(ids(store().apply("live", given)), QStringList({"B", "A", "C"}));
        // Another profile has choices of its own.
        test::await(store().initFor("p2"));
        QVERIFY(store().hiddenFor("series").isEmpty());
        QCOMPARE(ids(store().apply("live", given)), QStringList({"A", "C", "B"}));
    }

    // The expected orders come from merging with the provider list 1, 2, 3. A stored 3, 1
    // therefore becomes 3, 1, 2, and a file that can't be used leaves 1, 2, 3.
    void storedForms_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("liveOrder");
        QTest::addColumn<QStringList>("liveHidden");
        QTest::newRow("current") << QByteArray("{\"at\":1,\"sections\":{\"live\":{\"order\":[\"3\",\"1\"],\"hidden\":[\"2\"]}}}")
                                 << QStringList({"3", "1", "2"}) << QStringList({"2"});
        // Here the sections sit at the top level beside "at". The 5 among the hidden ids is not a
        // string and is dropped, while the "2" next to it is kept.
        QTest::newRow("without sections") << QByteArray("{\"at\":1,\"live\":{\"order\":[\"3\",\"1\"],\"hidden\":[\"2\",5]}}")
                                          << QStringList({"3", "1", "2"}) << QStringList({"2"});
        // In this form the section is the order array itself, so it has no place for hidden ids.
        QTest::newRow("flat") << QByteArray("{\"live\":[\"3\",\"1\"]}") << QStringList({"3", "1", "2"}) << QStringList();
        QTest::newRow("not an object") << QByteArray("[\"3\",\"1\"]") << QStringList({"1", "2", "3"}) << QStringList();
        QTest::newRow("torn") << QByteArray("{\"live\":[\"3\",") << QStringList({"1", "2", "3"}) << QStringList();
    }
    void storedForms()
    {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, liveOrder);
        QFETCH(QStringList, liveHidden);
        test::TempAppFolder app;
        // The file must be there before initFor(), which is where it gets read.
        app.put("category_order_p9.json", content);
        test::await(store().initFor("p9"));
        QCOMPARE(ids(store().applyOrderOnly("live", cats({"1", "2", "3"}))), liveOrder);
        QStringList hidden = store().hiddenFor("live").values();
        // QSet has no defined order, so the ids are sorted before they are compared.
        hidden.sort();
        QCOMPARE(hidden, liveHidden);
    }

    void tornFileFallsBackToBackup()
    {
        test::TempAppFolder app;
        test::await(store().initFor("p1"));
        test::await(store().saveOrder("vod", {"9", "8"}));
        // Cuts the main file off in the middle of a key. A single save has already put the order
        // into the backup, so the reload still gives 9, 8.
        app.put("category_order_p1.json", "{\"at\":2,\"sections\":{\"vod\":{\"or");
        test::await(store().initFor("p1"));
        QCOMPARE(ids(store().applyOrderOnly("vod", cats({"8", "9"}))), QStringList({"9", "8"}));
        // The next write keeps the good order (and the backup stays good).
        test::await(store().setHidden("vod", "8", true));
        // If the write had first copied the torn main file over the backup, this would parse to an
        // empty object and the order would be lost.
        const QJsonObject bak = QJsonDocument::fromJson(app.read("category_order_p1.json.bak")).object();
        QCOMPARE(bak.value("sections").toObject().value("vod").toObject().value("order").toArray(), QJsonArray({"9", "8"}));
    }

    void defaultProfileAdoptsOldSingleFile()
    {
        test::TempAppFolder app;
        app.put("category_order.json", "{\"vod\":[\"b\",\"a\"]}");
        test::await(store().initFor("default"));
        QCOMPARE(ids(store().applyOrderOnly("vod", cats({"a", "b"}))), QStringList({"b", "a"}));
        // The old file is taken over byte for byte, still in its flat form; loading alone doesn't
        // rewrite it in the current layout.
        QCOMPARE(app.read("category_order_default.json"), QByteArray("{\"vod\":[\"b\",\"a\"]}"));
        QVERIFY(QFile::exists(app.file("category_order.json")));
        // Other profiles do not take it over.
        test::await(store().initFor("p1"));
        QCOMPARE(ids(store().applyOrderOnly("vod", cats({"a", "b"}))), QStringList({"a", "b"}));
        // Loading a profile that has nothing stored creates no file.
        QVERIFY(!QFile::exists(app.file("category_order_p1.json")));
    }

    void unsafeProfileIdNeverNamesAFile()
    {
        test::TempAppFolder app;
        app.put("category_order_x.json", "{\"vod\":[\"b\",\"a\"]}");
        // The ids cover a parent path, a slash, an empty id, 65 characters, which is too long, and
        // a space.
        for (const QString &id : QStringList{"../category_order_x", "a/b", "", QString(65, QLatin1Char('a')), "p 1"}) {
            test::await(store().initFor(id));
            // The provider's order shows two things: the planted file was not read, and initFor()
            // dropped the order that the previous pass left in memory, even though the new id is
            // unusable.
            QCOMPARE(ids(store().applyOrderOnly("vod", cats({"a", "b"}))), QStringList({"a", "b"}));
            // Must come before the save that logs the message. The text has to match exactly, and
            // the test also fails if the message never arrives.
            QTest::ignoreMessage(QtDebugMsg, "CategoryOrderStore: keine Ablage, Reihenfolge nicht gespeichert");
            test::await(store().saveOrder("vod", {"b", "a"}));
            // Memory keeps the change.
            QCOMPARE(ids(store().applyOrderOnly("vod", cats({"a", "b"}))), QStringList({"b", "a"}));
        }
        // Only the planted file may exist, so none of the five saves wrote anything, inside a
        // subfolder name or under a shortened id in this folder.
        QCOMPARE(QDir(app.support()).entryList(QDir::Files), QStringList({"category_order_x.json"}));
        // With nothing written there is nothing to upload, so a refused save must not schedule
        // one.
        QCOMPARE(SyncRequests::counts().scheduleUpload, 0);
        QVERIFY(CategoryOrderStore::isSafeId("Ab_9-z"));
    }

    void adultNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("adult");
        QTest::newRow("fsk 18") << "FSK 18 Filme" << true;
        QTest::newRow("fsk18") << "fsk18" << true;
        QTest::newRow("18+") << "Kino 18+" << true;
        QTest::newRow("18 +") << "Kino 18 +" << true;
        QTest::newRow("xxx") << "XXX Hits" << true;
        // Words are matched anywhere in the name, even where that catches a harmless one: "Sussex"
        // contains "sex".
        QTest::newRow("inside a word") << "Sussex News" << true;
        QTest::newRow("18er") << "Die 18er Nacht" << true;
        QTest::newRow("adult") << "ADULTS ONLY" << true;
        QTest::newRow("erotik") << "Erotikkanal" << true;
        QTest::newRow("porn") << "Porno" << true;
        QTest::newRow("uncut") << "Uncut Movies" << true;
        QTest::newRow("erwachsen") << "Erwachsenenprogramm" << true;
        QTest::newRow("kinder") << "Kinder" << false;
        // The number alone is not enough. It needs "FSK" before it, or a plus sign or "er" after
        // it, and in "118er" the digit in front rules the match out.
        QTest::newRow("18 alone") << "Top 18" << false;
        QTest::newRow("118er") << "118er Linie" << false;
        QTest::newRow("empty") << "" << false;
    }
    void adultNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, adult);
        QCOMPARE(AdultFilter::isAdultName(name), adult);
    }

    void adultCategoryUsesProviderFlag()
    {
        // Either sign is enough: the provider's flag marks a harmless name, and a telling name
        // counts without the flag.
        QVERIFY(AdultFilter::isAdultCategory(Cat{"1", "Kinder", true}));
        QVERIFY(!AdultFilter::isAdultCategory(Cat{"1", "Kinder", false}));
        QVERIFY(AdultFilter::isAdultCategory(Cat{"1", "XXX", false}));
        QVERIFY(AdultFilter::isAdultCategory(GetterCat{"1", "Doku", true}));
        QVERIFY(AdultFilter::isAdultCategory(VodCategory::make({"1", "Doku", 3, true})));
        QVERIFY(!AdultFilter::isAdultCategory(VodCategory::make({"1", "Doku", 3, false})));
        // A plain VodCategory value, where the lines above pass the pointer from make(); the
        // filter takes both.
        QVERIFY(AdultFilter::isAdultCategory(VodCategory{"1", "Sussex News", {}, false}));
    }
};

QTEST_GUILESS_MAIN(TestCategoryOrderStore)
#include "tst_category_order_store.moc"
