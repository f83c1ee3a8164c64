/*
 * Turns a locale tag into a language table, and a message key into finished text. lookupL reduces
 * the tag to a language code and creates the matching L class. plainText, composed and pluralText
 * then fetch an entry through entryFor, which reads a language's JSON table on first use and goes
 * to German where an entry is missing. Table slots follow the order of supportedCodes(), and
 * entries follow the key index, so both orders must agree with the data. Loading is guarded by
 * once flags, the cache of plural rules by a mutex.
 */
#include "l10n/app_localizations.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QtDebug>

#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include <unicode/locid.h>
#include <unicode/plurrule.h>

// Resources of a static library must be registered explicitly.
static void initL10nResources()
{
    // The macro declares a function of the global namespace, so this helper has to stay outside
    // vyl.
    Q_INIT_RESOURCE(l10n_texts);
}

namespace vyl {

namespace {

// Sizes the arrays in Tables and must equal the length of supportedCodes(), whose positions index
// them without a bounds check.
constexpr int kLanguageCount = 24;
// Moves when a code is inserted before "de": ar is 0, cs 1, da 2, de 3.
constexpr int kGerman = 3; // index of "de" in supportedCodes()

// One message in one language. The kind tells which strings are filled; a slot the file does not
// fill stays Missing, which is what triggers the German fallback.
struct Entry {
    enum Kind : quint8 { Missing, Plain, Plural };
    Kind kind = Missing;
    QString text; // plain keys
    QString one, few, other, prefix, suffix; // plural keys
};

using Table = std::vector<Entry>;

// Always returns kKeyCount entries, whatever the file holds, so callers can index the table by key
// directly.
Table loadTable(const QString &code)
{
    Table table(L::kKeyCount);
    QFile file(QStringLiteral(":/l10n/%1.json").arg(code));
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("l10n: text table %s missing", qPrintable(code));
        return table;
    }
    // Unparsable JSON gives an empty array here, so it shows up as the entry count warning and
    // leaves each entry Missing.
    const QJsonArray entries = QJsonDocument::fromJson(file.readAll()).array();
    if (entries.size() != L::kKeyCount)
        qWarning("l10n: text table %s has %lld entries", qPrintable(code), qlonglong(entries.size()));
    // Surplus entries are ignored and absent ones stay Missing. Matching is by position alone, so
    // one entry left out in the middle shifts the texts after it.
    const int n = std::min<int>(entries.size(), L::kKeyCount);
    for (int i = 0; i < n; ++i) {
        const QJsonValue v = entries.at(i);
        Entry &e = table[size_t(i)];
        // Anything but a string or an object, such as null, stays Missing. An empty string counts
        // as Plain and is shown empty instead of falling back to German.
        if (v.isString()) {
            e.kind = Entry::Plain;
            e.text = v.toString();
        } else if (v.isObject()) {
            const QJsonObject o = v.toObject();
            e.kind = Entry::Plural;
            // An absent form reads as an empty string; pluralText takes an empty few as "this
            // language has no few form".
            e.one = o.value(QLatin1String("one")).toString();
            e.few = o.value(QLatin1String("few")).toString();
            e.other = o.value(QLatin1String("other")).toString();
            e.prefix = o.value(QLatin1String("prefix")).toString();
            e.suffix = o.value(QLatin1String("suffix")).toString();
        }
    }
    return table;
}

struct Tables {
    std::array<Table, kLanguageCount> table;
    std::array<std::once_flag, kLanguageCount> loaded;
    // Atomic because two languages can finish loading on different threads, each under its own
    // once flag.
    std::atomic<int> count{0};
};

Tables &tables()
{
    static Tables all;
    return all;
}

// A language's table, read on its first use: a process needs one language
// (and German where that one has no text), not all of them in memory.
const Table &tableOf(int language)
{
    Tables &all = tables();
    // Callers that arrive during a load wait for it. The table is not written afterwards, so the
    // returned reference can be read without a lock.
    std::call_once(all.loaded[size_t(language)], [&all, language] {
        // A separate flag, since the first loads of two languages may run at the same time and
        // both need the resources registered.
        static std::once_flag resources;
        std::call_once(resources, [] { initL10nResources(); });
        all.table[size_t(language)] = loadTable(l10n::supportedCodes().at(language));
        ++all.count;
    });
    return all.table[size_t(language)];
}

// The entry of a key in a language, or German's when the language has none.
// `language` is updated to the language whose entry was returned.
const Entry &entryFor(int key, int &language)
{
    const Entry &own = tableOf(language)[size_t(key)];
    if (own.kind != Entry::Missing)
        return own;
    // If German lacks the key too, the entry returned is still Missing and the callers show the
    // key's name.
    language = kGerman;
    return tableOf(kGerman)[size_t(key)];
}

} // namespace

// ---------------------------------------------------------------------------

L::L(const QString &localeName)
    : m_localeName(localeName)
    , m_language(int(l10n::supportedCodes().indexOf(localeName)))
{
    // indexOf gives -1 for an unlisted name. Such a table reads German texts, while localeName()
    // still returns the name passed in.
    if (m_language < 0)
        m_language = kGerman;
}

int L::loadedLanguageCount()
{
    return tables().count.load();
}

QString L::keyName(int index)
{
    if (index < 0 || index >= kKeyCount)
        return {};
    return QString::fromUtf16(kKeyNames[index]);
}

QString L::plainText(int key) const
{
    // A copy, because entryFor may switch it to German for this one key.
    int language = m_language;
    const Entry &e = entryFor(key, language);
    return e.kind == Entry::Plain ? e.text : keyName(key);
}

QString L::composed(int key, std::initializer_list<QString> args) const
{
    int language = m_language;
    const Entry &e = entryFor(key, language);
    // A key of another kind, or one without text even in German, shows its name instead of
    // failing.
    if (e.kind != Entry::Plain)
        return keyName(key);
    return l10n::compose(e.text, args);
}

QString L::pluralText(int key, int count, std::initializer_list<QString> args) const
{
    int language = m_language;
    const Entry &e = entryFor(key, language);
    if (e.kind != Entry::Plural)
        return keyName(key);
    // A German fallback text follows German's plural rule, so it reads exactly
    // as the German table would.
    const QString &rulesOf = l10n::supportedCodes().at(language);
    // The count only selects the form. To appear in the text it must also be among the arguments.
    const QString *form = &e.other;
    switch (l10n::pluralForm(rulesOf, count, !e.few.isEmpty())) {
    case l10n::PluralForm::One: form = &e.one; break;
    case l10n::PluralForm::Few: form = &e.few; break;
    case l10n::PluralForm::Other: break;
    }
    // Prefix and suffix are joined on before composing, so placeholders in them are filled as
    // well.
    return l10n::compose(QString(e.prefix + *form + e.suffix), args);
}

// ---------------------------------------------------------------------------

UnsupportedLocaleError::UnsupportedLocaleError(const QString &locale)
    : std::runtime_error(
          QStringLiteral("L.delegate failed to load unsupported locale \"%1\". "
                         "The supported languages are: %2.")
              .arg(locale, l10n::supportedCodes().join(QLatin1String(", ")))
              .toStdString())
{
}

namespace l10n {

const QStringList &supportedCodes()
{
    // The position of a code is its table index, so a change in order or number also affects
    // kGerman and kLanguageCount.
    static const QStringList codes = {
        QStringLiteral("ar"), QStringLiteral("cs"), QStringLiteral("da"), QStringLiteral("de"),
        QStringLiteral("el"), QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("fi"),
        QStringLiteral("fr"), QStringLiteral("hi"), QStringLiteral("hu"), QStringLiteral("it"),
        QStringLiteral("ja"), QStringLiteral("ko"), QStringLiteral("nb"), QStringLiteral("nl"),
        QStringLiteral("pl"), QStringLiteral("pt"), QStringLiteral("ro"), QStringLiteral("ru"),
        QStringLiteral("sv"), QStringLiteral("tr"), QStringLiteral("uk"), QStringLiteral("zh")};
    return codes;
}

QString canonicalLanguage(const QString &localeTag)
{
    QString tag = localeTag.trimmed();
    // POSIX forms: de_DE.UTF-8, sr_RS@latin.
    const qsizetype cut = tag.indexOf(QRegularExpression(QStringLiteral("[.@]")));
    if (cut >= 0)
        tag.truncate(cut);
    tag.replace(QLatin1Char('_'), QLatin1Char('-'));
    // Tested after the cut, so that "C.UTF-8" is recognised as well. These names carry no
    // language.
    if (tag.isEmpty() || tag.compare(QLatin1String("C"), Qt::CaseInsensitive) == 0
        || tag.compare(QLatin1String("POSIX"), Qt::CaseInsensitive) == 0)
        return {};
    const QByteArray utf8 = tag.toUtf8();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(utf8.constData(), status);
    if (U_FAILURE(status)) {
        // Not a well-formed BCP 47 tag: take the leading language subtag alone.
        const QString first = tag.section(QLatin1Char('-'), 0, 0);
        // ICU calls do nothing when handed a status that already holds a failure, so it is cleared
        // before the second try.
        status = U_ZERO_ERROR;
        locale = icu::Locale::forLanguageTag(first.toUtf8().constData(), status);
        if (U_FAILURE(status))
            return {};
    }
    // Replaces deprecated subtags by their current ones (iw -> he, mo -> ro …).
    UErrorCode canonStatus = U_ZERO_ERROR;
    // Works on a copy, so the uncanonicalised language is still at hand if this step fails.
    icu::Locale canonical = locale;
    canonical.canonicalize(canonStatus);
    // Script and region are dropped here. The result need not be a supported language: "iw" gives
    // "he", which callers must check.
    const char *language = U_SUCCESS(canonStatus) ? canonical.getLanguage() : locale.getLanguage();
    return QString::fromLatin1(language).toLower();
}

QString compose(QStringView pattern, std::initializer_list<QString> args)
{
    const QString *argv = args.begin();
    const qsizetype argc = qsizetype(args.size());
    QString out;
    out.reserve(pattern.size() + 16 * argc);
    qsizetype i = 0;
    const qsizetype n = pattern.size();
    while (i < n) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('{')) {
            qsizetype j = i + 1;
            qint64 index = 0;
            // At most four digits are read, which keeps the index small. isDigit also accepts
            // digits of other scripts, for which subtracting '0' would give a wrong number, hence
            // the ASCII test.
            while (j < n && pattern.at(j).isDigit() && pattern.at(j).unicode() < 128 && j - i <= 4) {
                index = index * 10 + (pattern.at(j).unicode() - '0');
                ++j;
            }
            // With two arguments "{2}" inserts argv[1], while "{0}", "{3}" and "{}" fail the test
            // and are copied literally, starting with the brace.
            if (j > i + 1 && j < n && pattern.at(j) == QLatin1Char('}') && index >= 1 && index <= argc) {
                out += argv[index - 1];
                i = j + 1;
                continue;
            }
        }
        out += c;
        ++i;
    }
    return out;
}

bool isRightToLeft(const QString &localeName)
{
    // Compares with the bare code, so a tag such as "ar-EG" has to be canonicalised first.
    return localeName == QLatin1String("ar");
}

QString leftToRight(const L &texts, const QString &run)
{
    if (!isRightToLeft(texts.localeName()) || run.isEmpty())
        return run;
    return QChar(0x2066) + run + QChar(0x2069);
}

QString isolated(const L &texts, const QString &name)
{
    if (!isRightToLeft(texts.localeName()) || name.isEmpty())
        return name;
    return QChar(0x2068) + name + QChar(0x2069);
}

PluralForm pluralForm(const QString &localeName, qint64 count, bool languageHasFew)
{
    // Decided before ICU is asked, because some languages, Japanese among them, have no "one"
    // category. Their tables therefore need a one form too.
    if (count == 1)
        return PluralForm::One;

    static std::mutex mutex;
    static QHash<QString, std::shared_ptr<icu::PluralRules>> cache;
    std::shared_ptr<icu::PluralRules> rules;
    {
        // The lock covers lookup and creation; select runs later on the shared copy, outside it.
        std::lock_guard lock(mutex);
        auto it = cache.constFind(localeName);
        if (it != cache.constEnd()) {
            rules = *it;
        } else {
            UErrorCode status = U_ZERO_ERROR;
            rules.reset(icu::PluralRules::forLocale(icu::Locale(localeName.toLatin1().constData()), status));
            if (U_FAILURE(status))
                rules.reset();
            // A failure is cached as a null pointer, so it is not retried and that language keeps
            // getting Other.
            cache.insert(localeName, rules);
        }
    }
    if (!rules)
        return PluralForm::Other;
    // In Russian 21 gives "one", 3 gives "few" and 5 gives "many", which ends as Other. One can
    // thus stand for counts besides 1.
    const icu::UnicodeString keyword = rules->select(double(count));
    if (keyword == UNICODE_STRING_SIMPLE("one"))
        return PluralForm::One;
    if (keyword == UNICODE_STRING_SIMPLE("few") || keyword == UNICODE_STRING_SIMPLE("two"))
        return languageHasFew ? PluralForm::Few : PluralForm::Other;
    return PluralForm::Other;
}

} // namespace l10n

// ---------------------------------------------------------------------------

std::shared_ptr<const L> lookupL(const QString &localeTag)
{
    const QString code = l10n::canonicalLanguage(localeTag);
// Expands to one comparison per listed language. A code that matches none, including the empty
// one, reaches the throw, which reports the tag as the caller wrote it.
#define VYL_L_MAKE(c, Cls)                                                                         \
    if (code == QLatin1String(#c))                                                                 \
        return std::shared_ptr<const L>(std::make_shared<Cls>());
    VYL_L_LANGUAGES(VYL_L_MAKE)
#undef VYL_L_MAKE
    throw UnsupportedLocaleError(localeTag);
}

std::shared_ptr<const L> lookupL(const QLocale &locale)
{
    return lookupL(locale.bcp47Name());
}

bool LDelegate::isSupported(const QString &localeTag)
{
    // Uses the same reduction as lookupL, so "pt-BR" is supported through "pt".
    return l10n::supportedCodes().contains(l10n::canonicalLanguage(localeTag));
}

bool LDelegate::isSupported(const QLocale &locale)
{
    return isSupported(locale.bcp47Name());
}

} // namespace vyl
