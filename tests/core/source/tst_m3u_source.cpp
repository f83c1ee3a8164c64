/*
 * Checks how playlist text is turned into channels, movies and series, and how the result is kept
 * between requests. Most tests pass bytes to parseM3uEntries, which gives the raw entries, or to
 * parseM3u, which also sorts them by address and title and gives them ids. Many rows place a
 * separator, quote or letter at a chosen offset, because the text is read in blocks and a block's
 * edge must not change the result. The last two tests load the playlist from a FakeProvider
 * through XtreamClient and count the downloads. The kept playlist is static state of M3uSource, so
 * cleanup drops it after each test.
 */
#include "core/config/settings_fixture.h"
#include "core/net/http_client.h"
#include "core/source/m3u_source.h"
#include "core/source/stable_id.h"
#include "core/xtream/xtream_client.h"
#include "support/fake_provider.h"
#include "support/manual_clock.h"

#include <QTest>

using namespace vyl;
using test::FakeProvider;

namespace {

// The body is a C string and would end at a NUL byte. Callers that build it as a QByteArray pass
// constData().
QByteArray playlist(const char *body) { return QByteArray("#EXTM3U\n") + body; }

// The pointer leads into the caller's list and is valid only as long as that list is unchanged.
// Any other number of entries gives null, so QVERIFY(only(e)) stops a test before it reads e[0]
// from an empty list.
const M3uEntry *only(const QList<M3uEntry> &entries)
{
    return entries.size() == 1 ? &entries.first() : nullptr;
}

} // namespace

// Tests with a table get their rows from the slot of the same name ending in _data; Qt Test then
// runs the test once per row, with cleanup after each.
class TestM3uSource : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { M3uSource::forget(); }

    void stableIds()
    {
        // A fixed number pins the hash itself. The other checks compare two computed values and
        // would still pass if both changed together, while ids stored earlier would no longer
        // match.
        QCOMPARE(stableId(u"abc"), 440920331);
        // Hashing the prefix and the address in two steps must equal hashing the joined text, or
        // an id would depend on how it was put together.
        QCOMPARE(StableHash().addLatin1("m3u-live:").add(u"http://x/1.ts").id(), stableId(u"m3u-live:http://x/1.ts"));
        QVERIFY(stableId(u"m3u-live:\u00e4\u4e2d") > 0);
        // The same as masking to 31 bits after every step, also for long
        // texts and code units above 255.
        auto stepwise = [](QStringView t) {
            // Masking early or late gives the same id: the low 31 bits of an XOR or a product
            // depend only on the low 31 bits of what goes in, so the top bit never reaches them.
            quint32 h = 2166136261u;
            for (QChar c : t)
                h = ((h ^ c.unicode()) * 16777619u) & 0x7FFFFFFFu;
            // With the top bit masked off the value fits a positive int, and 0 is replaced by 1,
            // so an id is never 0 or negative.
            return h == 0 ? 1 : int(h);
        };
        // Over 500 units long, with letters on both sides of U+00FF, so that a faster path for
        // long or narrow text has to agree as well.
        const QString longText = QStringLiteral("m3u-live:http://provider.example:8080/live/äöü/中文/") + QString(500, u'x');
        for (const QString &t : {QStringLiteral("a"), QStringLiteral("m3u-vod:http://h/m.mkv"), longText})
            QCOMPARE(stableId(t), stepwise(t));
    }

    void clean_data()
    {
        QTest::addColumn<QString>("in");
        QTest::addColumn<QString>("out");
        // This title has no blank, so its dots are taken as separators.
        QTest::newRow("dots") << "Movie.Name.2019" << "Movie Name 2019";
        QTest::newRow("underscores") << "The_Office" << "The Office";
        // Three separators in a row become one blank, not three.
        QTest::newRow("runs") << "A._.B" << "A B";
        // A single real blank is enough to show that the dots belong to the text, so "Mr." keeps
        // its dot.
        QTest::newRow("blank keeps dots") << "Mr. Robot" << "Mr. Robot";
        // Blanks at both ends go, and a tab counts as white space like any other.
        QTest::newRow("white space") << "  Das   Erste\tHD " << "Das Erste HD";
        QTest::newRow("empty") << "   " << "";
        QTest::newRow("already clean, long") << "Der Name der Rose (1986) HD" << "Der Name der Rose (1986) HD";
        // The blanks are units 7 and 8, counted from 0, so one ends the first eight units and the
        // other starts the next. Looking at each eight alone would miss the pair.
        QTest::newRow("two blanks across eight units") << "ABCDEFG  HIJKLMNOP" << "ABCDEFG HIJKLMNOP";
        // Here the blanks are units 15 and 16 of 18, so the pair lies across the second edge of
        // eight, with only one letter after it.
        QTest::newRow("two blanks at the end of a long text") << "ABCDEFGHIJKLMNO  P" << "ABCDEFGHIJKLMNO P";
        QTest::newRow("long dotted") << "The.Long.Movie.Name.2019.1080p" << "The Long Movie Name 2019 1080p";
        QTest::newRow("non-ASCII") << "Café  Noir" << "Café Noir";
        // U+00A0 is not ASCII but counts as white space and becomes an ordinary blank.
        QTest::newRow("no-break space") << QStringLiteral("Das\u00A0Erste") << "Das Erste";
        // The same for U+3000, this time in a text of more than sixteen units, next to other
        // non-ASCII letters.
        QTest::newRow("ideographic space in a long text") << QStringLiteral("K\u00f6nig der L\u00f6wen\u3000HD")
                                                          << QStringLiteral("K\u00f6nig der L\u00f6wen HD");
        // U+0085 is left alone inside a title and is not turned into a blank.
        QTest::newRow("next line inside stays") << QStringLiteral("K\u00f6nig\u0085Der L\u00f6we")
                                                << QStringLiteral("K\u00f6nig\u0085Der L\u00f6we");
        QTest::newRow("control character") << "Das\x01Erste" << "Das\x01Erste";
        // Ten units: the first eight are 0 to 7 and the last eight are 2 to 9. The blanks at 7 and
        // 8 lie across the end of the first group and are together only in the second.
        QTest::newRow("two blanks where the last eight of ten start") << "ABCDEFG  H" << "ABCDEFG H";
        // Thirteen units: the last eight are 5 to 12 and hold both blanks, at 10 and 11; the first
        // eight hold neither.
        QTest::newRow("two blanks where the last eight overlap") << "ABCDEFGHIJ  K" << "ABCDEFGHIJ K";
        // The blank is unit 8 and the dot unit 12 of 14. The blank must be known when the dot is
        // reached, or the dot would be replaced.
        QTest::newRow("blank where the last eight start") << "ABCDEFGH IJK.L" << "ABCDEFGH IJK.L";
        // The dot is unit 11 of 13, so the first eight units look clean and only the rest shows
        // that there is work to do.
        QTest::newRow("dot only in the last eight") << "ABCDEFGHIJK.L" << "ABCDEFGHIJK L";
        // Twelve units, with the blanks at 7 and 8 again, but now with three letters after them.
        QTest::newRow("two blanks across the halves of twelve") << "ABCDEFG  HIJ"
                                                                << "ABCDEFG HIJ";
        // 33 units with the blanks at 15 and 16, either side of the edge between the first sixteen
        // and the second.
        QTest::newRow("two blanks across 16 bytes") << "ABCDEFGHIJKLMNO  QRSTUVWXYZABCDEF"
                                                    << "ABCDEFGHIJKLMNO QRSTUVWXYZABCDEF";
        // The tab is unit 19 of 21, past the first sixteen and outside a full second group.
        QTest::newRow("tab in a long text") << "ABCDEFGHIJKLMNOPQRS\tT"
                                            << "ABCDEFGHIJKLMNOPQRS T";
        // The underscore is unit 26 of 30, again in the part left over after the first sixteen.
        QTest::newRow("long underscores") << "ABCDEFGHIJKLMNOPQRSTUVWXYZ_ABC"
                                          << "ABCDEFGHIJKLMNOPQRSTUVWXYZ ABC";
    }
    void clean()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        QCOMPARE(_clean(in), out);
    }

    // The same titles read from a playlist, as a channel's and as a movie's
    // name (an entry without a title is left out).
    void cleanInPlaylist_data() { clean_data(); }
    void cleanInPlaylist()
    {
        QFETCH(QString, in);
        QFETCH(QString, out);
        const QByteArray title = in.toUtf8();
        // Here the title arrives as UTF-8 bytes inside a longer text, so it starts at another
        // offset than in clean(). The .ts address makes a channel of it and the .mkv address a
        // movie, and both must clean the title the same way.
        const M3uContent c =
            parseM3u("#EXTM3U\n#EXTINF:-1," + title + "\nhttp://h/1.ts\n#EXTINF:-1," + title + "\nhttp://h/1.mkv\n");
        // The row of blanks only has an empty result, so neither list may get an entry for it.
        QCOMPARE(c.live.size(), out.isEmpty() ? 0 : 1);
        QCOMPARE(c.movies.size(), out.isEmpty() ? 0 : 1);
        if (!out.isEmpty()) {
            QCOMPARE(c.live[0]->name, out);
            QCOMPARE(c.movies[0]->name, out);
        }
    }

    void entries()
    {
        // A quoted comma does not separate.
        auto e = parseM3uEntries(playlist("#EXTINF:-1 tvg-logo=\"http://l/1.png\" group-title=\"News, Sport\",Channel One\nhttp://h/1.ts\n"));
        QVERIFY(only(e));
        QCOMPARE(e[0].title, QStringLiteral("Channel One"));
        QCOMPARE(e[0].group, QStringLiteral("News, Sport"));
        QCOMPARE(e[0].logo, QStringLiteral("http://l/1.png"));
        QCOMPARE(e[0].url, QStringLiteral("http://h/1.ts"));
        // A missing attribute gives a null string, which can be told from an empty one by
        // isNull().
        QVERIFY(e[0].description.isNull());

        // tvg-name only when the title after the comma is empty.
        e = parseM3uEntries(playlist("#EXTINF:-1 tvg-name=\"Eins HD\",\nhttp://h/1.ts\n"
                                     "#EXTINF:-1 tvg-name=\"Zwei HD\",Zwei\nhttp://h/2.ts\n"
                                     "#EXTINF:-1,\nhttp://h/3.ts\n"));
        // Three entries go in and two come out: the third has neither a title nor a tvg-name, so
        // it is dropped although its address is good.
        QCOMPARE(e.size(), 2);
        QCOMPARE(e[0].title, QStringLiteral("Eins HD"));
        QCOMPARE(e[1].title, QStringLiteral("Zwei"));

        // Addresses without their own #EXTINF are ignored; options keep the entry open.
        e = parseM3uEntries(playlist("http://h/0.ts\n#EXTINF:-1,Eins\n#EXTVLCOPT:http-user-agent=x\nhttp://h/1.ts\nhttp://h/2.ts\n"));
        // The first address comes before any #EXTINF. The option line leaves "Eins" waiting, 1.ts
        // completes it, and 2.ts then finds no open entry.
        QVERIFY(only(e));
        QCOMPARE(e[0].url, QStringLiteral("http://h/1.ts"));

        // Blank group, missing quotes, plot, later attribute wins, upper-case names.
        e = parseM3uEntries(playlist("#EXTINF:-1 group-title=\"  \" tvg-logo=nolink TVG-PLOT=\"Handlung\" tvg-description=\"Text\",A\nhttp://h/a.ts\n"));
        QVERIFY(only(e));
        // A group of blanks counts as no group, and the logo's value without quotes is not read at
        // all.
        QVERIFY(e[0].group.isNull());
        QVERIFY(e[0].logo.isNull());
        // tvg-plot and tvg-description fill the same field, and the one further right in the line
        // is the one that stays.
        QCOMPARE(e[0].description, QStringLiteral("Text"));
    }

    void damagedFiles_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("titles");
        // The #EXTM3U line is not required; an #EXTINF with an address is enough.
        QTest::newRow("no header") << QByteArray("#EXTINF:-1,Eins\nhttp://h/1.ts\n") << QStringList{"Eins"};
        // The three mark bytes before the header do no harm, and the last address counts even
        // without a line end.
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF#EXTM3U\n#EXTINF:-1,Eins\nhttp://h/1.ts") << QStringList{"Eins"};
        // Both kinds of line end may occur in one file. A carriage return left on the title would
        // make the comparison fail.
        QTest::newRow("CR/LF mix") << QByteArray("#EXTM3U\r\n#EXTINF:-1,Eins\r\nhttp://h/1.ts\n#EXTINF:-1,Zwei\nhttp://h/2.ts\r\n")
                                   << QStringList{"Eins", "Zwei"};
        // The second entry stops inside its attributes and has no address, so only the complete
        // first one is kept.
        QTest::newRow("truncated") << QByteArray("#EXTM3U\n#EXTINF:-1,Eins\nhttp://h/1.ts\n#EXTINF:-1 group-title=\"Fil")
                                   << QStringList{"Eins"};
        // Nothing in the text shows that the address was cut, so the entry is kept with what is
        // there.
        QTest::newRow("cut in an address") << QByteArray("#EXTM3U\n#EXTINF:-1,Eins\nhttp://h/1.t") << QStringList{"Eins"};
        // Each of the two bad bytes becomes its own replacement character, and the text around
        // them survives.
        QTest::newRow("invalid UTF-8") << QByteArray("#EXTM3U\n#EXTINF:-1,Ka\xFF\xFEnal\nhttp://h/1.ts\n")
                                       << QStringList{QStringLiteral("Ka\uFFFD\uFFFDnal")};
        // Bad bytes stand in a group, a title, an address and as a whole title. None of them costs
        // an entry: a title of just one bad byte reads as a replacement character and is therefore
        // not empty.
        QTest::newRow("bad bytes beside good entries")
            << QByteArray("#EXTM3U\n#EXTINF:-1 group-title=\"G\xC3\",Eins\xE2\nhttp://h/1.ts\n#EXTINF:-1,Zwei\n"
                          "http://h/\xFF/2.mkv\n#EXTINF:-1,\xFF\nhttp://h/3.ts\n#EXTINF:-1,Vier\nhttp://h/4.ts\n")
            << QStringList{QStringLiteral("Eins\uFFFD"), "Zwei", QStringLiteral("\uFFFD"), "Vier"};
        // The quote is never closed, so no comma lies outside quotes. The comma inside the open
        // value then separates after all, or the title would be lost.
        QTest::newRow("unbalanced quote") << QByteArray("#EXTM3U\n#EXTINF:-1 group-title=\"News,Eins\nhttp://h/1.ts\n")
                                          << QStringList{"Eins"};
        // The commas in "x,y" and "z,w" follow an odd number of quotes and are skipped. The next
        // comma follows four quotes and separates; the one in the title comes too late to matter.
        QTest::newRow("quoted commas before the separator")
            << QByteArray("#EXTINF:-1 a=\"x,y\" b=\"z,w\",Eins, Zwei\nhttp://h/1.ts\n") << QStringList{"Eins, Zwei"};
        // The first comma after the closed value separates, and the quotes behind it belong to the
        // title.
        QTest::newRow("comma between quoted values") << QByteArray("#EXTINF:-1 a=\"x\",Eins \"y,z\"\nhttp://h/1.ts\n")
                                                     << QStringList{"Eins \"y,z\""};
        // One value has no quotes and another has a blank before its quote. Neither may hide the
        // tvg-name after them, which is needed here because the title is empty.
        QTest::newRow("bare and spaced equals signs")
            << QByteArray("#EXTINF:-1 tvg-id=k1 x= \"y\" tvg-name=\"Name\",\nhttp://h/1.ts\n") << QStringList{"Name"};
        // The value is 3002 bytes long with a comma near its end, so the quote count has to hold
        // over a long stretch.
        QTest::newRow("very long attribute line")
            << QByteArray("#EXTINF:-1 x=\"" + QByteArray(3000, 'a') + ",b\" y=\"\",Eins\nhttp://h/1.ts\n") << QStringList{"Eins"};
        // A login page sent in place of a playlist has no #EXTINF and gives no entries, not an
        // error.
        QTest::newRow("html page") << QByteArray("<!DOCTYPE html>\n<html><body>Login</body></html>\n") << QStringList{};
        QTest::newRow("empty") << QByteArray() << QStringList{};
        QTest::newRow("only newlines") << QByteArray("\n\n\r\n") << QStringList{};
    }
    void damagedFiles()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, titles);
        QStringList got;
        for (const auto &e : parseM3uEntries(text))
            got << e.title;
        // Compares order as well as content: the entries come out as they stand in the file.
        QCOMPARE(got, titles);
        const M3uContent c = parseM3u(text); // never throws
        // No title here has an episode tag, so channels and movies together must account for every
        // entry.
        QCOMPARE(c.live.size() + c.movies.size(), titles.size());
    }

    // Titles and logos with accented letters and broken sequences read as
    // the general UTF-8 decoder reads them, whichever kind of entry.
    void textDecoding_data()
    {
        // Only the input is listed. The expected text is computed in textDecoding() with
        // QString::fromUtf8, so a broken sequence must give the same replacement characters as Qt
        // does.
        QTest::addColumn<QByteArray>("title");
        QTest::newRow("accented") << QByteArray("Caf\xC3\xA9 K\xC3\xB6nig");
        // DF BF is U+07FF, the last letter that fits two bytes, and C2 80 is U+0080, the first
        // that needs them.
        QTest::newRow("highest two-byte letter") << QByteArray("\xDF\xBF x \xC2\x80");
        // The lead byte is the title's last, so the next byte is the line end; in the logo it is
        // the dot of ".png". Neither may be swallowed as its second half.
        QTest::newRow("cut off at the end") << QByteArray("Caf\xC3");
        // C0 and C1 never start a valid sequence, since their letters would fit one byte.
        QTest::newRow("overlong") << QByteArray("A\xC0\x80 B\xC1\xBF");
        // The byte after each C3 is plain ASCII, so the lead byte is replaced and the "(" must
        // stay.
        QTest::newRow("no continuation") << QByteArray("\xC3(\xC3 ");
        // A three-byte sign after a two-byte letter: handling only two-byte letters is not enough
        // for this title.
        QTest::newRow("three bytes after two") << QByteArray("\xC3\xA9 \xE2\x82\xAC 5");
        // The second character lies above U+FFFF and becomes two UTF-16 units, so four bytes do
        // not give one unit.
        QTest::newRow("four bytes") << QByteArray("\xC3\xA9\xF0\x9F\x98\x80");
        QTest::newRow("lone continuation") << QByteArray("\xC3\xA9\x80");
        // The letter takes bytes 7 and 8, so its halves fall on both sides of the first eight
        // bytes.
        QTest::newRow("accent as the last of 9 bytes") << QByteArray("ABCDEFG\xC3\xA9");
        // The same at the next size: the halves are bytes 15 and 16.
        QTest::newRow("accent as the last of 17 bytes") << QByteArray("ABCDEFGHIJKLMNO\xC3\xA9");
        // Sixteen ASCII bytes come first, and the only non-ASCII character starts exactly behind
        // them.
        QTest::newRow("three bytes after 16") << QByteArray("ABCDEFGHIJKLMNOP\xE2\x82\xAC");
        // One byte short of sixteen here and one byte past thirty-two in the next row, the lengths
        // where a loop over blocks is left with the most or the least.
        QTest::newRow("ASCII, 15 bytes") << QByteArray("ABCDEFGHIJKLMNO");
        QTest::newRow("ASCII, 33 bytes") << QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456");
    }
    void textDecoding()
    {
        QFETCH(QByteArray, title);
        // The title also goes into the logo, nine bytes after its start, so each sequence is read
        // at a second offset.
        const QByteArray logo = "http://l/" + title + ".png";
        const M3uContent c = parseM3u(playlist(("#EXTINF:-1 tvg-logo=\"" + logo + "\"," + title + "\nhttp://h/1.ts\n" +
                                                "#EXTINF:-1 tvg-logo=\"" + logo + "\"," + title + "\nhttp://h/1.mkv\n")
                                                   .constData()));
        QCOMPARE(c.live.size(), 1);
        QCOMPARE(c.movies.size(), 1);
        const QString expected = _clean(QString::fromUtf8(title));
        QCOMPARE(c.live[0]->name, expected);
        QCOMPARE(c.movies[0]->name, expected);
        // Names are cleaned, logos are only decoded: blanks and dots in an address must stay as
        // they are.
        QCOMPARE(c.live[0]->logo, QString::fromUtf8(logo));
        QCOMPARE(c.movies[0]->icon, QString::fromUtf8(logo));
    }

    // The attribute names that count, in any case, and only as whole names.
    void attributeNames_data()
    {
        QTest::addColumn<QByteArray>("attributes");
        QTest::addColumn<QString>("logo");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("description");
        // A null string stands for "not found". QCOMPARE treats null and empty strings as equal,
        // so these rows show that no value was read, not which of the two came back.
        const QString none;
        QTest::newRow("upper case") << QByteArray("TVG-LOGO=\"L\" GROUP-TITLE=\"G\" TVG-DESCRIPTION=\"D\"") << "L" << "G" << "D";
        QTest::newRow("mixed case") << QByteArray("Tvg-Logo=\"L\" Group-Title=\"G\" tvg-Plot=\"P\"") << "L" << "G" << "P";
        // Extra letters before or after a known name make it another name, so a search for the
        // name inside the text would be wrong.
        QTest::newRow("longer names") << QByteArray("x-tvg-logo=\"L\" group-title2=\"G\" tvg-descriptions=\"D\"") << none
                                      << none << none;
        // A carriage return is 0x0D and a dash 0x2D. They differ in the very bit that separates
        // upper from lower case, so ignoring that bit for the whole name would wrongly accept this
        // one.
        QTest::newRow("carriage return for the dash")
            << QByteArray("tvg\rlogo=\"L\" group\rtitle=\"G\" tvg\rdescription=\"D\"") << none << none << none;
        QTest::newRow("right after the colon") << QByteArray("group-title=\"G\"") << none << "G" << none;
        // The value of the longer name tvg-logox must not be taken for the logo that follows it.
        QTest::newRow("after other names") << QByteArray("tvg-id=\"1\" tvg-logox=\"X\" tvg-logo=\"L\"") << "L" << none << none;
    }
    void attributeNames()
    {
        QFETCH(QByteArray, attributes);
        QFETCH(QString, logo);
        QFETCH(QString, group);
        QFETCH(QString, description);
        // "#EXTINF:" directly before the attributes: the name may start the text after it.
        const QByteArray line = attributes.startsWith("group") ? "#EXTINF:" + attributes : "#EXTINF:-1 " + attributes;
        const auto e = parseM3uEntries(playlist((line + ",Eins\nhttp://h/1.ts\n").constData()));
        QVERIFY(only(e));
        QCOMPARE(e[0].logo, logo);
        QCOMPARE(e[0].group, group);
        QCOMPARE(e[0].description, description);
    }

    // Values in quotes and what lies around them, line by line: a value runs
    // to the next quote, and the first comma after an even number of quotes
    // separates the title. Each line is read at the end of the text and with
    // more text after it (where its blocks are read whole).
    void quotedValues_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("logo");
        QTest::addColumn<QString>("group");
        QTest::addColumn<QString>("description");
        const QString none;
        // Commas and equals signs inside quotes belong to the value, and the title keeps its own
        // comma.
        QTest::newRow("commas and equals signs in values")
            << QByteArray("#EXTINF:-1 tvg-logo=\"http://l/a.png?x=1,2\" group-title=\"A=B, C\",Eins, zwei")
            << "Eins, zwei"
            << "http://l/a.png?x=1,2"
            << "A=B, C" << none;
        // Whatever follows the separator is title text, even if it looks like an attribute, so
        // there is no logo here.
        QTest::newRow("names and quotes in the title")
            << QByteArray("#EXTINF:-1 group-title=\"G\",Name=\"X\" tvg-logo=\"L\"") << "Name=\"X\" tvg-logo=\"L\""
            << none << "G" << none;
        // The stray quote is the first and the one after tvg-logo= the second. The comma after L
        // thus follows an even number and separates, the rest is title, and the logo's value has
        // no closing quote before it.
        QTest::newRow("a quote that opens no value")
            << QByteArray("#EXTINF:-1 a\"b tvg-logo=\"L,M\" group-title=\"G\",T") << "M\" group-title=\"G\",T" << none
            << none << none;
        // The first equals sign has no name, so its quote opens no value. The quote after
        // tvg-logo= does, and its value runs to the next quote, which is the one after x=. Four
        // quotes come before the comma, so it separates.
        QTest::newRow("a value in quotes after no name") << QByteArray("#EXTINF:-1 =\"a tvg-logo=\" x=\"b\",T") << "T"
                                                         << " x=" << none << none;
        // The logo's value ends at the next quote, which was meant to open the group, so the group
        // is lost. Three quotes come before the only comma, and it still separates because no
        // better one follows.
        QTest::newRow("a value left open") << QByteArray("#EXTINF:-1 tvg-logo=\"L group-title=\"G\",T") << "T"
                                           << "L group-title=" << none << none;
        // The empty tvg-name does not count, so "A" is the first with a value and "B" cannot
        // replace it. For the description it is the other way round: "D" replaces "P".
        QTest::newRow("the first tvg-name counts")
            << QByteArray(
                   "#EXTINF:-1 tvg-name=\"\" tvg-name=\"A\" tvg-name=\"B\" tvg-plot=\"P\" tvg-description=\"D\",")
            << "A" << none << none << "D";
        // Without a comma the whole line is attributes. They are still read, and the tvg-name
        // gives the title.
        QTest::newRow("no separator") << QByteArray("#EXTINF:-1 tvg-name=\"N\" tvg-logo=\"L\"") << "N"
                                      << "L" << none << none;
        // 19 bytes come before the 31 letters. Counted from the start of the line, the equals sign
        // after group-title is then byte 63 and its quote byte 64, on either side of the edge
        // between two blocks of 64.
        QTest::newRow("equals sign ending a block, its quote starting the next")
            << "#EXTINF:-1 tvg-id=\"" + QByteArray(31, 'i') + "\" group-title=\"G\",T"
            << "T" << none << "G" << none;
        // The value fills bytes 21 to 160 of the line and so touches three blocks of 64. In the
        // middle one there is no quote at all, so being inside a value has to be carried over.
        QTest::newRow("a value over three blocks")
            << "#EXTINF:-1 tvg-logo=\"" + QByteArray(70, ',') + QByteArray(70, '=') + "\",T"
            << "T" << QString(QByteArray(70, ',') + QByteArray(70, '=')) << none << none;
    }
    void quotedValues()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, title);
        QFETCH(QString, logo);
        QFETCH(QString, group);
        QFETCH(QString, description);
        const QByteArray entry = line + "\nhttp://h/1.ts?a=1,\"2\"\n"; // marks on the next line are not the line's
        // The added line starts with "#" and makes no entry, so both texts must give the same
        // single result.
        for (const QByteArray &text : {"#EXTM3U\n" + entry, "#EXTM3U\n" + entry + "#" + QByteArray(200, '-') + "\n"}) {
            const auto e = parseM3uEntries(text);
            QVERIFY(only(e));
            QCOMPARE(e[0].title, title);
            QCOMPARE(e[0].logo, logo);
            QCOMPARE(e[0].group, group);
            QCOMPARE(e[0].description, description);
        }
    }

    // An open value ends with its line: a quote on the next one does not close it.
    void openValueEndsWithItsLine()
    {
        for (const QByteArray &tail : {QByteArray(), "#" + QByteArray(200, '-') + "\n"}) {
            const auto e = parseM3uEntries(playlist("#EXTINF:-1 group-title=\"G,Eins\nhttp://h/\"1.ts\n") + tail);
            QVERIFY(only(e));
            QCOMPARE(e[0].title, QStringLiteral("Eins"));
            // The group has no closing quote on its own line, so it is dropped and not filled with
            // a guess.
            QVERIFY(e[0].group.isNull());
            // The quote that might have closed the value stays part of the address.
            QCOMPARE(e[0].url, QStringLiteral("http://h/\"1.ts"));
        }
    }

    void sorting()
    {
        // Address and title decide together. An episode tag counts only with a movie or series
        // address: the first two entries have the same title, but .mkv makes an episode and .ts a
        // channel. The /series/ folder is enough without a file ending, and "1x03" is read like
        // "S01E03".
        const M3uContent c = parseM3u(playlist(
            "#EXTINF:-1 tvg-logo=\"http://l/s.png\" group-title=\"Serien\",My.Show.S02E05.Finale\nhttp://h/a.mkv\n"
            "#EXTINF:-1,My.Show.S02E05.Finale\nhttp://h/a.ts\n"
            "#EXTINF:-1 group-title=\"Serien\",My Show S01E07\nhttp://h/series/u/p/b.mp4\n"
            "#EXTINF:-1,Show 1x03 - Pilot\nhttp://h/series/u/p/c\n"
            "#EXTINF:-1,Show S2 E5\nhttp://h/d.MP4\n"
            "#EXTINF:-1,S01E02\nhttp://h/e.mkv\n"
            "#EXTINF:-1 tvg-plot=\"Ein Film\",Der Film (2019)\nhttp://h/movie/u/p/f.avi\n"
            "#EXTINF:-1,Der Film (1899)\nhttp://h/g.mpeg\n"
            "#EXTINF:-1,Zweimal\nhttp://h/same.ts\n"
            "#EXTINF:-1,Zweimal\nhttp://h/same.ts\n"));
        // Live: the .ts episode title and the two same addresses.
        QCOMPARE(c.live.size(), 3);
        QCOMPARE(c.live[0]->name, QStringLiteral("My Show S02E05 Finale"));
        QCOMPARE(c.live[0]->id, stableId(u"m3u-live:http://h/a.ts"));
        // Equal addresses give equal ids, but both entries stay in the list as separate objects.
        // An id from a playlist is therefore not unique.
        QCOMPARE(c.live[1]->id, c.live[2]->id);
        QVERIFY(c.live[1] != c.live[2]);

        QCOMPARE(c.series.size(), 2);
        const auto myShow = c.series[0];
        QCOMPARE(myShow->name, QStringLiteral("My Show"));
        // The id comes from the name in lower case, which is why the dotted and the plain spelling
        // met in one series.
        QCOMPARE(myShow->seriesId, stableId(u"m3u-series:my show"));
        // Cover and category come from the entry of the first episode; the second has a group but
        // no logo.
        QCOMPARE(myShow->cover, QStringLiteral("http://l/s.png"));
        QCOMPARE(myShow->categoryId, QStringLiteral("Serien"));
        QCOMPARE(myShow->lastModified, QString(""));
        const auto eps = c.episodes.value(myShow->seriesId);
        QCOMPARE(eps.size(), 2);
        // The playlist has season 2 before season 1, so this order comes from sorting.
        QCOMPARE(eps[0]->season, 1); // sorted by season, then number
        QCOMPARE(eps[0]->episodeNum, 7);
        // Nothing follows the tag in this title, so one is made from the numbers, without leading
        // zeros.
        QCOMPARE(eps[0]->title, QStringLiteral("S1 E7"));
        QCOMPARE(eps[1]->season, 2);
        QCOMPARE(eps[1]->episodeNum, 5);
        QCOMPARE(eps[1]->title, QStringLiteral("Finale"));
        QCOMPARE(eps[1]->id, stableId(u"m3u-ep:http://h/a.mkv"));

        const auto show = c.episodes.value(c.series[1]->seriesId);
        QCOMPARE(c.series[1]->name, QStringLiteral("Show"));
        QCOMPARE(show.size(), 2);
        QCOMPARE(show[0]->season, 1);
        QCOMPARE(show[0]->episodeNum, 3);
        QCOMPARE(show[0]->title, QStringLiteral("Pilot"));
        // The tag may have a blank between its halves, and the ending .MP4 counts in upper case
        // too.
        QCOMPARE(show[1]->title, QStringLiteral("S2 E5"));

        QCOMPARE(c.movies.size(), 3);
        // A tag with nothing before it names no show, so the entry falls back to the movies.
        QCOMPARE(c.movies[0]->name, QStringLiteral("S01E02")); // no show: a movie
        QCOMPARE(c.movies[1]->name, QStringLiteral("Der Film (2019)"));
        QCOMPARE(c.movies[1]->year, 2019);
        QCOMPARE(c.movies[1]->plot, QStringLiteral("Ein Film"));
        QCOMPARE(c.movies[1]->streamId, stableId(u"m3u-vod:http://h/movie/u/p/f.avi"));
        // 1899 in brackets is not accepted as a year, so the field stays unset.
        QVERIFY(!c.movies[2]->year);
    }

    // Where the episode tag is found: the first "s"/"S" with digits that
    // goes on to a whole tag, group 1 ending before the separators in front
    // of it; never across a line end.
    void episodeTags_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("show"); // empty: a movie
        QTest::addColumn<int>("season");
        QTest::addColumn<int>("episode");
        QTest::addColumn<QString>("episodeTitle");
        // Neither the first nor the last letter of "Sons" has a digit after it, so the search goes
        // on to the real tag.
        QTest::newRow("letter s without digits first") << "Sons S01E02" << "Sons" << 1 << 2 << "S1 E2";
        // "S5" has its digits but no episode part, and it stays in the name of the show.
        QTest::newRow("an s with digits that is no tag") << "S5 Show S01E02 Rest" << "S5 Show" << 1 << 2 << "Rest";
        // All four separators before the tag are removed from the name. The tag itself may be in
        // lower case with single digits.
        QTest::newRow("separators before the tag") << "Show.-_ s3e4" << "Show" << 3 << 4 << "S3 E4";
        QTest::newRow("no separator") << "ShowS01E02" << "Show" << 1 << 2 << "S1 E2";
        // A season has at most two digits, so there is no tag in this title and it is a movie.
        QTest::newRow("three season digits") << "Show S123E4" << "" << 0 << 0 << "";
        // "S1" fails at the x. The search must go on behind it and find "S2 E22"; the dash before
        // "Pilot" is not part of the episode's title.
        QTest::newRow("later s after a failed one") << "Show S1x S2 E22 - Pilot" << "Show S1x" << 2 << 22 << "Pilot";
        // Three digits are allowed for the episode, though not for the season.
        QTest::newRow("long title") << "A rather long show name here S10E100" << "A rather long show name here" << 10
                                    << 100 << "S10 E100";
        // U+2028 does not end a line of the playlist, so it reaches the title. Inside the name of
        // the show it prevents a match; as one of the separators two rows below it does not.
        QTest::newRow("line end before the tag") << QStringLiteral("Show\u2028Two S01E02") << "" << 0 << 0 << "";
        QTest::newRow("carriage return before the tag") << "Show\rTwo S01E02" << "" << 0 << 0 << "";
        QTest::newRow("line end in the separators") << QStringLiteral("Show \u2028S01E02") << "Show" << 1 << 2
                                                    << "S1 E2";
        // The text after the tag must not contain a line end either, or the whole title is no
        // episode.
        QTest::newRow("line end after the tag") << QStringLiteral("Show S01E02\u2028Rest") << "" << 0 << 0 << "";
    }
    void episodeTags()
    {
        QFETCH(QString, title);
        QFETCH(QString, show);
        QFETCH(int, season);
        QFETCH(int, episode);
        QFETCH(QString, episodeTitle);
        const M3uContent c = parseM3u(playlist(("#EXTINF:-1," + title.toUtf8() + "\nhttp://h/1.mkv\n").constData()));
        // For a movie the season, episode and title columns of the row are only fillers and are
        // not compared.
        if (show.isEmpty()) {
            QCOMPARE(c.movies.size(), 1);
            QVERIFY(c.series.isEmpty());
            return;
        }
        QCOMPARE(c.series.size(), 1);
        QCOMPARE(c.series[0]->name, show);
        const auto eps = c.episodes.value(c.series[0]->seriesId);
        QCOMPARE(eps.size(), 1);
        QCOMPARE(eps[0]->season, season);
        QCOMPARE(eps[0]->episodeNum, episode);
        QCOMPARE(eps[0]->title, episodeTitle);
    }

    // Addresses that make an entry a movie, the marks at any place and in
    // any case.
    void movieAddresses_data()
    {
        QTest::addColumn<QByteArray>("url");
        QTest::addColumn<bool>("movie");
        QTest::newRow("short") << QByteArray("http://h/x.mkv") << true;
        QTest::newRow("at the end, upper case") << QByteArray("http://host.example/abc.MKV") << true;
        // The mark may stand before a query; it need not end the address.
        QTest::newRow("in the middle") << QByteArray("http://host.example/a/b/c/d/e/f/g.mp4?x=1&y=2") << true;
        // "/movie/" takes bytes 15 to 21, so only its first slash lies in the first sixteen bytes.
        QTest::newRow("folder across 16 bytes") << QByteArray("http://hostname/movie/1") << true;
        QTest::newRow("series folder") << QByteArray("http://example.com/Series/u/p/1") << true;
        // The folder needs its closing slash: "/seriesx/" only starts like the mark.
        QTest::newRow("longer folder name") << QByteArray("http://example.com/seriesx/u/p/1") << false;
        // Here and in the next row the address ends inside the mark. The bytes after it belong to
        // the next line and must not complete it.
        QTest::newRow("mark cut off at the end") << QByteArray("http://host.example.org/file.mp") << false;
        QTest::newRow("dot m at the end") << QByteArray("http://host.example.org/file.m") << false;
        QTest::newRow("mpeg") << QByteArray("http://host.example.org/file.MPEG") << true;
        QTest::newRow("live") << QByteArray("http://host.example.org:8080/live/u/p/1.ts") << false;
        QTest::newRow("upper-case folder") << QByteArray("http://host.example.org/MOVIE/1") << true;
        // 0x0F differs from "/" (0x2F) only in the bit that also separates upper from lower case,
        // so folding case must not make a slash of it. The literal is split so that the "1" is not
        // read as part of the escape.
        QTest::newRow("control byte for the folder's slash") << QByteArray("http://host.example.org/movie\x0f"
                                                                           "1")
                                                             << false;
        // The same trap for a digit: 0x14 differs from "4" (0x34) in that one bit.
        QTest::newRow("control byte for the digit") << QByteArray("http://host.example.org/file.mp\x14") << false;
    }
    void movieAddresses()
    {
        QFETCH(QByteArray, url);
        QFETCH(bool, movie);
        const M3uContent c = parseM3u(playlist(("#EXTINF:-1,Film\n" + url + "\n").constData()));
        // Checking both lists also shows that the entry landed in exactly one of them.
        QCOMPARE(c.movies.size(), movie ? 1 : 0);
        QCOMPARE(c.live.size(), movie ? 0 : 1);
    }

    // Each address's id is the hash of the whole address, also where it
    // shares its start with the address before it of its kind (a shared
    // start is hashed once), in plain ASCII or not.
    void addressIdsWithSharedStarts()
    {
        // The second and third addresses part inside a letter: "ä" is C3 A4 and "ö" is C3 B6, so
        // they share a byte more than they share letters. Since the hash works on letters, a start
        // shared in bytes must be cut back. The two equal addresses test a shared start that is
        // the whole address.
        const QStringList urls = {QStringLiteral("http://h/\u00e4/1.ts"), QStringLiteral("http://h/\u00e4\u00f6/2.ts"),
                                  QStringLiteral("http://h/\u00f6/3.ts"),  QStringLiteral("http://h/\u00f6/3\u00e9.ts"),
                                  QStringLiteral("http://h/\u4e2d/4.ts"),  QStringLiteral("http://h/\u4e2d/4.ts"),
                                  QStringLiteral("http://h/a/5.ts"),        QStringLiteral("http://h/\u00e4/1.mkv"),
                                  QStringLiteral("http://h/\u00e4/12.mkv"), QStringLiteral("http://h/\u00e4\u00e4/1.mkv")};
        QByteArray text = "#EXTM3U\n";
        for (const QString &url : urls)
            text += "#EXTINF:-1,Name\n" + url.toUtf8() + "\n";
        const M3uContent c = parseM3u(text);
        // The seven .ts addresses come first and the three .mkv addresses last, so the movies
        // start at urls[7] below.
        QCOMPARE(c.live.size(), 7);
        QCOMPARE(c.movies.size(), 3);
        for (int i = 0; i < 7; ++i) {
            QCOMPARE(c.live[i]->url, urls[i]);
            QCOMPARE(c.live[i]->id, stableId(QStringLiteral("m3u-live:") + urls[i]));
        }
        for (int i = 0; i < 3; ++i)
            QCOMPARE(c.movies[i]->streamId, stableId(QStringLiteral("m3u-vod:") + urls[7 + i]));

        // Longer addresses: each shares all but its last two units with the
        // one after it, which parts from it one place later (the 11th to
        // the 50th unit).
        const QString base = QStringLiteral("http://provider.example:8080/live/u/p/abcdefghijklmnopqrstuvwxyz");
        // Every third address gets "ä" and the others "#", so addresses with and without non-ASCII
        // letters follow each other. The "#" is never first in the line, so none of them reads as
        // a comment, and none has a movie mark.
        QStringList longUrls;
        for (int k = 0; k < 40; ++k)
            longUrls.append(base.left(10 + k) + (k % 3 ? QChar(u'#') : QChar(u'\u00e4')) + QString::number(k % 5));
        QByteArray longText = "#EXTM3U\n";
        for (const QString &url : longUrls)
            longText += "#EXTINF:-1,Name\n" + url.toUtf8() + "\n";
        const M3uContent l = parseM3u(longText);
        QCOMPARE(l.live.size(), longUrls.size());
        for (int i = 0; i < longUrls.size(); ++i) {
            QCOMPARE(l.live[i]->url, longUrls[i]);
            QCOMPARE(l.live[i]->id, stableId(QStringLiteral("m3u-live:") + longUrls[i]));
        }
    }

    void seriesKeys_data()
    {
        QTest::addColumn<QString>("show");
        QTest::newRow("ascii") << QStringLiteral("My Show");
        // "Ü" has to be lowered as well, while "ß" is lower case already and stays one letter.
        QTest::newRow("umlauts") << QStringLiteral("ÜBER Straße");
        QTest::newRow("greek") << QStringLiteral("ΣΟΦΙΑ");
        QTest::newRow("dotted capital I") << QStringLiteral("İstanbul"); // lowers to two units
        // Both signs take two UTF-16 units each, and lowering must not treat the halves as letters
        // of their own.
        QTest::newRow("outside the BMP") << QStringLiteral("\U0001D400 Show \U0001F600");
    }

    // The series id is the hash of the show in lower case, as Qt lowers it,
    // and two spellings of one show are one series.
    void seriesKeys()
    {
        QFETCH(QString, show);
        const QByteArray name = show.toUtf8();
        // The first entry has the show as given and the second in lower case. They must end up in
        // one series, which keeps the spelling seen first.
        const M3uContent c = parseM3u(playlist("#EXTINF:-1," + name + " S01E01\nhttp://h/1.mkv\n#EXTINF:-1," +
                                               show.toLower().toUtf8() + " S01E02\nhttp://h/2.mkv\n"));
        QCOMPARE(c.series.size(), 1);
        QCOMPARE(c.series[0]->name, show);
        QCOMPARE(c.series[0]->seriesId, stableId(QStringLiteral("m3u-series:") + show.toLower()));
        QCOMPARE(c.episodes.value(c.series[0]->seriesId).size(), 2);
    }

    void throughTheClientFromTheSettings()
    {
        test::SettingsFixture settings;
        // It has to exist before the first download, since the age of the kept playlist is
        // measured against it.
        test::ManualClock clock;
        FakeProvider provider;
        QVERIFY(provider.listen());
        test::await(settings.s.saveM3u(provider.m3uUrl()));
        XtreamClient client(settings.s.xtreamConfig());
        QCOMPARE(client.config().kind, SourceKind::m3u);
        const auto &sizes = provider.catalogue().sizes();

        const auto live = test::await(client.getLiveStreams());
        QCOMPARE(live.size(), sizes.channels);
        QCOMPARE(live[0]->name, provider.catalogue().channelName(0));
        QVERIFY(live[0]->url.endsWith(QLatin1String("/live/anna/geheim/1000.ts")));
        QCOMPARE(live[0]->categoryId, QStringLiteral("Live 1"));
        const auto movies = test::await(client.getVodStreams());
        QCOMPARE(movies.size(), sizes.movies);
        const auto series = test::await(client.getSeries());
        QCOMPARE(series.size(), sizes.series);
        const auto details = test::await(client.getSeriesDetails(series[0]->seriesId));
        // The episodes are grouped by season, so the size here is the number of seasons, not of
        // episodes.
        QCOMPARE(details.episodes.size(), sizes.seasons);
        QCOMPARE(details.season(1).size(), sizes.episodesPerSeason);
        QCOMPARE(details.season(1).first()->episodeNum, 1);
        const auto liveCats = test::await(client.getLiveCategories());
        QCOMPARE(liveCats.size(), sizes.liveCategories);
        // A playlist knows only group titles, so the same text serves as id and as name.
        QCOMPARE(liveCats[0]->name, liveCats[0]->id);
        int total = 0;
        for (const auto &cat : liveCats)
            total += cat->count.value_or(0);
        // The counts add up to the number of channels, so each channel is counted in one category
        // and none is left out.
        QCOMPARE(total, sizes.channels);
        // A category picks from the kept playlist and causes no download.
        const auto oneCategory = test::await(client.getVodStreams(QStringLiteral("Filme 102")));
        QVERIFY(!oneCategory.isEmpty() && oneCategory.size() < movies.size());
        // This kind of source has no programme guide, so the answer is an empty list and not an
        // error.
        QVERIFY(test::await(client.getShortEpg(1000, 3)).isEmpty());
        QCOMPARE(provider.requestCount(QStringLiteral("m3u")), 1); // one download served all of it
        QCOMPARE(provider.lastHeader(QStringLiteral("/get.php"), "User-Agent"), QByteArray("Vyl/1.19.213"));

        // Six hours later the playlist is fetched again.
        clock.advance(M3uSource::CacheMs - 1);
        test::await(client.getLiveStreams());
        QCOMPARE(provider.requestCount(QStringLiteral("m3u")), 1);
        clock.advance(1);
        test::await(client.getLiveStreams());
        QCOMPARE(provider.requestCount(QStringLiteral("m3u")), 2);

        // Switching the playlist drops the kept one, also a switch to the active one.
        test::await(settings.s.switchPlaylist(settings.s.activePlaylistId));
        test::await(XtreamClient(settings.s.xtreamConfig()).getLiveStreams());
        QCOMPARE(provider.requestCount(QStringLiteral("m3u")), 3);
        test::await(settings.s.addSourcePlaylist({}, SourceKind::xtream, QStringLiteral("Andere"), QStringLiteral("p"),
                                                 {}, QStringLiteral("u")));
        test::await(settings.s.saveM3u(provider.m3uUrl()));
        // The address is the same as before, yet it is downloaded once more, so what was kept must
        // not be found again by its address alone.
        test::await(XtreamClient(settings.s.xtreamConfig()).getLiveStreams());
        QCOMPARE(provider.requestCount(QStringLiteral("m3u")), 4);
    }

    void failures()
    {
        FakeProvider provider;
        QVERIFY(provider.listen());
        XtreamConfig config{{}, {}, {}, SourceKind::m3u, provider.m3uUrl()};
        XtreamClient client(config);

        // The fault applies to one request only, so the steps below do not disturb each other.
        provider.setFault(QStringLiteral("m3u"), FakeProvider::Fault::Status, 1);
        try {
            test::await(client.getLiveStreams());
            QFAIL("no error");
        } catch (const HttpError &e) {
            QCOMPARE(e.status, 500);
            // The stream addresses contain the login, so the text of an error must not repeat the
            // password.
            QVERIFY(!QString::fromStdString(e.what()).contains(QLatin1String("geheim")));
        }
        // An empty answer and a login page with status 200 give empty lists
        // and are not kept: the next request asks again.
        provider.setFault(QStringLiteral("m3u"), FakeProvider::Fault::EmptyBody, 1);
        QVERIFY(test::await(client.getVodStreams()).isEmpty());
        provider.setFault(QStringLiteral("m3u"), FakeProvider::Fault::NotJson, 1);
        QVERIFY(test::await(client.getLiveStreams()).isEmpty());
        // Counted after both unusable answers. The next call must download once, and getSeries
        // after it not at all.
        const int before = provider.requestCount(QStringLiteral("m3u"));
        QCOMPARE(test::await(client.getLiveStreams()).size(), provider.catalogue().sizes().channels);
        QCOMPARE(provider.requestCount(QStringLiteral("m3u")), before + 1);
        test::await(client.getSeries());
        QCOMPARE(provider.requestCount(QStringLiteral("m3u")), before + 1); // a usable playlist is kept

        // An address of blanks counts as none: the list is empty and no exception is thrown.
        XtreamClient none(XtreamConfig{{}, {}, {}, SourceKind::m3u, QStringLiteral("  ")});
        QVERIFY(test::await(none.getSeries()).isEmpty());
    }
};

// Nothing here needs a window system, so a plain core application is enough for the event loop
// behind the requests. The .moc include after it belongs to the Q_OBJECT class declared in this
// .cpp file.
QTEST_GUILESS_MAIN(TestM3uSource)
#include "tst_m3u_source.moc"
