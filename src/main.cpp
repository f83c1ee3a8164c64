#include "app/startup.h"
#include "app/startup_scale.h"
#include "core/diagnostics/crash_log.h"
#include "core/diagnostics/resident_memory.h"
#include "core/utils/app_lifecycle.h"
#include "core/utils/quit_signals.h"
#include "features/shared/app_style.h"
#include "player/media_library_log.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char **argv)
{
    // Before anything can log: messages lose their access data from the first.
    vyl::CrashLog::installMessageHandler();
    vyl::MediaLibraryLog::claim(); // the media libraries' messages too
    vyl::ResidentMemory::keepLittleFreed(); // before any thread
    QApplication::setApplicationName(QStringLiteral("Vyl"));
    vyl::prepareInterfaceScale(argc, argv);
    // The trailer's web view shares its OpenGL contexts with the window.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    vyl::forgetInterfaceScale();
    QApplication::setApplicationName(QStringLiteral("Vyl"));
    QApplication::setApplicationVersion(QStringLiteral(VYL_VERSION));
    QApplication::setStyle(new vyl::AppStyle);
    vyl::AppLifecycle::instance().attach(&app);
    // A logout or shutdown ends the run as a quit does, not as a crash.
    vyl::QuitSignals::instance().install();

    QTimer::singleShot(0, &app, [] { vyl::Startup::run(std::make_shared<vyl::StartupServices>()); });
    return app.exec();
}
