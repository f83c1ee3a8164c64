/*
 * Checks the application's text tables through the class L: what a key renders to, which table a
 * language tag leads to, and how arguments and counts are filled in. The broad tests pass
 * recognisable arguments to the calls of a generated include and compare the results with the JSON
 * language files, which are parsed here a second time, apart from L. The other tests pin down
 * fixed texts, plural choices and odd input. Loaded tables are counted for the whole process, so
 * the test of that count has to run before another test looks up a language.
 */
#include "l10n/app_localizations.h"
#include "support/source_dir.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace vyl;

namespace {

// Sentinels that cannot collide with any text of the tables.
QString textSentinel(int n) { return QStringLiteral("\u27E6s%1\u27E7").arg(n); }
// Four digits on purpose: a number written with grouping, such as 7.001 for n = 1, would no longer
// contain 7001 and the argument check would fail.
int intSentinel(int n) { return 7000 + n; }

// The keys of a language file, read once per run (parsing one takes long
// under the sanitizers).
QJsonObject languageFile(const QString &code)
{
    // Static, so the parsed objects outlive the call and serve the later tests as well.
    static QHash<QString, QJsonObject> read;
    if (const auto it = read.constFind(code); it != read.cend())
        return *it;
    // Read from the source tree, not from what the program was built with, so the comparison has
    // its own source.
    const QString dir = test::sourceDir() + QStringLiteral("/src/l10n/");
    QFile f(dir + code + QStringLiteral(".json"));
    // Stops the whole run, because an empty result would be taken for a language that has no
    // translations yet.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot open %s", qPrintable(f.fileName()));
    return *read.insert(code, QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("keys")).toObject());
}

// What a key must render to, computed straight from the language files with
// the sentinel arguments (the count of a plural key is 7001: the other form).
QString expectedFromFile(const QJsonValue &entry, const QStringList &args)
{
    // An entry takes one of three shapes: a bare string, an object with "text", or an object with
    // "plural" and an optional prefix and suffix. An absent prefix or suffix reads as an empty
    // string and adds nothing.
    QString pattern;
    if (entry.isString()) {
        pattern = entry.toString();
    } else {
        const QJsonObject o = entry.toObject();
        if (o.contains(QStringLiteral("text"))) {
            pattern = o.value(QStringLiteral("text")).toString();
        } else {
            pattern = o.value(QStringLiteral("prefix")).toString()
                      + o.value(QStringLiteral("plural")).toObject().value(QStringLiteral("other")).toString()
                      + o.value(QStringLiteral("suffix")).toString();
        }
    }
    // Placeholders count from 1 and the list from 0, so {1} takes args.at(0). Replacing one after
    // the other is fine here because the sentinels hold no braces that a later round could hit.
    for (int i = 0; i < args.size(); ++i)
        pattern.replace(QStringLiteral("{%1}").arg(i + 1), args.at(i));
    return pattern;
}

// One key as L rendered it, with what is needed to judge the text afterwards.
struct Rendered {
    QString key;
    QString text;
    // The arguments as they must appear in the text, integers already in plain decimal form.
    QStringList args;
};

// Calls L once for each key of the generated include. The include expands VYL_L_KEY per key, and
// its call expressions refer to l, s and i by name, so these three names must stay as they are.
QList<Rendered> renderAll(const L &l)
{
    QList<Rendered> out;
    // Shared by both lambdas and emptied before each key, so it holds just the arguments of the
    // call being made.
    QStringList used;
    auto s = [&used](int n) {
        used << textSentinel(n);
        return textSentinel(n);
    };
    // Hands L a real int but notes its decimal text, since the text is what can be searched for in
    // the result.
    auto i = [&used](int n) {
        used << QString::number(intSentinel(n));
        return intSentinel(n);
    };
// The clearing must come before the call, because evaluating the call is what fills the list. The
// braces give each key its own variable named text.
#define VYL_L_KEY(name, index, call)                                                               \
    {                                                                                              \
        used.clear();                                                                              \
        QString text = call;                                                                       \
        out.append({QStringLiteral(#name), text, used});                                           \
    }
#include "l10n_generated/l_each_key.inc"
#undef VYL_L_KEY
    return out;
}

} // namespace

// Qt Test runs the slots in the order of their declaration and calls a slot ending in _data before
// the test of the same name, to fill its table.
class TestAppLocalizations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void onlyTheLanguageInUseIsRead(); // first: no table read yet
    void everyKeyRendersInEveryLanguage();
    void germanAndEnglishMatchTheLanguageFiles();
    void knownTexts_data();
    void knownTexts();
    void pluralForms_data();
    void pluralForms();
    void pluralKeys();
    void lookupCanonicalisesCodes_data();
    void lookupCanonicalisesCodes();
    void lookupRejectsUnsupportedLanguages();
    void textArgumentsStayUnchanged();
    void integersUseAsciiDigits();
};

// The application shows one language: the other 23 tables stay unread
// (all of them in memory cost megabytes for nothing).
void TestAppLocalizations::onlyTheLanguageInUseIsRead()
{
    // Holds only while nothing in this process has looked up a language.
    QCOMPARE(L::loadedLanguageCount(), 0);
    const auto english = lookupL(QStringLiteral("en"));
    QVERIFY(!renderAll(*english).isEmpty());
    // Rendering all English keys leaves the count at one, so English gets by without drawing on
    // the German table.
    QCOMPARE(L::loadedLanguageCount(), 1);
    // The second round must be served by the table already loaded.
    QVERIFY(!renderAll(*english).isEmpty());
    QCOMPARE(L::loadedLanguageCount(), 1);
}

void TestAppLocalizations::everyKeyRendersInEveryLanguage()
{
    // Rendered up front as the reference for languages that still fall back to German.
    const QList<Rendered> german = renderAll(*lookupL(QStringLiteral("de")));
    QCOMPARE(german.size(), int(L::kKeyCount));
    for (const QString &code : l10n::supportedCodes()) {
        const auto table = lookupL(code);
        QCOMPARE(table->localeName(), code);
        const QList<Rendered> all = renderAll(*table);
        // Languages without translations yet show the German text.
        const bool untranslated = code != QLatin1String("en") && languageFile(code).isEmpty();
        // The position in the list is also the key's index in L, which the comparison with keyName
        // checks along the way.
        for (int k = 0; k < all.size(); ++k) {
            const Rendered &r = all.at(k);
            QVERIFY2(!r.text.isEmpty(), qPrintable(code + QLatin1Char(':') + r.key));
            QCOMPARE(L::keyName(k), r.key);
            for (const QString &arg : r.args) {
                // Exactly one hit rules out a dropped argument, a doubled one and a reformatted
                // number. The closing bracket of the text sentinels keeps number 1 from being
                // found inside number 10.
                QVERIFY2(r.text.count(arg) == 1,
                         qPrintable(QStringLiteral("%1:%2: argument %3 in \"%4\"").arg(code, r.key, arg, r.text)));
            }
            if (untranslated)
                QCOMPARE(r.text, german.at(k).text);
        }
    }
}

// Compares two separate ways to the same text: L with its own tables, and the JSON file with the
// simple replacement above.
void TestAppLocalizations::germanAndEnglishMatchTheLanguageFiles()
{
    for (const QString code : {QStringLiteral("de"), QStringLiteral("en")}) {
        const QJsonObject file = languageFile(code);
        const QList<Rendered> all = renderAll(*lookupL(code));
        QCOMPARE(file.size(), all.size()); // both languages are complete
        for (const Rendered &r : all) {
            // Together with the equal sizes, this also shows that the file holds no key L does not
            // know.
            QVERIFY2(file.contains(r.key), qPrintable(r.key));
            QCOMPARE(r.text, expectedFromFile(file.value(r.key), r.args));
        }
    }
}

// The texts are rendered while the table is being filled, so knownTexts itself only compares two
// finished strings.
void TestAppLocalizations::knownTexts_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");
    auto de = lookupL(QStringLiteral("de"));
    auto en = lookupL(QStringLiteral("en"));
    QTest::newRow("footer de") << "de" << de->setVersionFooter("A", "1.19.213") << "A  \u2022  Version 1.19.213";
    QTest::newRow("footer en") << "en" << en->setVersionFooter("A", "1.19.213") << "A  \u2022  Version 1.19.213";
    // The German text closes its quotation with a plain straight quote, unlike the English one in
    // the next row.
    QTest::newRow("writes to de") << "de" << de->setSupportWritesTo("Liste 1")
                                  << "Schreibt an den Anbieter von \u201EListe 1\"";
    QTest::newRow("writes to en") << "en" << en->setSupportWritesTo("Liste 1")
                                  << "Writes to the provider of \u201CListe 1\u201D";
    QTest::newRow("taken over de") << "de" << de->radioTakenOver(12, "Jazz")
                                   << "12 Sender \u00FCbernommen \u2014 unter \u201EJazz\".";
    QTest::newRow("taken over en") << "en" << en->radioTakenOver(12, "Jazz")
                                   << "12 stations taken over \u2014 under \u201CJazz\u201D.";
    // Two texts that appear joined on screen. The conversion makes the sum a QString, as the
    // column needs, even where operator+ yields a string builder.
    QTest::newRow("runs until de") << "de" << QString(de->setRunsUntil("31.12.2026") + de->setDaysLeftSuffix(18))
                                   << "L\u00E4uft bis 31.12.2026  (noch 18 Tage)";
    QTest::newRow("runs until en") << "en" << QString(en->setRunsUntil("31.12.2026") + en->setDaysLeftSuffix(18))
                                   << "Runs until 31.12.2026  (18 days left)";
    QTest::newRow("profiles added") << "de" << de->setbSyncProfilesAdded(2, 5)
                                    << "2 Profil(e) dazugekommen \u2014 jetzt 5.";
    QTest::newRow("sync done en") << "en" << en->setbSyncDoneProfiles(1) << "Sync complete \u2014 1 profile(s).";
    // Minutes are not padded: 5 stays "5", not "05".
    QTest::newRow("hours minutes de") << "de" << de->libdurationHoursMinutes(1, 5) << "1 Std 5 Min";
    QTest::newRow("hours minutes en") << "en" << en->libdurationHoursMinutes(1, 5) << "1 h 5 min";
    QTest::newRow("buffer fixed") << "de" << de->setBufferFixedSecs(8) << "8 Sekunden fest";
    QTest::newRow("vpn accounts") << "en" << en->setbVpnAccounts(3, 3) << "VPN accounts (3/3)";
    QTest::newRow("no channels") << "de" << de->liveChannelCount(0, 0) << "0 von 0 Sendern";
    QTest::newRow("fsk 0 en") << "en" << en->setbFskValue(0) << "Age rating 0";
    QTest::newRow("series body") << "en" << en->libdeleteSeriesBody("Dark", 1) << "Dark (1 episodes)";
    // English shows the German words here, as the name is the same in every language.
    QTest::newRow("row new en") << "en" << en->optikRowNew() << "Neu hinzugef\u00FCgt";
    QTest::newRow("safe path en") << "en" << en->setVideoScaleSafePathRate(62, 30)
                                  << "Safe picture path (live TV): around 62 Mpixel/s \u2014 1080p at about 30 frames.";
    // The figures arrive as ready strings, so "3.5" keeps its point in German too.
    QTest::newRow("memory line") << "de" << de->setMemoryLine("?", "12", "400", "3.5", "120")
                                 << "? MB belegt  \u00B7  Bilder 12/400 (3.5 von 120 MB)";
    QTest::newRow("access group") << "de" << de->setAccessGroup() << "Zug\u00E4nge";
    // Sections count from 0 and the blank line counts as one, so section 2 is the first bulleted
    // line.
    QTest::newRow("dns hint layout") << "en"
                                     << en->shDnsHint().section(QLatin1Char('\n'), 2, 2)
                                     << "  \u2022  Check the box's WLAN/LAN (does YouTube/the browser work?)";
    QTest::newRow("dns hint server") << "de" << de->shDnsHint().section(QLatin1Char('\n'), 4, 4)
                                     << "  \u2022  Im Router einen DNS wie 1.1.1.1 setzen";
}

void TestAppLocalizations::knownTexts()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

void TestAppLocalizations::pluralForms_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("count");
    // Tells pluralForm whether the entry offers a few form. Without one, a count that would take
    // it has to end up at other.
    QTest::addColumn<bool>("hasFew");
    QTest::addColumn<int>("form");
    const int one = int(l10n::PluralForm::One), few = int(l10n::PluralForm::Few),
              other = int(l10n::PluralForm::Other);
    // A count of 1 is always one here, even in languages whose grammar knows no singular.
    QTest::newRow("ja 1") << "ja" << 1 << false << one;
    QTest::newRow("ko 1") << "ko" << 1 << false << one;
    QTest::newRow("zh 1") << "zh" << 1 << false << one;
    QTest::newRow("zh 2") << "zh" << 2 << false << other;
    // French, Portuguese and Hindi treat 0 like 1; German and English below do not.
    QTest::newRow("fr 0") << "fr" << 0 << false << one;
    QTest::newRow("pt 0") << "pt" << 0 << false << one;
    QTest::newRow("hi 0") << "hi" << 0 << false << one;
    QTest::newRow("de 0") << "de" << 0 << false << other;
    QTest::newRow("en 0") << "en" << 0 << false << other;
    QTest::newRow("cs 3") << "cs" << 3 << true << few;
    QTest::newRow("cs 5") << "cs" << 5 << true << other;
    QTest::newRow("uk 3") << "uk" << 3 << true << few;
    // Same count as the Ukrainian row above, but no few form is offered, so the result is other.
    QTest::newRow("ru 3") << "ru" << 3 << false << other;
    QTest::newRow("pl 3") << "pl" << 3 << false << other;
    // 21 ends in 1 and goes with one in Russian and Ukrainian, while 11 in the rows below is an
    // exception and goes with other.
    QTest::newRow("ru 21") << "ru" << 21 << false << one;
    QTest::newRow("uk 21") << "uk" << 21 << true << one;
    QTest::newRow("ru 11") << "ru" << 11 << false << other;
    QTest::newRow("uk 11") << "uk" << 11 << true << other;
    // Arabic has categories of its own for 0 and 2; with only one and other to choose from, both
    // go to other.
    QTest::newRow("ar 2") << "ar" << 2 << false << other;
    QTest::newRow("ar 0") << "ar" << 0 << false << other;
    QTest::newRow("ar 1") << "ar" << 1 << false << one;
}

void TestAppLocalizations::pluralForms()
{
    QFETCH(QString, locale);
    QFETCH(int, count);
    QFETCH(bool, hasFew);
    QFETCH(int, form);
    QCOMPARE(int(l10n::pluralForm(locale, count, hasFew)), form);
}

void TestAppLocalizations::pluralKeys()
{
    auto de = lookupL(QStringLiteral("de"));
    auto en = lookupL(QStringLiteral("en"));
    QCOMPARE(de->libsourceCount(1), QStringLiteral("1 Quelle"));
    QCOMPARE(de->libsourceCount(0), QStringLiteral("0 Quellen"));
    QCOMPARE(de->libsourceCount(2), QStringLiteral("2 Quellen"));
    QCOMPARE(en->libsourceCount(1), QStringLiteral("1 source"));
    QCOMPARE(en->libsourceCount(0), QStringLiteral("0 sources"));
    QCOMPARE(en->libepisodeCount(2), QStringLiteral("2 episodes"));
    QCOMPARE(de->libseriesEpisodeCount(1), QStringLiteral("Serie \u00B7 1 Folge"));
    QCOMPARE(en->libseriesEpisodeCount(1), QStringLiteral("Series \u00B7 1 episode"));
    // 21 is a plain plural in English, unlike in Russian or Ukrainian.
    QCOMPARE(en->libseriesEpisodeCount(21), QStringLiteral("Series \u00B7 21 episodes"));
    // French counts 0 as one; a key French leaves out shows the German text.
    auto fr = lookupL(QStringLiteral("fr"));
    QCOMPARE(fr->libsourceCount(0), QStringLiteral("0 source"));
    QCOMPARE(fr->libsourceCount(2), QStringLiteral("2 sources"));
    QCOMPARE(fr->optikRowNew(), de->optikRowNew());
    // Czech has a few form between one and other.
    auto cs = lookupL(QStringLiteral("cs"));
    QCOMPARE(cs->libseriesEpisodeCount(3), QStringLiteral("Seri\u00E1l \u00B7 3 epizody"));
    QCOMPARE(cs->libseriesEpisodeCount(1), QStringLiteral("Seri\u00E1l \u00B7 1 epizoda"));
    QCOMPARE(cs->libseriesEpisodeCount(5), QStringLiteral("Seri\u00E1l \u00B7 5 epizod"));
}

void TestAppLocalizations::lookupCanonicalisesCodes_data()
{
    QTest::addColumn<QString>("tag");
    QTest::addColumn<QString>("localeName");
    QTest::newRow("de") << "de" << "de";
    // An older code that is led to Romanian.
    QTest::newRow("mo") << "mo" << "ro";
    QTest::newRow("pt-BR") << "pt-BR" << "pt";
    // The POSIX spelling: both the region and the encoding behind the dot are dropped.
    QTest::newRow("posix") << "de_DE.UTF-8" << "de";
    QTest::newRow("script") << "zh-Hans-CN" << "zh";
    QTest::newRow("upper") << "EN-us" << "en";
    QTest::newRow("nb") << "nb_NO" << "nb";
}

void TestAppLocalizations::lookupCanonicalisesCodes()
{
    QFETCH(QString, tag);
    QFETCH(QString, localeName);
    // The tag is passed uncanonicalised, so lookupL has to do the reduction itself, and the
    // delegate below must agree with it.
    QCOMPARE(lookupL(tag)->localeName(), localeName);
    QVERIFY(LDelegate::isSupported(tag));
    QCOMPARE(LDelegate::load(tag)->localeName(), localeName);
    QVERIFY(!LDelegate::shouldReload());
}

void TestAppLocalizations::lookupRejectsUnsupportedLanguages()
{
    // Reducing a code and supporting it are separate matters: "iw" becomes "he", yet neither is
    // accepted below.
    QCOMPARE(l10n::canonicalLanguage(QStringLiteral("iw")), QStringLiteral("he"));
    QCOMPARE(l10n::canonicalLanguage(QStringLiteral("in")), QStringLiteral("id"));
    QCOMPARE(l10n::canonicalLanguage(QStringLiteral("C")), QString());
    QVERIFY(!LDelegate::isSupported(QStringLiteral("he")));
    QVERIFY(!LDelegate::isSupported(QStringLiteral("iw")));
    // This overload takes a QLocale; the Brazilian region must not stand in the way of the one
    // Portuguese table.
    QVERIFY(LDelegate::isSupported(QLocale(QLocale::Portuguese, QLocale::Brazil)));
    for (const QString tag : {QStringLiteral("iw"), QStringLiteral("xx"), QString(), QStringLiteral("sw-KE")}) {
        try {
            lookupL(tag);
            // Reached only if lookupL did not throw. QFAIL returns from the test, so the remaining
            // tags are then not tried.
            QFAIL(qPrintable(QStringLiteral("no error for ") + tag));
        } catch (const UnsupportedLocaleError &e) {
            const QString message = QString::fromStdString(e.what());
            // The message must quote the tag as it was passed in: "iw", not the canonical "he".
            QVERIFY2(message.startsWith(QStringLiteral("L.delegate failed to load unsupported locale \"")
                                        + tag + QLatin1Char('"')),
                     qPrintable(message));
        }
    }
}

void TestAppLocalizations::textArgumentsStayUnchanged()
{
    // Outer spaces, quotes, a line break and text that looks like placeholders: trimming, escaping
    // or a second replacement would each show.
    const QString name = QStringLiteral("  \"Anna\" \u201Eb\u201C\nzweite Zeile {2} {1} ");
    auto de = lookupL(QStringLiteral("de"));
    QCOMPARE(de->shPinForProfile(name), QStringLiteral("PIN f\u00FCr \"") + name + QLatin1Char('"'));
    // Inserted text is never scanned for placeholders again.
    QCOMPARE(de->setKeyAssigned(QStringLiteral("{2}"), QStringLiteral("{1}")),
             QStringLiteral("\u201E{2}\u201C liegt jetzt auf: {1}"));
    // {1} becomes the text "{2}", which is left alone; the pattern's own {2} becomes x; {3} has no
    // argument and stays as written.
    QCOMPARE(l10n::compose(u"{1}{2}{3}", {QStringLiteral("{2}"), QStringLiteral("x")}),
             QStringLiteral("{2}x{3}"));
    // None of these names an argument that was given. In particular {12} is not read as {1} with a
    // 2 behind it.
    QCOMPARE(l10n::compose(u"{} {0} {12} {a}", {QStringLiteral("x")}), QStringLiteral("{} {0} {12} {a}"));
}

void TestAppLocalizations::integersUseAsciiDigits()
{
    // Copies the current default, as the loop changes it for the whole process.
    const QLocale before;
    for (const QString code : {QStringLiteral("ar"), QStringLiteral("hi"), QStringLiteral("de"),
                               QStringLiteral("en")}) {
        QLocale::setDefault(QLocale(code)); // must not matter
        auto l = lookupL(code);
        const QString text = l->setBufferFixedSecs(1080);
        QVERIFY2(text.contains(QStringLiteral("1080")), qPrintable(code + QLatin1Char(':') + text));
        // These would be the German and the English way of grouping thousands.
        QVERIFY(!text.contains(QStringLiteral("1.080")) && !text.contains(QStringLiteral("1,080")));
        // The minus must be the ASCII hyphen, not a typographic minus sign.
        QVERIFY(l->setConnections(-3, 1080).contains(QStringLiteral("-3")));
    }
    QLocale::setDefault(before);
}

// Needs no window system, only a QCoreApplication. The moc include belongs here because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestAppLocalizations)
#include "tst_app_localizations.moc"
