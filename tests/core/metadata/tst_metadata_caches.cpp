/*
 * Checks the small caches that keep ratings, genres, release dates, stream measurements and
 * working variants in JSON files. They are singletons, so init() resets them before each test; a
 * test then makes its own TempAppFolder, puts files there if it needs them and has the cache read
 * them with its init(). resetForTest() followed by init() plays a restart of the program. The
 * rating, genre and release date files carry a digest of the source that wrote them and count only
 * for that source; the file of VariantMemory carries none.
 */
#include "core/config/app_settings.h"
#include "core/metadata/metadata_caches.h"
#include "core/metadata/source_key.h"
#include "core/storage/write_queue.h"
#include "support/await.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace vyl;

namespace {

// Text that is not JSON gives an empty object, whose values read as 0 or as an empty text.
QJsonObject readJson(const test::TempAppFolder &app, const QString &name)
{
    return QJsonDocument::fromJson(app.read(name)).object();
}

void useXtream(const QString &host, const QString &user)
{
    AppSettings &s = AppSettings::instance();
    s.sourceKind = SourceKind::xtream;
    s.xtreamHost = host;
    s.xtreamUsername = user;
    s.m3uUrl.clear();
}

// The source every test starts with: set by init() and also by a data
// function that writes its digest into the rows, since a data function runs
// before init() (after whatever test ran last, or none).
void useTheTestsSource()
{
    AppSettings::resetForTest();
    useXtream("http://a.example", "anna");
}

// A file of a scoped cache as the current source wrote it.
QByteArray scopedFile(const QByteArray &entries)
{
    // The digest is taken at the time of the call, so the source must be set before. entries is
    // raw JSON without the outer braces, which lets a test write forms that a JSON writer would
    // not produce.
    return "{\"source\":\"" + currentSourceDigest().toLatin1() + "\"" + (entries.isEmpty() ? "" : "," + entries) + "}";
}

void resetCaches()
{
    FskCache::instance().resetForTest();
    GenreCache::instance().resetForTest();
    ReleaseDateCache::instance().resetForTest();
    StreamQualityCache::instance().resetForTest();
    VariantMemory::instance().resetForTest();
}

StreamQuality quality(int height, int kbps, qint64 at = 0)
{
    // interlaced stays undetermined. The width follows from 16:9 in whole numbers: 1080 * 16 / 9 =
    // 1920.
    StreamQuality q;
    q.width = height * 16 / 9;
    q.height = height;
    q.kbps = kbps;
    q.measuredAtMs = at;
    return q;
}

} // namespace

class TestMetadataCaches : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        useTheTestsSource();
        resetCaches();
    }

    void fskStoresMissingRatingAsLookedUp()
    {
        test::TempAppFolder app;
        FskCache &c = FskCache::instance();
        test::await(c.init());
        // No rating is stored as -1, which keeps "looked up, none found" apart from "never looked
        // up": hasMovie() is true while movieFsk() is empty.
        QCOMPARE(c.putMovie(5, std::nullopt), -1);
        QCOMPARE(c.putSeries(3, 12), 12);
        QVERIFY(c.hasMovie(5));
        QCOMPARE(c.movieFsk(5), std::nullopt);
        QVERIFY(!c.hasSeries(5));
        test::await(c.save());

        const QJsonObject f = readJson(app, "fsk_ratings.json");
        QCOMPARE(f.value("m5").toInt(), -1);
        QCOMPARE(f.value("s3").toInt(), 12);
        // What was saved comes back after a restart.
        c.resetForTest();
        test::await(c.init());
        QVERIFY(c.hasMovie(5));
        QCOMPARE(c.seriesFsk(3), 12);
    }

    void fskLoadsOnlyIntegerValues()
    {
        test::TempAppFolder app;
        // Of the first three just the 12 is taken: a number in quotes and 16.5 are left out, not
        // converted or rounded.
        app.put("fsk_ratings.json", scopedFile(R"("m1":12,"m2":"16","s3":16.5,"m04":6)"));
        FskCache &c = FskCache::instance();
        test::await(c.init());
        QCOMPARE(c.movieFsk(1), 12);
        QVERIFY(!c.hasMovie(2));
        QVERIFY(!c.hasSeries(3));
        // "m04" is no written form of an id: kept as text, not read as movie 4.
        QVERIFY(!c.hasMovie(4));
        // The rewritten file must still hold the unread key beside the new rating.
        c.putMovie(9, 18);
        test::await(c.save());
        QCOMPARE(readJson(app, "fsk_ratings.json").value("m04").toInt(), 6);
    }

    // Which keys name a movie id: only the written form of an int.
    void fskKeysReadAsIds_data()
    {
        QTest::addColumn<QByteArray>("key");
        // In the rows that name no movie, this is the id a careless reader could make of the key;
        // asking for it shows that nothing was stored there.
        QTest::addColumn<int>("id");
        QTest::addColumn<bool>("isMovie");
        QTest::newRow("zero") << QByteArray("m0") << 0 << true;
        QTest::newRow("negative") << QByteArray("m-42") << -42 << true;
        QTest::newRow("minus zero") << QByteArray("m-0") << 0 << false;
        QTest::newRow("leading zero of a negative") << QByteArray("m-07") << -7 << false;
        QTest::newRow("seven digits") << QByteArray("m1234567") << 1234567 << true;
        QTest::newRow("eight digits") << QByteArray("m12345678") << 12345678 << true;
        QTest::newRow("largest int") << QByteArray("m2147483647") << 2147483647 << true;
        // Written as a long long and cast, because 2147483648 does not fit an int and the minus is
        // applied after the literal is read.
        QTest::newRow("smallest int") << QByteArray("m-2147483648") << int(-2147483648LL) << true;
        // One past the largest int; cut to 32 bits it would become the smallest one, the id asked
        // for here.
        QTest::newRow("beyond int") << QByteArray("m2147483648") << int(-2147483648LL) << false;
        QTest::newRow("eleven digits") << QByteArray("m10000000001") << 1 << false;
        QTest::newRow("plus sign") << QByteArray("m+5") << 5 << false;
        QTest::newRow("letter inside") << QByteArray("m5a") << 5 << false;
        QTest::newRow("minus alone") << QByteArray("m-") << 0 << false;
        QTest::newRow("escaped digit") << QByteArray("m\\u0037") << 7 << true;
    }

    void fskKeysReadAsIds()
    {
        QFETCH(QByteArray, key);
        QFETCH(int, id);
        QFETCH(bool, isMovie);
        test::TempAppFolder app;
        app.put("fsk_ratings.json", scopedFile("\"" + key + "\":16"));
        FskCache &c = FskCache::instance();
        test::await(c.init());
        QCOMPARE(c.hasMovie(id), isMovie);
        if (isMovie)
            QCOMPARE(c.movieFsk(id), 16);
        // A key that is no id stays in the file as it was.
        c.putSeries(1, 6);
        test::await(c.save());
        const QJsonObject f = readJson(app, "fsk_ratings.json");
        // The source, the key from the file and s1.
        QCOMPARE(f.size(), 3);
        if (!isMovie)
            QCOMPARE(f.value(QString::fromUtf8(key)).toInt(), 16);
    }

    // The file in its usual form and in others read the same: what is not
    // JSON falls back to the backup copy (which rates movie 1 with 18).
    void fskFileForms_data()
    {
        useTheTestsSource();
        const QByteArray source = "\"source\":\"" + currentSourceDigest().toLatin1() + "\"";
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("rating"); // of movie 1; -2: none
        QTest::newRow("usual") << "{" + source + ",\"m1\":12,\"s1\":6}" << 12;
        QTest::newRow("spaced") << " {\n " + source + " ,\r\n\t\"m1\" : 12 \n}\n " << 12;
        QTest::newRow("minus zero") << "{" + source + ",\"m1\":-0}" << 0;
        QTest::newRow("negative") << "{" + source + ",\"m1\":-1}" << -2; // looked up, none found
        QTest::newRow("repeated: the last counts") << "{" + source + ",\"m1\":12,\"m1\":16}" << 16;
        QTest::newRow("source last") << "{\"m1\":12," + source + "}" << 12;
        QTest::newRow("three-digit rating") << "{" + source + ",\"m1\":100}" << 100;
        // For m1 the last of two values counts, but a foreign source in first place rules the file
        // out even though the right one follows. The text is still valid JSON, so the backup is
        // not read.
        QTest::newRow("another source first") << "{\"source\":\"x\",\"m1\":12," + source + "}" << -2;
        QTest::newRow("source not a text") << QByteArray("{\"source\":1,\"m1\":12}") << -2;
        QTest::newRow("escaped key") << "{" + source + ",\"m\\u0031\":12}" << 12;
        QTest::newRow("real number") << "{" + source + ",\"m1\":12.0}" << 12;
        QTest::newRow("exponent") << "{" + source + ",\"m1\":1.2e1}" << 12;
        QTest::newRow("other key beside") << "{" + source + ",\"x\":[1,{}],\"m1\":12}" << 12;
        // The byte-order mark makes the text unreadable, which the 18 from the backup shows; the
        // empty object in the next row is readable and simply holds nothing.
        QTest::newRow("byte-order mark") << "\xEF\xBB\xBF{" + source + ",\"m1\":12}" << 18;
        QTest::newRow("empty object") << QByteArray("{}") << -2;
        QTest::newRow("leading zero") << "{" + source + ",\"m1\":012}" << 18;
        QTest::newRow("something after") << "{" + source + ",\"m1\":12} 1" << 18;
        QTest::newRow("cut off") << "{" + source + ",\"m1\":12" << 18;
        QTest::newRow("trailing comma") << "{" + source + ",\"m1\":12,}" << 18;
        // JSON allows a tab inside a text only as an escape, so the raw one spoils the whole file.
        QTest::newRow("control character in the source") << QByteArray("{\"source\":\"a\tb\",\"m1\":12}") << 18;
        QTest::newRow("a list") << "[" + source + "]" << 18;
    }

    void fskFileForms()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, rating);
        test::TempAppFolder app;
        app.put("fsk_ratings.json", text);
        app.put("fsk_ratings.json.bak", scopedFile("\"m1\":18"));
        FskCache &c = FskCache::instance();
        test::await(c.init());
        // movieFsk() is empty both for an unknown movie and for one looked up without a result, so
        // -2 covers the two.
        QCOMPARE(c.movieFsk(1).value_or(-2), rating);
    }

    // Many ids of every shape: all come back after a save and a load, the
    // last rating of a repeated id wins, and changes after the load stay
    // beside the loaded ones.
    void fskManyIdsSurviveARestart()
    {
        test::TempAppFolder app;
        QByteArray entries;
        QList<int> ids;
        // Three runs of ids: 100000, 100007 and so on, -1 down to -3000, and multiples of 1024
        // from 0 to 3070976. They overlap, for example at 106496 (i = 928 and i = 104), which does
        // no harm because the rating depends on the id alone.
        for (int i = 0; i < 3000; ++i)
            ids << 100000 + 7 * i << -i - 1 << i * 1024;
        // Edges of the range: a negative number made of four equal bytes, the largest int and the
        // smallest.
        ids << int(0x80808080u) << 0x7FFFFFFF << int(0x80000000u);
        // Ratings run from 0 to 18. The remainder of a negative id is negative or 0 in C++, hence
        // qAbs: -5 gives 5.
        for (int id : ids)
            entries += (entries.isEmpty() ? "" : ",") + QByteArray("\"m") + QByteArray::number(id) + "\":" +
                       QByteArray::number(qAbs(id % 19)) + ",\"s" + QByteArray::number(id) + "\":12";
        entries += ",\"m100000\":18"; // repeated: the later one counts
        app.put("fsk_ratings.json", scopedFile(entries));
        FskCache &c = FskCache::instance();
        test::await(c.init());
        // Changes one loaded movie rating from 5 to 6 and turns one loaded series rating of 12
        // into "none found".
        c.putMovie(-5, 6);
        c.putSeries(int(0x80808080u), std::nullopt);
        test::await(c.save());
        c.resetForTest();
        test::await(c.init());
        for (int id : ids) {
            QVERIFY2(c.hasMovie(id) && c.hasSeries(id), qPrintable(QString::number(id)));
            if (id != 100000 && id != -5)
                QCOMPARE(c.movieFsk(id).value_or(-1), qAbs(id % 19));
        }
        // The first entry gave 3 (100000 % 19), the repeated one 18.
        QCOMPARE(c.movieFsk(100000), 18);
        QCOMPARE(c.movieFsk(-5), 6);
        QCOMPARE(c.seriesFsk(int(0x80808080u)), std::nullopt);
        QVERIFY(c.hasSeries(int(0x80808080u)));
        // Ids outside the list: 100001 lies between two steps of 7, the negative run ends at
        // -3000, and 3 belongs to none of the runs.
        QVERIFY(!c.hasMovie(100001) && !c.hasMovie(-100000) && !c.hasSeries(3));
    }

    // The same stream id at two providers: one's rating never reaches the other.
    void ratingsStayWithTheirSource()
    {
        test::TempAppFolder app;
        FskCache &fsk = FskCache::instance();
        GenreCache &genres = GenreCache::instance();
        test::await(fsk.init());
        test::await(genres.init());
        fsk.putMovie(1, 18);
        genres.put(1, QStringLiteral("Horror"));
        test::await(fsk.save());
        test::await(genres.save());

        // The user name stays the same; another host is enough to be another source.
        useXtream("http://b.example", "anna");
        // init() without a reset must notice the new source and let go of the entries in memory.
        test::await(fsk.init());
        test::await(genres.init());
        QVERIFY(!fsk.hasMovie(1));
        QVERIFY(!genres.has(1));
        // Both providers use id 1. Saving replaces the first source's file, so after the switch
        // back its 18 is gone as well and movie 1 counts as never looked up.
        fsk.putMovie(1, 0);
        test::await(fsk.save());

        // A restart with the first source finds the file of the second.
        useXtream("http://a.example", "anna");
        fsk.resetForTest();
        test::await(fsk.init());
        QVERIFY(!fsk.hasMovie(1));
        // A file without a source (older versions) is nobody's.
        app.put("release_dates.json", R"({"1":"2020-01-01"})");
        test::await(ReleaseDateCache::instance().init());
        QVERIFY(!ReleaseDateCache::instance().has(1));
        // The file never names the source in plain text.
        QVERIFY(!app.read("fsk_ratings.json").contains("example"));
    }

    void switchingThePlaylistDropsScopedEntries()
    {
        test::TempAppFolder app;
        FskCache &fsk = FskCache::instance();
        test::await(fsk.init());
        fsk.putMovie(1, 12);
        test::await(
            AppSettings::instance().addSourcePlaylist("http://c.example", SourceKind::xtream, "C", "pw", {}, "carl"));
        const PlaylistRecord *added = nullptr;
        // The record is found by its host to learn its id. added points into the settings' own
        // list and holds only until that list changes.
        for (const PlaylistRecord &p : AppSettings::instance().playlists)
            if (p.host == QLatin1String("http://c.example"))
                added = &p;
        QVERIFY(added);
        test::await(AppSettings::instance().switchPlaylist(added->id));
        // Lookups no longer answer with the old source's ratings, not even
        // before the next init.
        QVERIFY(!fsk.hasMovie(1));
    }

    // Calls of init during the first read wait for it; what is stored in
    // that window is kept and written together with the file's entries.
    void concurrentInitsAwaitTheOneLoad()
    {
        test::TempAppFolder app;
        app.put("genres.json", scopedFile(R"("1":"Drama","2":"")"));
        GenreCache &g = GenreCache::instance();
        // Neither call is awaited yet, so the put() below falls into the load. The second task is
        // awaited first: had it returned early instead of waiting for the load, Drama would not be
        // there.
        auto first = g.init();
        auto second = g.init();
        g.put(3, QStringLiteral(" Komödie "));
        test::await(std::move(second));
        QCOMPARE(g.genreFor(1), QStringLiteral("Drama"));
        // An empty text in the file is a lookup without a result: known, but no genre.
        QVERIFY(g.has(2));
        QCOMPARE(g.genreFor(2), std::nullopt);
        test::await(std::move(first));
        test::await(g.save());
        const QJsonObject f = readJson(app, "genres.json");
        QCOMPARE(f.value("1").toString(), QStringLiteral("Drama"));
        QCOMPARE(f.value("3").toString(), QStringLiteral("Komödie"));
    }

    void damagedFileIsReadFromItsBackup()
    {
        test::TempAppFolder app;
        app.put("good_variants.json", "{\"ard|das erste\":");
        // 42.9 is cut to 42; unlike the ratings, this file accepts a number with a fraction.
        app.put("good_variants.json.bak", R"({"ard|das erste":42.9})");
        VariantMemory &v = VariantMemory::instance();
        test::await(v.init());
        QCOMPARE(v.goodFor("ard|das erste"), 42);

        // Neither readable: empty, and the next write replaces both.
        v.resetForTest();
        // Valid JSON, but a list instead of an object, counts as unreadable too.
        app.put("good_variants.json", "[1]");
        app.put("good_variants.json.bak", "");
        test::await(v.init());
        QCOMPARE(v.goodFor("ard|das erste"), 0);
    }

    void genreSavesOnlyAfterAChange()
    {
        test::TempAppFolder app;
        GenreCache &g = GenreCache::instance();
        test::await(g.init());
        g.put(7, QStringLiteral("Krimi"));
        test::await(g.save());
        // With the file removed, its return would prove a write. The text put next equals the
        // stored one once trimmed, so it must not count as a change.
        QFile::remove(app.file("genres.json"));
        g.put(7, QStringLiteral("  Krimi "));
        QVERIFY(!g.isDirty());
        test::await(g.save());
        QVERIFY(!QFile::exists(app.file("genres.json")));
        // Replaces Krimi by "no genre", written as an empty text; that the entry itself survives
        // shows in has(7) after the reload.
        g.put(7, std::nullopt);
        // Texts that need escaping come back as they were.
        const QString odd = QStringLiteral("Sci-\"Fi\" \\ Tab\tEnde");
        g.put(8, odd);
        test::await(g.save());
        QCOMPARE(readJson(app, "genres.json").value("7").toString(), QString(""));
        g.resetForTest();
        test::await(g.init());
        QCOMPARE(g.genreFor(8), odd);
        QVERIFY(g.has(7));
    }

    void releaseDatesAsCalendarDays()
    {
        test::TempAppFolder app;
        ReleaseDateCache &r = ReleaseDateCache::instance();
        test::await(r.init());
        r.put(7, QDate(2021, 2, 3));
        QCOMPARE(r.dateFor(7), QDate(2021, 2, 3));
        test::await(r.save());
        QCOMPARE(readJson(app, "release_dates.json").value("7").toString(), QStringLiteral("2021-02-03"));
        // An empty result overwrites the earlier date but leaves the id known.
        r.put(7, std::nullopt);
        QVERIFY(r.has(7));
        QCOMPARE(r.dateFor(7), std::nullopt);
    }

    void recordWritesOnlyClearChanges_data()
    {
        QTest::addColumn<int>("storedHeight");
        QTest::addColumn<int>("storedKbps");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("kbps");
        QTest::addColumn<bool>("replaced");
        // At the same height a difference of 250 is too small to write and one of 300 is enough; a
        // new height counts even at the same rate.
        QTest::newRow("250 kbit/s less") << 1080 << 5250 << 1080 << 5000 << false;
        QTest::newRow("300 kbit/s less") << 1080 << 5300 << 1080 << 5000 << true;
        QTest::newRow("other height") << 720 << 5000 << 1080 << 5000 << true;
    }

    void recordWritesOnlyClearChanges()
    {
        QFETCH(int, storedHeight);
        QFETCH(int, storedKbps);
        QFETCH(int, height);
        QFETCH(int, kbps);
        QFETCH(bool, replaced);
        test::TempAppFolder app;
        test::ManualClock clock;
        StreamQualityCache &c = StreamQualityCache::instance();
        test::await(c.init());
        test::await(c.record(4, quality(storedHeight, storedKbps, 1000)));
        // record() writes by itself, without save(). With the file gone, its presence after the
        // second call tells whether that one wrote.
        QFile::remove(app.file("stream_quality.json"));

        StreamQuality q = quality(height, kbps, 2000);
        // The first measurement left this undetermined, so it changes in each row, yet in the 250
        // row that alone must not cause a write.
        q.interlaced = true;
        test::await(c.record(4, q));
        QCOMPARE(c.forStream(4)->measuredAtMs, replaced ? 2000 : 1000);
        QCOMPARE(QFile::exists(app.file("stream_quality.json")), replaced);
        if (replaced) {
            const QJsonObject e = readJson(app, "stream_quality.json").value("4").toObject();
            // A QJsonObject returns its keys sorted, hence the alphabetical order.
            QCOMPARE(e.keys(), QStringList({"at", "h", "int", "kbps", "w"}));
            QCOMPARE(e.value("kbps").toInt(), kbps);
        }
    }

    void measurementsExpireAfterThirtyDays()
    {
        test::TempAppFolder app;
        test::ManualClock clock(1'800'000'000'000);
        // Exactly the maximum age is still accepted, one millisecond more is not.
        const qint64 limit = clock.nowMs() - StreamQualityCache::MaxAgeMs;
        app.put("stream_quality.json",
                QStringLiteral(R"({"1":{"w":1920,"h":1080,"kbps":8000,"int":false,"at":%1},)"
                               R"("2":{"w":1920,"h":1080,"kbps":8000,"at":%2},"3":{"w":1,"h":0,"at":%1}})")
                    .arg(limit)
                    .arg(limit - 1)
                    .toUtf8());
        StreamQualityCache &c = StreamQualityCache::instance();
        test::await(c.init());
        QVERIFY(c.forStream(1));
        QCOMPARE(c.forStream(1)->interlaced, false);
        QVERIFY(!c.forStream(2));
        // Recent enough, but a height of 0 is no measurement.
        QVERIFY(!c.forStream(3));
    }

    void qualityTexts_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("kbps");
        QTest::addColumn<std::optional<bool>>("interlaced");
        QTest::addColumn<QString>("resolution");
        QTest::addColumn<QString>("rate");
        QTest::newRow("progressive") << 1080 << 7500 << std::optional<bool>(false) << "1080p"
                                     << "7.5 Mbit/s";
        // Undetermined reads as progressive. The rate shows one decimal, 12000 giving 12.0, and in
        // the rows below it vanishes at 0 and at -5; without a height there is no resolution text
        // even though interlaced is set.
        QTest::newRow("undetermined") << 720 << 12000 << std::optional<bool>() << "720p"
                                      << "12.0 Mbit/s";
        QTest::newRow("interlaced") << 576 << 0 << std::optional<bool>(true) << "576i"
                                    << "";
        QTest::newRow("no picture") << 0 << -5 << std::optional<bool>(true) << ""
                                    << "";
    }

    void qualityTexts()
    {
        QFETCH(int, height);
        QFETCH(int, kbps);
        QFETCH(std::optional<bool>, interlaced);
        StreamQuality q = quality(height, kbps);
        q.interlaced = interlaced;
        QTEST(q.resolution(), "resolution");
        QTEST(q.rateLabel(), "rate");
    }

    void qualityJsonRoundTrip()
    {
        StreamQuality q = quality(1080, 6400, 123456789012);
        // An undetermined value is left out of the JSON instead of being written as false.
        QVERIFY(!q.toJson().contains("int"));
        q.interlaced = true;
        const auto back = StreamQuality::fromJson(q.toJson());
        QVERIFY(back);
        // Needs more than 32 bits, so the time must not pass through an int on its way.
        QCOMPARE(back->measuredAtMs, 123456789012);
        QCOMPARE(back->interlaced, true);
        QCOMPARE(back->width, q.width);
        QVERIFY(!StreamQuality::fromJson(QJsonObject{{"h", 0}, {"w", 100}}));
        QVERIFY(!StreamQuality::fromJson(QJsonValue(5)));
    }

    void variantMemoryWritesOnChangeOnly()
    {
        test::TempAppFolder app;
        VariantMemory &v = VariantMemory::instance();
        test::await(v.init());
        test::await(v.remember("", 5));
        QVERIFY(!QFile::exists(app.file("good_variants.json")));
        test::await(v.remember("zdf", 5));
        // Removed so that a write by either of the next two calls would show.
        QFile::remove(app.file("good_variants.json"));
        test::await(v.remember("zdf", 5));
        test::await(v.forget("absent"));
        QVERIFY(!QFile::exists(app.file("good_variants.json")));
        QCOMPARE(v.goodFor("zdf"), 5);
        QCOMPARE(v.goodFor("absent"), 0);
        test::await(v.forget("zdf"));
        // Forgetting the last entry leaves an empty object, with no source in it either.
        QCOMPARE(readJson(app, "good_variants.json"), QJsonObject());
    }

    // Saves issued without waiting for each other leave the later map.
    void overlappingSavesKeepTheLaterMap()
    {
        test::TempAppFolder app;
        FskCache &c = FskCache::instance();
        test::await(c.init());
        c.putMovie(1, 6);
        // The first save need not be finished when movie 2 is added; the later one must have the
        // last word in the file.
        auto first = c.save();
        c.putMovie(2, 12);
        auto second = c.save();
        test::await(std::move(first));
        test::await(std::move(second));
        const QJsonObject f = readJson(app, "fsk_ratings.json");
        QCOMPARE(f.value("m1").toInt(), 6);
        QCOMPARE(f.value("m2").toInt(), 12);
    }

    // Ratings stored while a write encodes the map (the table grows several
    // times meanwhile) never reach that write nor disturb it.
    void changesDuringAWriteLeaveItsSnapshot()
    {
        test::TempAppFolder app;
        FskCache &c = FskCache::instance();
        test::await(c.init());
        for (int id = 1; id <= 5000; ++id)
            c.putMovie(id, 12);
        auto write = c.save();
        // Overwrites the first 5000 ratings and adds 45000 more before the write is awaited. The
        // file must show 12, the state at save(), and the memory 16.
        for (int id = 1; id <= 50000; ++id)
            c.putMovie(id, 16);
        test::await(std::move(write));
        const QJsonObject f = readJson(app, "fsk_ratings.json");
        QCOMPARE(f.size(), 5001); // with the source
        QCOMPARE(f.value("m5000").toInt(), 12);
        QCOMPARE(c.movieFsk(5000), 16);
        QCOMPARE(c.movieFsk(50000), 16);
    }
};

QTEST_GUILESS_MAIN(TestMetadataCaches)
#include "tst_metadata_caches.moc"
