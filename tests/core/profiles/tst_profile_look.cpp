/*
 * Checks how the look of the active profile and the settings of the device combine into the
 * accent, optik, glass and language in effect. Fixture writes both as JSON files into a temporary
 * folder, loads the settings, installs ProfileLook and then starts ProfileManager; the tests read
 * the result through ProfileLook and LocaleController. These are process-wide objects, so Fixture
 * resets them, and only one Fixture may be alive at a time.
 */
#include "core/config/app_settings.h"
#include "core/config/category_order_store.h"
#include "core/profiles/profile_look.h"
#include "core/profiles/profile_manager.h"
#include "core/online/sync_service.h"
#include "l10n/locale_controller.h"
#include "support/await.h"
#include "support/manual_clock.h"
#include "support/temp_app_folder.h"

#include <QTest>

using namespace vyl;

namespace {
// A data folder with one active profile "a" carrying the given look values
// and a device with the given settings.
struct Fixture {
    // As members, the folder and clock exist before the constructor body runs and go away only
    // after the destructor body, so the resets still have them.
    test::TempAppFolder app;
    test::ManualClock clock;
    Fixture(const QString &profileLook, const QByteArray &settings)
    {
        // Resetting comes before any file is written or loaded, so values from an earlier case
        // can't leak into this one.
        ProfileManager::instance().resetForTest();
        CategoryOrderStore::instance().resetForTest();
        SyncService::instance().resetForTest();
        AppSettings::resetForTest();
        LocaleController::resetForTest();
        // A fixed system language makes the fallback result independent of the machine running the
        // test.
        LocaleController::setSystemLocalesForTest([] { return QStringList{"sv"}; });
        app.put("settings.json", settings);
        // profileLook is spliced in right after "at":1, so it must be empty or start with a comma,
        // as in ",\"lang\":\"it\"".
        app.put("profiles.json",
                "{\"profiles\":[{\"id\":\"a\",\"name\":\"Anna\",\"at\":1" + profileLook.toUtf8() + "}],\"active\":\"a\"}");
        // The device settings are loaded before the profiles, so the fallback values are in place
        // when the active profile appears.
        test::await(AppSettings::instance().load());
        ProfileLook::install();
        test::await(ProfileManager::instance().init());
    }
    ~Fixture()
    {
        ProfileManager::instance().resetForTest();
        LocaleController::resetForTest();
        AppSettings::resetForTest();
    }
};
} // namespace

class TestProfileLook : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void resolution_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("accent");
        QTest::addColumn<int>("optik");
        QTest::addColumn<bool>("glass");
        QTest::newRow("empty profile follows device")
            << "" << QByteArray("{\"accent\":\"lagoon\",\"optik\":\"kacheln\",\"glassDesign\":false}") << "lagoon"
            << int(Optik::kacheln) << false;
        QTest::newRow("profile wins")
            << ",\"accent\":\"nova\",\"optik\":\"klassisch\",\"glass\":\"an\""
            << QByteArray("{\"accent\":\"lagoon\",\"optik\":\"kacheln\",\"glassDesign\":false}") << "nova"
            << int(Optik::klassisch) << true;
        // The profile asks for glass, but leistungsStufe 1 overrides it; accent and optik are set
        // nowhere and show their defaults.
        QTest::newRow("performance level forces glass off")
            << ",\"glass\":\"an\"" << QByteArray("{\"leistungsStufe\":1}") << "" << int(Optik::klassisch) << false;
    }
    void resolution()
    {
        QFETCH(QString, profile);
        QFETCH(QByteArray, settings);
        Fixture f(profile, settings);
        QTEST(ProfileLook::effectiveAccent(), "accent");
        // QTEST needs the same type as the column, hence the cast to int here and in the rows.
        QTEST(int(ProfileLook::effectiveOptik()), "optik");
        QTEST(ProfileLook::effectiveGlass(), "glass");
    }

    void languageFollowsProfileThenDevice()
    {
        {
            // Each Fixture sits in its own block, so its destructor's resets run before the next
            // one sets up and not after.
            Fixture f(",\"lang\":\"it\"", "{\"appLanguage\":\"fr\"}");
            ProfileLook::applyProfileLook();
            QCOMPARE(LocaleController::instance().value(), std::optional<QString>("it"));
        }
        {
            Fixture f("", "{\"appLanguage\":\"fr\"}");
            ProfileLook::applyProfileLook();
            QCOMPARE(LocaleController::instance().value(), std::optional<QString>("fr"));
        }
        {
            // Neither set: no value, the system's language is followed.
            Fixture f("", "{}");
            // Setting a value first proves that applyProfileLook clears it; otherwise an untouched
            // controller would pass as well.
            LocaleController::instance().setValue(QStringLiteral("de"));
            ProfileLook::applyProfileLook();
            QVERIFY(!LocaleController::instance().value());
            QCOMPARE(LocaleController::instance().effective(), QStringLiteral("sv"));
        }
    }

    void lookChangeOfActiveProfileApplies()
    {
        Fixture f("", "{}");
        ProfileManager::LookChange change;
        change.language = QStringLiteral("nb");
        change.accent = QStringLiteral("ember");
        // Unlike the tests above, nothing calls applyProfileLook here: saving the look of the
        // active profile must apply it by itself.
        test::await(ProfileManager::instance().saveProfileLook(QStringLiteral("a"), change));
        QCOMPARE(LocaleController::instance().value(), std::optional<QString>("nb"));
        QCOMPARE(ProfileLook::effectiveAccent(), QStringLiteral("ember"));
    }
};

QTEST_MAIN(TestProfileLook)
#include "tst_profile_look.moc"
