/*
 * Pins down the stored form and the small rules of Profile, MediaProgress, SeriesResume and
 * ProfileManager::titleKey. Values are written to JSON and compared as exact text, or read from
 * hand-written JSON to show which faults are tolerated, which drop the entry and which throw.
 * Other slots cover PIN hashing and matching, the limits of the start window, when a title counts
 * as finished and how titles are normalised. Each slot builds its own values, so they don't depend
 * on one another.
 */
#include "core/metadata/title_key.h"
#include "core/profiles/profile.h"
#include "core/profiles/profile_manager.h"
#include "core/profiles/viewing_data.h"
#include "support/manual_clock.h"

#include <QJsonDocument>
#include <QTest>

using namespace vyl;

namespace {
// Text that doesn't parse gives an empty object, so a typo in a literal shows up as missing keys
// rather than as a parse error.
QJsonObject obj(const char *text) { return QJsonDocument::fromJson(text).object(); }
} // namespace

class TestProfile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void jsonRoundTrip()
    {
        Profile p("abc", "Anna");
        // The comparison is on text, so it also fixes the key order and which fields are left out
        // at their defaults: "start", "auto" and "del" are absent here, while a missing PIN is
        // written as null.
        QCOMPARE(p.toJson().toText(),
                 "{\"id\":\"abc\",\"name\":\"Anna\",\"isKids\":false,\"pin\":null,\"avatarIndex\":0,\"maxFsk\":12,"
                 "\"allowed\":{},\"at\":0}");
        p.isKids = true;
        p.allowed.insert("live", {"1", "2"});
        p.accent = "nova";
        p.language = "de";
        p.glass = "an";
        p.optik = "kacheln";
        p.startseite = false;
        p.startStunden = 48;
        p.startFilme = false;
        p.startSerien = false;
        p.startFilmKategorien = {"7"};
        p.startSerienKategorien = {"8"};
        p.updatedAtMs = 99;
        p.auto_ = true;
        p.deleted = true;
        const QString text = p.toJson().toText();
        QCOMPARE(text, "{\"id\":\"abc\",\"name\":\"Anna\",\"isKids\":true,\"pin\":null,\"avatarIndex\":0,\"maxFsk\":12,"
                       "\"allowed\":{\"live\":[\"1\",\"2\"]},\"accent\":\"nova\",\"lang\":\"de\",\"glass\":\"an\","
                       "\"optik\":\"kacheln\",\"start\":false,\"startH\":48,\"startF\":false,\"startS\":false,"
                       "\"startFK\":[\"7\"],\"startSK\":[\"8\"],\"at\":99,\"auto\":true,\"del\":true}");
        // QJsonObject keeps its keys sorted, so getting the same text back shows that the key
        // order comes from the writer and not from the input.
        const auto back = Profile::fromJson(QJsonDocument::fromJson(text.toUtf8()).object());
        QVERIFY(back);
        QCOMPARE(back->toJson().toText(), text);
        QCOMPARE(back->allowedFor("live"), QSet<QString>({"1", "2"}));
        QVERIFY(back->allowedFor("vod").isEmpty());
    }

    void readingRules()
    {
        // Optional values of the wrong type fall back one by one: "auto":1 and "del":"true" count
        // as false, "start":0 leaves the start page on, "vod":5 is ignored, and in the lists only
        // the text elements remain.
        const auto p = Profile::fromJson(obj("{\"id\":\"a\",\"name\":\"A\",\"auto\":1,\"del\":\"true\",\"start\":0,"
                                             "\"allowed\":{\"live\":[\"1\",2],\"vod\":5},\"startFK\":[1,\"x\"],\"pin\":null}"));
        QVERIFY(p);
        QVERIFY(!p->auto_);
        QVERIFY(!p->deleted);
        QVERIFY(p->startseite);
        QCOMPARE(p->allowed.value("live"), QStringList({"1"}));
        QVERIFY(!p->allowed.contains("vod"));
        QCOMPARE(p->startFilmKategorien, QStringList({"x"}));
        QVERIFY(!p->hasPin());
        // Missing id or name: the entry is dropped; an id that cannot name a file too.
        QVERIFY(!Profile::fromJson(obj("{\"id\":\"a\"}")));
        // A null id is treated like a missing one: the entry is dropped without an exception.
        QVERIFY(!Profile::fromJson(obj("{\"id\":null,\"name\":\"A\"}")));
        QVERIFY(!Profile::fromJson(obj("{\"id\":\"../x\",\"name\":\"A\"}")));
        QVERIFY(!Profile::fromJson(obj("{\"id\":\"\",\"name\":\"A\"}")));
    }

    void wrongTypes_data()
    {
        QTest::addColumn<QByteArray>("json");
        // These fields are strict, unlike those in readingRules(): a wrong type throws
        // JsonTypeError instead of falling back or dropping the entry.
        QTest::newRow("avatar text") << QByteArray("{\"id\":\"a\",\"name\":\"A\",\"avatarIndex\":\"1\"}");
        QTest::newRow("maxFsk fraction") << QByteArray("{\"id\":\"a\",\"name\":\"A\",\"maxFsk\":1.5}");
        QTest::newRow("name number") << QByteArray("{\"id\":\"a\",\"name\":5}");
        QTest::newRow("kids text") << QByteArray("{\"id\":\"a\",\"name\":\"A\",\"isKids\":\"ja\"}");
        QTest::newRow("accent number") << QByteArray("{\"id\":\"a\",\"name\":\"A\",\"accent\":1}");
        // Only the container is strict for "startFK": an object in place of the list throws, while
        // a number inside the list is merely skipped.
        QTest::newRow("startFK object") << QByteArray("{\"id\":\"a\",\"name\":\"A\",\"startFK\":{}}");
    }
    void wrongTypes()
    {
        QFETCH(QByteArray, json);
        // fromJson can fail in two ways, an empty result or this exception, and a caller has to be
        // ready for both.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, Profile::fromJson(QJsonDocument::fromJson(json).object()));
    }

    void pin()
    {
        Profile p("a", "A");
        p.setPin(QString("1234"));
        QVERIFY(p.hasPin());
        QVERIFY(Profile::isHashedPin(*p.pin));
        QVERIFY(!p.pin->contains("1234"));
        QVERIFY(p.pinMatches("1234"));
        QVERIFY(!p.pinMatches("1235"));
        QVERIFY(!p.pinMatches(""));
        // A new salt every time.
        Profile q("b", "B");
        q.setPin(QString("1234"));
        QVERIFY(*q.pin != *p.pin);
        p.setPin(std::nullopt);
        QVERIFY(!p.hasPin());
        // Without a PIN nothing matches, so pinMatches alone can't tell a missing PIN from a wrong
        // entry; hasPin answers that.
        QVERIFY(!p.pinMatches("1234"));
        // A plain PIN of an older file.
        Profile old("c", "C");
        // Assigned directly, because setPin would store a hash.
        old.pin = "4321";
        QVERIFY(old.hasPlainPin());
        QVERIFY(old.pinMatches("4321"));
        QVERIFY(!old.pinMatches("432"));
        // Returns true when it has replaced a plain PIN; the same entry "4321" must go on matching
        // afterwards.
        QVERIFY(old.hashPlainPin());
        QVERIFY(!old.hasPlainPin());
        QVERIFY(old.pinMatches("4321"));
        // A damaged hash matches nothing.
        old.pin = "pbkdf2-sha256$x$y$z";
        QVERIFY(!old.pinMatches("4321"));
    }

    void startFensterAndTouch()
    {
        // touch() takes no time argument; the 1234 expected below comes from this clock, which
        // therefore has to exist before the call.
        test::ManualClock clock(1234);
        Profile p("a", "A");
        // The window defaults to 24 hours and is held between 1 and 2160 hours (90 days): 0 gives
        // 1 and 99999 gives 2160.
        QCOMPARE(p.startFenster(), std::chrono::hours(24));
        p.startStunden = 0;
        QCOMPARE(p.startFenster(), std::chrono::hours(1));
        p.startStunden = 99999;
        QCOMPARE(p.startFenster(), std::chrono::hours(2160));
        p.auto_ = true;
        // touch() does two things: it stamps the current time and clears auto_.
        p.touch();
        QCOMPARE(p.updatedAtMs, 1234);
        QVERIFY(!p.auto_);
    }

    void isFinished_data()
    {
        QTest::addColumn<qint64>("pos");
        QTest::addColumn<qint64>("dur");
        QTest::addColumn<bool>("deleted");
        QTest::addColumn<bool>("finished");
        // The 92 % limit is inclusive: 92,000 of 100,000 ms is finished, 91,999 is not.
        QTest::newRow("92 %") << qint64(92'000) << qint64(100'000) << false << true;
        QTest::newRow("just under 92 %") << qint64(91'999) << qint64(100'000) << false << false;
        // Only about 90 % is watched, but 120,000 ms remain and the title is 1 ms longer than 20
        // minutes, so the rule on remaining time applies.
        QTest::newRow("long, 2 min left") << qint64(1'080'001) << qint64(1'200'001) << false << true;
        // At 91.7 % with 100 s left this would pass the remaining-time rule, but that rule needs a
        // duration above 20 minutes, not equal to it.
        QTest::newRow("20 min exactly, 100 s left") << qint64(1'100'000) << qint64(1'200'000) << false << false;
        // 1,280,000 of 1,400,000 ms is 91.4 %, so only the remaining time decides: exactly 120,000
        // ms counts as finished, and 120,001 in the next row doesn't.
        QTest::newRow("long, under 92 %, 2 min left") << qint64(1'280'000) << qint64(1'400'000) << false << true;
        QTest::newRow("long, under 92 %, 2 min + 1 ms left") << qint64(1'279'999) << qint64(1'400'000) << false << false;
        QTest::newRow("no duration") << qint64(500'000) << qint64(0) << false << false;
        // The deletion mark decides before the duration is looked at; the same zeros without it
        // would give false.
        QTest::newRow("deletion mark") << qint64(0) << qint64(0) << true << true;
        QTest::newRow("beyond the end") << qint64(200) << qint64(100) << false << true;
    }
    void isFinished()
    {
        QFETCH(qint64, pos);
        QFETCH(qint64, dur);
        QFETCH(bool, deleted);
        QFETCH(bool, finished);
        // The extra parentheses keep the commas of the braced initialiser from being read as
        // separate macro arguments.
        QCOMPARE((MediaProgress{pos, dur, 0, deleted}.isFinished()), finished);
    }

    void progressJson()
    {
        QCOMPARE((MediaProgress{1, 2, 3, false}.toJson().toText()), "{\"pos\":1,\"dur\":2,\"at\":3}");
        QCOMPARE((MediaProgress{0, 0, 3, true}.toJson().toText()), "{\"pos\":0,\"dur\":0,\"at\":3,\"del\":true}");
        SeriesResume r;
        r.deleted = true;
        r.at = 4;
        // A default SeriesResume writes season 0, whereas reading an entry without a season gives
        // 1, as checked further down.
        QCOMPARE(r.toJson().toText(),
                 "{\"del\":true,\"episodeId\":0,\"season\":0,\"episodeNum\":0,\"title\":\"\",\"pos\":0,\"dur\":0,\"at\":4}");
        // A wrongly typed "pos" rejects the whole entry; a wrongly typed "dur" or "del" only falls
        // back to 0 or false.
        QVERIFY(!MediaProgress::fromJson(obj("{\"pos\":\"1\"}")));
        const auto m = MediaProgress::fromJson(obj("{\"pos\":5,\"dur\":\"x\",\"del\":1}"));
        QVERIFY(m);
        QCOMPARE(m->dur, 0);
        QVERIFY(!m->deleted);
        // The episode id alone is enough for an entry; the rest is filled with defaults.
        const auto s = SeriesResume::fromJson(obj("{\"episodeId\":7}"));
        QVERIFY(s);
        QCOMPARE(s->season, 1);
        QCOMPARE(s->title, "");
        QVERIFY(!SeriesResume::fromJson(obj("{\"episodeId\":null}")));
    }

    void titleKeys_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("normal");
        // Umlauts are spelled out, and a run of other characters such as " & " shrinks to one
        // space, with none left at the ends.
        QTest::newRow("umlauts and punctuation") << QString::fromUtf8("Die Schöne & das Biest (2017)") << "die schoene das biest 2017";
        QTest::newRow("capitals") << QString::fromUtf8("  ÄRGER!!  ") << "aerger";
        // Only umlauts and sharp s are transcribed; another accented letter acts as a separator,
        // which splits the word.
        QTest::newRow("accent") << QString::fromUtf8("Amélie") << "am lie";
        QTest::newRow("sharp s") << QString::fromUtf8("Straße") << "strasse";
        QTest::newRow("empty") << "" << "";
    }
    void titleKeys()
    {
        QFETCH(QString, title);
        QFETCH(QString, normal);
        QCOMPARE(normalizeTitle(title), normal);
        QCOMPARE(ProfileManager::titleKey(title, 2017), normal + "|2017");
        // The separator stays without a year, so "strasse|" and "strasse|2017" are different keys.
        QCOMPARE(ProfileManager::titleKey(title, std::nullopt), normal + "|");
    }
};

QTEST_GUILESS_MAIN(TestProfile)
#include "tst_profile.moc"
