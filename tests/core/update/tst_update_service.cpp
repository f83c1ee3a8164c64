// The update service against the fake backend: what a version file
// publishes, the staged rollout, and a download that is verified while it
// streams and only then left in the downloads folder.
#include "core/config/app_settings.h"
#include "core/config/branding.h"
#include "core/config/device_id.h"
#include "core/config/service_config.h"
#include "core/net/backend_client.h"
#include "core/storage/safe_file.h"
#include "core/update/update_service.h"
#include "core/utils/app_paths.h"
#include "support/await.h"
#include "support/fake_backend.h"
#include "support/manual_clock.h"
#include "support/sync_installations.h"
#include "support/temp_app_folder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QThread>
#include <QLockFile>
#include <QMutex>
#include <QTest>
#include <atomic>
#include <optional>
#include <csignal>
#include <sys/resource.h>

using namespace vyl;
using test::await;

namespace {

UpdateService &updates() { return UpdateService::instance(); }

const QString kSha = QStringLiteral("ab").repeated(32);

QJsonObject entry(int code, const QString &url = QStringLiteral("https://dl.example/Vyl.tar.gz"),
                  const QString &sha = kSha)
{
    return {{"version", QStringLiteral("1.19.%1").arg(code - 72)}, {"versionCode", code}, {"url", url},
            {"changelog", "Neu"}, {"sha256", sha}};
}

QStringList filesIn(const QString &dir)
{
    return QDir(dir).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
}

// The most the kernel may hold of one loopback connection on its way: the
// largest send buffer plus the largest receive buffer (autotuned up to these).
qint64 socketBuffersOnTheWay()
{
    auto largest = [](const char *file, qint64 fallback) {
        QFile f(QString::fromLatin1(file));
        if (!f.open(QIODevice::ReadOnly))
            return fallback;
        const QList<QByteArray> fields = f.readAll().simplified().split(' ');
        bool ok = false;
        const qint64 v = fields.value(2).toLongLong(&ok);
        return ok ? v : fallback;
    };
    return largest("/proc/sys/net/ipv4/tcp_wmem", qint64(4) << 20) + largest("/proc/sys/net/ipv4/tcp_rmem", qint64(6) << 20);
}

} // namespace

class TstUpdateService : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempAppFolder> m_folder;
    std::unique_ptr<QTemporaryDir> m_backendDir;
    std::unique_ptr<test::FakeBackend> m_backend;

    int versionFetches() const { return m_backend->http().count(QStringLiteral("/version.json")); }

private Q_SLOTS:
    void init()
    {
        m_folder = std::make_unique<test::TempAppFolder>();
        m_backendDir = std::make_unique<QTemporaryDir>();
        m_backend = std::make_unique<test::FakeBackend>(m_backendDir->path(), QStringLiteral("ab").repeated(24));
        QVERIFY(m_backend->listen());
        ServiceConfig::setForTest(test::SyncInstallations::testConfig(m_backend->baseUrl()));
        AppSettings::resetForTest();
        Branding::resetForTest();
        DeviceId::resetForTest();
        updates().resetForTest();
    }

    void cleanup()
    {
        BackendClient::setWorkerReadObserverForTest({});
        safefile::setDiskStepsObserverForTest({});
        UpdateService::setDownloadLimitsForTest(0, 0);
        BackendClient::setDeadlineForTest(0);
        updates().resetForTest();
        DeviceId::resetForTest();
        m_backend.reset();
        ServiceConfig::resetForTest();
        AppSettings::resetForTest();
        m_folder.reset();
    }

    void rolloutPlaceOfADevice()
    {
        QCOMPARE(UpdateService::waitSeconds(QStringLiteral("abc"), 286, 48), 97091);
        QCOMPARE(UpdateService::waitSeconds(QStringLiteral("abc"), 286, 0), 0);
        QVERIFY(UpdateService::waitSeconds(QStringLiteral("abc"), 287, 48) != 97091);
    }

    // What one check publishes for a version file.
    void checkPublishes_data()
    {
        QTest::addColumn<QJsonObject>("file");
        QTest::addColumn<bool>("beta");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("available"); // version code, 0: none
        const QString section = UpdateService::section();
        const QString twin = section + QStringLiteral("_beta");
        QTest::newRow("newest") << QJsonObject{{section, entry(285)}} << false << true << 0;
        QTest::newRow("newer") << QJsonObject{{section, entry(286)}} << false << true << 286;
        QTest::newRow("digest upper case with blanks")
            << QJsonObject{{section, entry(286, "https://dl.example/a", "  " + kSha.toUpper() + " ")}} << false << true
            << 286;
        QTest::newRow("digest of 63 digits") << QJsonObject{{section, entry(286, "https://dl.example/a", kSha.left(63))}}
                                             << false << true << 0;
        QTest::newRow("plain http elsewhere") << QJsonObject{{section, entry(286, "http://dl.example/a")}} << false
                                              << false << -1;
        QTest::newRow("number as text") << QJsonObject{{section, QJsonObject{{"versionCode", "286"}, {"url", "https://x/a"}}}}
                                        << false << false << -1;
        QTest::newRow("no section") << QJsonObject{{"windows", entry(290)}} << false << true << 0;
        QTest::newRow("beta off ignores the twin") << QJsonObject{{section, entry(285)}, {twin, entry(290)}} << false
                                                   << true << 0;
        QTest::newRow("beta on takes a newer twin") << QJsonObject{{section, entry(286)}, {twin, entry(290)}} << true
                                                    << true << 290;
        QTest::newRow("beta twin not newer") << QJsonObject{{section, entry(286)}, {twin, entry(285)}} << true << true
                                             << 286;
    }

    void checkPublishes()
    {
        QFETCH(QJsonObject, file);
        QFETCH(bool, beta);
        QFETCH(bool, result);
        QFETCH(int, available);
        AppSettings::instance().betaUpdates = beta;
        // Something published before: a failed check leaves it.
        updates().setAvailable(UpdateInfo{QStringLiteral("old"), 1, {}, {}, false, kSha});
        m_backend->setVersionFile(file);
        // The file is parsed and read on a worker thread.
        std::atomic<QThread *> readOn = nullptr;
        BackendClient::setWorkerReadObserverForTest([&readOn] { readOn = QThread::currentThread(); });
        QCOMPARE(await(updates().check(true)), result);
        QVERIFY2(readOn.load() && readOn.load() != QThread::currentThread(), "the version file was read on the UI thread");
        if (available < 0) {
            QCOMPARE(updates().available()->version, QStringLiteral("old"));
            return;
        }
        QCOMPARE(updates().available().has_value(), available > 0);
        if (available > 0) {
            QCOMPARE(updates().available()->versionCode, available);
            QCOMPARE(updates().available()->sha256, kSha);
            QCOMPARE(updates().isBeta(), available == 290);
        }
        QVERIFY(!updates().pending());
    }

    // No backend answer: false, nothing changes; the six-hour rule fetches
    // once for two unforced checks, a forced one always.
    void unreachableAndSpacing()
    {
        test::ManualClock clock;
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        ServiceConfig::setForTest(
            test::SyncInstallations::testConfig(QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort())));
        closed.close();
        QVERIFY(!await(updates().check()));
        QVERIFY(!updates().available());

        ServiceConfig::setForTest(test::SyncInstallations::testConfig(m_backend->baseUrl()));
        m_backend->setVersionFile({{UpdateService::section(), entry(286)}});
        QVERIFY(await(updates().check())); // within six hours of the failed try: skipped
        QCOMPARE(versionFetches(), 0);
        clock.advance(UpdateService::CheckSpacingMs);
        QVERIFY(await(updates().check()));
        QVERIFY(await(updates().check()));
        QCOMPARE(versionFetches(), 1);
        QVERIFY(await(updates().check(true)));
        QCOMPARE(versionFetches(), 2);
        QVERIFY(!m_backend->http().requests().constLast().query.queryItemValue("t").isEmpty());
        QVERIFY(m_backend->http().requests().constLast().header("X-App-Token").isEmpty());
    }

    // A staged rollout holds the update back until this device's turn; the
    // first check after it makes it available. A mandatory one comes at once.
    void pendingUntilTheTurn()
    {
        test::ManualClock clock;
        m_folder->put(DeviceId::FileName, "abc\n");
        const qint64 startS = clock.nowMs() / 1000 - 100;
        QJsonObject staged = entry(286);
        staged.insert("rolloutStart", double(startS));
        staged.insert("rolloutHours", 48);
        m_backend->setVersionFile({{UpdateService::section(), staged}});
        QVERIFY(await(updates().check(true)));
        QVERIFY(!updates().available());
        QVERIFY(updates().pending());
        QCOMPARE(updates().pending()->due.toMSecsSinceEpoch(), (startS + 97091) * 1000);

        clock.setNow((startS + 97091) * 1000 - 1000);
        QVERIFY(await(updates().check(true)));
        QVERIFY(updates().pending());
        clock.setNow((startS + 97091) * 1000);
        QVERIFY(await(updates().check(true)));
        QVERIFY(!updates().pending());
        QCOMPARE(updates().available()->versionCode, 286);

        staged.insert("versionCode", 287);
        staged.insert("mandatory", true);
        staged.insert("rolloutStart", double(clock.nowMs() / 1000));
        m_backend->setVersionFile({{UpdateService::section(), staged}});
        QVERIFY(await(updates().check(true)));
        QCOMPARE(updates().available()->versionCode, 287);
        QVERIFY(updates().available()->mandatory);
    }

    // Downloads, with and without a length, directly and through a redirect
    // on the same safe footing, end verified in the downloads folder; the
    // private folder is gone and the file is not executable.
    void verifiedPackageLandsInDownloads_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("with length") << "pkg";
        QTest::newRow("without length") << "nolength";
        QTest::newRow("redirected") << "redirect";
    }

    void verifiedPackageLandsInDownloads()
    {
        QFETCH(QString, how);
        QByteArray bytes;
        for (int i = 0; i < 300000; ++i)
            bytes += char(i * 7);
        m_backend->putUpdatePackage(QStringLiteral("Vyl-1.19.214.tar.gz"), bytes);
        const UpdateInfo info{QStringLiteral("1.19.214"), 286,
                              m_backend->baseUrl() + "/update/" + how + "/Vyl-1.19.214.tar.gz", {}, false,
                              test::FakeBackend::sha256Hex(bytes)};
        QSignalSpy progress(&updates(), &UpdateService::progressChanged);
        QCOMPARE(await(updates().downloadAndInstall(info)), std::nullopt);
        const QString downloads = AppPaths::downloadsDir();
        QCOMPARE(filesIn(downloads), QStringList{QStringLiteral("Vyl-1.19.214.tar.gz")});
        QCOMPARE(updates().savedPackage(), QDir(downloads).filePath(QStringLiteral("Vyl-1.19.214.tar.gz")));
        QFile f(*updates().savedPackage());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), bytes);
        QVERIFY(!(f.permissions() & (QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther)));
        QVERIFY(!updates().progress());
        QVERIFY(progress.size() >= 2);
    }

    // Downloads cut off by the end of the process leave their private
    // folders behind; the next start removes them, but never the folder of
    // a download that still runs (another window's) nor anything else.
    void cutOffDownloadsAreRemovedAtTheNextStart()
    {
        const QDir downloads(AppPaths::downloadsDir());
        auto folderWith = [&downloads](const QString &name, const std::optional<QByteArray> &lock) {
            QVERIFY(downloads.mkpath(name));
            QFile part(downloads.filePath(name + "/Vyl-1.19.214.tar.gz"));
            QVERIFY(part.open(QIODevice::WriteOnly));
            part.write(QByteArray(4096, 'x'));
            if (lock) {
                QFile l(downloads.filePath(name + "/.lock"));
                QVERIFY(l.open(QIODevice::WriteOnly));
                l.write(*lock);
            }
        };
        folderWith(".vyl-update-Ab12Cd", std::nullopt);         // killed before it locked
        folderWith(".vyl-update-Ef34Gh", "2147483646\nvyl\n"); // its process is gone
        folderWith(".vyl-update-Mn78Op", QByteArray());         // killed between making and filling its lock
        folderWith(".vyl-update-Ij56Kl", std::nullopt);
        QLockFile running(downloads.filePath(".vyl-update-Ij56Kl/.lock"));
        QVERIFY(running.tryLock(0));
        QVERIFY(downloads.mkpath("Filme"));
        QFile kept(downloads.filePath("Vyl-1.19.213.tar.gz"));
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.close();

        await(UpdateService::removeLeftDownloads());
        QCOMPARE(filesIn(downloads.path()),
                 (QStringList{".vyl-update-Ij56Kl", "Filme", "Vyl-1.19.213.tar.gz"}));
        QVERIFY(QFile::exists(downloads.filePath(".vyl-update-Ij56Kl/Vyl-1.19.214.tar.gz")));
    }

    // A wrong digest throws the file away; a redirect to a plain http
    // address elsewhere is not followed; a missing digest downloads nothing.
    void unverifiedPackagesAreNotKept_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("rightDigest");
        QTest::addColumn<QString>("told");
        QTest::newRow("wrong digest") << "pkg" << false << QString::fromUtf8(UpdateService::DigestMismatch);
        QTest::newRow("redirect to plain http") << "redirect-out" << true
                                                << QString::fromUtf8(UpdateService::DownloadFailed);
        QTest::newRow("missing package") << "pkg-missing" << true << QString::fromUtf8(UpdateService::DownloadFailed);
    }

    void unverifiedPackagesAreNotKept()
    {
        QFETCH(QString, how);
        QFETCH(bool, rightDigest);
        QFETCH(QString, told);
        const QByteArray bytes(100000, 'v');
        m_backend->putUpdatePackage(QStringLiteral("Vyl.tar.gz"), bytes);
        const UpdateInfo info{QStringLiteral("1.19.214"), 286, m_backend->baseUrl() + "/update/" + how + "/Vyl.tar.gz",
                              {}, false,
                              rightDigest ? test::FakeBackend::sha256Hex(bytes) : test::FakeBackend::sha256Hex("x")};
        QCOMPARE(await(updates().downloadAndInstall(info)), std::optional<QString>(told));
        QCOMPARE(filesIn(AppPaths::downloadsDir()), QStringList());
        QVERIFY(!updates().savedPackage());
        QVERIFY(!updates().progress());

        m_backend->http().clearLog();
        UpdateInfo noDigest = info;
        noDigest.sha256 = QStringLiteral("abc");
        QCOMPARE(await(updates().downloadAndInstall(noDigest)), std::optional<QString>(QString::fromUtf8(UpdateService::NoDigest)));
        QVERIFY(m_backend->http().requests().isEmpty());
    }

    // A package that does not end (or says it is larger than any package)
    // is refused once the limit is passed: the file goes, nothing is kept,
    // and the transfer stops instead of filling memory or the disk.
    void oversizedPackagesAreRefused_data()
    {
        QTest::addColumn<qint64>("declared");
        QTest::newRow("endless, no length") << qint64(-1);
        QTest::newRow("length past the limit") << qint64(1);
    }
    void oversizedPackagesAreRefused()
    {
        QFETCH(qint64, declared);
        const int limit = 4 << 20;
        UpdateService::setDownloadLimitsForTest(limit, 0);
        auto stream = std::make_shared<test::FakeHttpServer::Reply::Stream>();
        m_backend->http().route(QStringLiteral("/endless/"), [stream, declared](const auto &) {
            return test::FakeHttpServer::Reply::streamed(stream, -1, declared < 0 ? -1 : (qint64(1) << 40));
        });
        const UpdateInfo info{QStringLiteral("1.19.214"), 286, m_backend->baseUrl() + "/endless/Vyl.tar.gz", {}, false,
                              kSha};
        QCOMPARE(await(updates().downloadAndInstall(info)),
                 std::optional<QString>(QString::fromUtf8(UpdateService::DownloadFailed)));
        QTRY_VERIFY_WITH_TIMEOUT(stream->closed, 10000);
        // What the fake got rid of: the limit, plus what sat in buffers on the
        // way (the kernel's socket buffers grow with a slow reader; the
        // client's own buffer and the fake's queue are 1 MiB and 256 KiB).
        const qint64 onTheWay = socketBuffersOnTheWay() + (qint64(2) << 20);
        QVERIFY2(stream->written < limit + onTheWay,
                 qPrintable(QStringLiteral("%1 bytes sent, at most %2 expected").arg(stream->written).arg(limit + onTheWay)));
        if (declared > 0)
            QVERIFY2(stream->written < limit, "a declared length past the limit is refused before the body");
        QCOMPARE(filesIn(AppPaths::downloadsDir()), QStringList());
        QVERIFY(!updates().savedPackage());
        QVERIFY(!updates().progress());
    }

    // A server that sends a byte now and then keeps the receive time-out
    // from striking; the download and the version check still end within
    // their deadlines.
    void tricklingServerRunsIntoTheDeadline()
    {
        auto stream = std::make_shared<test::FakeHttpServer::Reply::Stream>();
        m_backend->http().route(QStringLiteral("/trickle/"), [stream](const auto &) {
            return test::FakeHttpServer::Reply::streamed(stream, -1, -1, 150, 1);
        });
        UpdateService::setDownloadLimitsForTest(0, 1500);
        QElapsedTimer took;
        took.start();
        const UpdateInfo info{QStringLiteral("1.19.214"), 286, m_backend->baseUrl() + "/trickle/Vyl.tar.gz", {}, false,
                              kSha};
        QCOMPARE(await(updates().downloadAndInstall(info)),
                 std::optional<QString>(QString::fromUtf8(UpdateService::DownloadFailed)));
        QVERIFY2(took.elapsed() >= 1400 && took.elapsed() < 20000, qPrintable(QString::number(took.elapsed())));
        QVERIFY(stream->written >= 2);
        QCOMPARE(filesIn(AppPaths::downloadsDir()), QStringList());

        m_backend->setVersionFile({{UpdateService::section(), entry(290)}});
        m_backend->setTrickle(150);
        BackendClient::setDeadlineForTest(1500);
        took.restart();
        QVERIFY(!await(updates().check(true)));
        QVERIFY2(took.elapsed() >= 1400 && took.elapsed() < 8000, qPrintable(QString::number(took.elapsed())));
        QVERIFY(!updates().available());
    }

    // A package already downloaded and left for the user is not offered
    // again at the next start; another build of the same version is.
    void keptPackageIsRememberedAcrossStarts()
    {
        const QByteArray bytes(200000, 'k');
        m_backend->putUpdatePackage(QStringLiteral("Vyl-1.19.214.tar.gz"), bytes);
        const UpdateInfo info{QStringLiteral("1.19.214"), 286,
                              m_backend->baseUrl() + "/update/pkg/Vyl-1.19.214.tar.gz", {}, false,
                              test::FakeBackend::sha256Hex(bytes)};
        QVERIFY(!await(updates().alreadyKept(info)));
        QCOMPARE(await(updates().downloadAndInstall(info)), std::nullopt);
        updates().resetForTest(); // the next start
        QVERIFY(await(updates().alreadyKept(info)));
        UpdateInfo rebuilt = info;
        rebuilt.sha256 = kSha;
        QVERIFY(!await(updates().alreadyKept(rebuilt)));
        UpdateInfo newer = info;
        newer.versionCode = 287;
        QVERIFY(!await(updates().alreadyKept(newer)));

        // Bytes written over the kept package since: it is hashed again, no
        // longer counts as checked, and the update is offered anew.
        const QString kept = QDir(AppPaths::downloadsDir()).filePath(QStringLiteral("Vyl-1.19.214.tar.gz"));
        QCOMPARE(await(updates().keptPackage(info)), std::optional<QString>(kept));
        {
            QFile changed(kept);
            QVERIFY(changed.open(QIODevice::WriteOnly | QIODevice::Truncate));
            QCOMPARE(changed.write("fifteen bytes!!"), 15);
        }
        QCOMPARE(await(updates().keptPackage(info)), std::nullopt);
        QVERIFY(!await(updates().alreadyKept(info)));
        QVERIFY(!QFile::exists(AppPaths::supportFile(QString::fromLatin1(UpdateService::KeptFile))));
        QVERIFY(QFile::remove(kept));
        QVERIFY(!await(updates().alreadyKept(info)));
    }

    // The package lies flushed on the disk under its final name before
    // update_kept.json names it: a power cut in between never leaves a
    // marker that names a package the disk does not hold.
    void keptPackageIsOnTheDiskBeforeItIsNamed()
    {
        const QByteArray bytes(200000, 'f');
        m_backend->putUpdatePackage(QStringLiteral("Vyl-1.19.214.tar.gz"), bytes);
        const UpdateInfo info{QStringLiteral("1.19.214"), 286,
                              m_backend->baseUrl() + "/update/pkg/Vyl-1.19.214.tar.gz", {}, false,
                              test::FakeBackend::sha256Hex(bytes)};
        QMutex lock;
        QStringList steps;
        const QDir root(m_folder->root());
        safefile::setDiskStepsObserverForTest([&](safefile::DiskStep step, const QString &file) {
            const QMutexLocker locked(&lock);
            steps << (step == safefile::DiskStep::Flushed ? "flushed " : "renamed ") + root.relativeFilePath(file);
        });
        QCOMPARE(await(updates().downloadAndInstall(info)), std::nullopt);
        BackendClient::setWorkerReadObserverForTest({});
        safefile::setDiskStepsObserverForTest({});
        const qsizetype flushed = steps.indexOf(QStringLiteral("flushed downloads/Vyl-1.19.214.tar.gz"));
        const qsizetype named = steps.indexOf(QStringLiteral("renamed support/update_kept.json"));
        QVERIFY2(flushed >= 0 && named > flushed, qPrintable(steps.join(QStringLiteral(", "))));
    }

    // A disk that fills up during the download (here: a file size limit of
    // 1 MB) fails it: no short file is ever verified or kept.
    void fullDiskFailsTheDownload()
    {
        QByteArray bytes;
        for (int i = 0; i < (3 << 20); ++i)
            bytes += char(i * 13);
        m_backend->putUpdatePackage(QStringLiteral("Vyl-1.19.214.tar.gz"), bytes);
        const UpdateInfo info{QStringLiteral("1.19.214"), 286,
                              m_backend->baseUrl() + "/update/pkg/Vyl-1.19.214.tar.gz", {}, false,
                              test::FakeBackend::sha256Hex(bytes)};
        rlimit saved{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = saved;
        small.rlim_cur = 1 << 20;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
        const std::optional<QString> told = await(updates().downloadAndInstall(info));
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        QCOMPARE(told, std::optional<QString>(QString::fromUtf8(UpdateService::DownloadFailed)));
        QCOMPARE(filesIn(AppPaths::downloadsDir()), QStringList());
        QVERIFY(!updates().savedPackage());
        QVERIFY(!await(updates().alreadyKept(info)));
    }
};

QTEST_GUILESS_MAIN(TstUpdateService)
#include "tst_update_service.moc"
