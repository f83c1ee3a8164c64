// Saves in a loop until it is killed, for the crash test:
//   vyl-crash-saver <root folder> <first value> [log|key|makekey|secrets|update|segv]
// After setting up it prints "READY"; then, for value v = first + 1, + 2 ...:
// - without a mode, it saves the settings, the profile list and the viewing
//   data and prints "S v" once the settings hold v, "P v" once the profile
//   list holds it and "D v" once the viewing data hold it;
// - "log": notes LogLinesPerRound lines "<v> <i> ..." and flushes them, which
//   trims the crash log every round, then prints "L v";
// - "key": removes the sealed file and the key file, lets the key file be
//   made anew, seals "wert <v>" with that key into the sealed file and
//   prints "K v";
// - "makekey": for every line read from its input, takes the key of the key
//   file (making the file when there is none) and prints "KEY <Base64>", or
//   "KEY none"; ends at the end of its input;
// - "secrets": changes the sealed values of the settings, the private library
//   and the planned recordings: saves the access password for v and prints
//   "A v"; adds a library source whose password is for v, prints "B v" and
//   removes the older sources; plans a recording of an address whose login
//   is for v, prints "R v" and cancels the older plans;
// - "update": downloads the package for v from a fake backend of its own,
//   which keeps it in the downloads folder and names it in the update
//   marker, prints "U v" and removes the older packages; it prints "NAMING"
//   once the kept package is flushed, before the marker names it;
// - "segv": opens the crash log and dies of a segmentation fault.
#include "support/tools/crash_saver.h"

#include "core/config/app_settings.h"
#include "core/config/secret_box.h"
#include "core/config/service_config.h"
#include "core/diagnostics/crash_log.h"
#include "core/library/private_library.h"
#include "core/profiles/profile_manager.h"
#include "core/recording/scheduled_recording_service.h"
#include "core/storage/safe_file.h"
#include "core/update/update_service.h"
#include "core/utils/app_paths.h"
#include "support/fake_backend.h"
#include "support/sync_installations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <openssl/rand.h>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <qcoro/qcorotask.h>

using namespace vyl;
namespace cs = vyl::test::crash_saver;

namespace {

void ack(const char *what, qint64 value)
{
    std::printf("%s %lld\n", what, static_cast<long long>(value));
    std::fflush(stdout);
}

QCoro::Task<void> run(qint64 first)
{
    AppSettings &s = AppSettings::instance();
    co_await s.load();
    if (!s.isConfigured()) {
        co_await s.saveAccess(cs::Host, cs::Password, cs::User);
        co_await s.addSourcePlaylist({}, SourceKind::m3u, {}, {}, cs::M3uUrl, {});
    }
    ProfileManager &pm = ProfileManager::instance();
    co_await pm.init();
    const Profile second = co_await pm.createProfile(cs::SecondProfile, false);
    std::printf("READY\n");
    std::fflush(stdout);

    for (qint64 v = first + 1;; ++v) {
        co_await s.saveSupportName(QStringLiteral("n%1").arg(v));
        ack("S", v);
        ProfileManager::LookChange look;
        look.startStunden = int(v);
        co_await pm.saveProfileLook(second.id, look);
        ack("P", v);
        pm.saveMovieProgress(cs::FilmId, std::chrono::milliseconds(v), std::chrono::milliseconds(cs::FilmDurationMs),
                             cs::FilmTitle, cs::FilmYear);
        co_await pm.jetztSichern();
        ack("D", v);
    }
}

QCoro::Task<void> runLog(qint64 first)
{
    co_await CrashLog::init();
    std::printf("READY\n");
    std::fflush(stdout);
    const QString padding(cs::LogPadding, QLatin1Char('x'));
    for (qint64 v = first + 1;; ++v) {
        for (int i = 0; i < cs::LogLinesPerRound; ++i)
            CrashLog::note(cs::logLine(v, i) + padding);
        CrashLog::flush();
        ack("L", v);
    }
}

QCoro::Task<QString> libraryCategory()
{
    PrivateLibrary &lib = PrivateLibrary::instance();
    co_await lib.init();
    for (const PrivateCategory &c : lib.categories())
        if (c.name == cs::LibraryCategory)
            co_return c.id;
    co_return (co_await lib.addCategory(false, PrivateKind::Video, cs::LibraryCategory)).id;
}

QCoro::Task<void> runSecrets(qint64 first)
{
    AppSettings &s = AppSettings::instance();
    co_await s.load();
    PrivateLibrary &lib = PrivateLibrary::instance();
    const QString category = co_await libraryCategory();
    ScheduledRecordingService &plan = ScheduledRecordingService::instance();
    co_await plan.init();
    std::printf("READY\n");
    std::fflush(stdout);

    for (qint64 v = first + 1;; ++v) {
        co_await s.saveAccess(cs::Host, cs::accessPassword(v), cs::User);
        ack("A", v);
        co_await lib.addNetworkSource(category, cs::LibraryAddress, cs::LibraryUser, cs::libraryPassword(v));
        ack("B", v);
        const QList<LibrarySource> sources = lib.category(category)->sources;
        for (const LibrarySource &older : sources.mid(0, sources.size() - 1))
            co_await lib.removeSource(category, older.id);
        ScheduleRequest request;
        request.channelName = QStringLiteral("Kanal");
        request.start = QDateTime::currentDateTime().addDays(30);
        request.end = request.start.addSecs(3600);
        request.streamUrl = cs::recordingAddress(v);
        request.title = cs::recordingTitle(v);
        co_await plan.schedule(request);
        ack("R", v);
        const QList<ScheduledRecording> planned = plan.planned();
        for (const ScheduledRecording &older : planned)
            if (older.title != request.title)
                co_await plan.cancel(older.id);
    }
}

QCoro::Task<void> runUpdate(QString root, qint64 first)
{
    const QString backendState = QDir(root).filePath(QStringLiteral("backend"));
    test::FakeBackend backend(backendState, QStringLiteral("ab").repeated(24));
    if (!backend.listen()) {
        std::fprintf(stderr, "no fake backend\n");
        std::_Exit(1);
    }
    ServiceConfig::setForTest(test::SyncInstallations::testConfig(backend.baseUrl()));
    const QDir downloads(AppPaths::downloadsDir());
    // The moment the kept package is on the disk, just before the marker
    // names it: the test kills close after it too.
    safefile::setDiskStepsObserverForTest([downloads](safefile::DiskStep step, const QString &file) {
        if (step == safefile::DiskStep::Flushed && QFileInfo(file).absolutePath() == downloads.absolutePath()) {
            std::printf("NAMING\n");
            std::fflush(stdout);
        }
    });
    std::printf("READY\n");
    std::fflush(stdout);

    for (qint64 v = first + 1;; ++v) {
        const QByteArray bytes = cs::packageBytes(v);
        backend.putUpdatePackage(cs::packageName(v), bytes);
        const UpdateInfo info{QStringLiteral("1.%1").arg(v), int(v),
                              backend.baseUrl() + QStringLiteral("/update/pkg/") + cs::packageName(v), {}, false,
                              test::FakeBackend::sha256Hex(bytes)};
        if (const std::optional<QString> failed = co_await UpdateService::instance().downloadAndInstall(info)) {
            std::fprintf(stderr, "update failed: %s\n", qPrintable(*failed));
            std::_Exit(1);
        }
        ack("U", v);
        QFile::remove(QDir(backendState).filePath(QStringLiteral("update/files/") + cs::packageName(v)));
        for (const QString &name : downloads.entryList(QDir::Files))
            if (name != cs::packageName(v))
                QFile::remove(downloads.filePath(name));
    }
}

void runKey(qint64 first)
{
    std::printf("READY\n");
    std::fflush(stdout);
    const QString sealedFile = AppPaths::supportFile(cs::SealedFile);
    for (qint64 v = first + 1;; ++v) {
        QFile::remove(sealedFile);
        QFile::remove(SecretBox::keyFilePath());
        QByteArray fresh(SecretBox::KeyBytes, Qt::Uninitialized);
        RAND_bytes(reinterpret_cast<unsigned char *>(fresh.data()), int(fresh.size()));
        const std::optional<QByteArray> key = SecretBox::keyFromFile(fresh);
        if (!key) {
            std::fprintf(stderr, "no key\n");
            std::_Exit(1);
        }
        const auto box = SecretBox::inMemory(*key);
        QCoro::waitFor(box->ensureKey());
        safefile::writeAtomicBlocking(sealedFile, box->seal(QStringLiteral("wert %1").arg(v)).toUtf8());
        ack("K", v);
    }
}

void runMakeKey()
{
    std::printf("READY\n");
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        QByteArray fresh(SecretBox::KeyBytes, Qt::Uninitialized);
        RAND_bytes(reinterpret_cast<unsigned char *>(fresh.data()), int(fresh.size()));
        const std::optional<QByteArray> key = SecretBox::keyFromFile(fresh);
        std::printf("KEY %s\n", key ? key->toBase64().constData() : "none");
        std::fflush(stdout);
    }
    std::_Exit(0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 && args.size() != 4) {
        std::fprintf(stderr, "usage: vyl-crash-saver <root folder> <first value> [log|key|makekey|secrets|update|segv]\n");
        return 2;
    }
    const QString mode = args.value(3);
    AppPaths::setTestRoot(args.at(1));
    AppSettings::resetForTest(SecretBox::inMemory(cs::key()));
    // Never outlives a test that failed to kill it.
    QTimer::singleShot(60000, &app, [] { std::_Exit(3); });
    QTimer::singleShot(0, &app, [first = args.at(2).toLongLong(), mode, root = args.at(1)] {
        [](qint64 first, QString mode, QString root) -> QCoro::Task<void> {
            try {
                if (mode == QLatin1String("segv")) {
                    co_await CrashLog::init();
                    std::raise(SIGSEGV);
                }
                if (mode == QLatin1String("log"))
                    co_await runLog(first);
                else if (mode == QLatin1String("key"))
                    runKey(first);
                else if (mode == QLatin1String("makekey"))
                    runMakeKey();
                else if (mode == QLatin1String("secrets"))
                    co_await runSecrets(first);
                else if (mode == QLatin1String("update"))
                    co_await runUpdate(root, first);
                else
                    co_await run(first);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "save failed: %s\n", e.what());
                std::_Exit(1);
            }
        }(first, mode, root);
    });
    return app.exec();
}
