// Keys, the sealed blob and the bundle of profile synchronisation.
#include "core/sync/sync_bundle.h"
#include "core/sync/sync_crypto.h"

#include <QTest>

using namespace vyl;

namespace {

// Fixed test configuration; the expected values were computed with an
// independent SHA-256 and AES-GCM implementation.
const QString kAccountTag = QStringLiteral("acct-tag1");
const QString kEncTag = QStringLiteral("encr-tag2");
const QString kLegacyTag = QStringLiteral("old-tag3");

// Bytes 0 to 31. The fixed blobs in these tests open under this key, so changing a byte means
// sealing them anew. The array starts uninitialised, so the loop has to write the full 32 bytes.
QByteArray testKey()
{
    QByteArray k(32, Qt::Uninitialized);
    for (int i = 0; i < 32; ++i)
        k[i] = char(i);
    return k;
}

// A file's content is JSON text held as a string inside the bundle's JSON, hence the doubled
// escaping. It is compared character for character, so key order and spacing count.
const QString kBundle =
    QStringLiteral("{\"v\":1,\"updatedAt\":1700000000000,\"files\":{\"profiles.json\":\"{\\\"profiles\\\":[]}\"}}");
const QString kBlob = QStringLiteral(
    "BwcHBwcHBwcHBwcHdEjQflU++9az7Xfh9DSQ2tV+t0K/x7EpzotuyjTuAisLZpcX7SWHsDiFg42weL9P1y3AZ7/SbmW/0sOZMZrzgirDmV7su3bjdoBq"
    "PcX+bfHwzs0Q6+uWaQxfm1Q0n9Y=");

} // namespace

// A slot ending in _data fills the table for the slot it is named after, which Qt Test then runs
// once per row. The fixed keys and blobs matter beside the round trip: a format change made to
// sealing and opening alike would pass the round trip but fail against them.
class TstSyncBundle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keysOfBothVariants()
    {
        // lineId() trims both parts before joining them, so the blanks in the input must be gone
        // from the result.
        const QString line = SyncCrypto::lineId(QStringLiteral(" anna "), QStringLiteral("geheim "));
        QCOMPARE(line, QStringLiteral("anna|geheim"));
        const SyncCrypto::Account a = SyncCrypto::lineAccount(line, kAccountTag, kEncTag);
        // accountKey is hex text, encKey raw bytes, so the latter goes through toHex(). A change
        // in trimming, joining or tags shows up as a different digest.
        QCOMPARE(a.accountKey, QStringLiteral("cd7d3048a737bdffe9c9c352307416ae2d05aa2043892a2c0918f43f442f390b"));
        QCOMPARE(a.encKey.toHex(), QByteArray("dac81118faf4f265edd9e8607ca1e138bb342839f852983336313f324ee1678e"));
        QCOMPARE(a.label, QStringLiteral("Wiedergabeliste"));

        // The older line includes the server, and blanks around the user name reach its digest.
        // The values below therefore hold for exactly this untrimmed input.
        const QString legacy = SyncCrypto::legacyLine(QStringLiteral("http://tv.example:8080"), QStringLiteral(" anna "),
                                                       QStringLiteral("geheim "));
        const SyncCrypto::Account o = SyncCrypto::legacyAccount(legacy, kLegacyTag);
        QCOMPARE(o.accountKey, QStringLiteral("3c1567cdadb162b4175bb8efb4c0c93db26f15a59d3003d2b2c51c77942bd05a"));
        QCOMPARE(o.encKey.toHex(), QByteArray("a9f2bd442a042d07e17318ac66591bbe0d2718a634a333a539b51d08b8d58c8d"));
        QCOMPARE(o.label, QStringLiteral("alte Fassung"));
    }

    void lineIgnoresBlanksAndServerOlderVariantDoesNot()
    {
        auto lineKey = [](const QString &user) {
            return SyncCrypto::lineAccount(SyncCrypto::lineId(user, QStringLiteral("pw")), kAccountTag, kEncTag).accountKey;
        };
        QCOMPARE(lineKey(QStringLiteral(" anna ")), lineKey(QStringLiteral("anna")));
        QVERIFY(lineKey(QStringLiteral("anna")) != lineKey(QStringLiteral("anne")));
        auto legacyKey = [](const QString &host, const QString &user) {
            return SyncCrypto::legacyAccount(SyncCrypto::legacyLine(host, user, QStringLiteral("pw")), kLegacyTag).accountKey;
        };
        // Same host and password, differing in blanks alone, yet two accounts: trimming in
        // legacyLine() would change the keys of the older variant.
        QVERIFY(legacyKey(QStringLiteral("h"), QStringLiteral(" anna ")) != legacyKey(QStringLiteral("h"), QStringLiteral("anna")));
        QVERIFY(legacyKey(QStringLiteral("h1"), QStringLiteral("anna")) != legacyKey(QStringLiteral("h2"), QStringLiteral("anna")));
        QCOMPARE(SyncCrypto::lineId({}, {}), QStringLiteral("|"));
    }

    void knownBlobOpens()
    {
        // decrypt() returns an optional, which keeps an empty text apart from a failure. The
        // second blob is 28 bytes, a 12-byte nonce and a 16-byte tag with nothing between, and
        // must give an empty string, not nullopt.
        QCOMPARE(SyncCrypto::decrypt(kBlob, testKey()), std::optional<QString>(kBundle));
        // Nonce and tag alone: an empty text.
        QCOMPARE(SyncCrypto::decrypt(QStringLiteral("BwcHBwcHBwcHBwcHZlfK+xS1ezmQE6bwjXzvqA=="), testKey()),
                 std::optional<QString>(QString()));
    }

    void roundTripUsesAFreshNonce()
    {
        // The umlaut, sharp s and check mark take several bytes in UTF-8; plain ASCII would
        // survive a wrong text conversion unnoticed.
        const QString text = QStringLiteral("{\"files\":{\"profile_a.json\":\"Grüße ✓\"}}");
        const QString a = SyncCrypto::encryptWith(testKey(), text);
        const QString b = SyncCrypto::encryptWith(testKey(), text);
        // Equal key and text must still give different blobs. AES-GCM loses its protection when a
        // nonce repeats under one key.
        QVERIFY(a != b);
        QCOMPARE(SyncCrypto::decrypt(a, testKey()), std::optional<QString>(text));
        QCOMPARE(SyncCrypto::decrypt(b, testKey()), std::optional<QString>(text));
        // Sealing with a 16-byte key throws, while opening with one yields nullopt (row "short
        // key").
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, SyncCrypto::encryptWith(QByteArray(16, 'k'), text));
    }

    void blobsThatDoNotOpen_data()
    {
        QTest::addColumn<QString>("blob");
        QTest::addColumn<QByteArray>("key");
        QByteArray raw = QByteArray::fromBase64(kBlob.toLatin1());
        QByteArray flipped = raw;
        // Index 20 lies behind the 12-byte nonce, so this flips one bit of ciphertext. The last
        // byte, changed below, belongs to the tag.
        flipped[20] = char(flipped[20] ^ 1);
        QByteArray badTag = raw;
        badTag[badTag.size() - 1] = char(badTag[badTag.size() - 1] ^ 0x80);
        QByteArray otherKey = testKey();
        // The key keeps its 32 bytes, so a length check cannot be what refuses this row.
        otherKey[0] = 'x';
        QTest::newRow("altered ciphertext") << QString::fromLatin1(flipped.toBase64()) << testKey();
        QTest::newRow("altered tag") << QString::fromLatin1(badTag.toBase64()) << testKey();
        QTest::newRow("wrong key") << kBlob << otherKey;
        // One byte less than nonce plus tag (12 + 16 = 28), so there is no complete tag to check.
        QTest::newRow("27 bytes") << QString::fromLatin1(raw.left(27).toBase64()) << testKey();
        QTest::newRow("empty") << QString() << testKey();
        // Qt's default decoder skips foreign characters, which would leave nine characters here,
        // or 6 bytes. Lenient decoding thus ends in the too-short case.
        QTest::newRow("not base64") << QStringLiteral("***not base64***") << testKey();
        QTest::newRow("invalid UTF-8 inside") << QStringLiteral("BwcHBwcHBwcHBwcH8JSGPQ1sY1kGh0cIfkEpLsbDH6lFVA==") << testKey();
        QTest::newRow("short key") << kBlob << testKey().left(16);
    }
    void blobsThatDoNotOpen()
    {
        QFETCH(QString, blob);
        QFETCH(QByteArray, key);
        QCOMPARE(SyncCrypto::decrypt(blob, key), std::nullopt);
    }

    void bundleKeepsOrderAndTakesOnlyTexts()
    {
        // The names are not in alphabetical order, and QJsonObject sorts its keys, so passing the
        // files through one would fail the comparison below. The quote in the last text checks
        // escaping.
        const SyncFileMap files{{"profiles.json", "{}"}, {"category_order_b.json", "x"}, {"profile_a.json", "y\"z"}};
        // The time exceeds 32 bits and has to appear as plain digits, without an exponent.
        const QString text = SyncBundle::encode(files, 1700000000123);
        QVERIFY2(text.startsWith(QStringLiteral("{\"v\":1,\"updatedAt\":1700000000123,\"files\":{\"profiles.json\"")),
                 qPrintable(text));
        QCOMPARE(SyncBundle::filesOf(text), std::optional<SyncFileMap>(files));

        // Reading needs neither "v" nor "updatedAt". The number and the object are dropped, and b
        // stays ahead of a.
        const auto mixed = SyncBundle::filesOf(QStringLiteral(R"({"files":{"b":"1","n":5,"o":{},"a":"2"}})"));
        QCOMPARE(mixed, std::optional<SyncFileMap>(SyncFileMap{{"b", "1"}, {"a", "2"}}));
        // Readable JSON of the wrong shape gives nullopt, broken JSON throws; a caller has to
        // handle both.
        QCOMPARE(SyncBundle::filesOf(QStringLiteral("[1]")), std::nullopt);
        QCOMPARE(SyncBundle::filesOf(QStringLiteral(R"({"files":[]})")), std::nullopt);
        QVERIFY_THROWS_EXCEPTION(SyncBundleError, SyncBundle::filesOf(QStringLiteral("{nope")));
    }

    // Sets no real account holds are refused with a message that names the
    // count; a big but real one passes.
    void oversizedSetsAreRefused_data()
    {
        auto ids = [](int n) {
            QStringList out;
            for (int i = 0; i < n; ++i)
                out << QString::number(i);
            return out.join(QLatin1Char(','));
        };
        auto tombstones = [](int n) {
            QStringList out;
            for (int i = 0; i < n; ++i)
                out << QStringLiteral(R"({"id":"p%1","name":"","at":1,"del":true})").arg(i);
            return QStringLiteral(R"({"profiles":[%1]})").arg(out.join(QLatin1Char(',')));
        };
        SyncFileMap manyFiles;
        // The <= makes one file more than MaxFiles. The row expects 1001, which also pins the
        // limit at 1000.
        for (int i = 0; i <= SyncBundle::MaxFiles; ++i)
            manyFiles.append({QStringLiteral("category_order_%1").arg(i), QStringLiteral("{}")});
        const int items = SyncBundle::MaxItemsPerProfile;

        QTest::addColumn<SyncFileMap>("files");
        QTest::addColumn<QString>("refusal"); // empty: accepted
        QTest::newRow("too many files") << manyFiles << QStringLiteral("zu viele Dateien (1001");
        // Tombstones count as entries, so a list of nothing but removals is refused too.
        QTest::newRow("20,000 removed profiles")
            << SyncFileMap{{"profiles.json", tombstones(20000)}} << QStringLiteral("Profileinträge (20000");
        // The limit applies to the lists of a file together: vod holds exactly the limit and live
        // one id, and their sum is refused.
        QTest::newRow("favourites past the limit")
            << SyncFileMap{{"profile_a.json", QStringLiteral(R"({"favorites":{"vod":[%1],"live":[1]}})").arg(ids(items))}}
            << QStringLiteral("Einträge in profile_a.json (%1").arg(items + 1);
        QTest::newRow("40,000 favourites pass")
            << SyncFileMap{{"profile_a.json", QStringLiteral(R"({"favorites":{"vod":[%1]}})").arg(ids(40000))},
                           {"profiles.json", tombstones(10)}}
            << QString();
        // checkLimits() must not throw on text it cannot parse; the merge deals with that by
        // keeping the local text.
        QTest::newRow("unreadable text is the merge's business")
            << SyncFileMap{{"profile_a.json", "{oops"}, {"profiles.json", "["}} << QString();
    }
    void oversizedSetsAreRefused()
    {
        QFETCH(SyncFileMap, files);
        QFETCH(QString, refusal);
        try {
            SyncBundle::checkLimits(files);
            QVERIFY2(refusal.isEmpty(), qPrintable(QStringLiteral("not refused, expected: ") + refusal));
        } catch (const SyncBundleError &e) {
            const QString message = QString::fromUtf8(e.what());
            // contains() is true for an empty text, so without the isEmpty() check a row that
            // should pass but was refused would go unnoticed.
            QVERIFY2(!refusal.isEmpty() && message.contains(refusal), qPrintable(message));
            QVERIFY2(message.startsWith(QStringLiteral("Sync-Bündel abgelehnt")), qPrintable(message));
        }
    }

    void namesOfTheSet_data()
    {
        // isSyncedName() goes by the outer form of a name, isWritableName() also by the id within
        // it. In this table writable implies synced, but not the reverse.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("synced");
        QTest::addColumn<bool>("writable");
        QTest::newRow("list") << "profiles.json" << true << true;
        QTest::newRow("viewing data") << "profile_k1.json" << true << true;
        QTest::newRow("category order") << "category_order_k1.json" << true << true;
        QTest::newRow("its backup") << "category_order_k1.json.bak" << true << true;
        QTest::newRow("in the making") << "category_order_k1.json.tmp" << false << false;
        QTest::newRow("list backup") << "profiles.bak.json" << false << false;
        QTest::newRow("old single order") << "category_order.json" << false << false;
        QTest::newRow("settings") << "settings.json" << false << false;
        // A .bak belongs to the set for category orders, but not for viewing data.
        QTest::newRow("viewing data backup") << "profile_k1.json.bak" << false << false;
        QTest::newRow("slash") << "profile_../x.json" << true << false;
        QTest::newRow("backslash") << "profile_a\\b.json" << true << false;
        QTest::newRow("newline") << "category_order_a\nb" << true << false;
        // The NUL is appended as a QChar because a plain string literal would be cut off at it,
        // and the row would test a shorter name.
        QTest::newRow("NUL") << QStringLiteral("category_order_a") + QChar(0) << true << false;
        // Only ids of the form the app makes are written.
        QTest::newRow("dots") << "category_order_.." << true << false;
        QTest::newRow("no id") << "category_order_.json" << true << false;
        // U+202E is invisible and reverses the display of what follows, so such a name could look
        // like another one.
        QTest::newRow("direction mark") << QStringLiteral("category_order_\u202E.json") << true << false;
        QTest::newRow("first profile") << "profile_plq3k2x1.json" << true << true;
        QTest::newRow("other ending") << "category_order_k1.txt" << true << false;
        // In a regular expression, $ also matches before a final newline; the name has to match to
        // its very end.
        QTest::newRow("line end after it") << "profiles.json\n" << false << false;
    }
    void namesOfTheSet()
    {
        QFETCH(QString, name);
        QFETCH(bool, synced);
        QFETCH(bool, writable);
        QCOMPARE(SyncBundle::isSyncedName(name), synced);
        QCOMPARE(SyncBundle::isWritableName(name), writable);
    }
};

QTEST_GUILESS_MAIN(TstSyncBundle)
#include "tst_sync_bundle.moc"
