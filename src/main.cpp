#include "app/startup.h"
#include "core/utils/app_lifecycle.h"

#include <QApplication>
#include <QTimer>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vyl"));
    QApplication::setApplicationVersion(QStringLiteral(VYL_VERSION));
    QApplication::setStyle(QStringLiteral("Fusion"));
    vyl::AppLifecycle::instance().attach(&app);

    QTimer::singleShot(0, &app, [] { vyl::Startup::run(std::make_shared<vyl::StartupServices>()); });
    return app.exec();
}
