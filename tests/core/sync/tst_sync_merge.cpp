/*
 * Checks how two devices' copies of the synchronised files become one, using JSON texts as input
 * and reading the merged text back as JSON. Profile lists are merged entry by entry, viewing data
 * by a separate rule for each kind of value, and category orders are taken whole from one side.
 * The last test passes complete sets through _mergeAll(), where these rules meet and tombstones in
 * the merged profile list decide which viewing data is dropped. The argument order matters
 * throughout: local comes first, and equal times are mostly settled in its favour.
 */
#include "core/sync/sync_merge.h"
#include "core/online/sync_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace vyl;

namespace {

// Unreadable text and a top-level array both give an empty object. A broken merge result therefore
// shows up as missing values in the comparisons, not as a parse error.
QJsonObject obj(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

// Profile list text from (id, at, extra) entries.
QString list(const QList<QJsonObject> &entries, const QJsonValue &active = QJsonValue::Undefined)
{
    QJsonArray a;
    for (const QJsonObject &e : entries)
        a.append(e);
    QJsonObject o{{"profiles", a}};
    // Undefined leaves the key out altogether, which differs from an "active" that is present but
    // null.
    if (!active.isUndefined())
        o.insert("active", active);
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// The flags are written only when set, so an ordinary entry has no "auto" or "del" key at all.
QJsonObject entry(const QString &id, qint64 at, const QString &name, bool autoFlag = false, bool del = false)
{
    QJsonObject e{{"id", id}, {"name", name}, {"at", at}};
    if (autoFlag)
        e.insert("auto", true);
    if (del)
        e.insert("del", true);
    return e;
}

// Reduces a list to "id:name" in its stored order, so one comparison covers which side won and
// where the entry ended up. Tombstones are listed like live entries; "del" is not shown.
QStringList names(const QString &listText)
{
    QStringList out;
    for (const QJsonValue &v : obj(listText).value("profiles").toArray())
        out << v.toObject().value("id").toString() + ":" + v.toObject().value("name").toString();
    return out;
}

} // namespace

// The tests call the merge steps directly with texts, so no account, file or connection is
// involved.
class TestSyncMerge : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void profileLists_data()
    {
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<QStringList>("expect");
        // The higher "at" decides (9 over 5), and the winning entry replaces the other as a whole;
        // its fields are not mixed.
        QTest::newRow("newer edit wins whole")
            << list({entry("a", 5, "Anna lokal")}) << list({entry("a", 9, "Anna fern")}) << QStringList({"a:Anna fern"});
        QTest::newRow("local newer") << list({entry("a", 9, "L")}) << list({entry("a", 5, "R")}) << QStringList({"a:L"});
        QTest::newRow("tie keeps local") << list({entry("a", 5, "L")}) << list({entry("a", 5, "R")}) << QStringList({"a:L"});
        // "auto" matters at equal times: a local entry with the flag gives way to an incoming one
        // without it. If both carry it, as in the next row, the usual preference for local
        // returns.
        QTest::newRow("tie: incoming real beats local automatic")
            << list({entry("a", 0, "L", true)}) << list({entry("a", 0, "R")}) << QStringList({"a:R"});
        QTest::newRow("tie: both automatic keeps local")
            << list({entry("a", 0, "L", true)}) << list({entry("a", 0, "R", true)}) << QStringList({"a:L"});
        // A removal competes by time like an edit. Its entry stays in the list as a tombstone, so
        // the name R still appears in the result.
        QTest::newRow("tombstone newer replaces live")
            << list({entry("a", 5, "L")}) << list({entry("a", 7, "R", false, true)}) << QStringList({"a:R"});
        // Position and content are decided separately. b ties at 1 and keeps the local name "B",
        // yet takes its place from the incoming list; x, unknown there, is appended.
        QTest::newRow("order: incoming first, new local ids at the end")
            << list({entry("x", 1, "X"), entry("b", 1, "B")}) << list({entry("b", 1, "b"), entry("c", 1, "C")})
            << QStringList({"b:B", "c:C", "x:X"});
        // The local time is the string "5", not a number. The entry then stays even against an
        // incoming 9, so a malformed local time is not treated as 0 here.
        QTest::newRow("local at not a number keeps local")
            << list({QJsonObject{{"id", "a"}, {"name", "L"}, {"at", "5"}}}) << list({entry("a", 9, "R")})
            << QStringList({"a:L"});
        QTest::newRow("incoming unreadable keeps local") << list({entry("a", 1, "L")}) << QString("{oops")
                                                         << QStringList({"a:L"});
        // Readable JSON whose "profiles" has the wrong type is handled like unreadable text: the
        // local list survives.
        QTest::newRow("profiles not a list keeps local") << list({entry("a", 1, "L")}) << QString("{\"profiles\":5}")
                                                         << QStringList({"a:L"});
    }
    void profileLists()
    {
        QFETCH(QString, local);
        QFETCH(QString, incoming);
        QFETCH(QStringList, expect);
        QCOMPARE(names(SyncMerge::_mergeProfiles(local, incoming)), expect);
    }

    void activeFollowsLocal()
    {
        // The incoming tombstone for a wins (9 over 1) and the other side names b, but the local
        // choice of a still stands. The selection is not adjusted to the merged entries.
        const QString merged = SyncMerge::_mergeProfiles(list({entry("a", 1, "A")}, "a"), list({entry("a", 9, "A", false, true)}, "b"));
        QCOMPARE(obj(merged).value("active").toString(), "a");
        // Without a local choice the incoming one is used.
        QCOMPARE(obj(SyncMerge::_mergeProfiles(list({}), list({}, "b"))).value("active").toString(), "b");
        // With no choice on either side the key is still written, as null. A missing key would
        // read as undefined, for which isNull() is false.
        QVERIFY(obj(SyncMerge::_mergeProfiles(list({}), list({}))).value("active").isNull());
        // No other top-level key survives.
        QCOMPARE(obj(SyncMerge::_mergeProfiles("{\"profiles\":[],\"x\":1}", "{}")).keys(), QStringList({"active", "profiles"}));
    }

    void viewingData()
    {
        // The newest progress here is 300, against 250 on the incoming side, while prefsAt is
        // older (10 against 20). The two sides thus win different parts, and mixing up the two
        // times would fail below.
        const QString local = "{\"prefsAt\":10,\"vodSortIndex\":1,\"lastTab\":2,"
                              "\"movies\":{\"1\":{\"pos\":5,\"at\":100},\"2\":{\"pos\":7,\"at\":300}},"
                              "\"favorites\":{\"live\":[1,2],\"vod\":[5]},\"gemerkt\":{\"vod\":[3]}}";
        // Entries 3 and 4 are unknown locally and have no usable time: one lacks "at", the other
        // has 0.
        const QString incoming = "{\"prefsAt\":20,\"vodSortIndex\":2,\"seriesGridView\":false,\"lastTab\":4,"
                                 "\"movies\":{\"1\":{\"pos\":9,\"at\":200},\"2\":{\"pos\":1,\"at\":250},"
                                 "\"3\":{\"pos\":1},\"4\":{\"pos\":1,\"at\":0}},"
                                 "\"episodes\":{\"8\":{\"pos\":1,\"at\":50}},"
                                 "\"favorites\":{\"live\":[2,3],\"series\":[4]}}";
        const QJsonObject m = obj(SyncMerge::_mergeProfileData(local, incoming));
        // Newest progress is local (300): other keys follow the local side.
        QCOMPARE(m.value("lastTab").toInt(), 2);
        // Preferences from the side with the newer prefsAt, each key only where present.
        QCOMPARE(m.value("vodSortIndex").toInt(), 2);
        // The default of true makes a missing key fail as well, since the expected value is false.
        QCOMPARE(m.value("seriesGridView").toBool(true), false);
        QCOMPARE(m.value("prefsAt").toInt(), 20);
        // Progress entry by entry; entries without a newer "at" are not taken.
        const QJsonObject movies = m.value("movies").toObject();
        // Movie 1 is newer on the incoming side (200 over 100), movie 2 on the local one (300 over
        // 250), so the result holds progress from both.
        QCOMPARE(movies.value("1").toObject().value("pos").toInt(), 9);
        QCOMPARE(movies.value("2").toObject().value("pos").toInt(), 7);
        // An id that is absent locally counts as time 0, and an incoming entry has to be newer
        // than that. This keeps out both the missing "at" and the 0.
        QVERIFY(!movies.contains("3"));
        QVERIFY(!movies.contains("4"));
        QCOMPARE(m.value("episodes").toObject().value("8").toObject().value("at").toInt(), 50);
        // Lists are united and never shrink.
        const QJsonObject fav = m.value("favorites").toObject();
        // [1,2] and [2,3] give [1,2,3]: the local order stays, new ids follow and the shared 2
        // appears once. A list present on one side alone is kept as it is.
        QCOMPARE(fav.value("live").toArray(), QJsonArray({1, 2, 3}));
        QCOMPARE(fav.value("vod").toArray(), QJsonArray({5}));
        QCOMPARE(fav.value("series").toArray(), QJsonArray({4}));
        QCOMPARE(m.value("gemerkt").toObject().value("vod").toArray(), QJsonArray({3}));
    }

    // Each id of a favourites or watch list keeps its newest change: a
    // removal on one device outlasts the merge with a device that still has
    // the id (also one that knows no changes yet), an addition made after
    // the removal brings it back; a tie keeps the local change.
    void listRemovalsTravel_data()
    {
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<QJsonArray>("vod");
        // Id 5 is gone from the list, and what remains is the change record with its time. Without
        // that record a merge could not tell a removal from an id the device never had.
        const QString removed5At100 = R"({"favorites":{"vod":[4]},"favoritesChanges":{"vod":{"5":{"at":100,"del":true}}}})";
        QTest::newRow("removed here, other device without changes")
            << removed5At100 << R"({"favorites":{"vod":[4,5]}})" << QJsonArray({4});
        // The removal at 100 is newer than the local addition at 50, so 5 leaves the local list.
        QTest::newRow("removed there, still here")
            << R"({"favorites":{"vod":[4,5]},"favoritesChanges":{"vod":{"5":{"at":50}}}})" << removed5At100
            << QJsonArray({4});
        // The addition at 150 outdoes the removal at 100. Id 4 is missing from the incoming list
        // but has no change record, so it is not taken as removed.
        QTest::newRow("added there after the removal here")
            << removed5At100 << R"({"favorites":{"vod":[5]},"favoritesChanges":{"vod":{"5":{"at":150}}}})"
            << QJsonArray({4, 5});
        QTest::newRow("tie keeps the local change")
            << R"({"favorites":{"vod":[4,5]},"favoritesChanges":{"vod":{"5":{"at":100}}}})" << removed5At100
            << QJsonArray({4, 5});
        QTest::newRow("no changes on either side: united")
            << R"({"favorites":{"vod":[4]}})" << R"({"favorites":{"vod":[5]}})" << QJsonArray({4, 5});
    }
    void listRemovalsTravel()
    {
        QFETCH(QString, local);
        QFETCH(QString, incoming);
        QFETCH(QJsonArray, vod);
        const QJsonObject m = obj(SyncMerge::_mergeProfileData(local, incoming));
        QCOMPARE(m.value("favorites").toObject().value("vod").toArray(), vod);
        // The changes travel on, the newest per id.
        const QJsonObject a = obj(local).value("favoritesChanges").toObject().value("vod").toObject().value("5").toObject();
        const QJsonObject b = obj(incoming).value("favoritesChanges").toObject().value("vod").toObject().value("5").toObject();
        // The strict > gives a tie to the local record, as the merge does. If neither side has a
        // record, both times read as 0 and the expected value is an empty object.
        const QJsonObject newest = b.value("at").toInt() > a.value("at").toInt() ? b : a;
        QCOMPARE(m.value("favoritesChanges").toObject().value("vod").toObject().value("5").toObject(), newest);
        // The watch list follows the same rule.
        QString l = local, r = incoming;
        // The replacement also turns "favoritesChanges" into "gemerktChanges", so list and change
        // records move together. replace() alters the string in place, which is why it works on
        // copies.
        const QJsonObject w = obj(SyncMerge::_mergeProfileData(l.replace("favorites", "gemerkt"), r.replace("favorites", "gemerkt")));
        QCOMPARE(w.value("gemerkt").toObject().value("vod").toArray(), vod);
    }

    void viewingDataBaseFollowsNewestProgress()
    {
        // The local side's newest time is 5 (a movie), the incoming one's 6 (a series), so the
        // incoming side supplies the keys without a rule of their own.
        const QString local = "{\"lastTab\":1,\"radioFavorites\":[\"a\"],\"movies\":{\"1\":{\"pos\":1,\"at\":5}}}";
        const QString incoming = "{\"lastTab\":7,\"radioFavorites\":[\"b\"],\"series\":{\"2\":{\"episodeId\":3,\"at\":6}}}";
        const QJsonObject m = obj(SyncMerge::_mergeProfileData(local, incoming));
        QCOMPARE(m.value("lastTab").toInt(), 7);
        // radioFavorites is such a key: unlike the lists under "favorites" it is not united, and
        // the local "a" is dropped.
        QCOMPARE(m.value("radioFavorites").toArray(), QJsonArray({"b"}));
        // Progress is still merged by entry, so the movie from the losing side survives.
        QVERIFY(m.value("movies").toObject().contains("1"));
        QVERIFY(m.value("series").toObject().contains("2"));
        // A tie keeps the local side.
        QCOMPARE(obj(SyncMerge::_mergeProfileData("{\"lastTab\":1}", "{\"lastTab\":2}")).value("lastTab").toInt(), 1);
    }

    void viewingDataOddValues()
    {
        // Unreadable sides give the local text unchanged.
        QCOMPARE(SyncMerge::_mergeProfileData("{\"a\":1}", "nope"), "{\"a\":1}");
        // An array is valid JSON but no object, so it counts as unreadable, and the local text
        // comes back even though the incoming one is fine.
        QCOMPARE(SyncMerge::_mergeProfileData("[1]", "{}"), "[1]");
        // The call through SyncService has to behave the same way.
        QCOMPARE(SyncService::_mergeProfileData("x", "{}"), "x");
        // A "prefsAt" that is no number counts as 0 instead of failing.
        const QJsonObject m = obj(SyncMerge::_mergeProfileData("{\"prefsAt\":\"x\",\"vodSortIndex\":1}",
                                                               "{\"prefsAt\":3,\"vodSortIndex\":2}"));
        // The local "x" counts as 0, so the incoming 3 wins. In the reverse case below the string
        // "9" counts as 0 too and loses to 4.
        QCOMPARE(m.value("vodSortIndex").toInt(), 2);
        const QJsonObject keep = obj(SyncMerge::_mergeProfileData("{\"prefsAt\":4,\"vodSortIndex\":1}",
                                                                  "{\"prefsAt\":\"9\",\"vodSortIndex\":2}"));
        QCOMPARE(keep.value("vodSortIndex").toInt(), 1);
        // A non-integer time keeps what is there.
        const QJsonObject t = obj(SyncMerge::_mergeProfileData("{\"movies\":{\"1\":{\"pos\":1,\"at\":5}}}",
                                                               "{\"movies\":{\"1\":{\"pos\":2,\"at\":9.5}}}"));
        // 9.5 would be later than 5, but a fractional time is not accepted, so the local position
        // 1 stays.
        QCOMPARE(t.value("movies").toObject().value("1").toObject().value("pos").toInt(), 1);
        // Here too 9.5 is passed over, leaving 4 as the newest time. The array under "series" is
        // skipped instead of failing.
        QCOMPARE(SyncMerge::_maxAt(obj("{\"movies\":{\"1\":{\"at\":9.5},\"2\":{\"at\":4}},\"series\":[1]}")), 4);
    }

    void categoryOrder_data()
    {
        QTest::addColumn<QString>("local");
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<QString>("winner"); // "local" or "incoming"
        QTest::newRow("incoming newer") << "{\"at\":1}" << "{\"at\":2}" << "incoming";
        QTest::newRow("local newer") << "{\"at\":3}" << "{\"at\":2}" << "local";
        // The extra "x" makes the two texts differ; otherwise the comparison could not tell which
        // side was returned.
        QTest::newRow("tie") << "{\"at\":2,\"x\":1}" << "{\"at\":2}" << "local";
        // Any readable text beats an unreadable local one, even with a time of 0.
        QTest::newRow("local unreadable") << "{" << "{\"at\":0}" << "incoming";
        QTest::newRow("incoming unreadable") << "{\"at\":0}" << "{" << "local";
        QTest::newRow("no at vs at") << "{}" << "{\"at\":1}" << "incoming";
    }
    void categoryOrder()
    {
        QFETCH(QString, local);
        QFETCH(QString, incoming);
        QFETCH(QString, winner);
        // One of the two texts must come back unchanged, not parsed and written anew.
        QCOMPARE(SyncMerge::_newerOf(local, incoming), winner == "local" ? local : incoming);
    }

    void wholeSet()
    {
        const QString localProfiles = list({entry("a", 1, "A"), entry("b", 5, "B")}, "a");
        // b is removed here at 9, later than its local edit at 5, so the merged list holds its
        // tombstone.
        const QString incomingProfiles = list({entry("b", 9, "B", false, true), entry("c", 1, "C")}, "c");
        const SyncFileMap local{{"profiles.json", localProfiles},
                                {"profile_b.json", "{\"movies\":{\"1\":{\"pos\":1,\"at\":1}}}"},
                                {"category_order_a.json", "{\"at\":5}"},
                                {"category_order_a.json.bak", "{\"at\":1}"},
                                {"profile_a.json", "{}"}};
        // The names stand in a different order than on the local side, and each side has files the
        // other lacks, which makes the resulting order tell where each name came from.
        const SyncFileMap incoming{{"category_order_a.json", "{\"at\":3}"},
                                   {"category_order_a.json.bak", "{\"at\":4}"},
                                   {"profiles.json", incomingProfiles},
                                   {"profile_c.json", "{}"},
                                   {"category_order_b.json", "{\"at\":1}"}};
        // profile_b.json is dropped because of the tombstone, although b has local progress.
        // category_order_b.json stays: the removal does not extend to category orders.
        const SyncFileMap merged = SyncMerge::_mergeAll(local, incoming);
        QStringList order;
        for (const auto &[name, text] : merged)
            order << name;
        // Incoming names first, then local-only ones; b's data goes with its tombstone.
        QCOMPARE(order, QStringList({"category_order_a.json", "category_order_a.json.bak", "profiles.json", "profile_c.json",
                                     "category_order_b.json", "profile_a.json"}));
        // The order file and its .bak are compared separately, each with its namesake: local wins
        // the first (5 over 3), incoming the second (4 over 1).
        QCOMPARE(merged[0].second, "{\"at\":5}");
        QCOMPARE(merged[1].second, "{\"at\":4}");
        QCOMPARE(names(merged[2].second), QStringList({"b:B", "c:C", "a:A"}));
        // The ids come from the merged list, not from either input, so a removal counts once it
        // has won against the other side's entry.
        QCOMPARE(SyncMerge::_tombstonedIds(merged[2].second), QSet<QString>({"b"}));
        // A set without a profile list, or with one that is no object, yields no ids, so nothing
        // would be dropped on its account.
        QVERIFY(SyncMerge::_tombstonedIds(std::nullopt).isEmpty());
        QVERIFY(SyncMerge::_tombstonedIds(QString("[]")).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestSyncMerge)
#include "tst_sync_merge.moc"
