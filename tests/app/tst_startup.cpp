/*
 * Runs the application's start-up sequence against services that write down their calls, and
 * checks the order of those calls, the settings that result and what happens when a step fails. A
 * test prepares the settings and branding files, calls runStartup() with its changes to the
 * services, and then compares their log. Time stands still until the manual clock is advanced, so
 * work that start-up leaves running can be finished in controlled steps. One test runs the real
 * services instead. Settings, clock, branding and lifecycle are process-wide state, which init()
 * and cleanup() renew around each test.
 */
#include "app/iptv_app.h"
#include "app/startup.h"
#include "core/config/branding.h"
#include "core/config/settings_fixture.h"
#include "core/diagnostics/codec_inventar.h"
#include "core/images/image_cache.h"
#include "core/metadata/metadata_bootstrap.h"
#include "core/profiles/profile_manager.h"
#include "l10n/app_localizations.h"
#include "l10n/locale_controller.h"
#include "core/utils/app_lifecycle.h"
#include "support/manual_clock.h"

#include <QTemporaryDir>
#include <QTest>
#include <stdexcept>
#include <vector>

using namespace vyl;

namespace {

// Records every call of the start-up sequence in order. The first steps
// (migration, crash log, branding, settings) run for real in the test's
// folder; later services only record. Calls named in throwAt throw.
class RecordingServices : public StartupServices {
public:
    // One flat list for immediate and asynchronous steps, so a single comparison covers the order
    // across both kinds.
    QStringList log;
    // Matched against the logged text, which is not the method name in some overrides:
    // applyLeistungsAutomatik() logs "leistungsAutomatikAnwenden".
    QSet<QString> throwAt;
    // With true, a start without a stored choice writes tvMode to the settings file. Tests that
    // expect the file to stay untouched need false here.
    std::optional<bool> tvAnswer = true;
    // Empty means that detection gave no answer; start-up then must not call
    // setzeExoPlayerFilmeAusErkennung() at all, which differs from an answer of false.
    std::optional<bool> codecAnswer;
    bool vpnWanted = false;
    // When false, showRoot() is only logged and no window is built. Tests that look at IptvApp
    // need true.
    bool realRoot = false;
    std::function<void(std::optional<QDateTime>)> accountListener;
    QList<QPair<std::optional<QDateTime>, QString>> expiryReports;

    // The name is logged before the throw, so a failing step still appears in the log and the
    // expected order stays the same with and without errors.
    void hitNow(const QString &name)
    {
        log << name;
        if (throwAt.contains(name))
            throw std::runtime_error(("kaputt in " + name).toStdString());
    }
    // A step that completes after `delayMs` on the test clock.
    QCoro::Task<void> hit(QString name, qint64 delayMs = 0)
    {
        // A QCoro task starts running when it is called, so the entry shows when start-up began
        // the step, not when it awaited it. The name is taken by value because the coroutine still
        // needs it after the sleep, when a caller's temporary would be gone.
        log << name;
        // Without a delay the coroutine never suspends and is finished on return, so such steps
        // need no advance of the clock.
        if (delayMs > 0)
            co_await Clock::instance().sleep(delayMs);
        // An exception here is kept in the task and comes out where the task is awaited, unlike
        // the one from hitNow(), which leaves the call directly.
        if (throwAt.contains(name))
            throw std::runtime_error(("kaputt in " + name).toStdString());
    }

    void limitImageCache() override
    {
        hitNow("limitImageCache");
        StartupServices::limitImageCache();
    }
    void installHttpOverrides() override { hitNow("installHttpOverrides"); }
    QCoro::Task<void> migrateAppData() override
    {
        // The record comes first, here and in the other steps that go on to the base class: if
        // hit() throws, the real work is skipped.
        co_await hit("migrateAppData");
        co_await StartupServices::migrateAppData();
    }
    QCoro::Task<void> crashLogInit() override
    {
        co_await hit("crashLogInit");
        co_await StartupServices::crashLogInit();
    }
    QCoro::Task<void> localNotificationsInit() override { return hit("localNotificationsInit"); }
    QCoro::Task<void> brandingLoad() override
    {
        co_await hit("brandingLoad");
        co_await StartupServices::brandingLoad();
    }
    QCoro::Task<void> settingsLoad() override
    {
        co_await hit("settingsLoad");
        co_await StartupServices::settingsLoad();
    }
    void localeLoad() override { hitNow("localeLoad"); }
    QCoro::Task<std::optional<bool>> isAndroidTv() override
    {
        co_await hit("isAndroidTv");
        co_return tvAnswer;
    }
    QCoro::Task<void> serviceConfigLoad() override { return hit("serviceConfigLoad"); }
    QCoro::Task<void> profilesInit() override { return hit("profilesInit"); }
    void applyProfileLook() override { hitNow("applyProfileLook"); }
    QCoro::Task<void> scheduledRecordingsInit() override { return hit("scheduledRecordingsInit"); }
    QCoro::Task<void> privateLibraryInit() override { return hit("privateLibraryInit"); }
    QCoro::Task<void> streamQualityCacheInit() override { return hit("streamQualityCacheInit"); }
    QCoro::Task<void> genreCacheInit() override { return hit("genreCacheInit"); }
    QCoro::Task<void> vpnStoreLoad() override { return hit("vpnStoreLoad"); }
    QCoro::Task<void> vpnServiceInit() override { return hit("vpnServiceInit"); }
    bool vpnAutoConnectWanted() override
    {
        hitNow("vpnAutoConnectWanted");
        return vpnWanted;
    }
    void beobachteSprachwechsel() override { hitNow("beobachteSprachwechsel"); }
    QCoro::Task<std::optional<bool>> exoPlayerEmpfohlen() override
    {
        // The delays of 10, 20 and 30 ms here, in lastExitLine() and in radioUpkeepInit() differ,
        // so that each follow-up call arrives in its own 10 ms step of the clock and can be
        // checked alone.
        co_await hit("exoPlayerEmpfohlen", 10);
        co_return codecAnswer;
    }
    QCoro::Task<void> setzeExoPlayerFilmeAusErkennung(bool value) override
    {
        // The value becomes part of the entry as a number, so false is logged as
        // "setzeExoPlayerFilmeAusErkennung(0)".
        return hit(QStringLiteral("setzeExoPlayerFilmeAusErkennung(%1)").arg(value));
    }
    void showRoot() override
    {
        hitNow("showRoot");
        if (realRoot)
            StartupServices::showRoot();
    }
    void perfProbeStart() override { hitNow("perfProbeStart"); }
    void applyLeistungsAutomatik() override { hitNow("leistungsAutomatikAnwenden"); }
    QCoro::Task<std::optional<QString>> lastExitLine() override
    {
        co_await hit("lastExitLine", 20);
        co_return QStringLiteral("LOW_MEMORY");
    }
    QCoro::Task<void> ausAbsturzLernen(std::optional<QString> line) override
    {
        return hit("ausAbsturzLernen(" + line.value_or("none") + ")");
    }
    void memoryJanitorStart() override { hitNow("memoryJanitorStart"); }
    void playerRegistryStart() override { hitNow("playerRegistryStart"); }
    std::optional<QString> crashLogPath() override
    {
        hitNow("crashLogPath");
        // The real path is returned, so that wachhundStart() below can check the ending of the
        // path it is given.
        return StartupServices::crashLogPath();
    }
    QCoro::Task<void> wachhundStart(QString path) override
    {
        // A wrong path changes the logged name, which makes the comparison with the Background
        // list fail without a separate check.
        return hit(path.endsWith("crash.log") ? "wachhundStart" : "wachhundStart(bad path)");
    }
    QCoro::Task<void> runAutoReportCheck() override { return hit("autoReportPruefeUndMelde"); }
    QCoro::Task<void> radioUpkeepInit() override { return hit("radioUpkeepInit", 30); }
    QCoro::Task<void> runRadioUpkeepCheck() override { return hit("radioUpkeepVielleichtPruefen"); }
    void metadataBootstrapStart() override { hitNow("metadataBootstrapStart"); }
    QCoro::Task<bool> updateCheck() override
    {
        co_await hit("updateCheck");
        co_return false;
    }
    QCoro::Task<void> supportCheckUnread() override { return hit("supportCheckUnread"); }
    void listenAccountStatus(std::function<void(std::optional<QDateTime>)> fn) override
    {
        hitNow("listenAccountStatus");
        accountListener = std::move(fn);
    }
    QCoro::Task<void> supportReportExpiry(std::optional<QDateTime> expiry, QString name) override
    {
        // Stored before the call is logged, so the arguments are kept even if
        // "supportReportExpiry" is named in throwAt.
        expiryReports.append({expiry, name});
        return hit("supportReportExpiry");
    }
    QCoro::Task<void> vpnConnectAuto() override { return hit("vpnConnectAuto"); }
    void syncStartPeriodic() override { hitNow("syncStartPeriodic"); }
    QCoro::Task<void> syncFlush() override { return hit("syncFlush"); }
    void endAutoReportSession() override
    {
        hitNow("autoReportSitzungEnde");
        StartupServices::endAutoReportSession();
    }
    qint64 pullTakesMs = 0; // a slow backend
    QCoro::Task<void> syncPullAfterSetup() override { return hit("syncPullAfterSetup", pullTakesMs); }
};

// The 21 entries up to the window, in the required order. isAndroidTv belongs here only while the
// settings hold no tvMode. exoPlayerEmpfohlen is still asleep when showRoot is logged, which
// proves that the window does not wait for its answer.
const QStringList BeforeRoot = {
    "limitImageCache", "installHttpOverrides", "migrateAppData", "crashLogInit", "localNotificationsInit",
    "brandingLoad", "settingsLoad", "localeLoad", "isAndroidTv", "serviceConfigLoad", "profilesInit",
    "applyProfileLook", "scheduledRecordingsInit", "privateLibraryInit", "streamQualityCacheInit",
    "genreCacheInit", "vpnStoreLoad", "vpnServiceInit", "beobachteSprachwechsel", "exoPlayerEmpfohlen",
    "showRoot"};
// The 16 entries that follow the window before the clock has moved. Calls that depend on a delayed
// answer are absent, such as ausAbsturzLernen after lastExitLine. With vpnWanted set,
// vpnConnectAuto comes in directly after vpnAutoConnectWanted.
const QStringList Background = {
    "syncPullAfterSetup", "perfProbeStart", "leistungsAutomatikAnwenden", "lastExitLine", "memoryJanitorStart", "playerRegistryStart",
    "crashLogPath", "wachhundStart", "autoReportPruefeUndMelde", "radioUpkeepInit", "metadataBootstrapStart",
    "updateCheck", "supportCheckUnread", "listenAccountStatus", "vpnAutoConnectWanted", "syncStartPeriodic"};

} // namespace

// Each test gets a fresh clock and fresh settings, while the folder for the branding file lives as
// long as the test object and has to be emptied between tests.
class TestStartup : public QObject {
    Q_OBJECT

    QTemporaryDir m_assets;
    std::unique_ptr<test::SettingsFixture> m_settings;
    std::unique_ptr<test::ManualClock> m_clock;
    // Each start's services: the account listener they keep refers back to
    // them, so cleanup() breaks that circle.
    std::vector<std::shared_ptr<RecordingServices>> m_services;

    void writeBranding(const QByteArray &json)
    {
        // Must run before runStartup(), because the file is read in the brandingLoad step. The
        // destructor of the file object closes it on return, so the content is complete by then.
        QFile f(m_assets.filePath("branding.json"));
        // A failure here marks the test as failed but returns only from this helper; the calling
        // test goes on.
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(json);
    }

    // Setup runs before the first step, so it can change answers that are needed early. On return
    // the sequence itself is done, but work it did not await may still sleep on the test clock.
    std::shared_ptr<RecordingServices> runStartup(std::function<void(RecordingServices &)> setup = {})
    {
        auto s = std::make_shared<RecordingServices>();
        // Calling an empty std::function would throw std::bad_function_call, and most tests here
        // that need no changes pass nothing.
        if (setup)
            setup(*s);
        // Kept here as well as returned: a test may ignore the result, and cleanup() still has to
        // reach the listener.
        m_services.push_back(s);
        test::await(Startup::run(s));
        return s;
    }

    QString crashLog() { return test::crashLogText(); }

private Q_SLOTS:
    void init()
    {
        // The clock is made before the settings and goes after them in cleanup(), so it exists for
        // as long as they do.
        m_clock = std::make_unique<test::ManualClock>();
        m_settings = std::make_unique<test::SettingsFixture>();
        Branding::resetForTest();
        Branding::setAssetsDirForTest(m_assets.path());
        // The folder is shared by the tests, so a branding file from the previous one would
        // otherwise take effect in this one.
        QFile::remove(m_assets.filePath("branding.json"));
        AppLifecycle::resetForTest();
        ImageCache::resetForTest();
        // Limits that start-up would not set itself. If the first step did nothing,
        // stepsRunInOrder() would find 1 and 1 instead of the real values.
        ImageCache::instance().setLimits(1, 1);
    }
    void cleanup()
    {
        // Work that still sleeps on the test clock (the steps here, the
        // metadata start of the real services) goes on before the clock goes.
        m_clock->advance(MetadataBootstrap::StartDelayMs + 1000);
        for (const auto &s : m_services)
            s->accountListener = nullptr;
        // Only after the listeners are cleared does this release the services; a listener that
        // still held its own services would keep them alive.
        m_services.clear();
        AppLifecycle::resetForTest();
        m_settings.reset();
        m_clock.reset();
    }
    // The folder is deleted with this object, so Branding must not keep its path.
    void cleanupTestCase() { Branding::setAssetsDirForTest({}); }

    void stepsRunInOrder()
    {
        auto s = runStartup([](RecordingServices &r) { r.codecAnswer = false; });
        // Compares the whole log, 21 and 16 entries, so an extra, missing or moved call fails the
        // test.
        QCOMPARE(s->log, BeforeRoot + Background);
        // Step 1 set the image cache limits.
        QCOMPARE(ImageCache::instance().maxBytes(), qint64(125829120));
        QCOMPARE(ImageCache::instance().maxImages(), 400);
        // Work that was started and not awaited continues by itself.
        m_clock->advance(10);
        // Now at 10 ms: the codec question has its answer, false, which is passed on as 0.
        QCOMPARE(s->log.last(), QStringLiteral("setzeExoPlayerFilmeAusErkennung(0)"));
        m_clock->advance(10);
        // At 20 ms the line from lastExitLine() arrives and is handed on unchanged.
        QCOMPARE(s->log.last(), QStringLiteral("ausAbsturzLernen(LOW_MEMORY)"));
        m_clock->advance(10);
        // At 30 ms radioUpkeepInit() ends, and only then may the check that builds on it run.
        QCOMPARE(s->log.last(), QStringLiteral("radioUpkeepVielleichtPruefen"));
        // 21 + 16 + 3 = 40 entries: the three follow-ups came once each and nothing else was added
        // between them.
        QCOMPARE(s->log.size(), BeforeRoot.size() + Background.size() + 3);
    }

    void codecWithoutAnswerChangesNothingAndVpnConnectsWhenWanted()
    {
        auto s = runStartup([](RecordingServices &r) {
            r.codecAnswer = std::nullopt;
            r.vpnWanted = true;
        });
        QVERIFY(s->log.contains("vpnConnectAuto"));
        QCOMPARE(s->log.indexOf("vpnConnectAuto"), s->log.indexOf("vpnAutoConnectWanted") + 1);
        // The codec answer arrives after 10 ms. Without this advance the check below would pass
        // merely because the answer was still outstanding.
        m_clock->advance(100);
        for (const QString &entry : s->log)
            QVERIFY(!entry.startsWith("setzeExoPlayerFilme"));
    }

    // A backend that takes its time with the pull of the synchronised
    // profiles never holds the window back: the pull (with the reload of
    // the profiles) runs after it.
    void slowSyncPullComesAfterTheWindow()
    {
        auto s = runStartup([](RecordingServices &r) { r.pullTakesMs = 8000; });
        // The clock has not moved yet, so the pull of 8000 ms is certainly still running when the
        // window is found in the log.
        QVERIFY2(s->log.contains("showRoot"), "the window waited for the pull");
        QCOMPARE(s->log.indexOf("syncPullAfterSetup"), s->log.indexOf("showRoot") + 1);
        QVERIFY(!s->log.contains("syncPullAndMerge"));
        m_clock->advance(8000); // the pull ends: nothing of it outlives the test
    }

    void unreadCheckRepeatsHourly()
    {
        auto s = runStartup();
        QCOMPARE(s->log.count("supportCheckUnread"), 1);
        // One millisecond before the period ends there must still be only the check made by
        // start-up itself; the next millisecond brings the second one.
        m_clock->advance(Startup::UnreadCheckEveryMs - 1);
        QCOMPARE(s->log.count("supportCheckUnread"), 1);
        m_clock->advance(1);
        QCOMPARE(s->log.count("supportCheckUnread"), 2);
        // A further full period gives a third check, so the timer repeats and does not fire just
        // once.
        m_clock->advance(Startup::UnreadCheckEveryMs);
        QCOMPARE(s->log.count("supportCheckUnread"), 3);
    }

    void accountStatusReportsExpiryWithSupportName()
    {
        // The name has to be in the file before the start, because settingsLoad reads it there.
        m_settings->put("{\"supportName\":\"Ann\"}");
        auto s = runStartup();
        QVERIFY(s->accountListener);
        const QDateTime expiry = QDateTime::fromSecsSinceEpoch(1'800'000'000);
        s->accountListener(expiry);
        // A status without an expiry date is reported too, as an empty value, and not dropped.
        s->accountListener(std::nullopt);
        QCOMPARE(s->expiryReports.size(), 2);
        QCOMPARE(s->expiryReports[0].first, std::optional<QDateTime>(expiry));
        QCOMPARE(s->expiryReports[0].second, QStringLiteral("Ann"));
        QVERIFY(!s->expiryReports[1].first);
    }

    void lifecycleObserver()
    {
        auto s = runStartup();
        // The checks below read the log from this position. The clock stays still throughout, so
        // no delayed start-up work mixes in: one entry follows for the background, two for the
        // return, and two for the end at before + 3.
        const int before = s->log.size();
        AppLifecycle::instance().reportBackground();
        QCOMPARE(s->log.mid(before), QStringList({"syncFlush"}));
        AppLifecycle::instance().report(AppLifecycleState::resumed);
        QCOMPARE(s->log.mid(before + 1), QStringList({"syncPullAfterSetup", "supportCheckUnread"}));
        // Going to the background and coming back must not count as the end of the session; only
        // the detached state writes that line.
        QVERIFY(!crashLog().contains("SITZUNG ENDE sauber"));
        AppLifecycle::instance().report(AppLifecycleState::detached);
        QCOMPARE(s->log.mid(before + 3), QStringList({"syncFlush", "autoReportSitzungEnde"}));
        // Written at once: the process ends right after this notification.
        QVERIFY(m_settings->app.read("crash.log").contains("SITZUNG ENDE sauber"));
    }

    // One row for each way a step can fail: inside an awaited task, directly in a plain call, in
    // work that was started and left running, and while showing the window.
    void errorsInStepsReachTheZoneAndStartUpGoesOn_data()
    {
        QTest::addColumn<QString>("step");
        QTest::newRow("awaited step") << "profilesInit";
        QTest::newRow("immediate step") << "applyProfileLook";
        QTest::newRow("started work") << "wachhundStart";
        QTest::newRow("root") << "showRoot";
    }
    void errorsInStepsReachTheZoneAndStartUpGoesOn()
    {
        QFETCH(QString, step);
        auto s = runStartup([step](RecordingServices &r) {
            r.throwAt = {step};
            r.realRoot = true;
        });
        // The full order must appear even with a failing step, since the name is logged before the
        // throw and the later steps still have to run.
        QCOMPARE(s->log, BeforeRoot + Background);
        const QString log = crashLog();
        QVERIFY2(log.contains("] Zone: kaputt in " + step), qPrintable(log));
        // The error is reported exactly once and causes no second one in a later step.
        QCOMPARE(log.count("Zone:"), 1);
        // When showRoot itself is the failing step, hitNow() throws before the real window is
        // built, so there is nothing to look at.
        if (step != "showRoot") {
            QVERIFY(IptvApp::instance());
            QVERIFY(IptvApp::instance()->isVisible());
            QCOMPARE(IptvApp::instance()->windowTitle(), QStringLiteral("Vyl"));
        }
    }

    void brandingPresetsWithoutSettingsFile()
    {
        writeBranding("{\"tmdb\":\"brandkey\",\"lockDomain\":true,\"hiddenDomain\":\"http://locked.example:8080\"}");
        // Makes sure the file found after the start was written by the start and not left there
        // earlier.
        QVERIFY(!m_settings->fileExists());
        runStartup();
        QVERIFY(m_settings->fileExists());
        AppSettings &st = AppSettings::instance();
        QVERIFY(st.tmdbKeyConfigured());
        QCOMPARE(st.tmdbApiKey, QStringLiteral("brandkey"));
        QCOMPARE(st.xtreamHost, QStringLiteral("http://locked.example:8080"));
        QCOMPARE(m_settings->json().value("xtreamHost").toString(), QStringLiteral("http://locked.example:8080"));
        // No user name and no password: not configured, so setup comes next.
        QVERIFY(!st.isConfigured());
        // The key is stored protected, never in the clear.
        QVERIFY(!m_settings->raw().contains("brandkey"));
    }

    void brandingDoesNotReplaceUsableKeyOrMatchingDomain()
    {
        m_settings->put("{\"tmdbApiKey\":\"userkey\",\"xtreamHost\":\"http://locked.example\",\"xtreamUsername\":\"u\"}");
        writeBranding("{\"tmdb\":\"brandkey\",\"lockDomain\":true,\"hiddenDomain\":\"http://locked.example\"}");
        // A TV answer of true would store a choice of its own; false keeps that write out of this
        // test.
        runStartup([](RecordingServices &r) { r.tvAnswer = false; });
        QCOMPARE(AppSettings::instance().tmdbApiKey, QStringLiteral("userkey"));
        QCOMPARE(AppSettings::instance().xtreamUsername, QStringLiteral("u"));
        QCOMPARE(AppSettings::instance().revision(), 0); // no source save
        m_settings->restart();
        QCOMPARE(AppSettings::instance().tmdbApiKey, QStringLiteral("userkey"));
        QCOMPARE(AppSettings::instance().xtreamHost, QStringLiteral("http://locked.example"));
    }

    void accentPresets_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("accent");
        QTest::addColumn<bool>("glass");
        // The branding's accent and glass value go together: without a user accent both apply, so
        // glass turns from true to false. With a user accent neither does, and glass stays true.
        QTest::newRow("no user accent: branding accent and glass")
            << QByteArray("{\"glassDesign\":true}") << "ember" << false;
        QTest::newRow("user accent wins, glass untouched")
            << QByteArray("{\"accent\":\"lagoon\",\"glassDesign\":true}") << "lagoon" << true;
    }
    void accentPresets()
    {
        QFETCH(QByteArray, settings);
        m_settings->put(settings);
        writeBranding("{\"accent\":\"ember\",\"glass\":false}");
        // Taken before the start and compared byte for byte afterwards, so even a rewrite with a
        // different layout would be noticed.
        const QByteArray before = m_settings->raw();
        runStartup([](RecordingServices &r) { r.tvAnswer = false; });
        QTEST(AppSettings::instance().accent, "accent");
        QTEST(AppSettings::instance().glassDesign, "glass");
        QCOMPARE(m_settings->raw(), before); // memory only
    }

    void realServicesStartTheApplication()
    {
        // The recording services never start the real profiles or language, so init() does not
        // reset them. This test does use them and therefore resets them before and after.
        ProfileManager::instance().resetForTest();
        LocaleController::resetForTest();
        m_settings->put("{\"accent\":\"nova\",\"appLanguage\":\"fr\"}");
        writeBranding("{\"appName\":\"MaxTV\"}");
        test::await(Startup::run(std::make_shared<StartupServices>()));
        QVERIFY(IptvApp::instance());
        QVERIFY(IptvApp::instance()->isVisible());
        QCOMPARE(IptvApp::instance()->theme().accent, AppAccent(AppAccent::nova));
        QCOMPARE(IptvApp::instance()->texts()->localeName(), QStringLiteral("fr"));
        QCOMPARE(Branding::instance().appName, QStringLiteral("MaxTV"));
        QVERIFY(QFile::exists(m_settings->app.file("profiles.json")));
        // No profile was stored beforehand, so the start has to create the first one and its file.
        QCOMPARE(ProfileManager::instance().profiles.size(), 1);
        m_clock->advance(1000);
        QVERIFY(crashLog().contains("SITZUNG START"));
        // A step that throws is logged under "Zone", so this shows that none of the real steps
        // failed unnoticed.
        QVERIFY(!crashLog().contains("Zone"));
        // The decoder inventory answers from the player engine's decoders.
        QVERIFY(!test::await(CodecInventar::laden()).isEmpty());
        CodecInventar::resetForTest();
        ProfileManager::instance().resetForTest();
        LocaleController::resetForTest();
    }

    void tvDetection_data()
    {
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("tvMode");
        // What counts is whether tvMode is present in the file, not its value: a stored false is
        // the user's decision and must keep the device from being asked.
        QTest::newRow("no choice stored: a TV box switches on") << QByteArray("{}") << true << true;
        QTest::newRow("stored false suppresses detection") << QByteArray("{\"tvMode\":false}") << false << false;
        QTest::newRow("stored true suppresses detection") << QByteArray("{\"tvMode\":true}") << false << true;
    }
    void tvDetection()
    {
        QFETCH(QByteArray, settings);
        QFETCH(bool, asked);
        QFETCH(bool, tvMode);
        m_settings->put(settings);
        // The device would answer true in every row, so the row with a stored false ends in false
        // only if that answer is not used.
        auto s = runStartup([](RecordingServices &r) { r.tvAnswer = true; });
        QCOMPARE(s->log.contains("isAndroidTv"), asked);
        QCOMPARE(AppSettings::instance().tvMode, tvMode);
        if (asked) {
            // The choice is stored (not awaited by start-up).
            QTRY_VERIFY(m_settings->json().value("tvMode").toBool());
            QVERIFY(AppSettings::instance().tvModeChosen);
        }
    }
};

// Real windows are shown, so a GUI application object is needed and QTEST_GUILESS_MAIN would not
// do.
QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
