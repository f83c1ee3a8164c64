/*
 * Checks how the interface language is chosen from a stored setting, a profile's language and the
 * system's language list, and how the choice reaches the texts and the TMDB language codes. The
 * tests put a made-up system list in place, then drive the shared LocaleController and AppSettings
 * instances, so state is reset around each test. With nothing stored, two fallbacks apply: the
 * controller walks the system list and ends at English, while AppTexte looks at the first entry
 * alone and ends at German.
 */
#include "core/config/app_settings.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"
#include "support/temp_app_folder.h"

#include <QSignalSpy>
#include <QTest>

using namespace vyl;

class TestLocaleController : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<test::TempAppFolder> m_folder;

    void system(const QStringList &locales)
    {
        // The lambda holds its own copy of the list, because the controller calls it after this
        // helper has returned.
        LocaleController::setSystemLocalesForTest([locales] { return locales; });
    }

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<test::TempAppFolder>();
        AppSettings::resetForTest();
        LocaleController::resetForTest();
        beobachteSprachwechsel();
    }
    void cleanup()
    {
        LocaleController::resetForTest();
        m_folder.reset();
    }

    void followsTheFirstOfferedSystemLanguage()
    {
        // "sw" is not supported and is passed over; "fr-CA" then matches by its language part. The
        // TMDB code takes the region belonging to the language, so it is fr-FR and not fr-CA.
        system({QStringLiteral("sw"), QStringLiteral("fr-CA")});
        auto &c = LocaleController::instance();
        c.load();
        QVERIFY(!c.value());
        QCOMPARE(c.effective(), QStringLiteral("fr"));
        QCOMPARE(c.tmdbLanguage(), QStringLiteral("fr-FR"));
        QCOMPARE(c.tmdbVideoLanguages(), QStringLiteral("fr,en,null"));
        QCOMPARE(L::of()->localeName(), QStringLiteral("fr"));
        // Outside screens only the first system language counts.
        QCOMPARE(AppTexte::sprache(), QStringLiteral("de"));
        QCOMPARE(AppTexte::texte()->localeName(), QStringLiteral("de"));
    }

    void unsupportedSystemLanguagesGiveEnglish()
    {
        system({QStringLiteral("sw"), QStringLiteral("he-IL")});
        auto &c = LocaleController::instance();
        QCOMPARE(c.effective(), QStringLiteral("en"));
        QCOMPARE(c.tmdbLanguage(), QStringLiteral("en-US"));
        // English is both the chosen language and the usual second entry, so it appears once:
        // "en,null", not "en,en,null".
        QCOMPARE(c.tmdbVideoLanguages(), QStringLiteral("en,null"));
        system({});
        QCOMPARE(c.effective(), QStringLiteral("en"));
        QCOMPARE(AppTexte::sprache(), QStringLiteral("de"));
        // No load() follows, so the new list has to be picked up on the next read. "it-IT" is
        // reduced to "it".
        system({QStringLiteral("it-IT"), QStringLiteral("de")});
        QCOMPARE(AppTexte::sprache(), QStringLiteral("it"));
    }

    void storedLanguageWins()
    {
        system({QStringLiteral("fr")});
        // Written straight into the settings, so the controller needs load() to take it over;
        // setValue() further down works without one.
        AppSettings::instance().appLanguage = QStringLiteral("nb");
        auto &c = LocaleController::instance();
        c.load();
        QCOMPARE(c.value(), std::optional<QString>(QStringLiteral("nb")));
        QCOMPARE(c.effective(), QStringLiteral("nb"));
        QCOMPARE(c.tmdbLanguage(), QStringLiteral("nb-NO"));
        QCOMPARE(c.tmdbVideoLanguages(), QStringLiteral("nb,en,null"));
        QCOMPARE(AppTexte::sprache(), QStringLiteral("nb"));
        QCOMPARE(L::of()->localeName(), QStringLiteral("nb"));
        c.setValue(QStringLiteral("de"));
        QCOMPARE(c.tmdbLanguage(), QStringLiteral("de-DE"));
        QCOMPARE(c.tmdbVideoLanguages(), QStringLiteral("de,en,null"));
    }

    void labels()
    {
        QCOMPARE(LocaleController::labelFor(QStringLiteral("nb")), QStringLiteral("Norsk"));
        QCOMPARE(LocaleController::labelFor(QStringLiteral("uk")), QStringLiteral("Українська"));
        // An unknown code serves as its own label.
        QCOMPARE(LocaleController::labelFor(QStringLiteral("xx")), QStringLiteral("xx"));
        const auto &list = LocaleController::languages();
        QCOMPARE(list.size(), 24);
        QCOMPARE(list.first().code, QStringLiteral("de"));
        QCOMPARE(list.last().code, QStringLiteral("hi"));
        QStringList codes;
        for (const auto &language : list)
            codes << language.code;
        // languages() has a display order, from "de" to "hi", while supportedCodes() is compared
        // in sorted order. A language added to just one of the two fails here.
        codes.sort();
        QCOMPARE(codes, l10n::supportedCodes());
    }

    void profileChangeReachesAppTexte()
    {
        system({QStringLiteral("en-GB")});
        auto &c = LocaleController::instance();
        // Attached before the first change, as the count runs through the whole test: "it" gives
        // 1, "pt" 2, back to unset 3, and the repeated unset call adds none.
        QSignalSpy changed(&c, &LocaleController::valueChanged);
        QCOMPARE(AppTexte::texte()->localeName(), QStringLiteral("en"));
        c.applyProfileLanguage(QStringLiteral("it"));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(AppTexte::texte()->localeName(), QStringLiteral("it"));
        // A profile without language takes the device-wide choice.
        AppSettings::instance().appLanguage = QStringLiteral("pt");
        c.applyProfileLanguage(QString());
        QCOMPARE(AppTexte::texte()->localeName(), QStringLiteral("pt"));
        AppSettings::instance().appLanguage.clear();
        c.applyProfileLanguage(QString());
        QVERIFY(!c.value());
        QCOMPARE(AppTexte::texte()->localeName(), QStringLiteral("en"));
        c.applyProfileLanguage(QString());
        QCOMPARE(changed.count(), 3); // no signal without a change
    }

    void unsupportedStoredLanguageCountsAsUnset()
    {
        system({QStringLiteral("es-ES")});
        auto &c = LocaleController::instance();
        // Starting from a valid value shows that a bad code clears the earlier choice instead of
        // leaving it in place.
        c.setValue(QStringLiteral("it"));
        for (const QString bad : {QStringLiteral("iw"), QStringLiteral("xx"), QStringLiteral("??")}) {
            c.setValue(bad);
            QVERIFY2(!c.value(), qPrintable(bad));
            QCOMPARE(c.effective(), QStringLiteral("es"));
            QCOMPARE(AppTexte::texte()->localeName(), QStringLiteral("es"));
        }
        // The same rule on the other way in: an unsupported code that load() finds in the
        // settings.
        AppSettings::instance().appLanguage = QStringLiteral("sw");
        c.load();
        QVERIFY(!c.value());
        system({QStringLiteral("sw")});
        QCOMPARE(AppTexte::texte()->localeName(), QStringLiteral("de"));
        // A deprecated code is taken in its current form.
        c.setValue(QStringLiteral("mo"));
        QCOMPARE(c.value(), std::optional<QString>(QStringLiteral("ro")));
    }
};

// Runs with a QCoreApplication, so these tests can't use anything that needs a GUI application.
QTEST_GUILESS_MAIN(TestLocaleController)
#include "tst_locale_controller.moc"
