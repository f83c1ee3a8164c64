// The 22 translated language files against the German reference: every key
// there (or deliberately German), plural forms as each language gives them,
// no text silently left German, the literal texts every language keeps, and
// what `L` of each language composes from arguments and counts.
//
// That each argument occurs exactly once is checked by the build's generator.

#include "l10n/app_localizations.h"
#include "support/source_dir.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <functional>
#include <memory>
#include <unicode/locid.h>
#include <unicode/plurrule.h>

using namespace vyl;

namespace {

// The "keys" object of one language file, keyed by text name. Copies are cheap because Qt's JSON
// objects share their data until one of them is changed.
QJsonObject keysOf(const QString &code)
{
    // Lives for the whole run. Several tests ask for the same file once per key or per table row,
    // and parsing it each time would add up.
    static QHash<QString, QJsonObject> cache;
    auto it = cache.constFind(code);
    if (it != cache.constEnd())
        return *it;
    QFile f(test::sourceDir() + QStringLiteral("/src/l10n/") + code + QStringLiteral(".json"));
    // Ends the run at once. An empty object instead would fall back to German for each key and
    // blur the reports.
    if (!f.open(QIODevice::ReadOnly))
        qFatal("cannot open %s", qPrintable(f.fileName()));
    const QJsonObject keys = QJsonDocument::fromJson(f.readAll()).object().value(QStringLiteral("keys")).toObject();
    cache.insert(code, keys);
    return keys;
}

// Everything but German, the reference the others are held against. English counts as a
// translation here.
QStringList translatedCodes()
{
    QStringList codes = l10n::supportedCodes();
    codes.removeOne(QStringLiteral("de"));
    return codes;
}

// The entry a language shows for a key: its own, else German's.
QJsonValue shownEntry(const QString &code, const QString &key)
{
    // Falls back key by key, so a file may lack single entries. A key that German lacks too gives
    // an undefined value, which reads as empty text further on.
    const QJsonObject own = keysOf(code);
    return own.contains(key) ? own.value(key) : keysOf(QStringLiteral("de")).value(key);
}

// Text of a plain key as a language shows it (German's entries are objects).
QString shownText(const QString &code, const QString &key)
{
    // Translations store a plain text as a bare string, German as an object with "text". A plural
    // entry has no "text", so it comes out empty here; plural keys go through shownEntry instead.
    const QJsonValue v = shownEntry(code, key);
    return v.isString() ? v.toString() : v.toObject().value(QStringLiteral("text")).toString();
}

// The raw German text with its placeholders still in it, for comparing with what another file
// holds.
QString germanText(const QString &key)
{
    return shownText(QStringLiteral("de"), key);
}

// Keys whose text is the same in every language (English included): the
// file may leave them out (they fall back) or repeat the German text.
const QStringList kSameInEveryLanguage = {
    // Names of the look and its tiles, kept German by design.
    QStringLiteral("optikRowNew"), QStringLiteral("optikRowNewSeries"), QStringLiteral("optikTileLiveSub"),
    QStringLiteral("optikTileMoviesSub"), QStringLiteral("optikTileSeriesSub"), QStringLiteral("setLook"),
    QStringLiteral("setLookHint"), QStringLiteral("setLookClassic"), QStringLiteral("setLookTiles"),
    QStringLiteral("setLookLikeDevice"),
    // "PIN" and "{1} — {2}" (channel — title) read the same everywhere.
    QStringLiteral("shPin"), QStringLiteral("libplannedTitle")};

// Keys that keep the German text in some languages.
const QHash<QString, QStringList> kGermanIn = {
    {QStringLiteral("setBufferTitle"), {QStringLiteral("hu")}},
    {QStringLiteral("setVideoScaleAuto"), {QStringLiteral("da"), QStringLiteral("sv")}},
    {QStringLiteral("setKeyDefault"), {QStringLiteral("da"), QStringLiteral("nb"), QStringLiteral("sv")}},
    {QStringLiteral("setbStorageInternal"), {QStringLiteral("da"), QStringLiteral("nl"), QStringLiteral("ro")}},
    {QStringLiteral("setBenchRowDecoder"),
     {QStringLiteral("en"), QStringLiteral("it"), QStringLiteral("nl"), QStringLiteral("pt")}},
    {QStringLiteral("setBenchRowImage"), {QStringLiteral("sv")}},
    {QStringLiteral("libstop"), {QStringLiteral("nl")}},
    {QStringLiteral("libslideshowStart"), {QStringLiteral("nl")}},
    {QStringLiteral("libslideshowStart5s"), {QStringLiteral("nl")}},
    {QStringLiteral("libname"), {QStringLiteral("en")}},
    {QStringLiteral("libkindImage"), {QStringLiteral("nb")}},
    {QStringLiteral("libaddress"), {QStringLiteral("da"), QStringLiteral("fr"), QStringLiteral("nb")}},
};

// Texts that are simply the same words in a language as in German. Anything
// else identical to the German text is a key left untranslated.
const QHash<QString, QStringList> kSameWords = {
    // "OK" is the button word of nearly every language.
    {QStringLiteral("cs"), {QStringLiteral("OK"), QStringLiteral("Server: {1}")}},
    {QStringLiteral("el"), {QStringLiteral("OK")}},
    {QStringLiteral("fi"), {QStringLiteral("OK"), QStringLiteral("Radio")}},
    {QStringLiteral("hu"), {QStringLiteral("OK")}},
    {QStringLiteral("ja"), {QStringLiteral("OK")}},
    {QStringLiteral("ru"), {QStringLiteral("OK")}},
    {QStringLiteral("uk"), {QStringLiteral("OK")}},
    {QStringLiteral("es"), {QStringLiteral("Radio")}},
    {QStringLiteral("it"), {QStringLiteral("OK"), QStringLiteral("Radio"), QStringLiteral("Server: {1}")}},
    {QStringLiteral("pt"), {QStringLiteral("OK"), QStringLiteral("Status: {1}")}},
    {QStringLiteral("tr"), {QStringLiteral("Liste")}},
    {QStringLiteral("fr"),
     {QStringLiteral("OK"), QStringLiteral("Radio"), QStringLiteral("Version {1}"),
      QStringLiteral("{1}  \u2022  Version {2}"), QStringLiteral("Liste"), QStringLiteral("Pause")}},
    {QStringLiteral("pl"),
     {QStringLiteral("OK"), QStringLiteral("Radio"), QStringLiteral("Start"), QStringLiteral("Status: {1}"),
      QStringLiteral("Profile")}},
    // Romanian plural "filme"; loan words shared with German.
    {QStringLiteral("ro"),
     {QStringLiteral("OK"), QStringLiteral("Radio"), QStringLiteral("Filme"), QStringLiteral("Filme (VOD)"),
      QStringLiteral("Privat"), QStringLiteral("Server: {1}"), QStringLiteral("Favorit"), QStringLiteral("Original")}},
    // English loans in German.
    {QStringLiteral("en"),
     {QStringLiteral("OK"), QStringLiteral("Radio"), QStringLiteral("Start"), QStringLiteral("Version {1}"),
      QStringLiteral("{1}  \u2022  Version {2}"), QStringLiteral("Server: {1}"), QStringLiteral("Status: {1}"),
      QStringLiteral("Design"), QStringLiteral("Support"), QStringLiteral("Pause"), QStringLiteral("Original")}},
    {QStringLiteral("nl"),
     {QStringLiteral("OK"), QStringLiteral("Radio"), QStringLiteral("Start"), QStringLiteral("Server-URL"),
      QStringLiteral("Server: {1}"), QStringLiteral("Status: {1}"), QStringLiteral("Support"), QStringLiteral("Alle"),
      QStringLiteral("Alle ({1})")}},
    // The Scandinavian languages share many short words with German.
    {QStringLiteral("da"), {QStringLiteral("OK"),          QStringLiteral("Radio"),
                            QStringLiteral("Start"),       QStringLiteral("Privat"),
                            QStringLiteral("Aktiv"),       QStringLiteral("Aktiv \u00B7 {1}"),
                            QStringLiteral("Version {1}"), QStringLiteral("{1}  \u2022  Version {2}"),
                            QStringLiteral("Server-URL"),  QStringLiteral("Server: {1}"),
                            QStringLiteral("Status: {1}"), QStringLiteral("Liste"),
                            QStringLiteral("Alle"),        QStringLiteral("Alle ({1})"),
                            QStringLiteral("Support"),     QStringLiteral("Standard (Downloads/{1})"),
                            QStringLiteral("Kunde {1}"),   QStringLiteral("Favorit"),
                            QStringLiteral("Pause"),       QStringLiteral("Original")}},
    {QStringLiteral("nb"),
     {QStringLiteral("OK"), QStringLiteral("Radio"), QStringLiteral("Start"), QStringLiteral("Privat"),
      QStringLiteral("Aktiv"), QStringLiteral("Aktiv \u00B7 {1}"), QStringLiteral("Server-URL"),
      QStringLiteral("Server: {1}"), QStringLiteral("Status: {1}"), QStringLiteral("Liste"), QStringLiteral("Alle"),
      QStringLiteral("Alle ({1})"), QStringLiteral("Support"), QStringLiteral("Standard (Downloads/{1})"),
      QStringLiteral("Kunde {1}"), QStringLiteral("Pause"), QStringLiteral("Original")}},
    {QStringLiteral("sv"),
     {QStringLiteral("OK"), QStringLiteral("Radio"), QStringLiteral("Start"), QStringLiteral("Privat"),
      QStringLiteral("Aktiv"), QStringLiteral("Aktiv \u00B7 {1}"), QStringLiteral("Version {1}"),
      QStringLiteral("{1}  \u2022  Version {2}"), QStringLiteral("Server-URL"), QStringLiteral("Server: {1}"),
      QStringLiteral("Status: {1}"), QStringLiteral("Support"), QStringLiteral("Standard (Downloads/{1})"),
      QStringLiteral("Favorit"), QStringLiteral("Original"), QStringLiteral("Bilder")}},
};

// For table rows that hold everywhere except in a few languages. A code that is not supported is
// passed over without notice, since removeOne then finds nothing.
QStringList allBut(const QStringList &except)
{
    QStringList codes = l10n::supportedCodes();
    for (const QString &c : except)
        codes.removeOne(c);
    return codes;
}

// Lets the tables below name languages as short literals. Latin-1 is enough, as language codes are
// plain ASCII.
QStringList codes(std::initializer_list<const char *> list)
{
    QStringList out;
    for (const char *c : list)
        out << QString::fromLatin1(c);
    return out;
}

// Finds digits of other scripts, such as Arabic-Indic or Devanagari ones, which L must not
// produce.
bool hasNonAsciiDigit(const QString &text)
{
    for (const QChar c : text) {
        // isDigit accepts the decimal digits of any script, so the second condition is what lets 0
        // to 9 pass.
        if (c.isDigit() && c.unicode() >= 128)
            return true;
    }
    return false;
}

// The plain texts of a language's own file that match a pattern, as
// "key: text" lines.
QStringList textsMatching(const QString &code, const QRegularExpression &pattern)
{
    // An invalid pattern matches nothing, and a test that expects no match would then pass without
    // having looked at a single text.
    if (!pattern.isValid())
        qFatal("bad pattern %s", qPrintable(pattern.pattern()));
    QStringList out;
    // Kept in a variable because begin() and end() must come from the same living object. Only the
    // language's own entries are searched: German fallbacks would trip rules made for another
    // language, and plural entries are skipped because they are not strings.
    const QJsonObject own = keysOf(code);
    for (auto it = own.begin(); it != own.end(); ++it)
        if (it.value().isString() && pattern.match(it.value().toString()).hasMatch())
            out << it.key() + QStringLiteral(": ") + it.value().toString();
    return out;
}

} // namespace

// Tests that walk through files gather what they find in a list and check it once at the end, so
// one run names all the places to mend. A check inside such a loop ends the test at the first hit.
class TestLanguageFiles : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void everyKeyPresentOrDeliberatelyGerman();
    void pluralFormsAsTheLanguageGivesThem_data();
    void pluralFormsAsTheLanguageGivesThem();
    void noTextLeftGermanWithoutReason();
    void literalsEveryLanguageKeeps_data();
    void literalsEveryLanguageKeeps();
    void sharedLayoutOfTexts();
    void composesArgumentsAndCounts_data();
    void composesArgumentsAndCounts();
    void countsAndUnitsReadRight_data();
    void countsAndUnitsReadRight();
    void oneFormOfAddressPerFile_data();
    void oneFormOfAddressPerFile();
    void oneNameForOneThing_data();
    void oneNameForOneThing();
};

// Holds the set of keys in each file against German in both directions, then looks at a few of the
// shared texts through L itself.
void TestLanguageFiles::everyKeyPresentOrDeliberatelyGerman()
{
    const QJsonObject german = keysOf(QStringLiteral("de"));
    QStringList faults;
    for (const QString &code : translatedCodes()) {
        const QJsonObject own = keysOf(code);
        // German decides which keys exist.
        for (auto it = german.begin(); it != german.end(); ++it) {
            if (kSameInEveryLanguage.contains(it.key())) {
                // Leaving such a key out is fine, since the fallback shows the same text. Only an
                // entry that differs from German is a fault.
                if (own.contains(it.key()) && shownText(code, it.key()) != germanText(it.key()))
                    faults << code + QLatin1Char(':') + it.key() + QStringLiteral(" must stay German");
            } else if (!own.contains(it.key())) {
                // Without this report the fallback would hide the gap by showing German. Keys
                // listed in kGermanIn must be present too, even though they repeat the German
                // text.
                faults << code + QLatin1Char(':') + it.key() + QStringLiteral(" missing");
            }
        }
        // The other direction finds keys German does not have, for example a misspelled one.
        for (const QString &key : own.keys()) {
            if (!german.contains(key))
                faults << code + QLatin1Char(':') + key + QStringLiteral(" unknown");
        }
        // What the screens show for the German-everywhere keys.
        const auto l = lookupL(code);
        // The file check above cannot show that the fallback works in L, so these calls go through
        // the loaded table.
        QCOMPARE(l->optikRowNew(), QStringLiteral("Neu hinzugef\u00FCgt"));
        QCOMPARE(l->setLookClassic(), lookupL(QStringLiteral("de"))->setLookClassic());
        QCOMPARE(l->shPin(), QStringLiteral("PIN"));
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

void TestLanguageFiles::pluralFormsAsTheLanguageGivesThem_data()
{
    // Whether a language gives a few form, and whether its one and other
    // forms read the same (sources; episodes and series episodes).
    QTest::addColumn<QString>("code");
    // Each flag is compared for equality later, so a form that appears unannounced fails just like
    // one that is missing.
    QTest::addColumn<bool>("few");
    QTest::addColumn<bool>("sameSources");
    QTest::addColumn<bool>("sameEpisodes");
    for (const QString &code : l10n::supportedCodes()) {
        // Only these two files carry a few form. Giving another language one means adding it here,
        // and also in composesArgumentsAndCounts_data, which spells out the form per count.
        const bool few = code == QLatin1String("cs") || code == QLatin1String("uk");
        // In these languages the one and other forms are the same text for all three plural keys.
        const bool noNumber = codes({"ar", "hi", "hu", "ja", "ko", "tr", "zh"}).contains(code);
        // Danish and Swedish tell one source from several, but write one episode and several
        // alike.
        const bool sameEpisodes = noNumber || code == QLatin1String("da") || code == QLatin1String("sv");
        QTest::newRow(qPrintable(code)) << code << few << noNumber << sameEpisodes;
    }
}

// Each plural key, in each language, as the language's plural rule (CLDR)
// sorts the counts 0 to 200: the count's category leads to a form the file
// gives (one; few and two to few where the language gives one, else to
// other; every other category to other), that form holds the count itself
// (not a prefix or suffix around it), `L` composes exactly it, no form the
// file gives is left that no count reaches, and a form serving several
// categories does not inflect its noun by the count.
void TestLanguageFiles::pluralFormsAsTheLanguageGivesThem()
{
    QFETCH(QString, code);
    QFETCH(bool, few);
    QFETCH(bool, sameSources);
    QFETCH(bool, sameEpisodes);
    const auto l = lookupL(code);
    // Pairs each key's name in the file with the call that renders it. The lambdas hold l by
    // reference, which is fine because the list does not outlive this function. A new plural key
    // has to be added here to be checked.
    const QList<QPair<QString, std::function<QString(int)>>> keys = {
        {QStringLiteral("libsourceCount"), [&](int n) { return l->libsourceCount(n); }},
        {QStringLiteral("libepisodeCount"), [&](int n) { return l->libepisodeCount(n); }},
        {QStringLiteral("libseriesEpisodeCount"), [&](int n) { return l->libseriesEpisodeCount(n); }},
    };
    QStringList faults;
    for (const auto &[key, compose] : keys) {
        const QJsonObject entry = shownEntry(code, key).toObject();
        const QJsonObject forms = entry.value(QStringLiteral("plural")).toObject();
        // Must match both ways: a few form where none is expected fails as well.
        QVERIFY2(forms.contains(QStringLiteral("few")) == few, qPrintable(key));
        const bool same = forms.value(QStringLiteral("one")) == forms.value(QStringLiteral("other"));
        // The two episode keys share one flag, sources have their own.
        QVERIFY2(same == (key == QLatin1String("libsourceCount") ? sameSources : sameEpisodes), qPrintable(key));

        // The count has to stand in the form itself, because the prefix and suffix are the same
        // for every count.
        for (auto it = forms.begin(); it != forms.end(); ++it)
            if (!it.value().toString().contains(QLatin1String("{1}")))
                faults << QStringLiteral("%1: the %2 form \"%3\" lacks the count")
                              .arg(key, it.key(), it.value().toString());

        // A German fallback follows German's rule.
        const QString ruleOf = keysOf(code).contains(key) ? code : QStringLiteral("de");
        // ICU functions return without doing anything if the status they are given already holds
        // an error, so it has to start at zero.
        UErrorCode status = U_ZERO_ERROR;
        // forLocale hands over a new object that the caller must delete, hence the unique_ptr. It
        // can be null after an error, which the next check covers.
        const std::unique_ptr<icu::PluralRules> rules(
            icu::PluralRules::forLocale(icu::Locale(ruleOf.toLatin1().constData()), status));
        QVERIFY2(U_SUCCESS(status) && rules, qPrintable(QStringLiteral("no plural rule for ") + ruleOf));
        QHash<QString, QSet<QString>> categoriesOf; // form -> the categories it serves
        // Goes beyond 100 so that the rules for endings are met again with a hundred in front: in
        // Russian 101 and 121 take one, but 111 does not.
        for (int n = 0; n <= 200; ++n) {
            // Must be a fresh string for each count, because toUTF8String appends to what is there
            // instead of replacing it.
            std::string category;
            // L treats 1 as one in every language. The CLDR rule for Japanese, Korean or Chinese
            // would answer other, so it is not asked.
            if (n == 1)
                category = "one";
            else
                rules->select(double(n)).toUTF8String(category);
            // Two is served by the few form where the file gives one.
            const bool fewCategory = category == "few" || category == "two";
            // Examples: Ukrainian 3 is few and gets few; Russian 3 is few as well, but its file
            // gives no such form, so it gets other; Arabic 2 is two and gets other; French 0 is
            // one and gets one.
            const QString form = category == "one"   ? QStringLiteral("one")
                                 : fewCategory && few ? QStringLiteral("few")
                                                      : QStringLiteral("other");
            // Noted before the form is looked up, so the checks after the loop know each form that
            // was asked for, present or not.
            categoriesOf[form].insert(QString::fromStdString(category));
            const QString chosen = forms.value(form).toString();
            // A form that is absent reads as an empty string, the same as one that was left blank.
            if (chosen.isEmpty()) {
                faults << QStringLiteral("%1: %2 is %3, but there is no %4 form")
                              .arg(key)
                              .arg(n)
                              .arg(QString::fromStdString(category), form);
                // Comparing the rendered text as well would only report the same gap a second
                // time.
                continue;
            }
            // Built from the file alone: prefix, form and suffix are joined, then {1} is filled
            // in. Czech with 3 takes the few form and reads "Seriál · 3 epizody".
            const QString expected = QString(entry.value(QStringLiteral("prefix")).toString() + chosen +
                                             entry.value(QStringLiteral("suffix")).toString())
                                         .replace(QLatin1String("{1}"), QString::number(n));
            // L picks the form by its own rule, so a difference here can mean a wrong choice as
            // well as a wrong text.
            const QString actual = compose(n);
            if (actual != expected)
                faults << QStringLiteral("%1: %2 (%3) gives \"%4\", not \"%5\"")
                              .arg(key)
                              .arg(n)
                              .arg(QString::fromStdString(category), actual, expected);
        }
        // A form that no count leads to would be text nobody ever sees, such as a few form in a
        // language whose rule has no such category.
        for (const QString &given : forms.keys())
            if (!categoriesOf.contains(given))
                faults << QStringLiteral("%1: no count from 0 to 200 reaches the %2 form").arg(key, given);
        // A form that stands for categories whose nouns the language inflects
        // differently ("2 surse" but "20 de surse") keeps the count apart from
        // the noun, after a label ("Surse: {1}").
        const QString other = forms.value(QStringLiteral("other")).toString();
        // The order of a set is not fixed; sorting keeps the message the same from run to run.
        QStringList served = categoriesOf.value(QStringLiteral("other")).values();
        served.sort();
        // Russian is a case in point: other serves few and many, so it has to end in ": {1}". The
        // rule does not apply where only one category arrives, as in English, or where one and
        // other read the same, since the noun then does not change.
        if (served.size() > 1 && other != forms.value(QStringLiteral("one")).toString() &&
            !other.endsWith(QLatin1String(": {1}")))
            faults << QStringLiteral("%1: the other form \"%2\" serves %3; put the count after a label")
                          .arg(key, other, served.join(QLatin1Char('/')));
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

// Looks for entries that equal the German ones and are not excused by one of the three lists at
// the top, then checks that the texts listed as German by choice really are.
void TestLanguageFiles::noTextLeftGermanWithoutReason()
{
    const QJsonObject german = keysOf(QStringLiteral("de"));
    QStringList faults;
    for (const QString &code : translatedCodes()) {
        const QJsonObject own = keysOf(code);
        // Empty for a language without a list, so each match with German then counts as a fault.
        const QStringList words = kSameWords.value(code);
        for (auto it = own.begin(); it != own.end(); ++it) {
            const QString &key = it.key();
            // Two excuses that go by key. The third, kSameWords, goes by the text and so covers
            // every key that holds this text.
            if (kSameInEveryLanguage.contains(key) || kGermanIn.value(key).contains(code))
                continue;
            const QJsonObject de = german.value(key).toObject();
            if (it.value().isString()) {
                const QString text = it.value().toString();
                // Only a complete match counts. A text that shares some words with the German one
                // passes.
                if (text == de.value(QStringLiteral("text")).toString() && !words.contains(text))
                    faults << QStringLiteral("%1:%2 \"%3\"").arg(code, key, text);
            } else {
                // The plural forms are compared as a whole, so one form that happens to match
                // German is no fault.
                const QJsonObject forms = it.value().toObject().value(QStringLiteral("plural")).toObject();
                if (forms == de.value(QStringLiteral("plural")).toObject())
                    faults << QStringLiteral("%1:%2 (plural)").arg(code, key);
            }
        }
        // A key German by the notes really is German where they say so.
        for (auto it = kGermanIn.begin(); it != kGermanIn.end(); ++it) {
            // Keeps the list honest: once a language gets its own word for such a key, its code
            // has to leave kGermanIn.
            if (it.value().contains(code) && shownText(code, it.key()) != germanText(it.key()))
                faults << QStringLiteral("%1:%2 should read \"%3\"").arg(code, it.key(), germanText(it.key()));
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

// Each row names a key, a piece of text and the languages whose version of the key must contain
// it. Where languages differ, as with units or quotes, a key has several rows with separate sets
// of languages.
void TestLanguageFiles::literalsEveryLanguageKeeps_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("literal");
    QTest::addColumn<QStringList>("languages");
    const QStringList all = l10n::supportedCodes();
    // The row name joins key and literal, so the several rows of one key can be told apart in the
    // output.
    auto row = [](const char *key, const QString &literal, const QStringList &languages) {
        QTest::addRow("%s %s", key, qPrintable(literal)) << QString::fromLatin1(key) << literal << languages;
    };
    // Names, codes and numbers the texts refer to.
    for (const char *key : {"shPinForProfile", "shPinRepeat", "shWrongPin", "profilePinProtected"})
        row(key, QStringLiteral("PIN"), all);
    row("shTmdbKeyMissing", QStringLiteral("TMDB"), all);
    row("vsMoviesInLibrary", QStringLiteral("TMDB"), all);
    row("shOpenInYoutube", QStringLiteral("YouTube"), all);
    row("shTrailerNotEmbeddable", QStringLiteral("YouTube"), all);
    row("profileKidsHint", QStringLiteral("18"), all);
    row("shPinFourDigits", QStringLiteral("4"), all);
    row("setFindLegalPlaylistsHint", QStringLiteral("iptv-org"), all);
    row("setLegalPlaylistsBody", QStringLiteral("iptv-org"), all);
    row("setBundleChannelsHint", QStringLiteral("HD/FHD/4K"), all);
    row("setVideoScaleSafePathRate", QStringLiteral("1080p"), all);
    row("setBenchMeasured", QStringLiteral("1080p"), all);
    // Turkish writes the percent sign before the number, so it has a row of its own below.
    row("setVideoScale50Hint", QStringLiteral("75 %"), allBut({QStringLiteral("tr")}));
    row("setVideoScale50Hint", QStringLiteral("% 75"), {QStringLiteral("tr")});
    row("setRecordingsDefaultPath", QStringLiteral("Downloads/{1}"), all);
    row("setRecordingsUsbHint", QStringLiteral("/storage/XXXX-XXXX"), all);
    row("setRecordingsAndroidHint", QStringLiteral("/storage/XXXX-XXXX"), all);
    // The space in front belongs to the literal: the unit must stand apart from its number.
    // Finnish, French, Russian and Ukrainian abbreviate it in their own way in the following rows.
    row("setMemoryLine", QStringLiteral(" MB"), allBut(codes({"fi", "fr", "ru", "uk"})));
    row("setMemoryLine", QStringLiteral(" Mt"), {QStringLiteral("fi")});
    row("setMemoryLine", QStringLiteral(" Mo"), {QStringLiteral("fr")});
    row("setMemoryLine", QStringLiteral(" \u041C\u0411"), codes({"ru", "uk"}));
    // The example names a country. Czech and Turkish have their own in the next rows; the other
    // languages left out here are not checked for this key.
    row("setbVpnNameExample", QStringLiteral("NordVPN DE"),
        allBut(codes({"cs", "da", "fi", "nb", "nl", "pl", "ru", "tr"})));
    row("setbVpnNameExample", QStringLiteral("NordVPN CZ"), {QStringLiteral("cs")});
    row("setbVpnNameExample", QStringLiteral("NordVPN TR"), {QStringLiteral("tr")});
    row("setbVpnNordHint", QStringLiteral("Nord"), all);
    row("setbFolderNotReadable", QStringLiteral("11"), all);
    row("setbFolderNotReadable", QStringLiteral("Vyl"), all);
    // An example code a user may compare with the screen, so it must read the same character for
    // character.
    row("supAttachCodeHint", QStringLiteral("7F3KA9QC"), all);
    row("supPairCodeHint", QStringLiteral("A2C4 E6G8"), all);
    row("supOtpLabel", QStringLiteral("Google Authenticator"), all);
    row("supRemoteCodeHint", QStringLiteral("30"), all);
    row("supSendIntro", QStringLiteral("8"), all);
    row("liveNoEpg", QStringLiteral("EPG"), all);
    row("liveNoEpgForRestart", QStringLiteral("EPG"), all);
    row("vsVodTitle", QStringLiteral("VOD"), all);
    row("vsExitFullscreen", QStringLiteral("Esc"), all);
    for (const char *key :
         {"liveAccessExpired", "liveAccessExpiresToday", "liveAccessExpiresInDays", "notifyChannelExpiryHint"})
        row(key, QStringLiteral("IPTV"), all);
    row("radioEmptyBody", QStringLiteral("Radio Browser"), all);
    // Two spaces on each side of the dot, directly behind the first argument.
    row("radioNoResponse", QStringLiteral("{1}  \u00B7  "), all);
    for (const char *key : {"libreadOnlyHint", "libfilesStayHint", "setReportScopeIn", "shInstallPermissionBody",
                            "supNoSupportForPlaylist", "supAboutAppItself"})
        row(key, QStringLiteral("Vyl"), all);
    row("libnasTip", QStringLiteral("WebDAV"), all);
    row("libnasTip", QStringLiteral("smb://"), all);
    row("libsrcTypeHttp", QStringLiteral("HTTP/WebDAV"), all);
    row("libsrcTypeSmb", QStringLiteral("SMB"), all);
    row("libnetworkNas", QStringLiteral("NAS"), all);
    row("libslideshowStart5s", QStringLiteral("5"), all);
    row("setBenchProgress", QStringLiteral("4"), all);
    // A plain letter x, whereas codecUpTo below uses the real multiplication sign.
    row("setBenchImageValue", QStringLiteral("x"), all);
    row("setBenchSurfaceValue", QStringLiteral("%"), all);
    row("extPlayerNone", QStringLiteral("VLC"), all);
    row("codecUpTo", QStringLiteral("{1}\u00D7{2}"), all);
    // The search respects case, so the word must appear in small letters in these languages.
    row("codecHardware", QStringLiteral("hardware"), codes({"en", "da", "es", "it", "nl", "pt", "ro"}));
    // Arabic runs from right to left, so an arrow that leads onwards points to the left.
    row("vsDownloadStarted", QStringLiteral("\u2190 "), {QStringLiteral("ar")});
    row("vsDownloadingWhat", QStringLiteral(") \u2190 "), {QStringLiteral("ar")});
    // Each language's own quote characters around the profile name.
    row("shPinForProfile", QStringLiteral("\u00AB{1}\u00BB"), codes({"ar", "el", "uk"}));
    // French sets a space inside its guillemets, unlike the languages of the row above.
    row("shPinForProfile", QStringLiteral("\u00AB {1} \u00BB"), {QStringLiteral("fr")});
    // Opens low and closes high.
    row("shPinForProfile", QStringLiteral("\u201E{1}\u201D"), codes({"hu", "pl", "ro"}));
    row("shPinForProfile", QStringLiteral("\u300C{1}\u300D"), {QStringLiteral("ja")});
    row("shPinForProfile", QStringLiteral("\u201C{1}\u201D"), {QStringLiteral("zh")});
}

void TestLanguageFiles::literalsEveryLanguageKeeps()
{
    QFETCH(QString, key);
    QFETCH(QString, literal);
    QFETCH(QStringList, languages);
    // Catches a misspelled key in the table by name, instead of reporting an empty text for each
    // language.
    QVERIFY2(keysOf(QStringLiteral("de")).contains(key), qPrintable(key));
    QStringList faults;
    for (const QString &code : languages) {
        // Searches the raw text that ends up on screen, German fallback included. Placeholders are
        // not filled in yet, which is why literals such as {1} can be looked for.
        const QString text = shownText(code, key);
        if (!text.contains(literal))
            faults << code + QStringLiteral(": ") + text;
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

// Spacing and structure that the screens rely on and a translator can easily lose, checked partly
// on the rendered text and partly on the raw file text.
void TestLanguageFiles::sharedLayoutOfTexts()
{
    // The languages that use the same word for setStart and navStart. The rest must use two
    // different ones.
    const QStringList sameStart = codes({"cs", "da", "de", "en", "es", "nb", "nl", "pl", "pt", "ru", "sv", "tr", "uk"});
    // Wants {1}, a bullet with two spaces on both sides, some word and then {2} after a single
    // space. "{1}  •  Version {2}" fits.
    const QRegularExpression footer(QStringLiteral("^\\{1\\}  \u2022  \\S.* \\{2\\}$"));
    // A bulleted line: two spaces, the bullet, two more spaces and then text at once.
    const QRegularExpression dnsLine(QStringLiteral("^  \u2022  \\S"));
    for (const QString &code : l10n::supportedCodes()) {
        const auto l = lookupL(code);
        // QVERIFY2 wants a C string. The byte array keeps that string alive for all the checks of
        // this round.
        const QByteArray where = code.toLatin1();
        // The account card appends these to another text.
        QVERIFY2(l->setDaysLeftSuffix(3).startsWith(QLatin1String("  ")) &&
                     !l->setDaysLeftSuffix(3).startsWith(QLatin1String("   ")),
                 where);
        // Exactly one space, where the suffix above has exactly two.
        QVERIFY2(l->setTrialSuffix().startsWith(QLatin1Char(' ')) &&
                     !l->setTrialSuffix().startsWith(QLatin1String("  ")),
                 where);
        // Uses the file's text, since the pattern looks for the placeholders that L would have
        // filled in.
        QVERIFY2(footer.match(shownText(code, QStringLiteral("setVersionFooter"))).hasMatch(), where);
        // German is left out: its two texts do not have to agree.
        if (code != QLatin1String("de"))
            QVERIFY2(l->loading() == l->liveLoadingShort(), where);
        // Works in both directions: a language on the list with two different words fails, and so
        // does one off the list with the same word twice.
        QVERIFY2((l->setStart() == l->navStart()) == sameStart.contains(code), where);
        // One paragraph, a blank line and four bulleted lines.
        const QStringList dns = l->shDnsHint().split(QLatin1Char('\n'));
        // Six lines in all: the paragraph, the empty line and the four bullets.
        QVERIFY2(dns.size() == 6 && !dns.at(0).isEmpty() && dns.at(1).isEmpty(), where);
        // Starts behind the paragraph and the blank line.
        for (int i = 2; i < dns.size(); ++i)
            QVERIFY2(dnsLine.match(dns.at(i)).hasMatch(), qPrintable(code + QLatin1Char(':') + dns.at(i)));
        for (const QString &literal : {QStringLiteral("DNS"), QStringLiteral("WLAN/LAN"), QStringLiteral("YouTube")})
            QVERIFY2(l->shDnsHint().contains(literal), where);
    }
}

// Spells the expected form out by hand for each language and count, as a second opinion beside the
// ICU rules used above.
void TestLanguageFiles::composesArgumentsAndCounts_data()
{
    // The plural form each language gives the counts 0, 1, 2, 5 and 21:
    // o = one, f = few, x = other.
    const QHash<QString, QString> forms = {
        {QStringLiteral("fr"), QStringLiteral("ooxxx")}, {QStringLiteral("pt"), QStringLiteral("ooxxx")},
        {QStringLiteral("hi"), QStringLiteral("ooxxx")}, {QStringLiteral("cs"), QStringLiteral("xofxx")},
        {QStringLiteral("uk"), QStringLiteral("xofxo")}, {QStringLiteral("ru"), QStringLiteral("xoxxo")},
    };
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("form");
    // In the same order as the letters of the patterns; adding a count means adding a letter to
    // each pattern.
    const int counts[] = {0, 1, 2, 5, 21};
    for (const QString &code : l10n::supportedCodes()) {
        // The default fits languages where only 1 takes the one form.
        const QString pattern = forms.value(code, QStringLiteral("xoxxx"));
        for (int i = 0; i < 5; ++i) {
            // Letter i belongs to counts[i]. Ukrainian "xofxo" thus means other for 0, one for 1,
            // few for 2, other for 5 and one for 21.
            const QChar f = pattern.at(i);
            const QString form = f == QLatin1Char('o')   ? QStringLiteral("one")
                                 : f == QLatin1Char('f') ? QStringLiteral("few")
                                                         : QStringLiteral("other");
            QTest::addRow("%s %d", qPrintable(code), counts[i]) << code << counts[i] << form;
        }
    }
}

// Renders texts through L and builds the same texts from the files, then makes sure the arguments
// really arrived in them.
void TestLanguageFiles::composesArgumentsAndCounts()
{
    QFETCH(QString, code);
    QFETCH(int, count);
    QFETCH(QString, form);
    const auto l = lookupL(code);
    const QString n = QString::number(count);
    // Takes the pattern by value because replace changes it in place. The arguments go in one
    // after the other, so an argument must not contain the placeholder of a later one.
    auto fill = [](QString pattern, const QStringList &args) {
        for (int i = 0; i < args.size(); ++i)
            pattern.replace(QStringLiteral("{%1}").arg(i + 1), args.at(i));
        return pattern;
    };
    // Takes the form from the table row and not from l10n::pluralForm, so a wrong choice in L
    // cannot hide in the expected text as well.
    auto plural = [&](const char *key) {
        const QJsonObject o = shownEntry(code, QString::fromLatin1(key)).toObject();
        const QString chosen = o.value(QStringLiteral("plural")).toObject().value(form).toString();
        return fill(
            o.value(QStringLiteral("prefix")).toString() + chosen + o.value(QStringLiteral("suffix")).toString(), {n});
    };
    auto text = [&](const char *key, const QStringList &args) {
        return fill(shownText(code, QString::fromLatin1(key)), args);
    };

    // Holds a {1} on purpose. In fill it goes in for {1}, and that number is not searched for
    // again, so it survives; L has to leave it alone too. The leading space and the line break
    // would show any trimming.
    const QString name = QStringLiteral(" \"A\u201C \u00AB{1}\u00BB\n");
    // The order matters, as the checks below pick entries by position: 0 to 5 for the count, 4 for
    // the number 1080 and 7 for the name.
    const QList<QPair<QString, QString>> composed = {
        {l->libsourceCount(count), plural("libsourceCount")},
        {l->libepisodeCount(count), plural("libepisodeCount")},
        {l->libseriesEpisodeCount(count), plural("libseriesEpisodeCount")},
        {l->radioTakenOver(count, QStringLiteral("Jazz")), text("radioTakenOver", {n, QStringLiteral("Jazz")})},
        {l->liveChannelCount(count, 1080), text("liveChannelCount", {n, QStringLiteral("1080")})},
        {l->setDaysLeftSuffix(count), text("setDaysLeftSuffix", {n})},
        {l->libdeleteSeriesBody(name, count), text("libdeleteSeriesBody", {name, n})},
        {l->shPinForProfile(name), text("shPinForProfile", {name})},
    };
    for (const auto &[actual, expected] : composed) {
        QCOMPARE(actual, expected);
        // The comparison alone would not notice foreign digits that stand in the language file
        // itself.
        QVERIFY2(!hasNonAsciiDigit(actual), qPrintable(actual));
    }
    // Guards against a text that lost its placeholder: actual and expected would then agree, but
    // both without the number.
    for (int i = 0; i < 6; ++i)
        QVERIFY2(composed.at(i).first.contains(n), qPrintable(composed.at(i).first));
    QVERIFY(composed.at(4).first.contains(QStringLiteral("1080")));
    // The name must come out whole, inner placeholder and line break included.
    QVERIFY(composed.at(7).first.contains(name));
}


// Texts that put a count or a unit in a form the language gets wrong: Arabic
// "{1} days" takes another noun for 1, 2 and from 11 on, so a count goes
// after a label; Hindi "से" means "from", never "seconds".
void TestLanguageFiles::countsAndUnitsReadRight_data()
{
    QTest::addColumn<QString>("code");
    // A regular expression that must match no text in the file of that language.
    QTest::addColumn<QString>("wrong");
    // Looks for a placeholder followed directly by one of the nouns for day.
    QTest::newRow("ar: count before days") << QStringLiteral("ar") << QStringLiteral("\\{\\d\\} (أيام|يومًا|يوم)");
    QTest::newRow("ar: count before results") << QStringLiteral("ar") << QStringLiteral("\\{1\\} (نتيجة|نتائج)");
    // Covers the word straight after a slash or a digit, and after a number with a space when a
    // slash or bracket follows. A number followed by the word and then more text is not matched,
    // since there it can rightly mean "from".
    QTest::newRow("hi: from for seconds") << QStringLiteral("hi")
                                         << QStringLiteral("/से(?!\\S)|\\dसे|[\\d}] से(/|\\)| \\()");
}

void TestLanguageFiles::countsAndUnitsReadRight()
{
    QFETCH(QString, code);
    QFETCH(QString, wrong);
    // Only plain texts are searched, so plural entries do not come under these patterns.
    const QStringList faults = textsMatching(code, QRegularExpression(wrong));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

// Each file addresses the user in one way throughout, and Portuguese is the
// Brazilian variant: the table holds what would give away the other form in
// the file of that language (formal files: the familiar pronouns; familiar
// files: the polite imperatives and possessives).
void TestLanguageFiles::oneFormOfAddressPerFile_data()
{
    QTest::addColumn<QString>("code");
    // The words that would betray the wrong form of address, as one pattern per language.
    QTest::addColumn<QString>("wrong");
    QTest::newRow("fr: formal") << QStringLiteral("fr") << QStringLiteral("\\b(tu|te|toi|ton|ta|tes)\\b");
    QTest::newRow("cs: formal") << QStringLiteral("cs")
                            << QStringLiteral("\\b(ty|tebe|tě|ti|tvůj|tvoje|tvá|tvé|tvého|tvým|tvoji|tvou|jsi)\\b");
    QTest::newRow("el: formal") << QStringLiteral("el") << QStringLiteral("\\b(σου|εσένα|είσαι)\\b");
    // Besides the pronouns this lists European Portuguese vocabulary and its way of saying that
    // something is in progress, "a" with an infinitive.
    QTest::newRow("pt: formal, Brazil")
        << QStringLiteral("pt")
        << QStringLiteral("\\b(tu|te|teu|tua|teus|tuas|tiveres|contigo)\\b|-te\\b|secç|\\bcontactar\\b|"
                          "\\ba (pesquisar|terminar|carregar|procurar)\\b|ecrã|ficheiro|utilizador|telemóvel");
    QTest::newRow("ru: formal") << QStringLiteral("ru")
                            << QStringLiteral("\\b(ты|тебя|тебе|твой|твоя|твоё|твои|твоего|твоих|твоей)\\b");
    QTest::newRow("uk: formal") << QStringLiteral("uk")
                            << QStringLiteral("\\b(ти|тебе|твій|твоя|твоє|твої|твого|твоїх|твоєї)\\b");
    // Turkish marks the polite form by endings, so the first part looks for endings after at least
    // one other letter, and the second for whole imperatives.
    QTest::newRow("tr: familiar") << QStringLiteral("tr")
                             << QStringLiteral("\\w(iniz|ınız|unuz|ünüz|siniz|sınız|sunuz|sünüz)\\b|"
                                               "\\b(girin|deneyin|daraltın|kurun|seçin|edin|yapın|açın|bekleyin|"
                                               "yükleyin|basın|yazın)\\b");
    QTest::newRow("hu: familiar") << QStringLiteral("hu")
                            << QStringLiteral("\\b(Önnek|Önt|Öné|írjon|pontosítsa|telepítse|próbálja|válassza|"
                                              "adja meg|ellenőrizze|kattintson|nyomja)\\b");
    QTest::newRow("ro: familiar") << QStringLiteral("ro")
                            << QStringLiteral("\\b(dumneavoastră|vă|introduceți|restrângeți|instalați(-l)?|"
                                              "încercați|alegeți|verificați|apăsați|selectați|deschideți|"
                                              "așteptați)\\b");
    // The single letter u counts only in front of a listed verb, while the possessive counts on
    // its own.
    QTest::newRow("nl: familiar") << QStringLiteral("nl") << QStringLiteral("\\b(uw)\\b|\\bu (kunt|wilt|moet|hebt|bent)\\b");
    QTest::newRow("es: familiar") << QStringLiteral("es") << QStringLiteral("\\b(usted|ustedes)\\b");
    // No word boundaries here: Chinese is written without spaces, so the character usually has
    // other letters right beside it.
    QTest::newRow("zh: familiar") << QStringLiteral("zh") << QStringLiteral("您");
}

void TestLanguageFiles::oneFormOfAddressPerFile()
{
    QFETCH(QString, code);
    QFETCH(QString, wrong);
    // Ignoring case catches words at the start of a sentence. The Unicode option makes \b and \w
    // know letters beyond ASCII; without it a Cyrillic or Greek word between spaces would have no
    // boundary at all and its pattern would never match.
    const QStringList faults = textsMatching(
        code, QRegularExpression(wrong, QRegularExpression::CaseInsensitiveOption |
                                            QRegularExpression::UseUnicodePropertiesOption));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

// A thing named on a screen is named with the same word where another text
// of that screen refers to it: every word of the name (less its last letter,
// which inflection may change) stands in the other text.
void TestLanguageFiles::oneNameForOneThing_data()
{
    // The text that gives the thing its name; textKey is the text that refers to it.
    QTest::addColumn<QString>("nameKey");
    QTest::addColumn<QString>("textKey");
    // The support page's title and its first row.
    QTest::newRow("support") << QStringLiteral("setSupport") << QStringLiteral("setSupportChat");
    // The supporter screen's title and its note on encryption.
    QTest::newRow("supporter mode") << QStringLiteral("supSupporterMode") << QStringLiteral("supSupporterPlain");
}

void TestLanguageFiles::oneNameForOneThing()
{
    QFETCH(QString, nameKey);
    QFETCH(QString, textKey);
    QStringList faults;
    for (const QString &code : l10n::supportedCodes()) {
        const QString name = shownText(code, nameKey);
        const QString text = shownText(code, textKey);
        // Works on a copy, since replace changes the string and the message below needs the name
        // as it was. Hyphens become spaces, so a compound such as "Supporter-Modus" would be
        // checked as two separate words.
        const QStringList words = QString(name).replace(QLatin1Char('-'), QLatin1Char(' ')).split(
            QLatin1Char(' '), Qt::SkipEmptyParts);
        for (const QString &word : words) {
            // "Modus" would be looked for as "Modu". Words of up to three letters stay whole, as
            // the one or two letters left of them would be found in almost any text.
            const QString stem = word.size() > 3 ? word.chopped(1) : word;
            // Finds the stem anywhere, also in the middle of a longer word, so compounds and other
            // endings pass.
            if (!text.contains(stem, Qt::CaseInsensitive))
                faults << QStringLiteral("%1: \"%2\" lacks \"%3\" of \"%4\"").arg(code, text, stem, name);
        }
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

// Makes this file a test program of its own, with its own main and its own cache of language
// files, that runs without a window system.
QTEST_GUILESS_MAIN(TestLanguageFiles)
#include "tst_language_files.moc"
