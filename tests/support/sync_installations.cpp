/*
 * Plays several installations in one process by swapping the folders and resetting the singletons
 * they share. The constructor starts the backend and sets the common login but selects no
 * installation, so use() has to come before start(). use() lets the old installation finish its
 * uploads, stores its revision, then resets and points AppPaths at the new folder; start() then
 * pulls and loads there.
 */
#include "support/sync_installations.h"

#include "core/config/app_settings.h"
#include "core/config/category_order_store.h"
#include "core/diagnostics/crash_log.h"
#include "core/online/sync_service.h"
#include "core/profiles/profile_manager.h"
#include "core/utils/app_paths.h"
#include "support/await.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QTest>

namespace vyl::test {

SyncInstallations::SyncInstallations(int count)
    : m_backendDir(std::make_unique<QTemporaryDir>())
    , m_backend(std::make_unique<FakeBackend>(m_backendDir->path(), QStringLiteral("ab").repeated(24)))
{
    m_backend->listen();
    for (int i = 0; i < count; ++i) {
        m_dirs << std::make_shared<QTemporaryDir>();
        m_revs << 0;
    }
    ServiceConfig::setForTest(config());
    AppSettings::resetForTest();
    AppSettings &s = AppSettings::instance();
    s.sourceKind = SourceKind::xtream;
    s.xtreamHost = QStringLiteral("http://tv.example:8080");
    s.xtreamUsername = QStringLiteral("anna");
    s.xtreamPassword = QStringLiteral("geheim");
}

SyncInstallations::~SyncInstallations()
{
    // The folders and the backend are members and outlive this body, so an upload still running
    // can finish against them before the services are reset.
    idle();
    SyncService::instance().resetForTest();
    ProfileManager::instance().resetForTest();
    CategoryOrderStore::instance().resetForTest();
    CrashLog::resetForTest();
    AppPaths::setTestRoot({});
    ServiceConfig::resetForTest();
    AppSettings::resetForTest();
}

ServiceConfig SyncInstallations::testConfig(const QString &backendUrl)
{
    ServiceConfig c;
    c.backendUrl = QUrl(backendUrl);
    c.appToken = QStringLiteral("ab").repeated(24);
    c.syncAccountTag = QStringLiteral("acct-tag1");
    c.syncEncTag = QStringLiteral("encr-tag2");
    c.syncLegacyTag = QStringLiteral("old-tag3");
    c.pairTag = QStringLiteral("pair-key-tag:");
    c.pairLookupTag = QStringLiteral("pair-id-tag:");
    return c;
}

ServiceConfig SyncInstallations::config() const { return testConfig(m_backend->baseUrl()); }

void SyncInstallations::use(int i)
{
    // Leaving an installation is like pausing it: what is pending goes up
    // (a request that met a running upload waits for the next one).
    idle();
    SyncService &sync = SyncService::instance();
    // m_current is -1 until the first use(), when there is nothing to push or remember.
    if (m_current >= 0 && sync.pending())
        await(sync.flush());
    idle();
    // Has to be read before the reset below, which puts the service back into its start state.
    if (m_current >= 0)
        m_revs[m_current] = sync.lastKnownRevision();
    sync.resetForTest();
    ProfileManager::instance().resetForTest();
    CategoryOrderStore::instance().resetForTest();
    CrashLog::resetForTest();
    AppPaths::setTestRoot(m_dirs.at(i)->path());
    await(CrashLog::init());
    // Comes after the reset, or it would be lost; an installation never used before gets 0.
    sync.setLastKnownRevisionForTest(m_revs.at(i));
    m_current = i;
}

void SyncInstallations::start()
{
    await(SyncService::instance().pullAndMerge());
    await(ProfileManager::instance().init());
    // The first profile list asks for an upload, which may pull and reload.
    idle();
}

QString SyncInstallations::supportDir(int i) const { return QDir(m_dirs.at(i)->path()).filePath(QStringLiteral("support")); }

bool SyncInstallations::idle()
{
    const SyncService &sync = SyncService::instance();
    QDeadlineTimer deadline(30000);
    // qWait() keeps the event loop running, without which the upload could not move on.
    while (sync.busy() && !deadline.hasExpired())
        QTest::qWait(10);
    return !sync.busy();
}

int SyncInstallations::count(const QByteArray &method) const
{
    int n = 0;
    // The comparison yields a bool, so a request adds 1 only when both method and path match.
    for (const auto &req : m_backend->http().requests())
        n += req.method == method && req.path == QLatin1String("/sync.php");
    return n;
}

} // namespace vyl::test
