// Files with access or personal data: owner-only rights whatever the umask,
// older files narrowed at start, and no access data in the clear.
#include "core/config/app_settings.h"
#include "core/config/category_order_store.h"
#include "core/config/secret_box.h"
#include "core/diagnostics/crash_log.h"
#include "core/profiles/profile_manager.h"
#include "core/online/sync_service.h"
#include "support/await.h"
#include "support/temp_app_folder.h"

#include <QFile>
#include <QTest>
#include <sys/stat.h>

using namespace vyl;
using namespace std::chrono_literals;

namespace {

const QString Password = QStringLiteral("Anbieter-Passwort-17");
const QString M3uPassword = QStringLiteral("Listen-Passwort-23");
// The list password sits in the query of this URL, so a search of the settings for M3uPassword
// alone also finds the URL if it was stored only in part.
const QString M3uUrl = QStringLiteral("http://m3u.example/get.php?username=anna&password=") + M3uPassword;
const QString M3uUrl2 = QStringLiteral("http://zwei.example/liste.m3u?token=zweite-liste-42");

// Returns the permission bits including setuid, setgid and sticky, so the comparison with 0600
// covers those too. A path that cannot be read by stat gives -1, which no expected mode equals, so
// a missing file fails the check.
int modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

ProfileManager &pm() { return ProfileManager::instance(); }

} // namespace

class TestPrivateFiles : public QObject {
    Q_OBJECT
private:
    QStringList m_files;

    // Every store writes its files once.
    void saveEverything(const test::TempAppFolder &app)
    {
        test::await(CrashLog::init());
        CrashLog::write(QStringLiteral("Test"), QStringLiteral("Fehler"), {});

        AppSettings &s = AppSettings::instance();
        test::await(s.load());
        test::await(s.saveAccess(QStringLiteral("http://x.example"), Password, QStringLiteral("anna")));
        // The order of these calls matters to settingsHoldNoAccessDataInTheClear(): after the
        // reload it expects the access entry at index 0, M3uUrl2 at index 1 and the URL added
        // last, M3uUrl, as m3uUrl.
        test::await(s.addSourcePlaylist({}, SourceKind::m3u, {}, {}, M3uUrl2, {}));
        test::await(s.addSourcePlaylist({}, SourceKind::m3u, {}, {}, M3uUrl, {}));

        test::await(pm().init());
        pm().saveMovieProgress(1, 90s, 3600s, QStringLiteral("Film"), 2020);
        test::await(pm().jetztSichern());
        test::await(CategoryOrderStore::instance().saveOrder(QStringLiteral("live"), {QStringLiteral("3")}));

        // Some file names contain the id of the active profile, so the list can be built only
        // after init() of the profile manager has run.
        const QString id = pm().activeId;
        m_files = QStringList{"crash.log", "settings.json", "settings.json.bak", "profiles.json", "profiles.bak.json",
                              "profile_" + id + ".json", "category_order_" + id + ".json",
                              "category_order_" + id + ".json.bak"};
        for (const QString &f : m_files)
            QVERIFY2(QFile::exists(app.file(f)), qPrintable(f));
    }

    // Imitates a new program run on the files already in the folder: every singleton drops its
    // state and loads again. The files are not touched in between, so whatever changes in them
    // comes from the start itself.
    void restartEverything()
    {
        CrashLog::resetForTest();
        test::await(CrashLog::init());
        // The new settings get the secret box of the old ones. With another box the key that
        // sealed the values would be gone, and the passwords and URLs could not be compared after
        // the restart.
        AppSettings::resetForTest(AppSettings::instance().secretBox());
        test::await(AppSettings::instance().load());
        pm().resetForTest();
        CategoryOrderStore::instance().resetForTest();
        test::await(pm().init());
    }

private Q_SLOTS:
    void init()
    {
        pm().resetForTest();
        CategoryOrderStore::instance().resetForTest();
        SyncService::instance().resetForTest();
        AppSettings::resetForTest();
    }
    void cleanup()
    {
        pm().resetForTest();
        AppSettings::resetForTest();
    }

    void everyStoreCreatesOwnerOnlyFiles()
    {
        test::TempAppFolder app;
        // A umask of 0 takes no rights away, so a file created with the usual 0666 would show up
        // as 0666 here. The old mask is put back before the checks, because a failed one leaves
        // the test at once.
        const mode_t old = ::umask(0);
        saveEverything(app);
        ::umask(old);
        for (const QString &f : std::as_const(m_files))
            QVERIFY2(modeOf(app.file(f)) == 0600, qPrintable(f + ": " + QString::number(modeOf(app.file(f)), 8)));
    }

    void olderFilesAreNarrowedAtStart()
    {
        test::TempAppFolder app;
        saveEverything(app);
        for (const QString &f : std::as_const(m_files))
            QVERIFY(::chmod(QFile::encodeName(app.file(f)).constData(), 0644) == 0);
        restartEverything();
        for (const QString &f : std::as_const(m_files))
            QVERIFY2(modeOf(app.file(f)) == 0600, qPrintable(f + ": " + QString::number(modeOf(app.file(f)), 8)));
    }

    void settingsHoldNoAccessDataInTheClear()
    {
        test::TempAppFolder app;
        saveEverything(app);
        for (const char *name : {"settings.json", "settings.json.bak"}) {
            const QByteArray raw = app.read(QString::fromLatin1(name));
            // The token is searched for on its own as well as within its URL, so a URL that was
            // split or rewritten before being stored is still noticed.
            for (const QString &secret : {Password, M3uPassword, M3uUrl, M3uUrl2, QStringLiteral("zweite-liste-42")})
                QVERIFY2(!raw.contains(secret.toUtf8()), qPrintable(QString::fromLatin1(name) + ": " + secret));
        }
        // The sealed values come back at the next start.
        restartEverything();
        const AppSettings &s = AppSettings::instance();
        QCOMPARE(s.m3uUrl, M3uUrl);
        QCOMPARE(s.playlists.size(), 3);
        QCOMPARE(s.playlists.at(0).pass, Password);
        QCOMPARE(s.playlists.at(1).url, M3uUrl2);
    }
};

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "tst_private_files.moc"
