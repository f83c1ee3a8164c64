#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace vyl {

class L;

// The chosen language of the application. No value means: follow the
// system's language. The value is not stored here; the stored choices are
// the active profile's language and the device-wide AppSettings::appLanguage.
class LocaleController : public QObject {
    Q_OBJECT
public:
    struct Language {
        QString code;
        QString label;      // the language's own name
        QString tmdbRegion; // region for the TMDB language parameter
    };
    // The offered languages, in the order the language picker shows them.
    static const QList<Language> &languages();

    static LocaleController &instance();

    // Takes AppSettings::appLanguage (none when empty).
    void load();

    // The texts sit below the settings and the diagnostic log, so these hand
    // in where the device-wide language choice is stored and where a note
    // goes (AppSettings installs both when it is made). Unset, the stored
    // choice is empty and notes go to the debug output.
    static void setStore(std::function<QString()> storedLanguage, std::function<void(const QString &)> note);

    // The chosen language code, if any.
    std::optional<QString> value() const { return m_value; }
    // Sets the chosen language. An empty code sets none. A code outside the
    // 24 languages (an old or foreign profile value, a synchronised file)
    // also sets none, so the system's language is followed.
    void setValue(const std::optional<QString> &code);

    // The rule of the profile look: the profile's language, else the
    // device-wide appLanguage; empty means none.
    void applyProfileLanguage(const QString &profileLanguage);

    // The language in effect: the value when set, else the first of the
    // system's preferred locales whose language is offered, else "en".
    QString effective() const;
    // The table the screens use (the effective language).
    std::shared_ptr<const L> screenTexts() const;

    static QString labelFor(const QString &code);
    // The font family with the glyph forms of a CJK language (Simplified
    // Chinese, Japanese, Korean); none for the other languages.
    static std::optional<QString> cjkFontFamily(const QString &code);
    // "de-DE", "en-US" …
    QString tmdbLanguage() const;
    // "en,null" for English, else "<code>,en,null".
    QString tmdbVideoLanguages() const;

    // The system's preferred locales, most preferred first (BCP 47 tags).
    static QStringList systemLocales();

    // Test hooks.
    static void setSystemLocalesForTest(std::function<QStringList()> source);
    static void resetForTest();

Q_SIGNALS:
    // Emitted on every change of value().
    void valueChanged();

private:
    LocaleController() = default;

    std::optional<QString> m_value;
    mutable std::shared_ptr<const L> m_screenTexts;
};

// Texts for code that runs outside any screen (notifications, labels of
// tracks, decoder summaries).
class AppTexte {
public:
    // The language code: the controller's value when set; else the system's
    // first preferred locale when it is offered; else "de".
    static QString sprache();
    // The table of sprache(), kept until the language changes. Falls back to
    // German, never throws.
    static std::shared_ptr<const L> texte();
    // Empties the cache.
    static void vergiss();

private:
    AppTexte() = delete;
};

// Empties the AppTexte cache on every language change (called once at start).
void beobachteSprachwechsel();

} // namespace vyl
