#include "app/startup_scale.h"

#include "core/config/app_settings.h"
#include "core/config/app_theme.h"
#include "core/utils/app_paths.h"

#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QScreen>
#include <cmath>
#include <vector>

namespace vyl {

namespace {

const char kScaleVariable[] = "QT_SCALE_FACTOR";
bool g_setHere = false;

QByteArray readSettingsText()
{
    // The settings file, or its backup copy when the file is unreadable.
    const QString file = AppPaths::supportFile(QString::fromLatin1(AppSettings::FileName));
    for (const QString &path : {file, file + QStringLiteral(".bak")}) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = f.readAll();
        if (QJsonDocument::fromJson(text).isObject())
            return text;
    }
    return {};
}

} // namespace

void prepareInterfaceScale(int &argc, char **argv)
{
    if (qEnvironmentVariableIsSet(kScaleVariable) || QCoreApplication::instance())
        return;
    if (!UiScale::storedTvMode(readSettingsText()))
        return;
    int height = 0;
    double ratio = 1.0;
    {
        // Qt takes its own options out of the arguments it is given: the
        // probe gets a copy, the real application the untouched originals.
        std::vector<char *> args(argv, argv + argc);
        args.push_back(nullptr);
        int count = argc;
        QGuiApplication probe(count, args.data());
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            ratio = screen->devicePixelRatio();
            height = int(std::lround(screen->geometry().height() * ratio));
        }
    }
    if (const auto extra = UiScale::extraFactor(true, height, ratio)) {
        qputenv(kScaleVariable, QByteArray::number(*extra, 'f', 4));
        g_setHere = true;
    }
}

void forgetInterfaceScale()
{
    if (g_setHere)
        qunsetenv(kScaleVariable);
    g_setHere = false;
}

} // namespace vyl
