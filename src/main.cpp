#include "core/diagnostics/crash_log.h"
#include "core/storage/safe_file.h"

#include <QApplication>
#include <QMainWindow>
#include <QTimer>
#include <qcoro/qcorotask.h>

namespace {

QCoro::Task<void> startUp(QMainWindow *window)
{
    co_await vyl::migrateWindowsAppData();
    co_await vyl::CrashLog::init();
    vyl::CrashLog::note(QStringLiteral("SITZUNG START"));
    window->show();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vyl"));
    QApplication::setApplicationVersion(QStringLiteral(VYL_VERSION));

    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Vyl"));
    window.resize(1280, 720);
    QTimer::singleShot(0, [&window] { startUp(&window); });
    return app.exec();
}
