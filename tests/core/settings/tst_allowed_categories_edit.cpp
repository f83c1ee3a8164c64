/*
 * Follows a tick from the edit object through ProfileManager into profiles.json, and checks when
 * the settings revision rises. init() puts a profile file on disk and loads it before each test,
 * so the edits work on loaded profiles, one of them a kids profile. The results are read in three
 * places: the profile in memory, the written file and the revision number.
 */
#include "core/config/app_settings.h"
#include "core/profiles/profile_manager.h"
#include "core/settings/allowed_categories_edit.h"
#include "support/await.h"
#include "support/temp_app_folder.h"

#include <QFile>
#include <QTest>

using namespace vyl;

// Ticking a kids profile's categories: each tick is stored at once, the
// sections rebuild once when the editing ends after a change.
class TestAllowedCategoriesEdit : public QObject {
    Q_OBJECT
    std::unique_ptr<test::TempAppFolder> m_app;

    static VodCategoryPtr category(const QString &id, const QString &name)
    {
        return VodCategory::make({.id = id, .name = name});
    }

private Q_SLOTS:
    void init()
    {
        m_app = std::make_unique<test::TempAppFolder>();
        ProfileManager::instance().resetForTest();
        AppSettings::resetForTest();
        // The file has to exist before ProfileManager::init() runs, as that call loads it.
        m_app->put("profiles.json",
                   R"({"profiles":[{"id":"a","name":"Anna"},{"id":"k","name":"Kim","isKids":true}],"active":"a"})");
        test::await(ProfileManager::instance().init());
        // Stops here if the profiles did not load; the tests below dereference this pointer
        // without a check.
        QVERIFY(ProfileManager::instance().profileById("k"));
    }
    void cleanup()
    {
        // Pending writes are waited for while the folder still exists; m_app is replaced only in
        // the next init().
        QVERIFY(m_app->waitForWrites());
        ProfileManager::instance().resetForTest();
        AppSettings::resetForTest();
    }

    void ticksAreStoredAndTheSectionsRebuildOnce()
    {
        const int revision = AppSettings::instance().revision();
        AllowedCategoriesEdit edit(QStringLiteral("k"), QStringLiteral("vod"));
        test::await(edit.toggle("3", true));
        test::await(edit.toggle("5", true));
        test::await(edit.toggle("3", false));
        QCOMPARE(edit.ticked(), QSet<QString>{"5"});
        test::await(edit.suggest({category("9", "Kinderkino"), category("10", "Horror")}));
        // 3 was ticked and unticked again, 5 stayed, and 9 was added for its name, while "Horror"
        // was not.
        QCOMPARE(ProfileManager::instance().profileById("k")->allowed.value("vod"), QStringList({"5", "9"}));
        QVERIFY(m_app->waitForWrites());
        QVERIFY(m_app->read("profiles.json").contains(R"("9")"));
        QCOMPARE(AppSettings::instance().revision(), revision); // not per tick
        QVERIFY(edit.changed());
        edit.finish();
        // Three toggles and one suggestion add up to a single step.
        QCOMPARE(AppSettings::instance().revision(), revision + 1);
    }

    void withoutChangeNothingRebuilds()
    {
        const int revision = AppSettings::instance().revision();
        AllowedCategoriesEdit edit(QStringLiteral("k"), QStringLiteral("live"));
        edit.finish();
        // A profile that is gone takes no tick and changes nothing.
        AllowedCategoriesEdit gone(QStringLiteral("x"), QStringLiteral("live"));
        // No profile has the id "x", so the edit has nowhere to store this tick.
        test::await(gone.toggle("1", true));
        QVERIFY(gone.ticked().isEmpty());
        QVERIFY(!gone.changed());
        gone.finish();
        QCOMPARE(AppSettings::instance().revision(), revision);
        // The refused tick must not land on the kids profile that does exist.
        QVERIFY(ProfileManager::instance().profileById("k")->allowed.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestAllowedCategoriesEdit)
#include "tst_allowed_categories_edit.moc"
