// Pictures of every screen for looking at them, taken against the in-process
// fakes (provider, TMDB, backend, radio, library share):
//   vyl-shots [--scene REGEX] [--list] [out-dir]
// writes <scene>-<w>x<h>-<tv|desktop>.png at 1280x720 and 1920x1080, in TV
// mode and desktop mode. Scenes that play video draw with OpenGL and need
// an X display (DISPLAY); without one they are skipped and the rest are
// drawn offscreen. scripts/vyl shots starts an X server of its own.
#include "scenes.h"
#include "shot_world.h"

#include "../../features/start/start_fixture.h"
#include "app/iptv_app.h"
#include "features/shared/app_dialog.h"
#include "features/shared/app_style.h"
#include "features/shared/routes.h"
#include "features/shared/trailer_screen.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QPainter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <cstdio>
#include <optional>

using namespace vyl;
using namespace vyl::shots;

namespace {

struct Variant {
    QSize size;
    bool tv;
};

const Variant kVariants[] = {{{1280, 720}, true}, {{1280, 720}, false}, {{1920, 1080}, true}, {{1920, 1080}, false}};

// The window with the dialogs open over it (windows of their own).
QImage picture(QWidget *window)
{
    QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QPainter painter(&image);
    for (AppDialog *d : AppDialog::openDialogs())
        if (d->isVisible() && d->isWindow())
            painter.drawPixmap(window->mapFromGlobal(d->mapToGlobal(QPoint(0, 0))), d->grab());
    return image;
}

bool blank(const QImage &image)
{
    if (image.isNull())
        return true;
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            if (line[x] != first)
                return false;
    }
    return true;
}

bool showActive(QWidget *window, QSize size)
{
    window->move(0, 0);
    window->resize(size);
    window->show();
    QApplication::setActiveWindow(window);
    window->activateWindow();
    return QTest::qWaitForWindowActive(window, 30000);
}

// One picture of one scene; false when it could not be taken.
bool take(const ShotWorld &world, const Scene &scene, const Variant &v, const QString &file)
{
    std::optional<test::ManualClock> clock;
    if (scene.catalogueNew)
        clock.emplace(test::afterCatalogueAdded(test::CatalogueSizes{}.movies));
    ShotState state(world, v.tv);
    if (!scene.language.isEmpty()) {
        LocaleController::instance().setValue(scene.language);
        QGuiApplication::setLayoutDirection(QLocale(scene.language).textDirection());
    }
    const auto ltr = qScopeGuard([] { QGuiApplication::setLayoutDirection(Qt::LeftToRight); });
    // Hidden before it goes: a page that reacts to losing the focus then
    // still has its whole window around it.
    const auto close = [](IptvApp *window) {
        window->hide();
        test::frames(3);
        delete window;
    };
    std::unique_ptr<IptvApp, decltype(close)> owner(new IptvApp(scene.home ? scene.home() : routes::homeShell()),
                                                    close);
    IptvApp *app = owner.get();
    if (!showActive(app, v.size)) {
        std::fprintf(stderr, "  the window did not become active\n");
        return false;
    }
    SceneRun run{world, state, *app};
    settle(app);
    if (scene.drive && !scene.drive(run))
        return false;
    if (!settle(app))
        std::fprintf(stderr, "  a page was still loading after 30 s\n");
    const QImage image = picture(app);
    if (blank(image)) {
        std::fprintf(stderr, "  the picture is one colour only\n");
        return false;
    }
    if (!image.save(file)) {
        std::fprintf(stderr, "  cannot write %s\n", qPrintable(file));
        return false;
    }
    test::closeOpenDialogs();
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", qEnvironmentVariableIsEmpty("DISPLAY") ? "offscreen" : "xcb");
    // As the application's main: OpenGL contexts are shared (the web view
    // module, loaded on first use, draws through the shared one).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication qapp(argc, argv);
    // The app's own widget style, so the pictures show what the app shows.
    QApplication::setStyle(new AppStyle);
    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral(
        "Pictures of every screen (1280x720 and 1920x1080, TV and desktop mode) against in-process fakes."));
    cli.addHelpOption();
    const QCommandLineOption sceneOpt(QStringLiteral("scene"), QStringLiteral("Only scenes whose name matches"),
                                      QStringLiteral("REGEX"));
    const QCommandLineOption listOpt(QStringLiteral("list"), QStringLiteral("List the scenes and end"));
    cli.addOption(sceneOpt);
    cli.addOption(listOpt);
    cli.addPositionalArgument(QStringLiteral("out-dir"), QStringLiteral("Folder of the pictures (default: shots)"));
    cli.process(qapp);

    const QRegularExpression filter(cli.value(sceneOpt));
    if (!filter.isValid()) {
        std::fprintf(stderr, "invalid --scene pattern: %s\n", qPrintable(filter.errorString()));
        return 2;
    }
    QList<Scene> scenes;
    for (const Scene &s : sceneTable())
        if (filter.match(s.name).hasMatch())
            scenes.append(s);
    if (cli.isSet(listOpt)) {
        for (const Scene &s : scenes)
            std::printf("%s%s\n", qPrintable(s.name), s.gl ? "  (OpenGL: needs an X display)" : "");
        return 0;
    }
    if (scenes.isEmpty()) {
        std::fprintf(stderr, "no scene matches %s (see --list)\n", qPrintable(filter.pattern()));
        return 2;
    }
    const QString out = cli.positionalArguments().value(0, QStringLiteral("shots"));
    if (!QDir().mkpath(out)) {
        std::fprintf(stderr, "cannot make %s\n", qPrintable(out));
        return 1;
    }

    ShotWorld world;
    QString error;
    if (!world.start(&error)) {
        std::fprintf(stderr, "cannot start the fakes: %s\n", qPrintable(error));
        return 1;
    }
    // The trailer shows its own fallback: the embedded player would load the
    // video platform from the internet.
    EmbeddedTrailer::setWebViewAllowedForTest(false);
    const bool gl = QGuiApplication::platformName() == QLatin1String("xcb");
    int written = 0, failed = 0, skipped = 0;
    for (const Scene &scene : scenes) {
        if (scene.gl && !gl) {
            std::printf("%s: skipped (draws with OpenGL: needs an X display in DISPLAY)\n", qPrintable(scene.name));
            ++skipped;
            continue;
        }
        for (const Variant &v : kVariants) {
            const QString file = QDir(out).filePath(QStringLiteral("%1-%2x%3-%4.png")
                                                        .arg(scene.name)
                                                        .arg(v.size.width())
                                                        .arg(v.size.height())
                                                        .arg(v.tv ? QStringLiteral("tv") : QStringLiteral("desktop")));
            std::printf("%s\n", qPrintable(file));
            std::fflush(stdout);
            if (take(world, scene, v, file))
                ++written;
            else {
                std::fprintf(stderr, "FAILED: %s\n", qPrintable(file));
                ++failed;
            }
        }
    }
    std::printf("%d pictures written, %d failed, %d scenes skipped\n", written, failed, skipped);
    return failed == 0 ? 0 : 1;
}
