/*
 * Decides which language the application shows and hands out the matching text tables. setValue
 * reduces a code to an offered language or to none, and effective() resolves none from the
 * system's locales; the screen texts and the TMDB parameters follow that result. AppTexte resolves
 * the language by its own, slightly different rule and keeps its own table behind a mutex, which
 * valueChanged empties once beobachteSprachwechsel has connected the two. setStore has to come
 * before load, otherwise the stored choice reads as empty.
 */
#include "l10n/locale_controller.h"

#include "l10n/app_localizations.h"

#include <QLocale>
#include <mutex>

namespace vyl {

namespace {

// Replaces the system's locale list when set; while empty, systemLocales() asks QLocale.
std::function<QStringList()> &systemLocaleSource()
{
    static std::function<QStringList()> source;
    return source;
}

// Either function may be empty: the stored language then reads as empty, and notes go to qInfo.
struct Store {
    std::function<QString()> language;
    std::function<void(const QString &)> note;
};

Store &store()
{
    static Store s;
    return s;
}

QString storedLanguage() { return store().language ? store().language() : QString(); }

// An exact comparison, so callers pass a code that canonicalLanguage has already reduced.
bool isOffered(const QString &code)
{
    for (const auto &language : LocaleController::languages()) {
        if (language.code == code)
            return true;
    }
    return false;
}

// Guards cachedCode and cachedTexts, which belong together.
std::mutex textsMutex;
// The code that was asked for, which differs from the table's own language after a fallback to
// German.
QString cachedCode;
std::shared_ptr<const L> cachedTexts;
QMetaObject::Connection watchConnection;

} // namespace

const QList<LocaleController::Language> &LocaleController::languages()
{
    // Each code must also be in supportedCodes(), since screenTexts() does not catch the exception
    // lookupL throws for others. The order differs from that list, so a position here is no table
    // index.
    static const QList<Language> list = {
        {QStringLiteral("de"), QStringLiteral("Deutsch"), QStringLiteral("DE")},
        {QStringLiteral("en"), QStringLiteral("English"), QStringLiteral("US")},
        {QStringLiteral("es"), QStringLiteral("Español"), QStringLiteral("ES")},
        {QStringLiteral("fr"), QStringLiteral("Français"), QStringLiteral("FR")},
        {QStringLiteral("it"), QStringLiteral("Italiano"), QStringLiteral("IT")},
        {QStringLiteral("pt"), QStringLiteral("Português"), QStringLiteral("PT")},
        {QStringLiteral("nl"), QStringLiteral("Nederlands"), QStringLiteral("NL")},
        {QStringLiteral("pl"), QStringLiteral("Polski"), QStringLiteral("PL")},
        {QStringLiteral("tr"), QStringLiteral("Türkçe"), QStringLiteral("TR")},
        {QStringLiteral("ru"), QStringLiteral("Русский"), QStringLiteral("RU")},
        {QStringLiteral("ar"), QStringLiteral("العربية"), QStringLiteral("SA")},
        {QStringLiteral("ro"), QStringLiteral("Română"), QStringLiteral("RO")},
        {QStringLiteral("el"), QStringLiteral("Ελληνικά"), QStringLiteral("GR")},
        {QStringLiteral("sv"), QStringLiteral("Svenska"), QStringLiteral("SE")},
        {QStringLiteral("da"), QStringLiteral("Dansk"), QStringLiteral("DK")},
        {QStringLiteral("nb"), QStringLiteral("Norsk"), QStringLiteral("NO")},
        {QStringLiteral("fi"), QStringLiteral("Suomi"), QStringLiteral("FI")},
        {QStringLiteral("cs"), QStringLiteral("Čeština"), QStringLiteral("CZ")},
        {QStringLiteral("hu"), QStringLiteral("Magyar"), QStringLiteral("HU")},
        {QStringLiteral("uk"), QStringLiteral("Українська"), QStringLiteral("UA")},
        {QStringLiteral("zh"), QStringLiteral("中文"), QStringLiteral("CN")},
        {QStringLiteral("ja"), QStringLiteral("日本語"), QStringLiteral("JP")},
        {QStringLiteral("ko"), QStringLiteral("한국어"), QStringLiteral("KR")},
        {QStringLiteral("hi"), QStringLiteral("हिन्दी"), QStringLiteral("IN")},
    };
    return list;
}

LocaleController &LocaleController::instance()
{
    // Never deleted, so it stays usable while other static objects are being destroyed at exit.
    static LocaleController *controller = new LocaleController();
    return *controller;
}

void LocaleController::setStore(std::function<QString()> storedLanguage, std::function<void(const QString &)> note)
{
    // Replaces both functions but reads nothing; the stored language takes effect with the next
    // load().
    store() = Store{std::move(storedLanguage), std::move(note)};
}

void LocaleController::load()
{
    const QString stored = storedLanguage();
    setValue(stored.isEmpty() ? std::nullopt : std::optional<QString>(stored));
}

void LocaleController::setValue(const std::optional<QString> &code)
{
    // Stays empty for a missing, blank or unknown code, which means following the system.
    std::optional<QString> next;
    if (code && !code->trimmed().isEmpty()) {
        const QString canonical = l10n::canonicalLanguage(*code);
        if (isOffered(canonical)) {
            next = canonical;
        } else {
            // A value this version cannot show (from an older or newer
            // installation, or a synchronised profile): follow the system.
            const QString note = QStringLiteral("SPRACHE unbekannt: \"%1\" -> Systemsprache").arg(*code);
            if (store().note)
                store().note(note);
            else
                qInfo("%s", qPrintable(note));
        }
    }
    // Compares the reduced codes: "de_DE" after "de" changes nothing and emits no signal.
    if (next == m_value)
        return;
    // The value is set and the old table dropped before the signal, so that slots already read the
    // new language.
    m_value = next;
    m_screenTexts.reset();
    Q_EMIT valueChanged();
}

void LocaleController::applyProfileLanguage(const QString &profileLanguage)
{
    // Only an empty profile language falls back to the stored one. An unknown code goes on to
    // setValue and ends with the system's language, not the device-wide choice.
    const QString code = profileLanguage.isEmpty() ? storedLanguage() : profileLanguage;
    setValue(code.isEmpty() ? std::nullopt : std::optional<QString>(code));
}

QString LocaleController::effective() const
{
    if (m_value)
        return *m_value;
    // Skips languages that are not offered: for "he-IL", "fr-FR" the result is "fr".
    for (const QString &tag : systemLocales()) {
        const QString code = l10n::canonicalLanguage(tag);
        if (isOffered(code))
            return code;
    }
    return QStringLiteral("en");
}

std::shared_ptr<const L> LocaleController::screenTexts() const
{
    const QString code = effective();
    // The code is worked out on each call, so a change in the system's locales is noticed without
    // a signal. Callers holding the previous table keep it alive through their pointer.
    if (!m_screenTexts || m_screenTexts->localeName() != code)
        m_screenTexts = lookupL(code); // effective() is always one of the 24
    return m_screenTexts;
}

std::optional<QString> LocaleController::cjkFontFamily(const QString &code)
{
    // Region and script are cut off in either spelling, so "zh-CN" and "zh_TW" both give the
    // Simplified Chinese font.
    const QString language = code.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
    if (language == QLatin1String("zh"))
        return QStringLiteral("Noto Sans CJK SC");
    if (language == QLatin1String("ja"))
        return QStringLiteral("Noto Sans CJK JP");
    if (language == QLatin1String("ko"))
        return QStringLiteral("Noto Sans CJK KR");
    return std::nullopt;
}

QString LocaleController::labelFor(const QString &code)
{
    for (const auto &language : languages()) {
        if (language.code == code)
            return language.label;
    }
    // An unknown code serves as its own label, so the result is empty only for an empty code.
    return code;
}

QString LocaleController::tmdbLanguage() const
{
    // The region comes from the list because it often differs from the code: "en" gives "en-US",
    // "cs" gives "cs-CZ".
    const QString code = effective();
    for (const auto &language : languages()) {
        if (language.code == code)
            return code + QLatin1Char('-') + language.tmdbRegion;
    }
    return code + QLatin1Char('-') + code.toUpper();
}

QString LocaleController::tmdbVideoLanguages() const
{
    const QString code = effective();
    // English gets its own case so that "en" is not listed twice.
    if (code == QLatin1String("en"))
        return QStringLiteral("en,null");
    return code + QStringLiteral(",en,null");
}

QStringList LocaleController::systemLocales()
{
    if (const auto &source = systemLocaleSource())
        return source();
    return QLocale::system().uiLanguages();
}

void LocaleController::setSystemLocalesForTest(std::function<QStringList()> source)
{
    // No valueChanged is emitted here, so both cached tables are dropped by hand.
    systemLocaleSource() = std::move(source);
    instance().m_screenTexts.reset();
    AppTexte::vergiss();
}

void LocaleController::resetForTest()
{
    // Clears the value without a signal and leaves the functions from setStore in place.
    auto &controller = instance();
    controller.m_value.reset();
    controller.m_screenTexts.reset();
    systemLocaleSource() = nullptr;
    AppTexte::vergiss();
}

// ---------------------------------------------------------------------------

QString AppTexte::sprache()
{
    const auto value = LocaleController::instance().value();
    if (value && !value->isEmpty())
        return l10n::canonicalLanguage(*value);
    // Only the first locale counts here, unlike in effective(). For "he-IL", "fr-FR" this gives
    // "de" while the screens show French.
    const QStringList system = LocaleController::systemLocales();
    if (!system.isEmpty()) {
        const QString code = l10n::canonicalLanguage(system.first());
        if (isOffered(code))
            return code;
    }
    return QStringLiteral("de");
}

std::shared_ptr<const L> AppTexte::texte()
{
    const QString code = sprache();
    std::lock_guard lock(textsMutex);
    if (!cachedTexts || cachedCode != code) {
        try {
            cachedTexts = lookupL(code);
        } catch (const UnsupportedLocaleError &) {
            // A language without a text table shows the German texts.
            cachedTexts = lookupL(QStringLiteral("de"));
        }
        // Stores the requested code even after the fallback, so the next call for it finds the
        // cached table instead of throwing again.
        cachedCode = code;
    }
    return cachedTexts;
}

void AppTexte::vergiss()
{
    // Callers still holding the table keep it; only the cache lets go. The mutex is not recursive,
    // so this must not run while it is held.
    std::lock_guard lock(textsMutex);
    cachedTexts.reset();
    cachedCode.clear();
}

void beobachteSprachwechsel()
{
    // Dropping the earlier connection first keeps a repeated call from connecting twice.
    QObject::disconnect(watchConnection);
    watchConnection = QObject::connect(&LocaleController::instance(), &LocaleController::valueChanged,
                                       &AppTexte::vergiss);
}

// The screens follow the controller: its value, else the system's language.
std::shared_ptr<const L> L::of(const QObject *)
{
    return LocaleController::instance().screenTexts();
}

} // namespace vyl
