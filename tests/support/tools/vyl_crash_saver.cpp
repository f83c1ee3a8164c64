// Saves the settings, the profile list and the viewing data in a loop until
// it is killed, for the crash test:
//   vyl-crash-saver <root folder> <first value>
// After setting up it prints "READY"; then, for value v = first + 1, + 2 ...,
// it prints "S v" once the settings hold v, "P v" once the profile list
// holds it and "D v" once the viewing data hold it.
#include "support/tools/crash_saver.h"

#include "core/config/app_settings.h"
#include "core/config/secret_box.h"
#include "core/profiles/profile_manager.h"
#include "core/utils/app_paths.h"

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: vyl-crash-saver <root folder> <first value>\n");
        return 2;
    }
    AppPaths::setTestRoot(args.at(1));
    AppSettings::resetForTest(SecretBox::inMemory(cs::key()));
    // Never outlives a test that failed to kill it.
    QTimer::singleShot(60000, &app, [] { std::_Exit(3); });
    QTimer::singleShot(0, &app, [first = args.at(2).toLongLong()] {
        [](qint64 first) -> QCoro::Task<void> {
            try {
                co_await run(first);
            } catch (const std::exception &e) {
                std::fprintf(stderr, "save failed: %s\n", e.what());
                std::_Exit(1);
            }
        }(first);
    });
    return app.exec();
}
