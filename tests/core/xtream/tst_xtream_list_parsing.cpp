// The three list parsers on the inputs where a lenient reading goes wrong:
// text that is not JSON, byte-order marks inside texts, lists and objects
// where a text is expected, names that are only a year, numbers out of range.
#include "core/xtream/xtream_parsers.h"

#include <QTest>
#include <cmath>

using namespace vyl;

namespace {

// Wraps the body with one fixed server, user and password. The values matter in only one check
// here, the channel address in escapedTexts, so changing them means changing that text too.
ParseJob job(const QByteArray &body)
{
    return ParseJob{body, QStringLiteral("http://h"), QStringLiteral("u"), QStringLiteral("p")};
}

// One element every parser takes ("stream_id" for channels and movies,
// "series_id" for series); extra holds more fields.
QByteArray element(const QByteArray &extra = {}, const QByteArray &name = "\"A\"")
{
    // Both arguments go in as raw JSON, so name brings its own quotes and can also be 5, [1] or
    // 'A'. extra comes last, so a key repeated there stands after the first one. With no arguments
    // the result is {"stream_id":1,"series_id":1,"name":"A"}; with an empty extra no comma is
    // added, or each row would be malformed.
    return "{\"stream_id\":1,\"series_id\":1,\"name\":" + name + (extra.isEmpty() ? "" : "," + extra) + "}";
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them as tests. A slot whose
// name ends in _data only fills a table; the slot of the same name without the ending then runs
// once per row and picks up the columns with QFETCH by name and type, so both must agree.
class TestXtreamListParsing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Nearly all rows spoil a body that would otherwise give an item to each parser. An item in
    // the result therefore means that the broken spot was passed over.
    void notJsonGivesEmptyListWithoutError_data()
    {
        QTest::addColumn<QByteArray>("body");
        const QByteArray good = element();
        auto row = [](const char *name, const QByteArray &body) { QTest::newRow(name) << body; };
        // bare words and numbers JSON does not have
        row("NaN", "[" + element("\"rating\":NaN") + "]");
        row("Infinity", "[" + element("\"rating\":Infinity") + "]");
        row("-Infinity", "[" + element("\"rating\":-Infinity") + "]");
        row("undefined", "[" + element("\"category_id\":undefined") + "]");
        row("True", "[" + element("\"tv_archive\":True") + "]");
        row("tru", "[" + element("\"x\":tru") + "]");
        // The broken word follows a complete element, so an item already read must be dropped as
        // well.
        row("nul", "[" + good + ",nul]");
        row("single quotes", "[" + element({}, "'A'") + "]");
        // JSON wants no leading zero, no plus sign in front, and at least one digit before the
        // point, after the point and after the exponent sign. The number stands under both id keys
        // because the parsers read different ones.
        for (const char *n : {"01", "007", "-01", "1.", ".5", "1e", "1e+", "--1", "+1", "1.5.5", "0x10", "1.e3"})
            row(qPrintable(QStringLiteral("id %1").arg(QLatin1String(n))),
                "[{\"stream_id\":" + QByteArray(n) + ",\"series_id\":" + QByteArray(n) + ",\"name\":\"A\"}]");
        row("number in an unknown field", "[" + element("\"num\":01") + "]");
        // escapes
        row("\\x in a name", "[" + element({}, "\"A\\x\"") + "]");
        row("short \\u", "[" + element({}, "\"A\\u12\"") + "]");
        row("\\uZZZZ in an unknown field", "[" + element("\"plot_x\":\"\\uZZZZ\"") + "]");
        // escapes next to the 16-byte blocks the scan reads
        row("\\x at byte 15", "[" + element({}, "\"0123456789abcde\\x\"") + "]");
        // Counted from the start of the text, 16 plain bytes fill the first block and the
        // backslash opens the second. In the row above, 15 plain bytes put the backslash at the
        // end of the first block and its x in the next.
        row("\\x at byte 16", "[" + element({}, "\"0123456789abcdef\\x\"") + "]");
        // The 36 plain bytes are two whole blocks and four bytes more, so this escape is met in
        // the remainder.
        row("\\q after 36 bytes", "[" + element("\"p\":\"0123456789abcdefghijklmnopqrstuvwxyz\\q\"") + "]");
        row("bad escape in a key", "[" + element("\"k\\q\":1") + "]");
        // structure
        row("object closed by ]", "[{\"stream_id\":1,\"series_id\":1,\"name\":\"A\"]");
        row("inner object closed by ]", "[" + element("\"x\":{\"a\":1]") + "]");
        row("array not closed", "[" + good);
        row("comma before ]", "[" + good + ",]");
        row("comma before }", "[{\"stream_id\":1,\"series_id\":1,\"name\":\"A\",}]");
        row("missing comma", "[" + good + " " + good + "]");
        // The faulty spot lies between plain numbers, which give no items themselves; the grammar
        // between them counts all the same.
        row("missing comma between elements", "[1 2," + good + "]");
        row("key that is no text", "[" + element("1:2") + "]");
        row("missing colon", "[" + element("\"x\" 1") + "]");
        // After the closing bracket only white space may follow, as at the end of the body in
        // wellFormedTextIsRead.
        row("text after the array", "[" + good + "] x");
        row("second array", "[" + good + "][]");
        // bad values nested where the parsers read nothing
        row("bad number in a nested list", "[" + element("\"category_ids\":[1,[2,01]]") + "]");
        row("bad word in a nested object", "[" + element("\"info\":{\"a\":{\"b\":tru}}") + "]");
        row("bad element that is no object", "[" + good + ",[1,nul]]");
        row("bad value in a known list field", "[" + element("\"category_id\":[1,tru]") + "]");
        // nesting deeper than the walk takes
        row("deep list in a field", "[" + element("\"x\":" + QByteArray(1100, '[') + QByteArray(1100, ']')) + "]");
        // The brackets pair up, so this is well-formed apart from its depth of 1100, which alone
        // must lead to the empty result.
        row("deep lists as elements", QByteArray(1100, '[') + QByteArray(1100, ']'));
        // a type error ahead of malformed text: still not JSON
        row("type error, then not JSON", "[" + element({}, "5") + ",01]");
        // one bad element after many good ones
        QByteArray many = "[";
        // Each good element ends in a comma, so the number 01 in the last one is the only fault.
        // The 500 items before it must not come back as a partial list.
        for (int i = 0; i < 500; ++i)
            many += element() + ",";
        row("500 good, one bad", many + "{\"stream_id\":01,\"series_id\":01,\"name\":\"bad\"}]");
    }
    // Malformed text counts as an empty list, not as a failure. The error check tells it apart
    // from a type error in well-formed text, which does set an error. Comparing with QString()
    // accepts null and empty strings alike.
    void notJsonGivesEmptyListWithoutError()
    {
        QFETCH(QByteArray, body);
        const auto live = parseLiveList(job(body));
        const auto vod = parseVodList(job(body));
        const auto series = parseSeriesList(job(body));
        QCOMPARE(live.items.size(), 0);
        QCOMPARE(vod.items.size(), 0);
        QCOMPARE(series.items.size(), 0);
        QCOMPARE(live.error, QString());
        QCOMPARE(vod.error, QString());
        QCOMPARE(series.error, QString());
    }

    // The grammar checks take what JSON allows, nested and escaped.
    void wellFormedTextIsRead()
    {
        // The values ahead of the element are legal but give no item, not even the empty object,
        // so each parser must end up with exactly one. The element adds escaped keys, a surrogate
        // pair, and lone surrogates in a text and in a key, which are accepted too.
        const QByteArray body =
            "[ 1, \"x\", [], {}, null, true, false, -0.5e-3, 0, -0, 1E+2, [[{\"a\":[]}]],\n" +
            element(
                "\"num\":-12.5E3,\"x\":{\"k\\n\\\"\\/\\u00e9\\ud83d\\ude00\":[null,true,{}]},"
                "\"esc\":\"\\b\\f\\n\\r\\t\\\\\\\"\\/\\u0041\",\"lone\":\"\\ud800\",\"\\udc00\":1,\"n\\u0061me\":\"B\"",
                "\"\\u0041\\u00e9\"") +
            " ]  \n";
        const auto live = parseLiveList(job(body));
        const auto vod = parseVodList(job(body));
        const auto series = parseSeriesList(job(body));
        QCOMPARE(live.items.size(), 1);
        QCOMPARE(vod.items.size(), 1);
        QCOMPARE(series.items.size(), 1);
        QCOMPARE(live.items[0]->name, QStringLiteral("B")); // the escaped key, the last one
        // a type error in well-formed text stays a type error
        QVERIFY(!parseLiveList(job("[" + element({}, "\"A\"") + "," + element({}, "[1]") + "]")).error.isEmpty());
    }

    // U+FEFF inside a text is a character like any other, written raw or
    // escaped, wherever it stands after the plain ASCII part.
    void byteOrderMarkInsideTextsIsKept_data()
    {
        QTest::addColumn<QByteArray>("bom");
        // The three bytes are U+FEFF in UTF-8; the other row writes it as six ASCII characters.
        // Both must decode to the same single QChar.
        QTest::newRow("raw") << QByteArray("\xEF\xBB\xBF");
        QTest::newRow("escaped") << QByteArray("\\ufeff");
    }
    void byteOrderMarkInsideTextsIsKept()
    {
        QFETCH(QByteArray, bom);
        const QString m(QChar(0xFEFF));
        // The mark stands in the middle of the name and the icon, first in the cover and the
        // category, and last in the plot and the modification time. A decoder that drops a mark at
        // the start of its input would fail on the leading ones.
        const QByteArray body = "[{\"stream_id\":1,\"series_id\":2,\"name\":\"A" + bom +
                                "B\",\"stream_icon\":\"http://i/" + bom + "a.png\",\"cover\":\"" + bom +
                                "c\",\"plot\":\"P" + bom + "\",\"last_modified\":\"1" + bom + "\",\"category_id\":\"" +
                                bom + "7\"}]";
        const auto live = parseLiveList(job(body));
        QCOMPARE(live.items.size(), 1);
        QCOMPARE(live.items[0]->name, QStringLiteral("A") + m + QStringLiteral("B"));
        QCOMPARE(live.items[0]->logo, QStringLiteral("http://i/") + m + QStringLiteral("a.png"));
        QCOMPARE(live.items[0]->categoryId, m + QStringLiteral("7"));
        const auto vod = parseVodList(job(body));
        QCOMPARE(vod.items.size(), 1);
        QCOMPARE(vod.items[0]->name, QStringLiteral("A") + m + QStringLiteral("B"));
        QCOMPARE(vod.items[0]->icon, QStringLiteral("http://i/") + m + QStringLiteral("a.png"));
        const auto series = parseSeriesList(job(body));
        QCOMPARE(series.items.size(), 1);
        QCOMPARE(series.items[0]->name, QStringLiteral("A") + m + QStringLiteral("B"));
        QCOMPARE(series.items[0]->cover, m + QStringLiteral("c"));
        QCOMPARE(series.items[0]->plot, QStringLiteral("P") + m);
        QCOMPARE(series.items[0]->lastModified, QStringLiteral("1") + m);
        QCOMPARE(series.items[0]->categoryId, m + QStringLiteral("7"));
    }

    // A value of another type where a text is read gives its literal text:
    // lists and objects whole (without the white space between tokens).
    void textFormOfOtherValues_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("list") << QByteArray("[1]") << QStringLiteral("[1]");
        QTest::newRow("empty object") << QByteArray("{}") << QStringLiteral("{}");
        // White space goes only between tokens: the blank inside "a b" stays, while [ ] shrinks to
        // [].
        QTest::newRow("spaced list") << QByteArray("[ 1 ,\n \"a b\" , [ ] ]") << QStringLiteral("[1,\"a b\",[]]");
        // The quote inside the key stays escaped, because the result is the JSON text itself and
        // not its decoded content.
        QTest::newRow("object") << QByteArray("{ \"k\" : [true, null], \"q\\\"\": \"x \" }")
                                << QStringLiteral("{\"k\":[true,null],\"q\\\"\":\"x \"}");
        QTest::newRow("number") << QByteArray("12") << QStringLiteral("12");
        QTest::newRow("true") << QByteArray("true") << QStringLiteral("true");
        // A real text is decoded, so it loses its quotes, but its outer blanks are not trimmed.
        QTest::newRow("text") << QByteArray("\" 7 \"") << QStringLiteral(" 7 ");
    }
    void textFormOfOtherValues()
    {
        QFETCH(QByteArray, value);
        QFETCH(QString, text);
        const QByteArray body = "[" + element("\"category_id\":" + value + ",\"last_modified\":" + value) + "]";
        const auto live = parseLiveList(job(body));
        const auto vod = parseVodList(job(body));
        const auto series = parseSeriesList(job(body));
        QCOMPARE(live.items.size(), 1);
        QCOMPARE(vod.items.size(), 1);
        QCOMPARE(series.items.size(), 1);
        QCOMPARE(live.items[0]->categoryId, text);
        QCOMPARE(vod.items[0]->categoryId, text);
        QCOMPARE(series.items[0]->categoryId, text);
        QCOMPARE(series.items[0]->lastModified, text);
    }

    // The name is checked for emptiness before the year is split off: a
    // name that is only a year is a title without words.
    void nameThatIsOnlyAYear_data()
    {
        // The name column holds the JSON text with its quotes; title and year are what movies and
        // series make of it. A year of 0 stands for no year found.
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("year");
        QTest::newRow("year only") << QByteArray("\"(2010)\"") << QString() << 2010;
        QTest::newRow("spaced") << QByteArray("\"  (2010) \"") << QString() << 2010;
        // 1880 is not accepted as a year, so the brackets stay in the title.
        QTest::newRow("implausible year") << QByteArray("\"(1880)\"") << QStringLiteral("(1880)") << 0;
    }
    void nameThatIsOnlyAYear()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, title);
        QFETCH(int, year);
        // The second element's name is blank after trimming and gives no item, while "(2010)" does
        // although its title ends up empty. The size of 1 checks both at once.
        const QByteArray body = "[" + element({}, name) + "," + element({}, "\"  \"") + "]"; // blank names skip
        const auto vod = parseVodList(job(body));
        const auto series = parseSeriesList(job(body));
        QCOMPARE(vod.items.size(), 1);
        QCOMPARE(series.items.size(), 1);
        QCOMPARE(vod.items[0]->name, title);
        // QCOMPARE treats null and empty strings as equal, so this needs a check of its own: the
        // title left after the split is empty but not null.
        QVERIFY(!vod.items[0]->name.isNull());
        QCOMPARE(series.items[0]->name, title);
        QCOMPARE(vod.items[0]->year.value_or(0), year);
        QCOMPARE(series.items[0]->year.value_or(0), year);
        const auto live = parseLiveList(job(body));
        QCOMPARE(live.items.size(), 1);
        // Channels do not split off a year. Cutting the first and last byte removes the JSON
        // quotes, so "  (2010) " is expected as (2010).
        QCOMPARE(live.items[0]->name, QString::fromUtf8(name.mid(1, name.size() - 2)).trimmed());
    }

    // Escaped texts decode alike whatever their length and wherever the
    // escapes stand (block edges of the fast path, the very end), plain
    // ASCII or not.
    void escapedTexts_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("text");
        // These are 17 raw bytes that decode to 16 characters. The backslash is byte 15, the last
        // of a 16-byte block, and its slash falls into the next one. In the doubled text below,
        // the second backslash is byte 32, the first of the third block.
        const QByteArray sixteen = "abcdefghijklmno\\/";
        QTest::newRow("slashes of an address")
            << QByteArray("http:\\/\\/img.example\\/posters\\/w600_and_h900\\/12-ab.jpg")
            << QStringLiteral("http://img.example/posters/w600_and_h900/12-ab.jpg");
        QTest::newRow("escape at a block's end") << sixteen + sixteen + "x"
                                                 << QStringLiteral("abcdefghijklmno/abcdefghijklmno/x");
        // The escaped quote stands right before the closing one, so the end of the text must not
        // be found one quote too early.
        QTest::newRow("escape last") << QByteArray("0123456789abcdefghij\\\"") << QStringLiteral("0123456789abcdefghij\"");
        QTest::newRow("every short escape")
            << QByteArray("a\\b\\f\\n\\r\\t\\\\\\\"\\/z") << QStringLiteral("a\b\f\n\r\t\\\"/z");
        QTest::newRow("unicode escape after 16 plain bytes")
            << QByteArray("0123456789abcdef\\/\\u00e9") << QStringLiteral("0123456789abcdef/\u00e9");
        QTest::newRow("non-ASCII beside an escape")
            << QByteArray("caf\xC3\xA9 0123456789abcdef\\/x") << QStringLiteral("caf\u00e9 0123456789abcdef/x");
        // E2 82 begins a three-byte character that the backslash cuts short. The two bytes become
        // one U+FFFD together, and the escape after them is still decoded.
        QTest::newRow("ill-formed UTF-8 beside an escape")
            << QByteArray("a\xE2\x82\\/b") << QStringLiteral("a\uFFFD/b");
    }
    void escapedTexts()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, text);
        // The same raw text goes into the fields the three parsers read, so channels, movies and
        // series are held to one result.
        const QByteArray body = "[" + element("\"stream_icon\":\"" + raw + "\",\"cover\":\"" + raw + "\"",
                                              "\"" + raw + "\"") + "]";
        const auto live = parseLiveList(job(body));
        const auto vod = parseVodList(job(body));
        const auto series = parseSeriesList(job(body));
        QCOMPARE(live.items.size(), 1);
        QCOMPARE(vod.items.size(), 1);
        QCOMPARE(series.items.size(), 1);
        QCOMPARE(live.items[0]->logo, text);
        QCOMPARE(vod.items[0]->icon, text);
        QCOMPARE(series.items[0]->cover, text);
        QCOMPARE(vod.items[0]->name, text.trimmed());
        // The address comes from the job's server, user and password and the stream id 1, so the
        // escaped texts leave it unchanged.
        QCOMPARE(live.items[0]->url, QStringLiteral("http://h/live/u/p/1.ts"));
    }

    // The time a movie was added, in local time, on both sides of the
    // changes to and from summer time.
    void addedInLocalTime()
    {
        // The zone is fixed so that the summer time changes fall at known moments on any machine.
        // tzset makes the C library take up the new value of TZ.
        const QByteArray oldZone = qgetenv("TZ");
        qputenv("TZ", "Europe/Berlin");
        ::tzset();
        // The step of 1789 seconds is just under half an hour and does not divide the hour, so the
        // samples fall on shifting minutes. They run from five hours before the change to almost
        // five hours after it.
        QList<qint64> times;
        for (qint64 t = 1711846800 - 5 * 3600; t < 1711846800 + 5 * 3600; t += 1789) // 31 March 2024, 01:00 UTC
            times << t;
        // When the clock goes back, the hour from 02:00 to 03:00 local time occurs twice, so clock
        // time alone does not settle the offset. Thirty hours on each side also cover the
        // neighbouring days.
        for (qint64 t = 1729990800 - 30 * 3600; t < 1729990800 + 30 * 3600; t += 3607) // 27 October 2024
            times << t;
        QByteArray body = "[";
        // The body holds just the bracket before the first element, so a size above 1 means that a
        // comma is due.
        for (qint64 t : times)
            body += (body.size() > 1 ? "," : "") + element("\"added\":\"" + QByteArray::number(t) + "\"");
        body += "]";
        const auto vod = parseVodList(job(body));
        QCOMPARE(vod.items.size(), times.size());
        // Items are matched to times by index, which relies on the parser keeping the order of the
        // list.
        for (qsizetype i = 0; i < times.size(); ++i) {
            const QDateTime expected = QDateTime::fromSecsSinceEpoch(times[i]);
            QCOMPARE(vod.items[i]->added.toSecsSinceEpoch(), times[i]);
            // Equal seconds prove only the same instant. The offset shows that local time was
            // worked out correctly: 3600 seconds in winter, 7200 in summer.
            QVERIFY2(vod.items[i]->added.offsetFromUtc() == expected.offsetFromUtc(), qPrintable(QString::number(times[i])));
        }
        // qgetenv gives a null array for a variable that was not set and an empty one for a
        // variable set to nothing, so isNull keeps the two apart when TZ is put back.
        if (oldZone.isNull())
            qunsetenv("TZ");
        else
            qputenv("TZ", oldZone);
        ::tzset();
    }

    // "Read as a real number": beyond a double's range there is none.
    void ratingsOutOfRange_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("present");
        QTest::addColumn<double>("rating");
        // A double ends near 1.8e308. The rating must then be absent, not infinite.
        QTest::newRow("too large") << QByteArray("1e400") << false << 0.0;
        QTest::newRow("too large, negative") << QByteArray("-1e400") << false << 0.0;
        // Too small a number rounds to zero and still counts as a rating, unlike one that is too
        // large.
        QTest::newRow("too small") << QByteArray("1e-400") << true << 0.0;
        QTest::newRow("plain") << QByteArray("7.5") << true << 7.5;
        QTest::newRow("text") << QByteArray("\"6.25\"") << true << 6.25;
    }
    void ratingsOutOfRange()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, present);
        QFETCH(double, rating);
        const QByteArray body = "[" + element("\"rating\":" + value) + "]";
        const auto vod = parseVodList(job(body));
        const auto series = parseSeriesList(job(body));
        QCOMPARE(vod.items.size(), 1);
        QCOMPARE(series.items.size(), 1);
        QCOMPARE(vod.items[0]->rating.has_value(), present);
        QCOMPARE(series.items[0]->rating.has_value(), present);
        // Where no rating is expected, the optional must not be read, and the 0.0 in that row is
        // only a filler.
        if (present) {
            QCOMPARE(*vod.items[0]->rating, rating);
            QCOMPARE(*series.items[0]->rating, rating);
        }
    }
};

// Provides a main with a QCoreApplication, so the tests need no display. The moc file is included
// below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestXtreamListParsing)
#include "tst_xtream_list_parsing.moc"
