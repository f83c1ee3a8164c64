// Installations of one provider account synchronise their profiles through
// the fake backend.
#include "core/config/app_settings.h"
#include "core/config/service_config.h"
#include "core/online/sync_service.h"
#include "core/profiles/profile_manager.h"
#include "core/sync/sync_bundle.h"
#include "core/utils/app_paths.h"
#include "l10n/app_localizations.h"
#include "support/await.h"
#include "support/manual_clock.h"
#include "support/sync_installations.h"
#include "support/temp_app_folder.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

using namespace vyl;
using namespace std::chrono_literals;
using test::SyncInstallations;

namespace {

SyncService &syncService() { return SyncService::instance(); }
ProfileManager &profiles() { return ProfileManager::instance(); }

QString idOf(const QString &name)
{
    for (const Profile &p : profiles().profiles)
        if (p.name == name)
            return p.id;
    return {};
}

// Writes the active profile's viewing data and uploads what is pending.
void saveAndUpload()
{
    test::await(profiles().jetztSichern());
    QVERIFY(SyncInstallations::idle());
    test::await(syncService().flush());
    QVERIFY(SyncInstallations::idle());
}

// Uploads until nothing is pending (an upload that pulls may ask for one
// more).
void uploadAll()
{
    for (int i = 0; i < 5 && (syncService().pending() || syncService().busy()); ++i) {
        QVERIFY(SyncInstallations::idle());
        test::await(syncService().flush());
    }
    QVERIFY(SyncInstallations::idle());
    QVERIFY(!syncService().pending());
}

// The first start of an installation, before its access data are there
// (its automatic "Standard" stays on the device), then the setup's pull.
void firstStartThenSetUp(SyncInstallations &inst, int i)
{
    inst.use(i);
    ServiceConfig off = inst.config();
    off.backendUrl = QUrl();
    ServiceConfig::setForTest(off);
    test::await(profiles().init());
    ServiceConfig::setForTest(inst.config());
    test::await(syncService().pullAfterSetup());
    uploadAll();
}

// A later start: the local profiles, then the pull once the window shows.
void restart(SyncInstallations &inst, int i)
{
    inst.use(i);
    test::await(profiles().init());
    test::await(syncService().pullAfterSetup());
    uploadAll();
}

void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(AppPaths::supportFile(name));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

class TstSyncService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void profileFavouritesAndProgressReachTheOtherInstallation()
    {
        SyncInstallations inst;
        inst.use(0);
        inst.start();
        const Profile mia = test::await(profiles().createProfile(QStringLiteral("Mia"), false));
        test::await(profiles().switchTo(mia.id));
        profiles().toggleFavorite(QStringLiteral("live"), 42);
        profiles().saveMovieProgress(7, 60s, 600s, QStringLiteral("Film"), 2020);
        saveAndUpload();
        QVERIFY(!syncService().pending());

        // A new installation starts with the account's profiles; its pull
        // writes both markers and uploads nothing.
        inst.use(1);
        inst.backend().http().clearLog();
        test::await(syncService().pullAndMerge());
        QCOMPARE(inst.count("POST"), 0);
        QVERIFY(QFile::exists(AppPaths::supportFile(SyncService::MigratedMarker)));
        QVERIFY(QFile::exists(AppPaths::supportFile(SyncService::LineTakenMarker)));
        test::await(profiles().init());
        QVERIFY(profiles().profileById(mia.id));
        test::await(profiles().switchTo(mia.id));
        QVERIFY(profiles().isFavorite(QStringLiteral("live"), 42));
        QVERIFY(profiles().movieProgressFor(7, QStringLiteral("Film"), 2020));
    }

    void concurrentChangesMergeAndAStaleUploadRetriesOnce()
    {
        SyncInstallations inst;
        inst.use(0);
        inst.start();
        const Profile mia = test::await(profiles().createProfile(QStringLiteral("Mia"), false));
        QVERIFY(SyncInstallations::idle());
        inst.use(1);
        inst.start();
        QVERIFY(SyncInstallations::idle());

        // A changes first; B, which has not seen that change, changes too.
        inst.use(0);
        test::await(profiles().init());
        test::await(profiles().switchTo(mia.id));
        profiles().toggleFavorite(QStringLiteral("vod"), 1);
        saveAndUpload();
        inst.use(1);
        test::await(profiles().init());
        test::await(profiles().switchTo(mia.id));
        profiles().toggleFavorite(QStringLiteral("vod"), 2);
        test::await(profiles().jetztSichern());
        QVERIFY(SyncInstallations::idle());
        inst.backend().http().clearLog();
        const int before = syncService().calls().uploads;
        test::await(syncService().flush());
        QVERIFY(SyncInstallations::idle());
        // Stale, one pull and merge, one more post that is taken.
        QCOMPARE(syncService().calls().uploads - before, 2);
        QCOMPARE(inst.count("POST"), 2);
        QVERIFY(!syncService().pending());

        inst.use(0);
        test::await(profiles().init());
        test::await(syncService().pullAfterSetup());
        test::await(profiles().switchTo(mia.id));
        QVERIFY(profiles().isFavorite(QStringLiteral("vod"), 1));
        QVERIFY(profiles().isFavorite(QStringLiteral("vod"), 2));
    }

    // A look chosen on one installation arrives on the other with the merge
    // of a stale upload: it shows there at once and the next write of the
    // profile list keeps it.
    void lookMergedByAStaleUploadIsAppliedAndKept()
    {
        SyncInstallations inst;
        inst.use(0);
        inst.start();
        const Profile mia = test::await(profiles().createProfile(QStringLiteral("Mia"), false));
        uploadAll();
        inst.use(1);
        inst.start();
        test::await(profiles().switchTo(mia.id));
        uploadAll();

        inst.use(0);
        test::await(profiles().init());
        uploadAll();
        test::await(profiles().saveProfileLook(mia.id, {.accent = QStringLiteral("ember")}));
        uploadAll();

        inst.use(1);
        int applied = 0;
        ProfileManager::setLookApplier([&applied] { ++applied; });
        const int revision = AppSettings::instance().revision();
        test::await(profiles().init());
        QCOMPARE(profiles().active().id, mia.id);
        QCOMPARE(profiles().active().accent, QString());
        profiles().toggleFavorite(QStringLiteral("vod"), 3);
        test::await(profiles().jetztSichern());
        uploadAll(); // stale: pulls and merges A's look
        QCOMPARE(profiles().active().accent, QStringLiteral("ember"));
        QCOMPARE(applied, 1);
        QCOMPARE(AppSettings::instance().revision(), revision + 1);

        // A later write of the list on this installation keeps the look.
        test::await(profiles().createProfile(QStringLiteral("Papa"), false));
        uploadAll();
        profiles().resetForTest();
        test::await(profiles().init());
        QCOMPARE(profiles().profileById(mia.id)->accent, QStringLiteral("ember"));
    }

    // A was set up first and never used its "Standard"; B used its own
    // "Standard" and made "Kinder"; C was paired from B. A's pull merges the
    // two "Standard" profiles into A's (the smaller id) with B's favourites;
    // on B and C the next pull removes the profile they had active, and the
    // "Standard" that took its place becomes active there too, never the
    // kids profile.
    void aProfileMergedAwayOnAnotherDeviceLeavesItsNamesakeActive()
    {
        SyncInstallations inst(3);
        firstStartThenSetUp(inst, 0);
        const QString standardA = profiles().active().id;

        firstStartThenSetUp(inst, 1);
        const QString standardB = profiles().active().id;
        QVERIFY2(standardA < standardB, "A's Standard is the older one");
        profiles().toggleFavorite(QStringLiteral("live"), 11);
        profiles().toggleFavorite(QStringLiteral("live"), 12);
        test::await(profiles().createProfile(QStringLiteral("Kinder"), true));
        saveAndUpload();
        uploadAll();

        firstStartThenSetUp(inst, 2);
        QCOMPARE(profiles().active().id, standardB);

        restart(inst, 0);
        QCOMPARE(profiles().active().id, standardA);
        QVERIFY(profiles().isFavorite(QStringLiteral("live"), 12));

        for (int device : {1, 2}) {
            inst.use(device);
            test::await(profiles().init());
            QCOMPARE(profiles().active().id, standardB);
            QSignalSpy asked(&profiles(), &ProfileManager::whoIsWatching);
            test::await(syncService().pullAfterSetup());
            uploadAll();
            QVERIFY(!profiles().profileById(standardB));
            QCOMPARE(profiles().active().name, QStringLiteral("Standard"));
            QCOMPARE(profiles().active().id, standardA);
            QVERIFY(!profiles().active().isKids);
            QVERIFY(profiles().isFavorite(QStringLiteral("live"), 11));
            QCOMPARE(asked.count(), 0);
        }
    }

    // B is a child's device: its "Standard" is a kids profile and "Papa" has
    // a PIN. A, which has not pulled since, picks an avatar for its own
    // grown-up "Standard", the newer of the two; the merge keeps it. B's
    // next pull never puts the child on a grown-up profile by itself: it
    // asks who is watching. Later A switches kids mode off for "Lea", whom
    // B has active: with Papa's PIN in the account, B asks again.
    void aKidsDeviceNeverLeavesKidsModeThroughAPull()
    {
        SyncInstallations inst(2);
        firstStartThenSetUp(inst, 0);
        const QString standardA = profiles().active().id;

        firstStartThenSetUp(inst, 1);
        const Profile papa = test::await(profiles().createProfile(QStringLiteral("Papa"), false));
        QVERIFY(test::await(profiles().editProfile(papa.id, {.pin = std::optional<QString>(QStringLiteral("2222"))})).wasWritten());
        QVERIFY(test::await(profiles().editProfile(profiles().activeId, {.isKids = true})).wasWritten());
        uploadAll();

        inst.use(0);
        test::await(profiles().init());
        QVERIFY(test::await(profiles().editProfile(standardA, {.avatarIndex = 1})).wasWritten());
        uploadAll(); // stale: pulls B's profiles and merges the two "Standard"
        QCOMPARE(profiles().active().id, standardA);
        QVERIFY(!profiles().active().isKids);

        inst.use(1);
        test::await(profiles().init());
        QVERIFY(profiles().active().isKids);
        QSignalSpy asked(&profiles(), &ProfileManager::whoIsWatching);
        test::await(syncService().pullAfterSetup());
        uploadAll();
        QVERIFY(!profiles().profileById(idOf(QStringLiteral("Standard")))->isKids);
        QCOMPARE(asked.count(), 1);

        const Profile lea = test::await(profiles().createProfile(QStringLiteral("Lea"), true));
        test::await(profiles().switchTo(lea.id));
        uploadAll();
        restart(inst, 0);
        QVERIFY(test::await(profiles().editProfile(lea.id, {.isKids = false})).wasWritten());
        uploadAll();

        inst.use(1);
        test::await(profiles().init());
        QSignalSpy askedAgain(&profiles(), &ProfileManager::whoIsWatching);
        const int revision = AppSettings::instance().revision();
        test::await(syncService().pullAfterSetup());
        QVERIFY(!profiles().profileById(lea.id)->isKids);
        QCOMPARE(askedAgain.count(), 1);
        // The pages built for the kids profile build anew.
        QVERIFY(AppSettings::instance().revision() > revision);
    }

    void aSecondStaleAnswerEndsTheUploadAndKeepsItPending()
    {
        SyncInstallations inst;
        inst.use(0);
        inst.start();
        test::await(profiles().createProfile(QStringLiteral("Mia"), false));
        QVERIFY(SyncInstallations::idle());
        // Another installation posts just before each of ours.
        const QString key = syncService().lineAccount().accountKey;
        test::FakeBackend &backend = inst.backend();
        backend.onRequest = [&backend, key](const test::FakeHttpServer::Request &req) {
            if (req.method != "POST")
                return;
            test::FakeBackend::SyncEntry e = backend.syncEntry(key).value_or(test::FakeBackend::SyncEntry{});
            ++e.rev;
            backend.putSyncEntry(key, e);
        };
        backend.http().clearLog();
        const SyncUploadResult result = test::await(syncService().uploadForUser());
        backend.onRequest = nullptr;
        QCOMPARE(result.outcome, SyncUploadOutcome::Stale);
        QCOMPARE(syncUploadFailureText(result), L::of()->setbSyncNotStoredStale());
        QCOMPARE(inst.count("POST"), 2);
        QCOMPARE(inst.count("GET"), 1);
        QVERIFY(syncService().pending());
        QCOMPARE(syncService().lastKnownRevision(), backend.syncEntry(key)->rev);
    }

    void badPrefsAtDoesNotStopThePull()
    {
        SyncInstallations inst;
        inst.use(0);
        inst.start();
        const QString id = profiles().active().id;
        test::await(profiles().jetztSichern());
        const QString file = QStringLiteral("profile_%1.json").arg(id);
        writeFile(file, R"({"prefsAt":"gestern","favorites":{"vod":[1]}})");
        const SyncCrypto::Account account = syncService().lineAccount();
        const SyncFileMap remote{{file, R"({"prefsAt":{},"favorites":{"vod":[2]}})"}};
        const QString blob = SyncCrypto::encryptWith(account.encKey, SyncBundle::encode(remote, 1));
        inst.backend().putSyncEntry(account.accountKey, {syncService().lastKnownRevision() + 1, blob, 1});
        test::await(syncService().pullAndMerge());
        QFile f(AppPaths::supportFile(file));
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray merged = f.readAll();
        QVERIFY2(merged.contains(R"("vod":[1,2])"), merged.constData());
        QTRY_COMPARE(test::crashLogText().count(QStringLiteral("prefsAt ist keine Zahl")), 1);
    }

    // Anyone with the account's access data can leave a bundle: one with
    // more removed profiles than any account holds is refused, the local
    // files stay as they were and the log says why.
    void aBundleNoAccountHoldsIsRefused()
    {
        SyncInstallations inst;
        inst.use(0);
        inst.start();
        QVERIFY(SyncInstallations::idle());
        const auto before = test::await(SyncService::_readLocalFiles());
        QStringList entries;
        for (int i = 0; i < 20000; ++i)
            entries << QStringLiteral(R"({"id":"x%1","name":"","at":%2,"del":true})").arg(i).arg(i + 1);
        SyncFileMap remote{{"profiles.json", QStringLiteral(R"({"profiles":[%1]})").arg(entries.join(','))}};
        const SyncCrypto::Account account = syncService().lineAccount();
        const QString blob = SyncCrypto::encryptWith(account.encKey, SyncBundle::encode(remote, 1));
        inst.backend().putSyncEntry(account.accountKey, {syncService().lastKnownRevision() + 1, blob, 1});

        test::await(syncService().pullAndMerge());
        QCOMPARE(test::await(SyncService::_readLocalFiles()), before);
        QVERIFY2(test::crashLogText().contains(QStringLiteral("Sync-Bündel abgelehnt: zu viele Profileinträge (20000")),
                 qPrintable(test::crashLogText().right(400)));
    }

    void uploadWaitsTwentySecondsAndPullsEveryFifteenMinutes()
    {
        SyncInstallations inst;
        inst.use(0);
        inst.start();
        QVERIFY(SyncInstallations::idle());
        test::ManualClock clock;
        inst.backend().http().clearLog();

        syncService().scheduleUpload();
        clock.advance(10000);
        syncService().scheduleUpload();
        clock.advance(19999);
        test::settle(100);
        QCOMPARE(inst.count("POST"), 0);
        clock.advance(1);
        QTRY_COMPARE_WITH_TIMEOUT(inst.count("POST"), 1, 30000);
        QVERIFY(SyncInstallations::idle());

        inst.backend().http().clearLog();
        syncService().startPeriodic();
        clock.advance(SyncService::PeriodMs - 1);
        test::settle(100);
        QCOMPARE(inst.count("GET"), 0);
        clock.advance(1);
        QTRY_COMPARE_WITH_TIMEOUT(inst.count("GET"), 1, 30000);
        clock.advance(SyncService::PeriodMs);
        QTRY_COMPARE_WITH_TIMEOUT(inst.count("GET"), 2, 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!syncService().busy(), 30000);
        syncService().resetForTest(); // the periodic timer belongs to this clock
    }

    void backendUnreachableOrSilentLeavesLocalDataAlone_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("nothing listens") << false;
        QTest::newRow("never answers") << true;
    }
    void backendUnreachableOrSilentLeavesLocalDataAlone()
    {
        QFETCH(bool, silent);
        SyncInstallations inst;
        inst.use(0);
        inst.start();
        test::await(profiles().createProfile(QStringLiteral("Mia"), false));
        QVERIFY(SyncInstallations::idle());
        test::await(profiles().reload()); // settles the automatic first profile
        QVERIFY(SyncInstallations::idle());
        const qint64 rev = syncService().lastKnownRevision();
        auto snapshot = [] {
            QStringList out;
            for (const auto &[name, text] : test::await(SyncService::_readLocalFiles()))
                out << name;
            for (const Profile &p : profiles().profiles)
                out << p.name;
            return out;
        };
        const QStringList before = snapshot();

        if (silent) {
            inst.backend().setNeverAnswer(true);
        } else {
            ServiceConfig closed = inst.config();
            closed.backendUrl = QUrl(QStringLiteral("http://127.0.0.1:1"));
            ServiceConfig::setForTest(closed);
        }
        test::await(syncService().pullAfterSetup());
        syncService().pushNow();
        QVERIFY(SyncInstallations::idle());
        QVERIFY(syncService().pending());
        QCOMPARE(syncService().lastKnownRevision(), rev);
        QCOMPARE(snapshot(), before);
        inst.backend().setNeverAnswer(false);
    }

    // A first installation against a backend that answers reads but refuses
    // uploads: the upload says so with the status, the account holds
    // nothing and the files stay pending; once uploads are taken again the
    // account holds them.
    void anUploadTheBackendRefusesIsNotStored()
    {
        SyncInstallations inst;
        inst.use(0);
        inst.backend().setSyncUploadStatus(500);
        inst.start();
        test::await(profiles().createProfile(QStringLiteral("Mia"), false));
        QVERIFY(SyncInstallations::idle());
        const QString key = syncService().lineAccount().accountKey;

        const SyncUploadResult refused = test::await(syncService().uploadForUser());
        QCOMPARE(refused.outcome, SyncUploadOutcome::Refused);
        QCOMPARE(refused.status, 500);
        QVERIFY2(!inst.backend().syncEntry(key), "the refusing backend stored a bundle");
        QVERIFY(syncService().pending());
        QCOMPARE(syncUploadFailureText(refused), L::of()->setbSyncNotStoredRefused(500));

        inst.backend().setSyncUploadStatus(0);
        const SyncUploadResult stored = test::await(syncService().uploadForUser());
        QCOMPARE(stored.outcome, SyncUploadOutcome::Stored);
        QCOMPARE(syncUploadFailureText(stored), std::nullopt);
        QVERIFY(inst.backend().syncEntry(key));
        QVERIFY(!syncService().pending());
    }

    // An upload the user asks for while another one runs waits for it and
    // then sends what is there now, instead of counting the other's result.
    void anUploadForTheUserWaitsForTheRunningOne()
    {
        SyncInstallations inst;
        inst.use(0);
        inst.start();
        QVERIFY(SyncInstallations::idle());
        inst.backend().http().clearLog();
        syncService().pushNow();
        QVERIFY(syncService().busy());
        const SyncUploadResult result = test::await(syncService().uploadForUser());
        QCOMPARE(result.outcome, SyncUploadOutcome::Stored);
        QCOMPARE(inst.count("POST"), 2);
    }

    void damagedProfileListIsNeverUploaded()
    {
        SyncInstallations inst;
        inst.use(0);
        writeFile(QStringLiteral("profiles.json"), "{kaputt");
        writeFile(QStringLiteral("profiles.bak.json"), "{kaputt");
        test::await(profiles().init());
        QVERIFY(profiles().profilesDamaged());
        inst.backend().http().clearLog();
        QCOMPARE(test::await(syncService().uploadNow()).outcome, SyncUploadOutcome::DamagedList);
        QCOMPARE(inst.count("POST"), 0);
        QVERIFY(test::crashLogText().contains(QStringLiteral("Profilliste beschädigt")));
    }

    void placeholderInstallationTakesTheAccountInBeforeUploading()
    {
        SyncInstallations inst;
        inst.use(0);
        inst.start();
        test::await(profiles().createProfile(QStringLiteral("Mia"), false));
        test::await(profiles().createProfile(QStringLiteral("Tom"), true));
        QVERIFY(SyncInstallations::idle());

        // Loads without a pull first: only the automatic first profile.
        inst.use(1);
        test::await(profiles().init());
        QVERIFY(SyncInstallations::idle());
        QCOMPARE(test::await(syncService().uploadNow()).outcome, SyncUploadOutcome::Stored);
        QVERIFY(SyncInstallations::idle());
        QVERIFY(!idOf(QStringLiteral("Mia")).isEmpty());
        QVERIFY(!idOf(QStringLiteral("Tom")).isEmpty());

        inst.use(0);
        test::await(syncService().pullAfterSetup());
        QVERIFY(!idOf(QStringLiteral("Mia")).isEmpty());
        QVERIFY(!idOf(QStringLiteral("Tom")).isEmpty());
    }

    void installationOfTheOlderVariantMovesOnce()
    {
        SyncInstallations inst;
        inst.use(0);
        inst.start();
        test::await(profiles().createProfile(QStringLiteral("Mia"), false));
        test::await(profiles().createProfile(QStringLiteral("Tom"), false));
        QVERIFY(SyncInstallations::idle());
        QFile::remove(AppPaths::supportFile(SyncService::MigratedMarker));
        inst.backend().http().clearLog();
        test::await(syncService().pullAndMerge());
        QCOMPARE(inst.count("POST"), 1);
        QVERIFY(QFile::exists(AppPaths::supportFile(SyncService::MigratedMarker)));
        test::await(syncService().pullAndMerge());
        QCOMPARE(inst.count("POST"), 1);
    }

    void writingAMergedSetKeepsToTheSet()
    {
        test::TempAppFolder app;
        app.put("profiles.json", R"({"profiles":[]})");
        app.put("profile_gone.json", "{}");
        app.put("category_order_gone.json", "{}");
        app.put("profile_late.json", "{\"saved\":1}");
        app.put("settings.json", "{\"keep\":1}");
        const SyncFileMap files{{"profiles.json", R"({"profiles":[{"id":"gone","del":true}]})"},
                                {"profile_x.json", "no JSON at all"},
                                {"settings.json", "{}"},
                                {"profile_a\\b.json", "{}"},
                                {"profile_../up.json", "{}"},
                                {"category_order_x\n", "{}"},
                                {"profile_y.json.tmp", "{}"}};
        QVERIFY(test::await(SyncService::_writeLocalFiles(files)).isEmpty());
        QCOMPARE(app.read("profiles.json"), QByteArray(R"({"profiles":[{"id":"gone","del":true}]})"));
        QCOMPARE(app.read("profile_x.json"), QByteArray("no JSON at all"));
        QCOMPARE(app.read("settings.json"), QByteArray("{\"keep\":1}"));
        // The tombstoned profile's viewing data goes; its category order and
        // a file saved after the set was read stay.
        QCOMPARE(QDir(app.support()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 QStringList({"category_order_gone.json", "profile_late.json", "profile_x.json", "profiles.json",
                              "settings.json"}));
        QVERIFY(!QFile::exists(QDir(app.root()).filePath("up.json")));

        // Without a profile list nothing is deleted.
        QVERIFY(test::await(SyncService::_writeLocalFiles({{"profile_z.json", "{}"}})).isEmpty());
        QVERIFY(QFile::exists(app.file("profile_x.json")));
    }

    void setUpAndPlaceholderTests_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("setUp");
        QTest::addColumn<bool>("placeholder");
        QTest::newRow("none") << QString() << false << false;
        QTest::newRow("not JSON") << "{x" << true << false;
        QTest::newRow("a list") << "[]" << false << false;
        QTest::newRow("profiles not a list") << R"({"profiles":{}})" << true << false;
        QTest::newRow("automatic only") << R"({"profiles":[{"id":"a","auto":true}]})" << false << true;
        QTest::newRow("one real") << R"({"profiles":[{"id":"a"}]})" << false << false;
        QTest::newRow("automatic and tombstone") << R"({"profiles":[{"id":"a","auto":true},{"id":"b","del":true}]})"
                                                << false << false;
        QTest::newRow("two live") << R"({"profiles":[{"id":"a"},{"id":"b"},5]})" << true << false;
    }
    void setUpAndPlaceholderTests()
    {
        QFETCH(QString, text);
        QFETCH(bool, setUp);
        QFETCH(bool, placeholder);
        const std::optional<QString> t = text.isNull() ? std::nullopt : std::optional<QString>(text);
        QCOMPARE(SyncService::istEingerichtet(t), setUp);
        QCOMPARE(SyncService::_placeholderOnly(t), placeholder);
    }

    void offWithoutUserNameOrBackend()
    {
        SyncInstallations inst;
        inst.use(0);
        inst.start();
        QVERIFY(SyncInstallations::idle());
        inst.backend().http().clearLog();
        ServiceConfig none = inst.config();
        none.backendUrl = QUrl();
        ServiceConfig::setForTest(none);
        QVERIFY(!syncService().enabled());
        syncService().scheduleUpload();
        QVERIFY(!syncService().uploadScheduled());
        test::await(syncService().pullAfterSetup());
        ServiceConfig::setForTest(inst.config());
        AppSettings::instance().sourceKind = SourceKind::m3u;
        AppSettings::instance().m3uUrl = QStringLiteral("http://tv.example/list.m3u");
        AppSettings::instance().xtreamUsername.clear();
        QVERIFY(!syncService().enabled()); // an M3U list has no user name
        syncService().pushNow();
        const SyncUploadResult off = test::await(syncService().uploadForUser());
        QCOMPARE(off.outcome, SyncUploadOutcome::Off);
        QCOMPARE(syncUploadFailureText(off), L::of()->setbSyncOffForSource());
        QCOMPARE(inst.backend().http().requests().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TstSyncService)
#include "tst_sync_service.moc"
