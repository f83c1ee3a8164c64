/*
 * Checks how a JSON entry from a station directory becomes a RadioStation and is written back.
 * fromJson has three outcomes: a station, an empty result for an entry that cannot be used, or a
 * JsonTypeError when a field holds the wrong type. The written form is a tidied one, with blanks
 * trimmed and empty values left out, and it reads back to the same text.
 */
#include "core/models/radio_station.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace vyl;

namespace {
// Text that is no JSON object yields an empty object here, not an error; unusableEntries therefore
// builds its array value itself.
QJsonValue parse(const char *text) { return QJsonDocument::fromJson(text).object(); }
} // namespace

class TestRadioStation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readsDirectoryEntryAndWritesItBack()
    {
        const auto s = RadioStation::fromJson(parse("{\"stationuuid\":\" u1 \",\"name\":\" Jazz FM \",\"url\":\"http://a/b\",\n"
            "            \"url_resolved\":\"  \",\"favicon\":\"\",\"tags\":\"rock, ,pop,\",\"country\":\"Germany\",\"codec\":\"mp3\",\n"
            "            \"bitrate\":128.9,\"clickcount\":7,\"language\":null}"));
        QVERIFY(s);
        QCOMPARE(s->stationuuid, "u1");
        QCOMPARE(s->name, "Jazz FM");
        // The blank url_resolved counts as missing, so the plain url is used.
        QCOMPARE(s->url, "http://a/b");
        QVERIFY(!s->favicon);
        // The text splits at its commas into four parts; the blank one and the empty one at the
        // end are dropped.
        QCOMPARE(s->tags, QStringList({"rock", "pop"}));
        // The fraction is cut off, not rounded: 128.9 gives 128.
        QCOMPARE(s->bitrate, 128);
        // JSON null reads as empty text and raises no type error.
        QCOMPARE(s->language, "");
        QCOMPARE(s->untertitel(), QString::fromUtf8("128 kbit/s  \u00B7  MP3  \u00B7  Germany"));
        // The address goes under "url_resolved"; empty values and the group are left out.
        QCOMPARE(s->toJson().toText(),
                 "{\"stationuuid\":\"u1\",\"name\":\"Jazz FM\",\"url_resolved\":\"http://a/b\",\"tags\":\"rock,pop\",\"country\":\"Germany\",\"codec\":\"mp3\",\"bitrate\":128,\"clickcount\":7}");

        // A group is written last and read back.
        const RadioStation g = s->inGruppe("Jazz");
        QCOMPARE(s->gruppe, "");
        QVERIFY(g.toJson().toText().endsWith("\"clickcount\":7,\"vyl_gruppe\":\"Jazz\"}"));
        const auto again = RadioStation::fromJson(g.toJson().toObject());
        QVERIFY(again);
        QCOMPARE(again->gruppe, "Jazz");
        // QJsonObject sorts its keys, so equal texts show that toJson sets the order itself and
        // does not take it from the input.
        QCOMPARE(again->toJson().toText(), g.toJson().toText());
    }

    void minimalStation()
    {
        const auto s = RadioStation::fromJson(parse("{\"stationuuid\":\"x\",\"name\":\"N\",\"url_resolved\":\"https://s\",\"bitrate\":0}"));
        QVERIFY(s);
        // A bitrate of 0 is left out of the subtitle and of the JSON alike.
        QCOMPARE(s->untertitel(), "");
        QCOMPARE(s->toJson().toText(), "{\"stationuuid\":\"x\",\"name\":\"N\",\"url_resolved\":\"https://s\"}");
        RadioStation t = *s;
        t.bitrate = 96;
        QCOMPARE(t.untertitel(), "96 kbit/s");
    }

    void unusableEntries_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("capital HTTP") << QByteArray("{\"stationuuid\":\"x\",\"name\":\"N\",\"url\":\"HTTP://s\"}");
        QTest::newRow("empty name") << QByteArray("{\"stationuuid\":\"x\",\"name\":\"  \",\"url\":\"http://s\"}");
        QTest::newRow("no id") << QByteArray("{\"name\":\"N\",\"url\":\"http://s\"}");
        QTest::newRow("no address") << QByteArray("{\"stationuuid\":\"x\",\"name\":\"N\"}");
        QTest::newRow("not a map") << QByteArray("[1]");
    }
    void unusableEntries()
    {
        QFETCH(QByteArray, json);
        const QJsonDocument d = QJsonDocument::fromJson(json);
        QVERIFY(!RadioStation::fromJson(d.isObject() ? QJsonValue(d.object()) : QJsonValue(d.array())));
        QVERIFY(!RadioStation::fromJson(QJsonValue("text")));
    }

    void wrongTypesFailWithTypeError_data()
    {
        QTest::addColumn<QByteArray>("json");
        // A number in text form is not converted: "128" throws although it could be parsed.
        QTest::newRow("bitrate text") << QByteArray("{\"stationuuid\":\"x\",\"name\":\"N\",\"url\":\"http://s\",\"bitrate\":\"128\"}");
        QTest::newRow("name number") << QByteArray("{\"stationuuid\":\"x\",\"name\":5,\"url\":\"http://s\"}");
        QTest::newRow("tags list") << QByteArray("{\"stationuuid\":\"x\",\"name\":\"N\",\"url\":\"http://s\",\"tags\":[\"a\"]}");
    }
    void wrongTypesFailWithTypeError()
    {
        QFETCH(QByteArray, json);
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, RadioStation::fromJson(QJsonDocument::fromJson(json).object()));
    }
};

QTEST_GUILESS_MAIN(TestRadioStation)
#include "tst_radio_station.moc"
