#pragma once

#include <QLocale>
#include <QString>
#include <initializer_list>
#include <memory>
#include <stdexcept>

class QObject;

namespace vyl {

// The text table: one accessor per message key, in the argument order the key
// defines. The texts live in src/l10n/<code>.json (German holds the schema) and
// are compiled into the binary. A language without its own text for a key
// returns the German one.
//
// Every text is plain text: show it with Qt::PlainText (see
// features/shared/plain_text.h), never with Qt's rich-text auto-detection.
class L {
public:
    virtual ~L() = default;
    L(const L &) = delete;
    L &operator=(const L &) = delete;

    // The canonical language code of this table ("de", "en", "pt" …).
    const QString &localeName() const { return m_localeName; }

    // The table the screens show: the chosen language, else the system's
    // (see LocaleController). The context is accepted for call sites that
    // have one; every screen shares the application's language.
    static std::shared_ptr<const L> of(const QObject *context = nullptr);

#include "l10n_generated/l_accessors.inc"

    // Name of the key with the given index (0 … kKeyCount-1), for diagnostics.
    static QString keyName(int index);
    // How many languages' text tables this process has read (each is read
    // on its first use; for diagnostics and tests).
    static int loadedLanguageCount();

protected:
    explicit L(const QString &localeName);

private:
    QString plainText(int key) const;
    QString composed(int key, std::initializer_list<QString> args) const;
    QString pluralText(int key, int count, std::initializer_list<QString> args) const;

    static const char16_t *const kKeyNames[kKeyCount];

    QString m_localeName;
    int m_language; // index into the compiled tables
};

#include "l10n_generated/l_classes.inc"

// Raised by lookupL for a language outside the 24.
class UnsupportedLocaleError : public std::runtime_error {
public:
    explicit UnsupportedLocaleError(const QString &locale);
};

namespace l10n {

// The 24 supported language codes, in alphabetical order.
const QStringList &supportedCodes();

// The canonical language code of a locale tag ("pt-BR" -> "pt", "iw" -> "he",
// "mo" -> "ro", "de_DE.UTF-8" -> "de"); empty for an empty or unusable tag.
QString canonicalLanguage(const QString &localeTag);

// Places the arguments at {1}, {2} … in one pass; inserted text is never
// scanned again.
QString compose(QStringView pattern, std::initializer_list<QString> args);

// Whether a language writes right to left (Arabic among the 24).
bool isRightToLeft(const QString &localeName);

// A run that reads left to right whatever text surrounds it: a time range, a
// date with its time. In a right-to-left language it is wrapped in
// LEFT-TO-RIGHT ISOLATE … POP DIRECTIONAL ISOLATE, else returned unchanged.
QString leftToRight(const L &texts, const QString &run);

// A name or an address placed into a text: in a right-to-left language it is
// wrapped in FIRST STRONG ISOLATE … POP DIRECTIONAL ISOLATE, so it keeps its
// own direction and leaves the order of the text around it alone; else
// returned unchanged.
QString isolated(const L &texts, const QString &name);

enum class PluralForm { One, Few, Other };
// The form of a count for a language: 1 is always One; otherwise the CLDR
// category of `localeName` decides (few/two -> Few where the language has a few
// form, else Other; zero/many/other -> Other).
PluralForm pluralForm(const QString &localeName, qint64 count, bool languageHasFew);

} // namespace l10n

// The text table of a locale's language (see l10n::canonicalLanguage). Throws
// UnsupportedLocaleError for any language outside the 24.
std::shared_ptr<const L> lookupL(const QString &localeTag);
std::shared_ptr<const L> lookupL(const QLocale &locale);

// The delegate the application root gives its localisation.
class LDelegate {
public:
    static bool isSupported(const QString &localeTag);
    static bool isSupported(const QLocale &locale);
    static std::shared_ptr<const L> load(const QString &localeTag) { return lookupL(localeTag); }
    static std::shared_ptr<const L> load(const QLocale &locale) { return lookupL(locale); }
    static bool shouldReload() { return false; }
};

} // namespace vyl
